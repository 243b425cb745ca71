#pragma once
// The top-level widget of a window: tells its window about size, position, activation and close.
#include <QtWidgets/QWidget>

namespace weft::qt {

class QtWindow;

class ShellWidget final : public QWidget {
 public:
  explicit ShellWidget(QtWindow* owner) : owner_(owner) {}
  void detach_owner() { owner_ = nullptr; }
  // With the platform's drop handler on, drops end here instead of in the page.
  bool intercept_drops = false;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void changeEvent(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  QtWindow* owner_;
};

}  // namespace weft::qt
