// Weft's one home for text at the byte level: UTF-8 decoding and encoding, Unicode white space,
// hexadecimal digits and the URL Standard's percent-decoding. Every layer that reads text from
// outside (environment, page commands, URLs, URL patterns, colours) goes through these, so that a
// fix to one reader reaches all of them.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace weft {

// One UTF-8 sequence read from the front of a text.
struct Utf8Sequence {
  char32_t code_point;  // U+FFFD when `valid` is false
  std::size_t length;   // bytes taken: the whole sequence, or its maximal ill-formed subpart
  bool valid;
};

// Reads the sequence that starts `text` (which must not be empty). A well-formed sequence gives its
// code point; anything else (a stray continuation byte, an overlong form, an encoded surrogate, a
// code point above U+10FFFF, a sequence cut short) gives U+FFFD over the longest prefix that could
// still have begun a well-formed sequence, at least one byte: the Encoding Standard's rule.
Utf8Sequence decode_utf8(std::string_view text);

// True when the whole text is well-formed UTF-8.
bool is_valid_utf8(std::string_view text);

// `text` with each ill-formed sequence replaced by U+FFFD (maximal subparts, as decode_utf8 reads
// them); nothing when the text is already valid, so the common case copies nothing.
std::optional<std::string> sanitize_utf8(std::string_view text);

// Calls `visit` with each code point of UTF-8 text and the bytes that encode it; each byte of a
// malformed sequence reads as U+FFFD (with that one byte).
void for_each_code_point(std::string_view text, const std::function<void(char32_t, std::string_view)>& visit);

// The code points of UTF-8 text, an ill-formed sequence read as one U+FFFD (maximal subparts).
std::u32string utf8_to_u32(std::string_view text);
// Appends the UTF-8 form of `c`; a surrogate or a value above U+10FFFF is written as U+FFFD.
void append_utf8(std::string& out, char32_t c);
std::string u32_to_utf8(std::u32string_view text);

// True for code points with the Unicode White_Space property.
bool is_unicode_white_space(char32_t c);
// `text` (UTF-8) without Unicode white space at both ends.
std::string_view trim_unicode_white_space(std::string_view text);

// The value of an ASCII hexadecimal digit (either case), or -1.
constexpr int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
constexpr bool is_hex_digit(char c) { return hex_value(c) >= 0; }

// Percent-decoding of the URL Standard: "%XY" becomes one byte, anything else (a lone "%"
// included) stays; "+" is not a blank. The result is bytes, not necessarily UTF-8.
std::string percent_decode(std::string_view text);

}  // namespace weft
