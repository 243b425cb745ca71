// URL Pattern Standard: patterns over the eight URL components, compiled to ICU regular
// expressions (Unicode-aware, close to ECMAScript's "v" flag), with test and exec.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "weft/error.hpp"

#include "weft/url.hpp"

namespace weft {

// The URLPatternInit dictionary: each member may be absent.
struct UrlPatternInit {
  std::optional<std::string> protocol, username, password, hostname, port, pathname, search, hash, base_url;
};

struct UrlPatternComponentResult {
  std::string input;
  // Group name and value, in pattern order; nullopt for a group that took no part in the match.
  std::vector<std::pair<std::string, std::optional<std::string>>> groups;
};

struct UrlPatternResult {
  UrlPatternComponentResult protocol, username, password, hostname, port, pathname, search, hash;
};

// What a pattern is matched against: URL text (with an optional base URL text), an init
// dictionary, or an already parsed URL.
struct UrlPatternInput {
  std::optional<std::string> text;
  std::optional<UrlPatternInit> init;
};

struct UrlPatternAccess;

class UrlPattern {
 public:
  static Result<UrlPattern> compile(std::string_view constructor_string,
                                                       const std::string* base_url = nullptr,
                                                       bool ignore_case = false);
  static Result<UrlPattern> compile(const UrlPatternInit& init, bool ignore_case = false);

  // Text that does not parse as a URL does not match.
  bool test(std::string_view url_text) const;
  bool test(const Url& url) const;
  // The URL Pattern API's test/exec: an error where the API throws (an init dictionary given
  // together with a base URL), nullopt where it returns null.
  Result<std::optional<UrlPatternResult>> exec(const UrlPatternInput& input,
                                                                 const std::string* base_url = nullptr) const;
  std::optional<UrlPatternResult> exec(const Url& url) const;
  std::optional<UrlPatternResult> exec(std::string_view url_text) const;

  // The normalized pattern string of each component.
  const std::string& protocol() const;
  const std::string& username() const;
  const std::string& password() const;
  const std::string& hostname() const;
  const std::string& port() const;
  const std::string& pathname() const;
  const std::string& search() const;
  const std::string& hash() const;
  bool has_regexp_groups() const;

  struct Impl;

 private:
  friend struct UrlPatternAccess;
  explicit UrlPattern(std::shared_ptr<const Impl> impl) : impl_(std::move(impl)) {}
  // Compiled patterns are immutable; copies share them.
  std::shared_ptr<const Impl> impl_;
};

// Parses a constructor string ("https://*.example.com/x") into its components.
Result<UrlPatternInit> parse_url_pattern_constructor_string(std::string_view input);

// A Remote URL pattern of the permission set: an absent or empty query or fragment becomes "*", and
// so does an absent, empty or "/" path, so that "https://host" admits every page of that origin.
// A host pattern whose fixed beginning is digits and dots ("10.*", "192.168.*") is an address
// prefix: only a host that is an IPv4 address, in its serialized dotted form, can match it; a domain
// name such as "10.example.com" never does. Components that are "*" or fixed text around one "*"
// are tested without a regular expression, and the plain "scheme://host[:port]" form compiles
// without the general parsers.
Result<UrlPattern> compile_remote_url_pattern(std::string_view text);

}  // namespace weft
