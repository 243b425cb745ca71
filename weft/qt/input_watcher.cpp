#include "input_watcher.hpp"

#include <QtCore/QCoreApplication>
#include <QtGui/QKeyEvent>

namespace weft::qt {

namespace {

bool activates(int key) { return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space; }

}  // namespace

InputWatcher::InputWatcher(QWidget* watched, std::function<void()> on_press)
    : QObject(watched), watched_(watched), on_press_(std::move(on_press)) {
  QCoreApplication::instance()->installEventFilter(this);
}

bool InputWatcher::eventFilter(QObject* object, QEvent* event) {
  const QEvent::Type type = event->type();
  // The second press of a double click comes as the double click.
  const bool mouse = type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick;
  if (!mouse && type != QEvent::KeyPress) return false;
  if (!mouse) {
    auto* key = static_cast<QKeyEvent*>(event);
    // A key held down repeats; that is still one press. Only the keys that follow a focused link or
    // press a focused button count: typing text asks nobody to open anything.
    if (key->isAutoRepeat() || !activates(key->key())) return false;
  }
  auto* widget = qobject_cast<QWidget*>(object);
  if (!widget || !watched_ || (widget != watched_ && !watched_->isAncestorOf(widget))) return false;
  const std::pair<bool, unsigned long long> press{mouse, static_cast<QInputEvent*>(event)->timestamp()};
  if (last_ == press) return false;
  last_ = press;
  on_press_();
  return false;
}

}  // namespace weft::qt
