#include "qt_window.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <QtCore/QTimer>
#include <QtGui/QCloseEvent>
#include <QtGui/QDragEnterEvent>
#include <QtGui/QDropEvent>
#include <QtGui/QGuiApplication>
#include <QtGui/QIcon>
#include <QtGui/QImage>
#include <QtCore/QMimeData>
#include <QtGui/QPixmap>
#include <QtGui/QScreen>
#include <QtGui/QWindow>
#include <QtWebEngineCore/QWebEngineLoadingInfo>
#include <QtWebEngineCore/QWebEngineNewWindowRequest>
#include <QtWebEngineCore/QWebEnginePage>
#include <QtWebEngineCore/QWebEngineScript>
#include <QtWebEngineCore/QWebEngineScriptCollection>
#include <QtWebEngineWidgets/QWebEngineView>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QVBoxLayout>
#include <QtWidgets/QWidget>

#include "qt_runtime.hpp"
#include "resize_border.hpp"
#include "scheme_handler.hpp"
#include "web_error.hpp"
#include "weft/boot_trace.hpp"

namespace weft::qt {

// ---- widget and page ---------------------------------------------------------------------------

class ShellWidget final : public QWidget {
 public:
  explicit ShellWidget(QtWindow* owner) : owner_(owner) {}
  void detach_owner() { owner_ = nullptr; }
  // With the platform's drop handler on, drops end here instead of in the page.
  bool intercept_drops = false;

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    if (owner_) owner_->on_resized();
  }
  void moveEvent(QMoveEvent* event) override {
    QWidget::moveEvent(event);
    if (owner_) owner_->on_moved();
  }
  void changeEvent(QEvent* event) override {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && owner_) owner_->on_activated();
  }
  void closeEvent(QCloseEvent* event) override {
    event->accept();
    if (owner_) owner_->on_closed();
  }
  void dragEnterEvent(QDragEnterEvent* event) override {
    if (intercept_drops && event->mimeData()->hasUrls())
      event->acceptProposedAction();
    else
      QWidget::dragEnterEvent(event);
  }
  void dropEvent(QDropEvent* event) override {
    if (intercept_drops && event->mimeData()->hasUrls())
      event->acceptProposedAction();
    else
      QWidget::dropEvent(event);
  }

 private:
  QtWindow* owner_;
};

class WebPage final : public QWebEnginePage {
 public:
  WebPage(QtWindow* owner, QWebEngineProfile* profile, QObject* parent)
      : QWebEnginePage(profile, parent), owner_(owner), echo_console_(std::getenv("WEFT_CONSOLE_TO_STDERR") != nullptr) {}
  void detach_owner() { owner_ = nullptr; }

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool is_main_frame) override {
    // Child frames navigate freely; the decision is about the top-level document.
    if (!is_main_frame || !owner_) return true;
    return owner_->on_navigation_request(url.toString(QUrl::FullyEncoded).toStdString(), type == NavigationTypeRedirect);
  }
  void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int line,
                                const QString& source) override {
    if (!echo_console_) return;
    std::fprintf(stderr, "console[%d] %s:%d: %s\n", int(level), source.toUtf8().constData(), line,
                 message.toUtf8().constData());
  }

 private:
  QtWindow* owner_;
  bool echo_console_;
};

// ---- helpers -----------------------------------------------------------------------------------

namespace {

QColor to_qcolor(const Color& c) { return QColor(c.r, c.g, c.b, c.a); }

LoadErrorDomain to_domain(QWebEngineLoadingInfo::ErrorDomain d) {
  switch (d) {
    case QWebEngineLoadingInfo::NoErrorDomain: return LoadErrorDomain::None;
    case QWebEngineLoadingInfo::InternalErrorDomain: return LoadErrorDomain::Internal;
    case QWebEngineLoadingInfo::ConnectionErrorDomain: return LoadErrorDomain::Connection;
    case QWebEngineLoadingInfo::CertificateErrorDomain: return LoadErrorDomain::Certificate;
    case QWebEngineLoadingInfo::HttpErrorDomain: return LoadErrorDomain::Http;
    case QWebEngineLoadingInfo::FtpErrorDomain: return LoadErrorDomain::Ftp;
    case QWebEngineLoadingInfo::DnsErrorDomain: return LoadErrorDomain::Dns;
    case QWebEngineLoadingInfo::HttpStatusCodeDomain: return LoadErrorDomain::HttpStatus;
  }
  return LoadErrorDomain::None;
}

std::vector<COREWEBVIEW2_PERMISSION_KIND> permission_kinds(QWebEnginePage::Feature feature) {
  switch (feature) {
    case QWebEnginePage::MediaAudioCapture: return {COREWEBVIEW2_PERMISSION_KIND_MICROPHONE};
    case QWebEnginePage::MediaVideoCapture: return {COREWEBVIEW2_PERMISSION_KIND_CAMERA};
    case QWebEnginePage::MediaAudioVideoCapture:
      return {COREWEBVIEW2_PERMISSION_KIND_MICROPHONE, COREWEBVIEW2_PERMISSION_KIND_CAMERA};
    case QWebEnginePage::Geolocation: return {COREWEBVIEW2_PERMISSION_KIND_GEOLOCATION};
    case QWebEnginePage::Notifications: return {COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS};
    default: return {COREWEBVIEW2_PERMISSION_KIND_UNKNOWN_PERMISSION};
  }
}

QString permission_wording(QWebEnginePage::Feature feature) {
  switch (feature) {
    case QWebEnginePage::MediaAudioCapture: return QStringLiteral("use your microphone");
    case QWebEnginePage::MediaVideoCapture: return QStringLiteral("use your camera");
    case QWebEnginePage::MediaAudioVideoCapture: return QStringLiteral("use your microphone and camera");
    case QWebEnginePage::Geolocation: return QStringLiteral("know your location");
    case QWebEnginePage::Notifications: return QStringLiteral("show notifications");
    case QWebEnginePage::MouseLock: return QStringLiteral("lock your mouse pointer");
    case QWebEnginePage::DesktopVideoCapture: return QStringLiteral("capture your screen");
    case QWebEnginePage::DesktopAudioVideoCapture: return QStringLiteral("capture your screen and its sound");
  }
  return QStringLiteral("use a device");
}

// The per-web-view values the page-side API reads: which window and web view it lives in.
std::string metadata_script(const std::string& label) {
  nlohmann::json meta = {{"currentWindow", {{"label", label}}},
                         {"currentWebview", {{"label", label}, {"windowLabel", label}}}};
  return "(function () { var i = window.__WEFT_INTERNALS__ = window.__WEFT_INTERNALS__ || {}; i.metadata = " +
         meta.dump(-1, ' ', true) + "; })();\n";
}

// Qt runs document-creation scripts as soon as the window object exists, before the parser has made
// the root element; the window's initialization scripts are promised a document that has one (a
// script may set document.documentElement.dataset). So a script whose document has no root element
// yet waits for it: the observer's callback runs at the microtask checkpoint that comes before the
// page's first script. The script body runs inside a function either way, so its top-level
// declarations are not globals; assign to window for those.
std::string at_root_element(const std::string& source) {
  return "(function () {\n"
         "  var run = function () {\n" +
         source +
         "\n  };\n"
         "  if (document.documentElement) { run(); return; }\n"
         "  var observer = new MutationObserver(function () {\n"
         "    if (!document.documentElement) return;\n"
         "    observer.disconnect();\n"
         "    run();\n"
         "  });\n"
         "  observer.observe(document, { childList: true });\n"
         "})();\n";
}

void add_script(QWebEngineScriptCollection& scripts, const QString& name, const std::string& source) {
  QWebEngineScript script;
  script.setName(name);
  script.setSourceCode(QString::fromStdString(source));
  script.setInjectionPoint(QWebEngineScript::DocumentCreation);
  script.setWorldId(QWebEngineScript::MainWorld);
  script.setRunsOnSubFrames(true);
  scripts.insert(script);
}

nlohmann::json physical_size(const QSize& size, double scale) {
  return {{"width", std::lround(size.width() * scale)}, {"height", std::lround(size.height() * scale)}};
}

nlohmann::json physical_position(const QPoint& p, double scale) {
  return {{"x", std::lround(p.x() * scale)}, {"y", std::lround(p.y() * scale)}};
}

}  // namespace

// ---- QtWindow ----------------------------------------------------------------------------------

QtWindow::QtWindow(QtRuntime& runtime, WindowConfig config)
    : runtime_(runtime), config_(std::move(config)), core_([this] { return current_url(); }) {}

Result<std::unique_ptr<QtWindow>> QtWindow::create(QtRuntime& runtime, const WindowConfig& config) {
  if (config.label.empty()) return make_error("a window needs a label");
  QUrl first;
  if (config.url.kind == WebviewUrl::Kind::App) {
    std::string path = config.url.app_path;
    while (!path.empty() && path.front() == '/') path.erase(path.begin());
    first = QUrl(QString("%1://%2/").arg(SCHEME, LOCAL_HOST) + QString::fromStdString(path));
  } else if (config.url.external) {
    first = QUrl::fromEncoded(QByteArray::fromStdString(config.url.external->serialization()));
  }
  if (!first.isValid()) return make_error("the first page of window \"" + config.label + "\" is not a valid address");
  std::unique_ptr<QtWindow> window(new QtWindow(runtime, config));
  window->build();
  boot_mark("engine-ready");
  window->page_->load(first);
  boot_mark("splash-requested");
  window->widget_->show();
  boot_mark("window-shown");
  if (config.focused.value_or(true)) {
    window->widget_->raise();
    window->widget_->activateWindow();
    window->view_->setFocus();
  }
  return window;
}

void QtWindow::build() {
  secret_ = runtime_.pages().add({config_.label, config_.label});

  widget_ = new ShellWidget(this);
  Qt::WindowFlags flags = Qt::Window;
  if (!config_.decorations) flags |= Qt::FramelessWindowHint;
  widget_->setWindowFlags(flags);
  widget_->setWindowTitle(QString::fromStdString(config_.title));
  if (config_.icon && config_.icon->rgba && config_.icon->width && config_.icon->height) {
    QImage image(config_.icon->rgba, int(config_.icon->width), int(config_.icon->height), int(config_.icon->width * 4),
                 QImage::Format_RGBA8888);
    widget_->setWindowIcon(QIcon(QPixmap::fromImage(image.copy())));
  }
  if (!config_.focused.value_or(true)) widget_->setAttribute(Qt::WA_ShowWithoutActivating);

  auto* layout = new QVBoxLayout(widget_);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  view_ = new QWebEngineView(widget_);
  layout->addWidget(view_);
  // Without a system frame the window keeps a border of its own to resize it by.
  if (!config_.decorations) add_resize_border(widget_);

  page_ = new WebPage(this, &runtime_.profile(), view_);
  tagger_ = new PageTagger(secret_, page_, widget_);
  page_->setUrlRequestInterceptor(tagger_);

  // Order: which window this is, Weft's page-side API and the plug-ins' scripts, then the window's
  // own initialization scripts. All run in every frame; the main-frame mark changes nothing.
  auto& scripts = page_->scripts();
  add_script(scripts, QStringLiteral("weft-metadata"), metadata_script(config_.label));
  int n = 0;
  for (const auto& source : runtime_.host().page_scripts())
    add_script(scripts, QStringLiteral("weft-api-%1").arg(n++), source);
  n = 0;
  for (const auto& init : config_.initialization_scripts)
    add_script(scripts, QStringLiteral("weft-init-%1").arg(n++), at_root_element(init.source));

  if (config_.background_color) {
    QColor color = to_qcolor(*config_.background_color);
    QPalette palette = widget_->palette();
    palette.setColor(QPalette::Window, color);
    widget_->setPalette(palette);
    widget_->setAutoFillBackground(true);
    page_->setBackgroundColor(color);
  }

  if (config_.drag_drop_handler) {
    widget_->intercept_drops = true;
    widget_->setAcceptDrops(true);
    view_->setAcceptDrops(false);
  } else {
    view_->setAcceptDrops(true);
  }

  view_->setPage(page_);
  connect_page();

  if (config_.min_inner_size)
    widget_->setMinimumSize(int(std::lround(config_.min_inner_size->width)),
                            int(std::lround(config_.min_inner_size->height)));
  QSize size = config_.inner_size ? QSize(int(std::lround(config_.inner_size->width)),
                                          int(std::lround(config_.inner_size->height)))
                                  : QSize(800, 600);
  widget_->resize(size.expandedTo(widget_->minimumSize()));
  if (config_.center) {
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
      QRect area = screen->availableGeometry();
      QRect frame(QPoint(0, 0), widget_->size());
      frame.moveCenter(area.center());
      widget_->move(frame.topLeft());
    }
  }
}

void QtWindow::connect_page() {
  QObject::connect(page_, &QWebEnginePage::loadingChanged, page_, [this](const QWebEngineLoadingInfo& info) {
    runtime::Host& host = runtime_.host();
    const std::string label = config_.label;
    switch (info.status()) {
      case QWebEngineLoadingInfo::LoadStartedStatus: {
        flush_finish();
        const std::string url = info.url().toString(QUrl::FullyEncoded).toStdString();
        if (refused_url_ && !accepted_navigation_ && *refused_url_ == url) {
          // Qt still starts (and stops) the load of a navigation that the decision cancelled; the
          // page never left, so nothing is reported for it.
          refused_url_.reset();
          suppress_load_ = true;
          break;
        }
        refused_url_.reset();
        suppress_load_ = false;
        if (accepted_navigation_) {
          current_navigation_ = *accepted_navigation_;
          accepted_navigation_.reset();
        } else {
          // A load that did not pass the navigation request (a reload of an error page, say).
          current_navigation_ = next_navigation_id_++;
          core_.raise_navigation_starting(current_navigation_, url);
        }
        if (auto parsed = parse_url(url)) host.page_load(label, {PageLoadPayload::Event::Started, *parsed});
        break;
      }
      case QWebEngineLoadingInfo::LoadSucceededStatus:
      case QWebEngineLoadingInfo::LoadFailedStatus:
      case QWebEngineLoadingInfo::LoadStoppedStatus: {
        if (suppress_load_) {
          suppress_load_ = false;
          break;
        }
        const std::uint64_t id = current_navigation_;
        const bool success = info.status() == QWebEngineLoadingInfo::LoadSucceededStatus;
        COREWEBVIEW2_WEB_ERROR_STATUS status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
        if (info.status() == QWebEngineLoadingInfo::LoadStoppedStatus)
          status = COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED;
        else if (!success)
          status = web_error_status(to_domain(info.errorDomain()), info.errorCode());
        // Reported once the view has painted the page (or after a short wait when nothing is
        // painted, e.g. while minimized): a page-load handler that blocks the main thread (the
        // shell's reachability check) would otherwise leave the window blank meanwhile.
        std::string shown = current_url();
        const bool local = info.url().scheme() == QLatin1String(SCHEME);
        boot_mark(local ? "splash-loaded" : "page-loaded");
        defer_finish([this, label, shown, id, success, status, local] {
          if (local) boot_mark("splash-reported");
          QPointer<WebPage> alive(page_);
          if (auto parsed = parse_url(shown))
            runtime_.host().page_load(label, {PageLoadPayload::Event::Finished, *parsed});
          if (alive) core_.raise_navigation_completed(id, success, status);
        });
        break;
      }
    }
  });

  QObject::connect(page_, &QWebEnginePage::newWindowRequested, page_, [this](QWebEngineNewWindowRequest& request) {
    auto parsed = parse_url(request.requestedUrl().toString(QUrl::FullyEncoded).toStdString());
    // An address that does not parse is refused without asking.
    if (!parsed || !config_.on_new_window) return;
    NewWindowFeatures features;
    const QRect geometry = request.requestedGeometry();
    if (geometry.isValid()) {
      features.x = geometry.x();
      features.y = geometry.y();
      features.width = geometry.width();
      features.height = geometry.height();
    }
    // Weft opens no second window: an answer of Allow or Create is treated as Deny.
    (void)config_.on_new_window(*parsed, features);
  });

  QObject::connect(page_, &QWebEnginePage::featurePermissionRequested, page_,
                   [this](const QUrl& origin, QWebEnginePage::Feature feature) {
                     const std::string uri = origin.toString(QUrl::FullyEncoded).toStdString();
                     QPointer<WebPage> page(page_);
                     auto state = core_.raise_permission_requested(permission_kinds(feature), uri);
                     if (!page) return;
                     if (state == COREWEBVIEW2_PERMISSION_STATE_ALLOW) {
                       page->setFeaturePermission(origin, feature, QWebEnginePage::PermissionGrantedByUser);
                     } else if (state == COREWEBVIEW2_PERMISSION_STATE_DENY) {
                       page->setFeaturePermission(origin, feature, QWebEnginePage::PermissionDeniedByUser);
                     } else {
                       // The web view's own handling: ask the user.
                       auto* box = new QMessageBox(QMessageBox::Question, widget_->windowTitle(),
                                                   QStringLiteral("%1 wants to %2.")
                                                       .arg(origin.host().isEmpty() ? origin.toString() : origin.host(),
                                                            permission_wording(feature)),
                                                   QMessageBox::Yes | QMessageBox::No, widget_);
                       box->button(QMessageBox::Yes)->setText(QStringLiteral("Allow"));
                       box->button(QMessageBox::No)->setText(QStringLiteral("Block"));
                       box->setAttribute(Qt::WA_DeleteOnClose);
                       QObject::connect(box, &QMessageBox::finished, page, [page, origin, feature, box](int) {
                         bool allowed = box->clickedButton() == box->button(QMessageBox::Yes);
                         page->setFeaturePermission(origin, feature,
                                                    allowed ? QWebEnginePage::PermissionGrantedByUser
                                                            : QWebEnginePage::PermissionDeniedByUser);
                       });
                       QObject::connect(page, &QWebEnginePage::featurePermissionRequestCanceled, box,
                                        [box, origin, feature](const QUrl& o, QWebEnginePage::Feature f) {
                                          if (o == origin && f == feature) box->close();
                                        });
                       box->open();
                     }
                   });

  // window.close() of the top-level document closes the window.
  QObject::connect(page_, &QWebEnginePage::windowCloseRequested, widget_, [this] {
    if (widget_) widget_->close();
  });
}

QtWindow::~QtWindow() {
  if (!gone_) {
    gone_ = true;
    runtime_.pages().remove(secret_);
    runtime_.window_gone();
  }
  pending_finish_ = nullptr;
  if (page_) {
    page_->detach_owner();
    QObject::disconnect(page_, nullptr, nullptr, nullptr);
  }
  if (widget_) {
    widget_->detach_owner();
    // The view goes first and takes its page with it (the page is the view's child): a view that
    // outlives its page crashes in its destructor.
    widget_->hide();
    delete widget_.data();
  }
}

namespace {

// Tells when a widget has painted.
class PaintWatcher final : public QObject {
 public:
  PaintWatcher(QObject* parent, std::function<void()> on_paint) : QObject(parent), on_paint_(std::move(on_paint)) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) on_paint_();
    return QObject::eventFilter(watched, event);
  }

 private:
  std::function<void()> on_paint_;
};

constexpr int FINISH_WAIT_MS = 250;

}  // namespace

void QtWindow::defer_finish(std::function<void()> report) {
  flush_finish();
  pending_finish_ = std::move(report);
  const std::uint64_t generation = ++finish_generation_;
  if (view_) {
    QWidget* surface = view_->focusProxy();
    if (surface && surface != watched_surface_) {
      watched_surface_ = surface;
      surface->installEventFilter(new PaintWatcher(surface, [this] { on_surface_painted(); }));
    }
  }
  QTimer::singleShot(FINISH_WAIT_MS, page_, [this, generation] {
    if (generation != finish_generation_) return;
    boot_mark("finish-wait-expired");
    flush_finish();
  });
}

void QtWindow::on_surface_painted() {
  if (!pending_finish_) return;
  boot_mark("splash-painted");
  // From the loop, once the paint has reached the screen.
  const std::uint64_t generation = finish_generation_;
  QTimer::singleShot(0, page_, [this, generation] {
    if (generation == finish_generation_) flush_finish();
  });
}

void QtWindow::flush_finish() {
  if (!pending_finish_) return;
  auto report = std::move(pending_finish_);
  pending_finish_ = nullptr;
  ++finish_generation_;
  report();
}

std::string QtWindow::current_url() const {
  if (!page_) return {};
  return page_->url().toString(QUrl::FullyEncoded).toStdString();
}

bool QtWindow::on_navigation_request(const std::string& url, bool redirect) {
  // The previous navigation's completion is reported before anything of this one.
  flush_finish();
  // A text that does not parse proceeds without asking.
  if (auto parsed = parse_url(url); parsed && config_.on_navigation) {
    if (!config_.on_navigation(*parsed)) {
      refused_url_ = url;
      return false;
    }
  }
  refused_url_.reset();
  if (!url.starts_with(std::string(SCHEME) + ':')) boot_mark("remote-navigation-accepted");
  std::uint64_t id;
  if (redirect) {
    // A redirect continues its navigation: same id, as WebView2 reports it.
    id = accepted_navigation_.value_or(current_navigation_);
  } else {
    id = next_navigation_id_++;
    accepted_navigation_ = id;
  }
  core_.raise_navigation_starting(id, url);
  return true;
}

void QtWindow::on_resized() {
  if (!widget_) return;
  double scale = widget_->devicePixelRatioF();
  runtime::WindowEvent event{runtime::WindowEventKind::Resized};
  event.width = std::lround(widget_->width() * scale);
  event.height = std::lround(widget_->height() * scale);
  runtime_.host().window_event(config_.label, event);
}

void QtWindow::on_moved() { runtime_.host().window_event(config_.label, {runtime::WindowEventKind::Moved}); }

void QtWindow::on_activated() { runtime_.host().window_event(config_.label, {runtime::WindowEventKind::Focused}); }

void QtWindow::on_closed() {
  if (gone_) return;
  gone_ = true;
  runtime_.pages().remove(secret_);
  // Reported from the loop, never from inside Qt's close handling: the host may delete this window.
  QtRuntime* runtime = &runtime_;
  std::string label = config_.label;
  runtime->post([runtime, label] {
    runtime->host().window_event(label, {runtime::WindowEventKind::Destroyed});
    runtime->window_gone();
  });
}

Result<void> QtWindow::navigate(const Url& url) {
  if (!page_ || gone_) return make_error("the window \"" + config_.label + "\" is gone");
  QUrl target = QUrl::fromEncoded(QByteArray::fromStdString(url.serialization()));
  if (!target.isValid())
    return make_error("the web view cannot load " + url.serialization() + ": " + target.errorString().toStdString());
  page_->load(target);
  return {};
}

Result<void> QtWindow::eval(const std::string& script) {
  if (!page_ || gone_) return make_error("the window \"" + config_.label + "\" is gone");
  page_->runJavaScript(QString::fromStdString(script));
  return {};
}

Result<void> QtWindow::set_focus() {
  if (!widget_ || gone_) return make_error("the window \"" + config_.label + "\" is gone");
  if (widget_->isMinimized()) widget_->showNormal();
  widget_->show();
  widget_->raise();
  widget_->activateWindow();
  if (view_) view_->setFocus();
  return {};
}

Result<nlohmann::json> QtWindow::command(const std::string& command, const nlohmann::json& args) {
  (void)args;
  if (!widget_ || gone_) return make_error("the window \"" + config_.label + "\" is gone");
  ShellWidget& w = *widget_;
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
    return physical_position(w.mapToGlobal(QPoint(0, 0)), scale);
  } else if (command == "outer_position") {
    return physical_position(w.frameGeometry().topLeft(), scale);
  } else if (command == "scale_factor") {
    return nlohmann::json(scale);
  } else {
    return make_error("not supported: " + command);
  }
  return nlohmann::json(nullptr);
}

}  // namespace weft::qt
