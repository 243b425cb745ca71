#pragma once
// A manifest image as a Qt icon.
#include <optional>

#include <QtGui/QIcon>

#include "weft/image.hpp"

namespace weft::qt {

// Nothing for a missing or empty image. The icon owns a copy of the pixels.
std::optional<QIcon> to_icon(const std::optional<Image>& image);

}  // namespace weft::qt
