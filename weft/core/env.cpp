/*
 * Reads the process's arguments from /proc and environment variables that must hold UTF-8.
 */
#include "weft/env.hpp"

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "weft/unicode.hpp"

namespace weft {

std::vector<std::string> process_arguments() {
  // Linux keeps the arguments, each ended by a NUL, in /proc/self/cmdline.
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  std::size_t start = 0;
  // The final NUL ends the loop without adding an empty argument: "a\0b\0" yields "a" and "b". A
  // file that cannot be read gives no arguments.
  while (start < all.size()) {
    auto end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    args.emplace_back(all.substr(start, end - start));
    start = end + 1;
  }
  return args;
}

tl::expected<std::string, EnvError> env_var(const char* name) {
  const char* value = std::getenv(name);
  // Keeps a missing variable apart from one whose value is not UTF-8.
  if (!value) return tl::unexpected(EnvError::NotPresent);
  std::string text(value);
  if (!is_valid_utf8(text)) return tl::unexpected(EnvError::NotUnicode);
  return text;
}

}  // namespace weft
