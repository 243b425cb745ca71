/*
 * Reads "#rgb", "#rgba", "#rrggbb" or "#rrggbbaa" hexadecimal text into a `Color`, with alpha 255
 * when it is left out.
 */
#include "weft/color.hpp"

#include <string>

#include "weft/unicode.hpp"

namespace weft {

Result<Color> parse_color(std::string_view text) {
  if (text.empty() || text.front() != '#') return make_error("a colour must start with '#': \"" + std::string(text) + "\"");
  std::string_view digits = text.substr(1);
  // Digits are checked before the length, so "#12g" reports a bad digit rather than a bad count.
  for (char c : digits)
    if (!is_hex_digit(c)) return make_error("invalid hexadecimal digit in colour \"" + std::string(text) + "\"");
  auto pair = [&](std::size_t i) { return static_cast<std::uint8_t>(hex_value(digits[i]) * 16 + hex_value(digits[i + 1])); };
  // Multiplying by 17 repeats the digit: "a" (10) gives 170, the same as "aa".
  auto single = [&](std::size_t i) { return static_cast<std::uint8_t>(hex_value(digits[i]) * 17); };
  switch (digits.size()) {
    case 3: return Color{single(0), single(1), single(2), 255};
    case 4: return Color{single(0), single(1), single(2), single(3)};
    case 6: return Color{pair(0), pair(2), pair(4), 255};
    case 8: return Color{pair(0), pair(2), pair(4), pair(6)};
    default: return make_error("a colour needs 3, 4, 6 or 8 hexadecimal digits: \"" + std::string(text) + "\"");
  }
}

}  // namespace weft
