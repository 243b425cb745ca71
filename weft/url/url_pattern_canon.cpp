// What the URL parser makes of a single component, as URL Pattern needs it for pattern text and
// for the components of an init dictionary. Each works like the basic URL parser started in the
// component's state on a dummy "https://dummy.invalid/" URL.
#include <algorithm>

#include "host.hpp"
#include "percent_encode.hpp"
#include "url_pattern_internal.hpp"
#include "weft/url.hpp"

namespace weft::url_pattern_detail {

using namespace weft::url_detail;

namespace {

std::string strip_tab_newline(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (char c : value)
    if (c != '\t' && c != '\n' && c != '\r') out.push_back(c);
  return sanitize_utf8(out).value_or(std::move(out));
}

tl::unexpected<Error> invalid(std::string_view what, std::string_view value) {
  return make_error("invalid " + std::string(what) + ": \"" + std::string(value) + "\"");
}

}  // namespace

Canonical canonicalize_protocol(std::string_view value) {
  if (value.empty()) return std::string();
  auto url = parse_url(std::string(value) + "://dummy.invalid/");
  if (!url) return invalid("protocol", value);
  return std::string(url->scheme());
}

Canonical canonicalize_username(std::string_view value) {
  std::string out;
  append_encoded(out, value, USERINFO_SET);
  return out;
}

Canonical canonicalize_password(std::string_view value) { return canonicalize_username(value); }

// Passes true as whole_host to parse_host; the fragment variant below passes false, and both share
// the same scan.
Canonical canonicalize_hostname(std::string_view value) { return canonicalize_hostname_text(value, true); }

Canonical canonicalize_hostname_fragment(std::string_view value) { return canonicalize_hostname_text(value, false); }

// Only the text before the first '/', '?', '#' or '\\' is parsed, so "example.com/path" yields the
// host of "example.com". A ':' outside brackets rejects the value because a port cannot appear
// here, while colons inside "[...]" are allowed for IPv6 literals.
Canonical canonicalize_hostname_text(std::string_view value, bool whole_host) {
  if (value.empty()) return std::string();
  std::string input = strip_tab_newline(value);
  size_t end = 0;
  bool inside_brackets = false;
  for (; end < input.size(); ++end) {
    char c = input[end];
    if (c == ':' && !inside_brackets) return invalid("hostname", value);
    if (c == '/' || c == '?' || c == '#' || c == '\\') break;
    if (c == '[') inside_brackets = true;
    if (c == ']') inside_brackets = false;
  }
  // An empty host prefix, as in "/x", is rejected rather than returned as empty.
  if (end == 0) return invalid("hostname", value);
  std::string out;
  // Errors report the caller's original value, not the tab-stripped copy.
  if (!parse_host(std::string_view(input).substr(0, end), false, out, whole_host)) return invalid("hostname", value);
  return out;
}

// Checks only the character set and lowercases ASCII letters, so "[::AB]" becomes "[::ab]"; the
// bracket and colon structure is not validated.
Canonical canonicalize_ipv6_hostname(std::string_view value) {
  std::string out;
  for (char c : value) {
    if (!(hex_value(c) >= 0 || c == '[' || c == ']' || c == ':')) return invalid("IPv6 hostname", value);
    out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c);
  }
  return out;
}

// Only leading digits are read and any trailing text is ignored, so "8080abc" gives "8080" and
// "0080" gives "80".
Canonical canonicalize_port(std::string_view value, std::string_view protocol) {
  if (value.empty()) return std::string();
  std::string input = strip_tab_newline(value);
  size_t end = 0;
  uint32_t port = 0;
  while (end < input.size() && input[end] >= '0' && input[end] <= '9') {
    port = port * 10 + (input[end] - '0');
    // Checking after each digit keeps the value within 65535 and stops the uint32_t accumulator
    // from overflowing on long digit runs.
    if (port > 65535) return invalid("port", value);
    ++end;
  }
  if (end == 0) return invalid("port", value);
  // Without a scheme there is no default port to drop.
  if (!protocol.empty() && static_cast<int>(port) == special_scheme_default_port(protocol)) return std::string();
  return std::to_string(port);
}

Canonical canonicalize_pathname(std::string_view value) {
  if (value.empty()) return std::string();
  bool leading_slash = value[0] == '/';
  std::string modified = leading_slash ? std::string() : std::string("/-");
  modified.append(strip_tab_newline(value));
  // The path state of a special URL with state override: '?' and '#' are path characters here.
  std::string out;
  size_t segments = 0;
  size_t p = 0;
  // At most one leading separator is skipped, so "//a" keeps an empty first segment.
  if (p < modified.size() && (modified[p] == '/' || modified[p] == '\\')) ++p;
  while (true) {
    size_t end = p;
    while (end < modified.size() && modified[end] != '/' && modified[end] != '\\') ++end;
    std::string segment;
    append_encoded(segment, std::string_view(modified).substr(p, end - p), PATH_SET);
    bool at_end = end == modified.size();
    auto is_single = [](const std::string& s) {
      // Matches "." or "%2e", with the last letter compared case-insensitively so "%2E" also
      // counts.
      return s == "." || (s.size() == 3 && s[0] == '%' && s[1] == '2' && (s[2] | 0x20) == 'e');
    };
    auto is_double = [&](const std::string& s) {
      if (s == "..") return true;
      // Matches the four-character mixes ".%2e" and "%2e."; the six-character case below is
      // "%2e%2e".
      if (s.size() == 4) return (s[0] == '.' && is_single(s.substr(1))) || (s[3] == '.' && is_single(s.substr(0, 3)));
      return s.size() == 6 && is_single(s.substr(0, 3)) && is_single(s.substr(3));
    };
    // A double-dot segment removes the previous segment, and at the end it leaves a trailing
    // slash, so "/a/b/.." gives "/a/".
    if (is_double(segment)) {
      if (segments > 0) {
        // segments > 0 guarantees out still holds a '/', so rfind never returns npos here.
        out.resize(out.rfind('/'));
        --segments;
      }
      if (at_end) {
        out.push_back('/');
        ++segments;
      }
    } else if (is_single(segment)) {
      if (at_end) {
        out.push_back('/');
        ++segments;
      }
    } else {
      out.push_back('/');
      out.append(segment);
      ++segments;
    }
    if (at_end) break;
    p = end + 1;
  }
  if (!leading_slash) out.erase(0, std::min<size_t>(2, out.size()));
  return out;
}

// Stops at the first '?' or '#'. A space is kept, except that a space directly before one of those
// characters becomes "%20", so "a ?" gives "a%20".
Canonical canonicalize_opaque_pathname(std::string_view value) {
  if (value.empty()) return std::string();
  std::string input = strip_tab_newline(value);
  std::string out;
  for (size_t i = 0; i < input.size(); ++i) {
    char c = input[i];
    if (c == '?' || c == '#') break;
    if (c == ' ') {
      char next = i + 1 < input.size() ? input[i + 1] : '\0';
      out.append(next == '?' || next == '#' ? "%20" : " ");
      continue;
    }
    append_encoded(out, static_cast<uint8_t>(c), C0_CONTROL_SET);
  }
  return out;
}

Canonical canonicalize_search(std::string_view value) {
  if (value.empty()) return std::string();
  std::string out;
  // Tabs and newlines are removed first, then the rest is encoded with the special-query set.
  append_encoded(out, strip_tab_newline(value), SPECIAL_QUERY_SET);
  return out;
}

Canonical canonicalize_hash(std::string_view value) {
  if (value.empty()) return std::string();
  std::string out;
  // Same as search, but encoded with the fragment set.
  append_encoded(out, strip_tab_newline(value), FRAGMENT_SET);
  return out;
}

}  // namespace weft::url_pattern_detail
