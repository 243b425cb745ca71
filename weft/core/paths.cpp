/*
 * Finds the user's folders from environment variables in the XDG manner. HOME counts only when
 * set, non-empty and absolute, and XDG_DATA_HOME under the same rules, with HOME/.local/share as
 * the fallback. Application folders nest below the data folder by identifier, with logs below
 * that: HOME=/home/u, no XDG_DATA_HOME and identifier "app.id" give
 * "/home/u/.local/share/app.id/logs". The temporary folder never fails: TMPDIR is taken as set,
 * else "/tmp".
 */
#include "weft/paths.hpp"

#include "weft/env.hpp"

namespace weft {

Result<std::filesystem::path> home_dir() {
  auto home = env_var("HOME");
  if (!home || home->empty() || !std::filesystem::path(*home).is_absolute())
    return make_error("the home folder cannot be determined (no absolute HOME)");
  return std::filesystem::path(*home);
}

Result<std::filesystem::path> local_data_dir() {
  // A relative XDG_DATA_HOME is ignored rather than rejected, falling through to HOME.
  if (auto xdg = env_var("XDG_DATA_HOME"); xdg && !xdg->empty()) {
    std::filesystem::path p(*xdg);
    if (p.is_absolute()) return p;
  }
  auto home = home_dir();
  if (!home) return make_error("the local data folder cannot be determined (no absolute XDG_DATA_HOME or HOME)");
  return *home / ".local" / "share";
}

Result<std::filesystem::path> app_local_data_dir(std::string_view identifier) {
  return local_data_dir().map([&](std::filesystem::path p) { return p / std::string(identifier); });
}

Result<std::filesystem::path> app_log_dir(std::string_view identifier) {
  return app_local_data_dir(identifier).map([](std::filesystem::path p) { return p / "logs"; });
}

std::filesystem::path temp_dir() {
  if (auto tmp = env_var("TMPDIR"); tmp && !tmp->empty()) return std::filesystem::path(*tmp);
  return std::filesystem::path("/tmp");
}

}  // namespace weft
