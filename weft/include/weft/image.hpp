#pragma once
#include <cstddef>
#include <cstdint>

namespace weft {

// Straight-alpha RGBA pixels, rows top to bottom; the pixels are referenced, not owned.
struct Image {
  const std::uint8_t* rgba = nullptr;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::size_t size() const { return std::size_t{width} * height * 4; }
};

}  // namespace weft
