// Internals of URL Pattern shared by its source files.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "weft/unicode.hpp"
#include "weft/url_pattern.hpp"

namespace weft::url_pattern_detail {

using Canonical = Result<std::string>;
using EncodingCallback = std::function<Canonical(std::string_view)>;

// Component canonicalizers: what the URL parser makes of a component value.
Canonical canonicalize_protocol(std::string_view value);
Canonical canonicalize_username(std::string_view value);
Canonical canonicalize_password(std::string_view value);
Canonical canonicalize_hostname(std::string_view value);
// A piece of a hostname pattern beside a wildcard or group: canonicalized as a domain, never read
// as an IPv4 address, so that "10.*" means hosts that begin with "10.".
Canonical canonicalize_hostname_fragment(std::string_view value);
Canonical canonicalize_hostname_text(std::string_view value, bool whole_host);
Canonical canonicalize_ipv6_hostname(std::string_view value);
Canonical canonicalize_port(std::string_view value, std::string_view protocol = {});
Canonical canonicalize_pathname(std::string_view value);
Canonical canonicalize_opaque_pathname(std::string_view value);
Canonical canonicalize_search(std::string_view value);
Canonical canonicalize_hash(std::string_view value);

enum class PartType { fixed_text, regexp, segment_wildcard, full_wildcard };
enum class Modifier { none, optional, zero_or_more, one_or_more };

struct Part {
  PartType type = PartType::fixed_text;
  std::string value;
  Modifier modifier = Modifier::none;
  std::string name, prefix, suffix;
};

struct Options {
  char32_t delimiter = 0;  // 0: none
  char32_t prefix = 0;     // 0: none
  bool ignore_case = false;
};

inline constexpr std::string_view FULL_WILDCARD_REGEXP = ".*";

Result<std::vector<Part>> parse_pattern_string(std::string_view input, const Options& options,
                                                                 const EncodingCallback& encode);
std::string generate_pattern_string(const std::vector<Part>& parts, const Options& options);
// The ECMAScript source of the regular expression and the names of its groups.
std::string generate_regular_expression(const std::vector<Part>& parts, const Options& options,
                                        std::vector<std::string>& names);
std::string segment_wildcard_regexp(const Options& options);
std::string escape_pattern_string(std::string_view input);

enum class TokenType { open, close, regexp, name, chr, escaped_char, other_modifier, asterisk, end, invalid_char };
struct Token {
  TokenType type;
  size_t index;  // code point index in the input
  std::u32string value;
};
enum class TokenizePolicy { strict, lenient };
Result<std::vector<Token>> tokenize(const std::u32string& input, TokenizePolicy policy);

bool is_valid_name_code_point(char32_t c, bool first);

// A Remote URL pattern compiled the long way, through the constructor string parser and the
// component parsers, never the short way for plain patterns; the two must agree.
Result<UrlPattern> compile_remote_url_pattern_in_full(std::string_view text);

}  // namespace weft::url_pattern_detail

#include <memory>
#include <optional>

#include <unicode/regex.h>

namespace weft::url_pattern_detail {

// A regular expression written in ECMAScript syntax ("v" flag), translated to ICU's dialect.
// Errors start with "invalid regular expression" for what ECMAScript rejects and with
// "unsupported regular expression feature" for what ECMAScript accepts but ICU cannot express.
class Regex {
 public:
  static Result<std::shared_ptr<const Regex>> compile(std::string_view ecmascript_source,
                                                                        bool ignore_case);
  ~Regex();
  // Whole-input match; on success fills `groups` (capture groups 1..n) when given.
  bool match(std::string_view input, std::vector<std::optional<std::string>>* groups) const;

 private:
  Regex() = default;
  std::unique_ptr<icu::RegexPattern> pattern_;
};

// ECMAScript "v"-flag source to ICU source; exposed for tests.
Result<std::string> translate_ecmascript_regexp(std::string_view source);

}  // namespace weft::url_pattern_detail
