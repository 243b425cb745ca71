/*
 * Passes resize, move, activation and close events on to the owning window after Qt's own
 * handling, and accepts URL drops itself while intercept_drops is set. After detach_owner the
 * events are still handled but reach no window.
 */
#include "shell_widget.hpp"

#include <QtCore/QMimeData>
#include <QtGui/QCloseEvent>
#include <QtGui/QDragEnterEvent>
#include <QtGui/QDropEvent>

#include "qt_window.hpp"

namespace weft::qt {

void ShellWidget::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (owner_) owner_->on_resized();
}

void ShellWidget::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  if (owner_) owner_->on_moved();
}

void ShellWidget::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // Only a change that leaves this window active is reported; losing activation is not.
  if (event->type() == QEvent::ActivationChange && isActiveWindow() && owner_) owner_->on_activated();
}

void ShellWidget::closeEvent(QCloseEvent* event) {
  event->accept();
  if (owner_) owner_->on_closed();
}

void ShellWidget::dragEnterEvent(QDragEnterEvent* event) {
  if (intercept_drops && event->mimeData()->hasUrls())
    event->acceptProposedAction();
  else
    QWidget::dragEnterEvent(event);
}

void ShellWidget::dropEvent(QDropEvent* event) {
  if (intercept_drops && event->mimeData()->hasUrls())
    event->acceptProposedAction();
  else
    QWidget::dropEvent(event);
}

}  // namespace weft::qt
