#include "weft/fatal.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace weft {

[[noreturn]] void fatal_line(std::string_view line) {
  std::string text(line);
  text += '\n';
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
  std::fflush(stdout);
  // No static destructors: other threads (a sleeping reconnect thread, the web engine) may still run.
  std::_Exit(FATAL_EXIT_CODE);
}

[[noreturn]] void fatal(std::string_view message, std::string_view cause) {
  std::string line(message);
  line += ": ";
  line += cause;
  fatal_line(line);
}

}  // namespace weft
