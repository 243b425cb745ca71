#pragma once
// Semantic Versioning 2.0.0.
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include "weft/error.hpp"

namespace weft {

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre_release;     // without the leading '-'; empty when absent
  std::string build_metadata;  // without the leading '+'; empty when absent
  std::string to_string() const;
  // Exact equality, build metadata included (precedence ignores it: see compare_precedence).
  friend bool operator==(const SemVer&, const SemVer&) = default;
};

// Parses a complete version text: MAJOR.MINOR.PATCH[-PRE-RELEASE][+BUILD]. Numbers must fit in 64 bits.
Result<SemVer> parse_semver(std::string_view text);

// Precedence as Semantic Versioning 2.0.0 defines it (build metadata does not count).
std::strong_ordering compare_precedence(const SemVer& a, const SemVer& b);

}  // namespace weft
