// Host parsing and serialization of the URL Standard.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "weft/url.hpp"

namespace weft::url_detail {

// Parses `input` as a host (opaque when `is_opaque`, i.e. for a non-special URL) and appends the
// serialized host to `out`. Returns the host kind, or nullopt on failure (out is then unspecified
// beyond its original length).
// With `numbers_as_ipv4` false, a domain ending in a number stays a domain (for host fragments in
// URL patterns, where "10." is the start of a host, not the address 0.0.0.10).
std::optional<HostKind> parse_host(std::string_view input, bool is_opaque, std::string& out,
                                   bool numbers_as_ipv4 = true);

// Domain to ASCII with beStrict false. Appends to `out`; false on failure.
bool domain_to_ascii(std::string_view domain_utf8, std::string& out);

// UTS #46 ToASCII through ICU with the URL Standard's flags; no ASCII shortcut, no forbidden
// code point check. Appends to `out`; false on failure.
bool uts46_to_ascii(std::string_view domain_utf8, std::string& out);

bool ends_in_a_number(std::string_view domain);
std::optional<uint32_t> parse_ipv4(std::string_view input);
std::optional<std::array<uint16_t, 8>> parse_ipv6(std::string_view input);
void serialize_ipv4(uint32_t address, std::string& out);
void serialize_ipv6(const std::array<uint16_t, 8>& address, std::string& out);

constexpr bool is_forbidden_host_code_point(uint8_t c) {
  switch (c) {
    case 0x00: case 0x09: case 0x0A: case 0x0D: case ' ': case '#': case '/': case ':': case '<':
    case '>': case '?': case '@': case '[': case '\\': case ']': case '^': case '|':
      return true;
    default:
      return false;
  }
}

constexpr bool is_forbidden_domain_code_point(uint8_t c) {
  return is_forbidden_host_code_point(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

}  // namespace weft::url_detail
