/*
 * Parses MAJOR.MINOR.PATCH version strings with optional "-pre-release" and "+build" parts into
 * SemVer, prints them back, and orders two versions by precedence. parse_semver cuts the text at
 * the first '+' and then at the first '-', hands each core field to parse_number and each suffix
 * to check_identifiers, and reports any failure prefixed with the whole text. compare_precedence
 * splits pre-release identifiers with split_dots, compares numeric ones by value, and never looks
 * at build metadata.
 */
#include "weft/semver.hpp"

#include <algorithm>
#include <charconv>
#include <vector>

namespace weft {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_identifier_char(char c) {
  return is_digit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-';
}
bool all_digits(std::string_view s) { return std::all_of(s.begin(), s.end(), is_digit); }

// "0" is accepted but "07" is refused. A value above 18446744073709551615 makes from_chars report
// out of range, which becomes the 64-bit error.
Result<std::uint64_t> parse_number(std::string_view part, std::string_view what) {
  if (part.empty()) return make_error("empty " + std::string(what) + " version number");
  if (!all_digits(part)) return make_error("invalid character in " + std::string(what) + " version number");
  if (part.size() > 1 && part[0] == '0')
    return make_error(std::string(what) + " version number has a leading zero");
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
  if (ec != std::errc() || end != part.data() + part.size())
    return make_error(std::string(what) + " version number does not fit in 64 bits");
  return value;
}

// Dot-separated identifiers. Pre-release numeric identifiers must not have leading zeros; build
// metadata identifiers may.
Result<void> check_identifiers(std::string_view text, bool pre_release) {
  const char* what = pre_release ? "pre-release" : "build metadata";
  if (text.empty()) return make_error(std::string("empty ") + what);
  std::size_t start = 0;
  while (true) {
    std::size_t dot = text.find('.', start);
    // With no further dot, substr to npos takes the rest, so "rc.1" yields "rc" and then "1".
    std::string_view id = text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (id.empty()) return make_error(std::string("empty identifier in ") + what);
    if (!std::all_of(id.begin(), id.end(), is_identifier_char))
      return make_error(std::string("invalid character in ") + what);
    // Pre-release "01" is refused, while "0a" and build "001" pass, because only all-digit
    // pre-release identifiers are checked.
    if (pre_release && id.size() > 1 && id[0] == '0' && all_digits(id))
      return make_error("numeric pre-release identifier has a leading zero");
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return {};
}

// Empty pieces are kept: "1..2" gives "1", "" and "2", and "" gives one empty piece, so callers
// still see the gap.
std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = s.find('.', start);
    parts.push_back(s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) return parts;
    start = dot + 1;
  }
}

}  // namespace

Result<SemVer> parse_semver(std::string_view text) {
  // Build metadata starts at the first '+'; a pre-release at the first '-' before it. Hyphens may
  // occur inside both, so only the first of each separates.
  std::string_view core = text;
  std::string_view build;
  bool has_build = false;
  if (auto plus = text.find('+'); plus != std::string_view::npos) {
    core = text.substr(0, plus);
    build = text.substr(plus + 1);
    has_build = true;
  }
  std::string_view pre;
  bool has_pre = false;
  // Example "1.0.0-rc-1+build-5": the '+' split gives build "build-5" and core "1.0.0-rc-1". The
  // first '-' then gives pre-release "rc-1" and core "1.0.0".
  if (auto dash = core.find('-'); dash != std::string_view::npos) {
    pre = core.substr(dash + 1);
    core = core.substr(0, dash);
    has_pre = true;
  }

  auto parts = split_dots(core);
  if (parts.size() != 3) return make_error("version \"" + std::string(text) + "\" is not MAJOR.MINOR.PATCH");
  SemVer v;
  static constexpr std::string_view NAMES[] = {"major", "minor", "patch"};
  std::uint64_t* fields[] = {&v.major, &v.minor, &v.patch};
  for (std::size_t i = 0; i < 3; ++i) {
    auto n = parse_number(parts[i], NAMES[i]);
    if (!n) return make_error("version \"" + std::string(text) + "\": " + n.error().message);
    *fields[i] = *n;
  }
  if (has_pre) {
    if (auto ok = check_identifiers(pre, true); !ok)
      return make_error("version \"" + std::string(text) + "\": " + ok.error().message);
    v.pre_release = std::string(pre);
  }
  if (has_build) {
    if (auto ok = check_identifiers(build, false); !ok)
      return make_error("version \"" + std::string(text) + "\": " + ok.error().message);
    v.build_metadata = std::string(build);
  }
  return v;
}

std::string SemVer::to_string() const {
  std::string s = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  // Parsing refuses an empty pre-release or build part, so for a parsed version an empty field
  // means the part was absent.
  if (!pre_release.empty()) s += "-" + pre_release;
  if (!build_metadata.empty()) s += "+" + build_metadata;
  return s;
}

std::strong_ordering compare_precedence(const SemVer& a, const SemVer& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  // A version without pre-release outranks one with it.
  if (a.pre_release.empty() || b.pre_release.empty())
    return a.pre_release.empty() <=> b.pre_release.empty();
  auto xs = split_dots(a.pre_release);
  auto ys = split_dots(b.pre_release);
  for (std::size_t i = 0; i < xs.size() && i < ys.size(); ++i) {
    bool xn = all_digits(xs[i]);
    bool yn = all_digits(ys[i]);
    if (xn && yn) {
      // No leading zeros, so a longer number is larger; equal lengths compare as text.
      if (auto c = xs[i].size() <=> ys[i].size(); c != 0) return c;
      if (auto c = xs[i].compare(ys[i]) <=> 0; c != 0) return c;
    } else if (xn != yn) {
      // A numeric identifier ranks below an alphanumeric one at the same position.
      return xn ? std::strong_ordering::less : std::strong_ordering::greater;
    } else if (auto c = xs[i].compare(ys[i]) <=> 0; c != 0) {
      return c;
    }
  }
  // When every shared identifier is equal, the longer list wins: "alpha" < "alpha.1".
  return xs.size() <=> ys.size();
}

}  // namespace weft
