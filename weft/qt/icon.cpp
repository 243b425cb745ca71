/*
 * Views the RGBA pixels, four bytes each, in place, then copies them so the icon keeps no pointer
 * into the Image.
 */
#include "icon.hpp"

#include <QtGui/QImage>
#include <QtGui/QPixmap>

namespace weft::qt {

std::optional<QIcon> to_icon(const std::optional<Image>& image) {
  if (!image || !image->rgba || !image->width || !image->height) return std::nullopt;
  QImage view(image->rgba, int(image->width), int(image->height), int(image->width * 4), QImage::Format_RGBA8888);
  return QIcon(QPixmap::fromImage(view.copy()));
}

}  // namespace weft::qt
