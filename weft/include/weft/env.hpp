#pragma once
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

namespace weft {

enum class EnvError { NotPresent, NotUnicode };

// The process's command line, the program path first, as the system gave it (bytes, not checked).
std::vector<std::string> process_arguments();

// Calls `visit` with each code point of UTF-8 text and the bytes that encode it; each byte of a
// malformed sequence reads as U+FFFD (with that one byte).
void for_each_code_point(std::string_view text, const std::function<void(char32_t, std::string_view)>& visit);

// Reads an environment variable, telling "not set" from "set but not valid Unicode (UTF-8)".
tl::expected<std::string, EnvError> env_var(const char* name);

// True when every byte sequence of `text` is well-formed UTF-8 (no surrogates, no overlongs).
bool is_valid_utf8(std::string_view text);

// True for code points with the Unicode White_Space property.
bool is_unicode_white_space(char32_t c);

// `text` (UTF-8) without Unicode white space at both ends.
std::string_view trim_unicode_white_space(std::string_view text);

}  // namespace weft
