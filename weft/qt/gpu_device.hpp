#pragma once
// Whether OpenGL could draw with a graphics device here.
#include <filesystem>

namespace weft::qt {

// Is there a graphics device under `dev` (normally /dev) that OpenGL could draw with: a DRM node,
// an NVIDIA device or WSL's GPU? Without one, OpenGL is a software rasterizer.
bool gpu_device_present(const std::filesystem::path& dev);

}  // namespace weft::qt
