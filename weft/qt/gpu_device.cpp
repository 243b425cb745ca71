/*
 * Looks for a graphics device under a device folder: an entry of its dri folder whose name starts
 * with renderD or card, or an nvidia0 or dxg entry.
 */
#include "gpu_device.hpp"

#include <string_view>
#include <system_error>

namespace weft::qt {

namespace {

bool has_entry_starting(const std::filesystem::path& dir, std::string_view prefix) {
  std::error_code ec;
  // An error opening or walking the folder ends the search as not found instead of throwing.
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    if (it->path().filename().string().starts_with(prefix)) return true;
  return false;
}

}  // namespace

bool gpu_device_present(const std::filesystem::path& dev) {
  std::error_code ec;
  if (has_entry_starting(dev / "dri", "renderD") || has_entry_starting(dev / "dri", "card")) return true;
  // With an error code, a failed check counts as absent.
  if (std::filesystem::exists(dev / "nvidia0", ec) || std::filesystem::exists(dev / "dxg", ec)) return true;
  return false;
}

}  // namespace weft::qt
