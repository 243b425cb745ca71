#include "weft/env.hpp"

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace weft {

namespace {

// Decodes one UTF-8 sequence at `i`; false on a malformed sequence.
bool decode_utf8(std::string_view s, std::size_t& i, char32_t& out) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char b0 = byte(i);
  if (b0 < 0x80) {
    out = b0;
    i += 1;
    return true;
  }
  int len;
  char32_t cp;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    cp = b0 & 0x0F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    cp = b0 & 0x07;
  } else {
    return false;
  }
  if (i + len > s.size()) return false;
  for (int k = 1; k < len; ++k) {
    unsigned char b = byte(i + k);
    if ((b & 0xC0) != 0x80) return false;
    cp = (cp << 6) | (b & 0x3F);
  }
  if ((len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) || cp > 0x10FFFF) return false;
  if (cp >= 0xD800 && cp <= 0xDFFF) return false;  // encoded surrogates are not Unicode text
  out = cp;
  i += len;
  return true;
}

}  // namespace

std::vector<std::string> process_arguments() {
  // Linux keeps the arguments, each ended by a NUL, in /proc/self/cmdline.
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  std::size_t start = 0;
  while (start < all.size()) {
    auto end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    args.emplace_back(all.substr(start, end - start));
    start = end + 1;
  }
  return args;
}

void for_each_code_point(std::string_view text, const std::function<void(char32_t, std::string_view)>& visit) {
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t start = i;
    char32_t c;
    if (!decode_utf8(text, i, c)) {
      c = U'\uFFFD';
      i = start + 1;
    }
    visit(c, text.substr(start, i - start));
  }
}

bool is_valid_utf8(std::string_view text) {
  std::size_t i = 0;
  char32_t c;
  while (i < text.size())
    if (!decode_utf8(text, i, c)) return false;
  return true;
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
    std::size_t next = begin;
    char32_t c;
    if (!decode_utf8(text, next, c) || !is_unicode_white_space(c)) break;
    begin = next;
  }
  // Trailing: find the start of each last sequence by skipping continuation bytes.
  std::size_t end = text.size();
  while (end > begin) {
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    std::size_t next = start;
    char32_t c;
    if (!decode_utf8(text, next, c) || next != end || !is_unicode_white_space(c)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

tl::expected<std::string, EnvError> env_var(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return tl::unexpected(EnvError::NotPresent);
  std::string text(value);
  if (!is_valid_utf8(text)) return tl::unexpected(EnvError::NotUnicode);
  return text;
}

}  // namespace weft
