/*
 * Builds one top-level window around a QWebEngineView for the QtRuntime and answers the host's
 * calls on it. create checks the config and resolves the first address, build assembles the
 * ShellWidget, layout, view, optional resize border, background, drop handling and PageHost, and
 * create then loads the page and shows the window. The widget reports resize, move, focus and
 * close through the on_ methods, which forward them to the host as window events. mark_gone lets a
 * close be reported to the runtime once, whether it arrives through on_closed or the destructor.
 * navigate, eval, set_focus and command refuse once the window is gone.
 */
#include "qt_window.hpp"

#include <cmath>
#include <utility>

#include <QtCore/QTimer>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtGui/QWindow>
#include <QtWebEngineWidgets/QWebEngineView>
#include <QtWidgets/QVBoxLayout>

#include "icon.hpp"
#include "qt_runtime.hpp"
#include "resize_border.hpp"
#include "scheme_handler.hpp"
#include "shell_widget.hpp"
#include "weft/boot_trace.hpp"

namespace weft::qt {

namespace {

QColor to_qcolor(const Color& c) { return QColor(c.r, c.g, c.b, c.a); }

// Logical Qt pixels become physical ones by the device pixel ratio, rounded to nearest: 801 wide
// at scale 1.25 gives 1001.
nlohmann::json physical_size(const QSize& size, double scale) {
  return {{"width", std::lround(size.width() * scale)}, {"height", std::lround(size.height() * scale)}};
}

nlohmann::json physical_position(const QPoint& p, double scale) {
  return {{"x", std::lround(p.x() * scale)}, {"y", std::lround(p.y() * scale)}};
}

}  // namespace

// ---- building -----------------------------------------------------------------------------------

QtWindow::QtWindow(QtRuntime& runtime, WindowConfig config) : runtime_(runtime), config_(std::move(config)) {}

Result<std::unique_ptr<QtWindow>> QtWindow::create(QtRuntime& runtime, const WindowConfig& config) {
  // Refused before anything is built, so no registry entry or widget is left behind.
  if (config.label.empty()) return make_error("a window needs a label");
  QUrl first;
  if (config.url.kind == WebviewUrl::Kind::App) {
    std::string path = config.url.app_path;
    while (!path.empty() && path.front() == '/') path.erase(path.begin());
    first = QUrl(QString("%1://%2/").arg(SCHEME, LOCAL_HOST) + QString::fromStdString(path));
  } else if (config.url.external) {
    first = QUrl::fromEncoded(QByteArray::fromStdString(config.url.external->serialization()));
  }
  // A kind that is neither App nor external leaves `first` as a default QUrl, which is invalid, so
  // it is refused here too.
  if (!first.isValid()) return make_error("the first page of window \"" + config.label + "\" is not a valid address");
  std::unique_ptr<QtWindow> window(new QtWindow(runtime, config));
  // build must come first: page_ and widget_ exist only after it.
  window->build();
  boot_mark("engine-ready");
  window->page_->load_first(first);
  boot_mark("splash-requested");
  window->widget_->show();
  boot_mark("window-shown");
  // An unset `focused` counts as true; only then is the window raised and the view given keyboard
  // focus.
  if (config.focused.value_or(true)) {
    window->widget_->raise();
    window->widget_->activateWindow();
    window->view_->setFocus();
  }
  return window;
}

void QtWindow::build() {
  // The label serves as both window and webview label; the returned secret goes to the PageHost,
  // and mark_gone removes it again.
  secret_ = runtime_.pages().add({config_.label, config_.label});

  widget_ = new ShellWidget(this);
  Qt::WindowFlags flags = Qt::Window;
  if (!config_.decorations) flags |= Qt::FramelessWindowHint;
  widget_->setWindowFlags(flags);
  widget_->setWindowTitle(QString::fromStdString(config_.title));
  if (auto icon = to_icon(config_.icon)) widget_->setWindowIcon(*icon);
  // Keeps the show() in create from taking focus away from another window.
  if (!config_.focused.value_or(true)) widget_->setAttribute(Qt::WA_ShowWithoutActivating);

  auto* layout = new QVBoxLayout(widget_);
  // Zero margins and spacing let the view fill the whole window.
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  view_ = new QWebEngineView(widget_);
  layout->addWidget(view_);
  // Without a system frame the window keeps a border of its own to resize it by.
  if (!config_.decorations) add_resize_border(widget_);

  // The palette colour shows until the page paints; without auto-fill the widget would not paint
  // it.
  if (config_.background_color) {
    QPalette palette = widget_->palette();
    palette.setColor(QPalette::Window, to_qcolor(*config_.background_color));
    widget_->setPalette(palette);
    widget_->setAutoFillBackground(true);
  }

  // With a drop handler the view refuses drops, so they reach the shell widget, which intercepts
  // them.
  if (config_.drag_drop_handler) {
    widget_->intercept_drops = true;
    widget_->setAcceptDrops(true);
    view_->setAcceptDrops(false);
  } else {
    view_->setAcceptDrops(true);
  }

  page_ = std::make_unique<PageHost>(runtime_, config_, secret_, view_, widget_);

  // The minimum is set before resizing so expandedTo can honour it: an inner size of 300x200 with
  // a minimum of 400x300 gives 400x300.
  if (config_.min_inner_size)
    widget_->setMinimumSize(int(std::lround(config_.min_inner_size->width)),
                            int(std::lround(config_.min_inner_size->height)));
  QSize size = config_.inner_size ? QSize(int(std::lround(config_.inner_size->width)),
                                          int(std::lround(config_.inner_size->height)))
                                  : QSize(800, 600);
  widget_->resize(size.expandedTo(widget_->minimumSize()));
  if (config_.center) {
    // Without a primary screen the window stays where Qt places it.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
      QRect area = screen->availableGeometry();
      QRect frame(QPoint(0, 0), widget_->size());
      frame.moveCenter(area.center());
      widget_->move(frame.topLeft());
    }
  }
}

QtWindow::~QtWindow() {
  // A window destroyed before its close was reported tells the runtime both steps at once, since
  // no queued task will follow.
  if (mark_gone()) {
    runtime_.window_closed();
    runtime_.window_gone();
  }
  page_->detach();
  // widget_ is a QPointer and is null when Qt has already deleted the widget.
  if (widget_) {
    widget_->detach_owner();
    // The view goes first and takes its page with it (the page is the view's child): a view that
    // outlives its page crashes in its destructor.
    widget_->hide();
    delete widget_.data();
  }
}

// ---- the window's state -------------------------------------------------------------------------

Result<void> QtWindow::check_present() const {
  // Gone after close, after the widget was deleted elsewhere, or when the page host has no page.
  if (gone_ || !widget_ || !page_->has_page()) return make_error("the window \"" + config_.label + "\" is gone");
  return {};
}

// Removing the secret makes the scheme handler refuse page commands that still carry it.
bool QtWindow::mark_gone() {
  if (gone_) return false;
  gone_ = true;
  if (page_) page_->window_gone();
  runtime_.pages().remove(secret_);
  return true;
}

void QtWindow::on_resized() {
  if (!widget_) return;
  // Sizes go to the host in physical pixels, as command's inner_size does.
  double scale = widget_->devicePixelRatioF();
  runtime::WindowEvent event{runtime::WindowEventKind::Resized};
  event.width = std::lround(widget_->width() * scale);
  event.height = std::lround(widget_->height() * scale);
  runtime_.host().window_event(config_.label, event);
}

void QtWindow::on_moved() { runtime_.host().window_event(config_.label, {runtime::WindowEventKind::Moved}); }

void QtWindow::on_activated() { runtime_.host().window_event(config_.label, {runtime::WindowEventKind::Focused}); }

void QtWindow::on_closed() {
  // A second close, or one after the destructor's report, changes nothing.
  if (!mark_gone()) return;
  runtime_.window_closed();
  // Reported from the loop, never from inside Qt's close handling: the host may delete this window.
  QtRuntime* runtime = &runtime_;
  std::string label = config_.label;
  runtime->queue_own([runtime, label] {
    runtime->host().window_event(label, {runtime::WindowEventKind::Destroyed});
    runtime->window_gone();
  });
}

// ---- what the host asks of the window -----------------------------------------------------------

Result<void> QtWindow::navigate(const Url& url) {
  if (auto present = check_present(); !present) return present;
  // The serialized address is taken as already encoded, so its percent escapes are kept as they
  // are.
  QUrl target = QUrl::fromEncoded(QByteArray::fromStdString(url.serialization()));
  if (!target.isValid())
    return make_error("the web view cannot load " + url.serialization() + ": " + target.errorString().toStdString());
  page_->navigate(target);
  return {};
}

Result<void> QtWindow::eval(const std::string& script) {
  if (auto present = check_present(); !present) return present;
  return page_->eval(script);
}

Result<void> QtWindow::set_focus() {
  if (auto present = check_present(); !present) return present;
  if (widget_->isMinimized()) widget_->showNormal();
  widget_->show();
  widget_->raise();
  widget_->activateWindow();
  if (view_) view_->setFocus();
  return {};
}

Result<nlohmann::json> QtWindow::command(const std::string& command, const nlohmann::json& args) {
  (void)args;
  if (auto present = check_present(); !present) return tl::unexpected(present.error());
  ShellWidget& w = *widget_;
  // Sizes and positions below are in physical pixels, scaled by this ratio.
  const double scale = w.devicePixelRatioF();
  if (command == "minimize") {
    w.showMinimized();
  } else if (command == "maximize") {
    w.showMaximized();
  } else if (command == "unmaximize") {
    if (w.isMaximized()) w.showNormal();
  } else if (command == "toggle_maximize" || command == "internal_toggle_maximize") {
    if (w.isMaximized())
      w.showNormal();
    else
      w.showMaximized();
  } else if (command == "close") {
    // After the answer has gone back to the page.
    QTimer::singleShot(0, &w, [guard = QPointer<ShellWidget>(&w)] {
      if (guard) guard->close();
    });
  } else if (command == "start_dragging") {
    QWindow* handle = w.windowHandle();
    if (!handle || !handle->startSystemMove()) return make_error("the window system did not start moving the window");
  } else if (command == "is_maximized") {
    return nlohmann::json(w.isMaximized());
  } else if (command == "is_minimized") {
    return nlohmann::json(w.isMinimized());
  } else if (command == "is_focused") {
    return nlohmann::json(w.isActiveWindow());
  } else if (command == "is_visible") {
    return nlohmann::json(w.isVisible());
  } else if (command == "is_decorated") {
    return nlohmann::json(!w.windowFlags().testFlag(Qt::FramelessWindowHint));
  } else if (command == "is_resizable") {
    // The same test the resize border uses: equal minimum and maximum sizes fix the window's size.
    return nlohmann::json(w.minimumSize() != w.maximumSize());
  } else if (command == "is_fullscreen") {
    return nlohmann::json(w.isFullScreen());
  } else if (command == "title") {
    return nlohmann::json(w.windowTitle().toStdString());
  } else if (command == "inner_size") {
    return physical_size(w.size(), scale);
  } else if (command == "outer_size") {
    return physical_size(w.frameGeometry().size(), scale);
  } else if (command == "inner_position") {
    // The widget's own top-left on screen; outer_position takes the frame, which includes any
    // system decorations.
    return physical_position(w.mapToGlobal(QPoint(0, 0)), scale);
  } else if (command == "outer_position") {
    return physical_position(w.frameGeometry().topLeft(), scale);
  } else if (command == "scale_factor") {
    return nlohmann::json(scale);
  } else {
    return make_error("not supported: " + command);
  }
  // Commands that act rather than ask answer null.
  return nlohmann::json(nullptr);
}

}  // namespace weft::qt
