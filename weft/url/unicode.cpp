/*
 * Provides UTF-8 helpers around decode_utf8, which reads one sequence from the front of a view and
 * reports its code point, its length and whether it is valid. Validation, sanitizing, code point
 * iteration, conversion to UTF-32 and whitespace trimming all step through text by the lengths it
 * returns. append_utf8 encodes in the other direction, and percent_decode works on bytes alone.
 */
#include "weft/unicode.hpp"

#include <cstdint>

namespace weft {

namespace {

constexpr char32_t REPLACEMENT = U'\uFFFD';
constexpr std::string_view REPLACEMENT_UTF8 = "\xEF\xBF\xBD";

}  // namespace

Utf8Sequence decode_utf8(std::string_view text) {
  auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(text[k]); };
  // byte(0) is read unchecked, so text must not be empty. Every caller here passes a non-empty
  // remainder.
  std::uint8_t b0 = byte(0);
  if (b0 < 0x80) return {b0, 1, true};
  // The lead byte fixes the length and the range of the second byte; the narrower ranges after
  // E0, ED, F0 and F4 are what shut out overlong forms, surrogates and values above U+10FFFF.
  std::size_t need;
  char32_t cp;
  std::uint8_t lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    cp = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    // Continuation bytes, C0, C1 and F5 upward cannot lead a sequence and use up one byte.
    return {REPLACEMENT, 1, false};
  }
  for (std::size_t i = 1; i <= need; ++i) {
    // A cut-off or bad continuation uses up only the bytes before it, and the offending byte is
    // read again as a new lead. E2 41 gives a replacement of length 1, followed by 'A'.
    if (i >= text.size()) return {REPLACEMENT, i, false};
    std::uint8_t b = byte(i);
    if (b < (i == 1 ? lo : 0x80) || b > (i == 1 ? hi : 0xBF)) return {REPLACEMENT, i, false};
    cp = (cp << 6) | (b & 0x3F);
  }
  // E2 82 AC gives 2, then 0x82, then 0x20AC, with length 3.
  return {cp, need + 1, true};
}

bool is_valid_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    if (static_cast<std::uint8_t>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    Utf8Sequence seq = decode_utf8(text.substr(i));
    if (!seq.valid) return false;
    i += seq.length;
  }
  return true;
}

std::optional<std::string> sanitize_utf8(std::string_view text) {
  // Most input is valid: find the first bad sequence before copying anything.
  std::size_t i = 0;
  while (i < text.size()) {
    Utf8Sequence seq = decode_utf8(text.substr(i));
    if (!seq.valid) break;
    i += seq.length;
  }
  // nullopt means the text was already valid, so callers keep what they have.
  if (i == text.size()) return std::nullopt;
  std::string out(text.substr(0, i));
  while (i < text.size()) {
    Utf8Sequence seq = decode_utf8(text.substr(i));
    if (seq.valid)
      out.append(text.substr(i, seq.length));
    else
      out.append(REPLACEMENT_UTF8);
    // Each invalid sequence, as decode_utf8 measures it, becomes one U+FFFD.
    i += seq.length;
  }
  return out;
}

void for_each_code_point(std::string_view text, const std::function<void(char32_t, std::string_view)>& visit) {
  std::size_t i = 0;
  while (i < text.size()) {
    Utf8Sequence seq = decode_utf8(text.substr(i));
    // An invalid sequence is visited one byte at a time, each byte with U+FFFD and a one-byte
    // view.
    std::size_t length = seq.valid ? seq.length : 1;
    visit(seq.code_point, text.substr(i, length));
    i += length;
  }
}

std::u32string utf8_to_u32(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    Utf8Sequence seq = decode_utf8(text.substr(i));
    // Invalid sequences become U+FFFD, one per sequence.
    out.push_back(seq.code_point);
    i += seq.length;
  }
  return out;
}

void append_utf8(std::string& out, char32_t c) {
  // Surrogates and values above U+10FFFF cannot be encoded and become U+FFFD, so the output is
  // always valid UTF-8.
  if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = REPLACEMENT;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::string u32_to_utf8(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t c : text) append_utf8(out, c);
  return out;
}

bool is_unicode_white_space(char32_t c) {
  switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0x85: case 0xA0:
    case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

std::string_view trim_unicode_white_space(std::string_view text) {
  // Leading: decode forward.
  std::size_t begin = 0;
  while (begin < text.size()) {
    Utf8Sequence seq = decode_utf8(text.substr(begin));
    if (!seq.valid || !is_unicode_white_space(seq.code_point)) break;
    begin += seq.length;
  }
  // Trailing: find the start of each last sequence by skipping continuation bytes.
  std::size_t end = text.size();
  while (end > begin) {
    std::size_t start = end - 1;
    while (start > begin && (static_cast<std::uint8_t>(text[start]) & 0xC0) == 0x80) --start;
    Utf8Sequence seq = decode_utf8(text.substr(start, end - start));
    // The sequence must end exactly at end, so a stray trailing continuation byte stops the trim.
    // For text ending in U+3000 (E3 80 80), end moves back by three.
    if (!seq.valid || start + seq.length != end || !is_unicode_white_space(seq.code_point)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A '%' needs two hex digits after it. "%41" becomes 'A', while "%zz", "%4" and a final "%"
    // are copied as written.
    if (text[i] == '%' && i + 2 < text.size()) {
      int hi = hex_value(text[i + 1]);
      int lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

}  // namespace weft
