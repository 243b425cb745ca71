#include "qt_runtime.hpp"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include <QtCore/QTimer>

#include "engine_start.hpp"
#include "icon.hpp"
#include "qt_window.hpp"
#include "weft/boot_trace.hpp"
#include "weft/paths.hpp"

// The module's one entry, looked up by the program's make_runtime() once the module is loaded.
extern "C" weft::runtime::Runtime* weft_qt_create_runtime() { return new weft::qt::QtRuntime(); }

namespace weft {
namespace qt {

namespace {

// Qt ends the process when it cannot reach a display; a clear error is kinder.
Result<void> check_display() {
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  if (platform && *platform) return {};
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if ((x11 && *x11) || (wayland && *wayland)) return {};
  return make_error("no display: neither DISPLAY nor WAYLAND_DISPLAY is set");
}

}  // namespace

QtRuntime::QtRuntime() : main_thread_(std::this_thread::get_id()) {
  // Chromium learns its custom schemes once, before Qt WebEngine starts.
  register_weft_scheme();
}

QtRuntime::~QtRuntime() { shut_down(); }

void QtRuntime::shut_down() {
  // Pages must go before their profile, the profile before the application: then cookies and
  // storage reach the disk before the process ends.
  delete profile_;
  profile_ = nullptr;
  {
    std::lock_guard guard(post_mutex_);
    post_target_ = nullptr;
  }
  app_.reset();
}

Result<void> QtRuntime::attach(runtime::Host& host) {
  if (app_) return make_error("the Qt runtime is attached already");
  if (auto display = check_display(); !display) return display;
  host_ = &host;
  main_thread_ = std::this_thread::get_id();
  const Context& ctx = host.context();

  auto profile_dir = app_local_data_dir(ctx.config.identifier);
  if (!profile_dir) return make_error("the web profile folder cannot be determined: " + profile_dir.error().message);
  std::error_code ec;
  std::filesystem::create_directories(*profile_dir, ec);
  if (ec) return make_error("the web profile folder " + profile_dir->string() + " cannot be created: " + ec.message());

  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  // Qt keeps the arguments for the application's lifetime; the program's name is the manifest's.
  program_name_ = ctx.config.main_binary_name.value_or(ctx.package_info.name);
  argv_[0] = program_name_.data();
  {
    ToolkitStart toolkit;
    app_ = std::make_unique<QApplication>(argc_, argv_);
  }
  boot_mark("toolkit-ready");
  {
    std::lock_guard guard(post_mutex_);
    post_target_ = app_.get();
  }
  // The loop ends when the last of our windows is gone, not when a prompt closes.
  app_->setQuitOnLastWindowClosed(false);
  QCoreApplication::setApplicationName(QString::fromStdString(ctx.config.product_name.value_or(ctx.package_info.name)));
  QGuiApplication::setDesktopFileName(QString::fromStdString(ctx.config.identifier));
  if (auto icon = to_icon(ctx.default_window_icon)) QApplication::setWindowIcon(*icon);

  // Named, so that cookies and storage live on disk and survive a restart.
  profile_ = new QWebEngineProfile(QStringLiteral("weft"));
  const QString storage = QString::fromStdString(profile_dir->string());
  profile_->setPersistentStoragePath(storage);
  profile_->setCachePath(QString::fromStdString((*profile_dir / "cache").string()));
  profile_->setHttpCacheType(QWebEngineProfile::DiskHttpCache);
  // Session cookies too: a sign-in must survive a restart of the program.
  profile_->setPersistentCookiesPolicy(QWebEngineProfile::ForcePersistentCookies);
  profile_->installUrlSchemeHandler(SCHEME, new SchemeHandler(host, *this, pages_, profile_));
  warm_up(*profile_);
  boot_mark("profile-ready");
  return {};
}

Result<std::unique_ptr<runtime::RuntimeWindow>> QtRuntime::create_window(const WindowConfig& config) {
  if (!app_ || !host_) return make_error("the Qt runtime is not attached");
  if (!on_main_thread()) return make_error("windows are created on the main thread");
  if (ending_) return make_error("the application is ending");
  auto window = QtWindow::create(*this, config);
  if (!window) return tl::unexpected(window.error());
  ++live_windows_;
  ++open_windows_;
  return std::unique_ptr<runtime::RuntimeWindow>(std::move(*window));
}

void QtRuntime::run(std::function<void()> on_ready) {
  if (!app_) return;
  QTimer::singleShot(0, app_.get(), [ready = std::move(on_ready)] {
    boot_mark("loop-started");
    if (ready) ready();
  });
  app_->exec();
  // The windows, and with them their pages, are gone by now.
  shut_down();
}

bool QtRuntime::on_main_thread() const { return std::this_thread::get_id() == main_thread_; }

void QtRuntime::post(std::function<void()> task) {
  // Nothing runs tasks before the loop exists, nor once it has begun to end: a task queued before
  // then that has not run by then is let go unrun too, so that its caller learns the truth.
  std::lock_guard guard(post_mutex_);
  if (!post_target_ || ending_ || !task) return;
  QMetaObject::invokeMethod(
      post_target_,
      [this, task = std::move(task)] {
        if (!ending_) task();
      },
      Qt::QueuedConnection);
}

void QtRuntime::queue_own(std::function<void()> task) {
  std::lock_guard guard(post_mutex_);
  if (post_target_) QMetaObject::invokeMethod(post_target_, std::move(task), Qt::QueuedConnection);
}

void QtRuntime::window_closed() {
  if (open_windows_ > 0) --open_windows_;
  if (open_windows_ == 0) ending_ = true;
}

void QtRuntime::window_gone() {
  if (live_windows_ > 0) --live_windows_;
  if (live_windows_ == 0 && app_) app_->quit();
}

}  // namespace qt
}  // namespace weft
