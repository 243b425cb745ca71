#pragma once
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

namespace weft {

enum class EnvError { NotPresent, NotUnicode };

// The process's command line, the program path first, as the system gave it (bytes, not checked).
std::vector<std::string> process_arguments();

// Reads an environment variable, telling "not set" from "set but not valid Unicode (UTF-8)".
tl::expected<std::string, EnvError> env_var(const char* name);

}  // namespace weft
