#pragma once
#include <filesystem>
#include <string_view>

#include "weft/error.hpp"

namespace weft {

// The user's home folder: $HOME, when it is an absolute path.
Result<std::filesystem::path> home_dir();
// The user's local data folder: $XDG_DATA_HOME, else ~/.local/share (an absolute path is required).
Result<std::filesystem::path> local_data_dir();
// <local data>/<identifier>
Result<std::filesystem::path> app_local_data_dir(std::string_view identifier);
// <local data>/<identifier>/logs
Result<std::filesystem::path> app_log_dir(std::string_view identifier);
// $TMPDIR, else /tmp.
std::filesystem::path temp_dir();

}  // namespace weft
