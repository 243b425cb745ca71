#pragma once
#include <cstddef>
#include <string_view>

namespace weft {

// Exit code of every unrecoverable condition.
inline constexpr int FATAL_EXIT_CODE = 101;

// Writes "message: cause" and a line feed to standard error and ends the process with exit code 101.
[[noreturn]] void fatal(std::string_view message, std::string_view cause);

// Writes one line to standard error and ends the process with exit code 101.
[[noreturn]] void fatal_line(std::string_view line);

// "out of memory: memory allocation of <size> bytes failed", without allocating, and exit code 101.
// The program's allocation functions end this way when memory is exhausted.
[[noreturn]] void fatal_out_of_memory(std::size_t size);

}  // namespace weft
