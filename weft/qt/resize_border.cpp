#include "resize_border.hpp"

#include <xcb/xcb.h>

#include <QtGui/qguiapplication_platform.h>
#include <QtCore/QEvent>
#include <QtGui/QGuiApplication>
#include <QtGui/QMouseEvent>
#include <QtGui/QRegion>
#include <QtGui/QWindow>
#include <QtWidgets/QWidget>

#include <cmath>
#include <cstdlib>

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

// Hands a press at `global` (logical pixels) to an X11 window manager's resize, from that point.
// QWindow::startSystemResize names instead where the toolkit last saw the pointer, which on a busy
// machine is where it has moved to since the press: the window manager then resizes from there, and
// the edge never catches the pointer up. False when this is no X11 session or the message failed.
bool start_x11_resize(QWindow* window, QPointF global, unsigned edges) {
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  const int direction = x11_resize_direction(edges);
  if (!x11 || !x11->connection() || direction < 0) return false;
  xcb_connection_t* c = x11->connection();
  const auto id = static_cast<xcb_window_t>(window->winId());
  static constexpr char NAME[] = "_NET_WM_MOVERESIZE";
  xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof NAME - 1, NAME), nullptr);
  xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, id), nullptr);
  const bool asked = atom && geometry;
  if (asked) {
    const qreal ratio = window->devicePixelRatio();
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = id;
    message.type = atom->atom;
    message.data.data32[0] = static_cast<uint32_t>(std::lround(global.x() * ratio));
    message.data.data32[1] = static_cast<uint32_t>(std::lround(global.y() * ratio));
    message.data.data32[2] = static_cast<uint32_t>(direction);
    message.data.data32[3] = XCB_BUTTON_INDEX_1;
    message.data.data32[4] = 1;  // asked for by a normal application
    // The press gave this client the pointer; the window manager's own grab fails while it has it.
    xcb_ungrab_pointer(c, XCB_CURRENT_TIME);
    xcb_send_event(c, 0, geometry->root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(c);
  }
  std::free(atom);
  std::free(geometry);
  return asked;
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
    if (!start_x11_resize(handle, event->globalPosition(), edges)) handle->startSystemResize(to_qt_edges(edges));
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
