#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

#include "app_inner.hpp"

namespace weft {

using detail::AppInner;
using detail::WindowInner;

namespace {

// What a call made off the main thread and the task it posted share. Under the one mutex the task
// either runs the operation or, when the caller has given up, does nothing: a call that timed out
// never happens later behind the caller's back.
struct MainThreadCall {
  std::mutex mutex;
  std::condition_variable done_cv;
  std::optional<Result<void>> result;
  bool abandoned = false;
};

// Destroyed with the last copy of the posted task: a task the loop dropped unrun (the loop has
// ended) answers at once instead of leaving the caller to its time-out.
struct DroppedTaskSignal {
  explicit DroppedTaskSignal(std::shared_ptr<MainThreadCall> c) : call(std::move(c)) {}
  DroppedTaskSignal(const DroppedTaskSignal&) = delete;
  DroppedTaskSignal& operator=(const DroppedTaskSignal&) = delete;
  std::shared_ptr<MainThreadCall> call;
  ~DroppedTaskSignal() {
    std::lock_guard guard(call->mutex);
    if (call->result || call->abandoned) return;
    call->result = make_error("the main thread dropped the call unrun");
    call->done_cv.notify_all();
  }
};

// Runs `op` with the native window on the main thread: at once when called there; otherwise posted,
// waiting (bounded) for its outcome, so that success means it happened.
Result<void> on_native(const std::shared_ptr<WindowInner>& w,
                       std::function<Result<void>(runtime::RuntimeWindow&)> op) {
  auto app = w->app.lock();
  if (!app) return make_error("the application has ended");
  if (app->runtime->on_main_thread()) {
    if (!w->native) return make_error("the window \"" + w->label + "\" is gone");
    return op(*w->native);
  }
  auto call = std::make_shared<MainThreadCall>();
  auto signal = std::make_shared<DroppedTaskSignal>(call);
  const std::chrono::milliseconds timeout = app->main_thread_call_timeout.load();
  app->runtime->post([w, call, signal, op = std::move(op)] {
    std::lock_guard guard(call->mutex);
    if (call->abandoned) return;
    if (w->native)
      call->result = op(*w->native);
    else
      call->result = make_error("the window \"" + w->label + "\" is gone");
    call->done_cv.notify_all();
  });
  signal.reset();
  // Not held while waiting: this thread must not be the one that ends the application.
  app.reset();
  std::unique_lock lock(call->mutex);
  if (!call->done_cv.wait_for(lock, timeout, [&] { return call->result.has_value(); })) {
    call->abandoned = true;
    return make_error("the main thread did not take the call within " + std::to_string(timeout.count()) + " ms");
  }
  return *call->result;
}

}  // namespace

const std::string& Window::label() const { return inner_->label; }

AppHandle Window::app_handle() const { return AppHandle(inner_->app.lock()); }

Result<void> Window::navigate(const Url& url) const {
  return on_native(inner_, [url](runtime::RuntimeWindow& n) { return n.navigate(url); });
}

Result<void> Window::eval(std::string script) const {
  return on_native(inner_, [script = std::move(script)](runtime::RuntimeWindow& n) { return n.eval(script); });
}

Result<void> Window::set_focus() const {
  return on_native(inner_, [](runtime::RuntimeWindow& n) { return n.set_focus(); });
}

Result<void> Window::with_webview(std::function<void(CoreWebViewController&)> routine) const {
  return on_native(inner_, [routine = std::move(routine)](runtime::RuntimeWindow& n) -> Result<void> {
    routine(n.controller());
    return {};
  });
}

Result<nlohmann::json> Window::window_command(std::string_view command, const nlohmann::json& args) const {
  auto app = inner_->app.lock();
  if (!app) return make_error("the application has ended");
  if (!app->runtime->on_main_thread()) return make_error("window commands run on the main thread");
  if (!inner_->native) return make_error("the window \"" + inner_->label + "\" is gone");
  return inner_->native->command(std::string(command), args);
}

AppHandle Webview::app_handle() const { return window_.app_handle(); }

// ---- WindowBuilder -----------------------------------------------------------------------------

WindowBuilder::WindowBuilder(const AppHandle& app, std::string label, WebviewUrl url) : app_(app.inner()) {
  config_.label = std::move(label);
  config_.url = std::move(url);
}

WindowBuilder& WindowBuilder::initialization_script(std::string source) {
  return initialization_script_for_main_only(std::move(source), false);
}
WindowBuilder& WindowBuilder::initialization_script_for_main_only(std::string source, bool main_frame_only) {
  config_.initialization_scripts.push_back({std::move(source), main_frame_only});
  return *this;
}
WindowBuilder& WindowBuilder::disable_drag_drop_handler() {
  config_.drag_drop_handler = false;
  return *this;
}
WindowBuilder& WindowBuilder::on_navigation(NavigationDecision decision) {
  config_.on_navigation = std::move(decision);
  return *this;
}
WindowBuilder& WindowBuilder::on_new_window(NewWindowDecision decision) {
  config_.on_new_window = std::move(decision);
  return *this;
}
WindowBuilder& WindowBuilder::title(std::string title) {
  config_.title = std::move(title);
  return *this;
}
WindowBuilder& WindowBuilder::inner_size(double width, double height) {
  config_.inner_size = LogicalSize{width, height};
  return *this;
}
WindowBuilder& WindowBuilder::min_inner_size(double width, double height) {
  config_.min_inner_size = LogicalSize{width, height};
  return *this;
}
WindowBuilder& WindowBuilder::center() {
  config_.center = true;
  return *this;
}
WindowBuilder& WindowBuilder::background_color(Color color) {
  config_.background_color = color;
  return *this;
}
WindowBuilder& WindowBuilder::decorations(bool on) {
  config_.decorations = on;
  return *this;
}
WindowBuilder& WindowBuilder::focused(bool on) {
  config_.focused = on;
  return *this;
}

Result<Window> WindowBuilder::build() {
  if (!app_->runtime->on_main_thread()) return make_error("windows are created on the main thread");
  if (app_->find_window(config_.label)) return make_error("a window labelled \"" + config_.label + "\" exists already");
  WindowConfig config = config_;
  if (!config.icon) config.icon = app_->ctx.default_window_icon;
  auto inner = std::make_shared<WindowInner>();
  inner->label = config.label;
  inner->app = app_;
  {
    // Registered before the native window exists, so that events raised while it is created find it.
    std::lock_guard guard(app_->windows_mutex);
    app_->windows[inner->label] = inner;
  }
  auto native = app_->runtime->create_window(config);
  if (!native) {
    std::lock_guard guard(app_->windows_mutex);
    app_->windows.erase(inner->label);
    return tl::unexpected(native.error());
  }
  inner->native = std::move(*native);
  return Window(inner);
}

}  // namespace weft
