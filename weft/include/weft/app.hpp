#pragma once
// The application builder, the application and its copyable handle.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "weft/context.hpp"
#include "weft/error.hpp"
#include "weft/event.hpp"
#include "weft/ipc.hpp"
#include "weft/plugin.hpp"
#include "weft/state.hpp"
#include "weft/window.hpp"

namespace weft {

struct PageLoadPayload {
  enum class Event { Started, Finished };
  Event event = Event::Finished;
  Url url;
};

class App;

using InvokeHandler = std::function<bool(const Invoke&)>;
using SetupHook = std::function<Result<void>(App&)>;
using PageLoadHook = std::function<void(const Webview&, const PageLoadPayload&)>;

// A handle of the application, usable from any thread.
class AppHandle {
 public:
  explicit AppHandle(std::shared_ptr<detail::AppInner> inner) : inner_(std::move(inner)) {}

  StateRegistry& state() const;
  template <class T, class... Args>
  bool manage(Args&&... args) const {
    return state().template manage<T>(std::forward<Args>(args)...);
  }
  template <class T>
  T* try_state() const {
    return state().template try_get<T>();
  }

  const Context& context() const;
  // The process's command line, the program path first.
  const std::vector<std::string>& args() const;
  std::optional<Window> get_window(std::string_view label) const;
  std::vector<Window> windows() const;

  // <local data>/<identifier>/logs
  Result<std::filesystem::path> app_log_dir() const;
  Result<std::filesystem::path> app_local_data_dir() const;

  // Native event listeners; they run on the emitting thread, one after the other.
  EventId listen(std::string event, EventHandler handler) const;
  void unlisten(EventId id) const;
  // Emits to native listeners (on this thread) and to every page listening for the event.
  void emit(const std::string& event, const nlohmann::json& payload) const;

  // Blocks the calling thread for at least `duration`, through the runtime (which a test may script).
  // False when it was cut short because the application is ending: the caller then does nothing more.
  bool sleep_for(std::chrono::milliseconds duration) const;
  // Starts a detached thread through the runtime.
  Result<void> spawn_detached(std::function<void()> body) const;

  bool on_main_thread() const;
  // The runtime serves built-in content over http on the local asset host (weft.localhost).
  bool serves_local_asset_host() const;
  // Runs `task` on the main thread: at once when called there, else posted to the event loop.
  void run_on_main_thread(std::function<void()> task) const;

  template <class P>
  P* plugin() const {
    for (auto* p : plugins())
      if (auto* typed = dynamic_cast<P*>(p)) return typed;
    return nullptr;
  }
  std::vector<Plugin*> plugins() const;

  const std::shared_ptr<detail::AppInner>& inner() const { return inner_; }

 private:
  std::shared_ptr<detail::AppInner> inner_;
};

class App : public AppHandle {
 public:
  using AppHandle::AppHandle;
  AppHandle handle() const { return AppHandle(inner()); }
  // Runs the event loop on this thread. The first (ready) event runs the set-up hook; when the last
  // window is gone the process exits with code 0. A failing set-up hook ends the process with 101.
  [[noreturn]] void run();
};

class Builder {
 public:
  Builder();
  Builder& plugin(std::unique_ptr<Plugin> plugin);
  Builder& invoke_handler(InvokeHandler handler);
  Builder& setup(SetupHook hook);
  Builder& on_page_load(PageLoadHook hook);
  // The command line the application sees; by default the process's own.
  Builder& args(std::vector<std::string> args);
  // Builds the application from the manifest record with the runtime linked into the program.
  Result<App> build(Context context);

 private:
  std::vector<std::unique_ptr<Plugin>> plugins_;
  InvokeHandler invoke_handler_;
  SetupHook setup_;
  PageLoadHook page_load_;
  std::optional<std::vector<std::string>> args_;
};

}  // namespace weft
