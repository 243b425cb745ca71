#pragma once
// Semantic Versioning 2.0.0.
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
  friend bool operator==(const SemVer&, const SemVer&) = default;
};

Result<SemVer> parse_semver(std::string_view text);

}  // namespace weft
