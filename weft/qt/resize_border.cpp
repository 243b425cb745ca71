#include "resize_border.hpp"

#include <QtCore/QEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QRegion>
#include <QtGui/QWindow>
#include <QtWidgets/QWidget>

#include "resize_edges.hpp"

namespace weft::qt {

namespace {

Qt::Edges to_qt_edges(unsigned edges) {
  Qt::Edges out;
  if (edges & RESIZE_LEFT) out |= Qt::LeftEdge;
  if (edges & RESIZE_TOP) out |= Qt::TopEdge;
  if (edges & RESIZE_RIGHT) out |= Qt::RightEdge;
  if (edges & RESIZE_BOTTOM) out |= Qt::BottomEdge;
  return out;
}

Qt::CursorShape cursor_for(unsigned edges) {
  switch (edges) {
    case RESIZE_LEFT:
    case RESIZE_RIGHT: return Qt::SizeHorCursor;
    case RESIZE_TOP:
    case RESIZE_BOTTOM: return Qt::SizeVerCursor;
    case RESIZE_LEFT | RESIZE_TOP:
    case RESIZE_RIGHT | RESIZE_BOTTOM: return Qt::SizeFDiagCursor;
    case RESIZE_RIGHT | RESIZE_TOP:
    case RESIZE_LEFT | RESIZE_BOTTOM: return Qt::SizeBDiagCursor;
  }
  return Qt::ArrowCursor;
}

// A child of the window above the web view, masked to the border strip: presses inside the strip
// come here, every other press goes to the widget beneath as before.
class ResizeBorder final : public QWidget {
 public:
  explicit ResizeBorder(QWidget* window) : QWidget(window), window_(window) {
    setObjectName(QStringLiteral("weft-resize-border"));
    setMouseTracking(true);
    setAttribute(Qt::WA_NoSystemBackground);
    setAutoFillBackground(false);
    setFocusPolicy(Qt::NoFocus);
    window->installEventFilter(this);
    follow_window();
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == window_) {
      switch (event->type()) {
        case QEvent::Resize:
        case QEvent::WindowStateChange:
        case QEvent::Show:
        case QEvent::ChildAdded:  // a widget added later must not cover the strip
          follow_window();
          break;
        default: break;
      }
    }
    return QWidget::eventFilter(watched, event);
  }

  void mouseMoveEvent(QMouseEvent* event) override {
    setCursor(cursor_for(edges_at(event->position().toPoint())));
    QWidget::mouseMoveEvent(event);
  }

  void mousePressEvent(QMouseEvent* event) override {
    const unsigned edges = edges_at(event->position().toPoint());
    QWindow* handle = window_->windowHandle();
    if (event->button() != Qt::LeftButton || edges == RESIZE_NONE || !handle) {
      event->ignore();
      return;
    }
    // A window manager that cannot resize for us leaves the window as it is.
    handle->startSystemResize(to_qt_edges(edges));
    event->accept();
  }

  void paintEvent(QPaintEvent*) override {}  // transparent: the page shows through

 private:
  ResizeFrame frame() const {
    ResizeFrame f;
    f.width = window_->width();
    f.height = window_->height();
    f.resizable = window_->minimumSize() != window_->maximumSize();
    f.maximized = window_->isMaximized();
    f.full_screen = window_->isFullScreen();
    return f;
  }

  unsigned edges_at(QPoint p) const { return resize_edges_at(p.x(), p.y(), frame()); }

  void follow_window() {
    const ResizeFrame f = frame();
    // A point on the left edge tells whether the window has a border at all.
    if (resize_edges_at(0, f.height / 2, f) == RESIZE_NONE) {
      hide();
      return;
    }
    const QRect all(0, 0, f.width, f.height);
    setGeometry(all);
    const int b = RESIZE_BORDER_WIDTH;
    setMask(QRegion(all).subtracted(QRegion(all.adjusted(b, b, -b, -b))));
    show();
    raise();
  }

  QWidget* window_;
};

}  // namespace

void add_resize_border(QWidget* window) {
  if (window) new ResizeBorder(window);
}

}  // namespace weft::qt
