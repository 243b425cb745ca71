/*
 * Runs its callback for each paint event it filters.
 */
#include "paint_watcher.hpp"

#include <QtCore/QEvent>

namespace weft::qt {

bool PaintWatcher::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Paint) on_paint_();
  // The event still goes on to the widget.
  return QObject::eventFilter(watched, event);
}

}  // namespace weft::qt
