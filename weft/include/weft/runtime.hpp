#pragma once
// The narrow interface between Weft's backend-neutral core and a runtime (Qt WebEngine for the
// program, an in-memory one for tests). A runtime is chosen when the program is linked: it defines
// make_runtime().
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "weft/app.hpp"
#include "weft/context.hpp"
#include "weft/core_webview.hpp"
#include "weft/error.hpp"
#include "weft/ipc.hpp"
#include "weft/launch.hpp"
#include "weft/net.hpp"
#include "weft/thread.hpp"
#include "weft/window.hpp"

namespace weft::runtime {

// A page command request as the runtime received it.
struct IpcRequest {
  std::string key;        // command key, percent-decoded
  std::string args_json;  // JSON arguments ("" counts as {}); read only once the call is admitted
  CallerInfo caller;      // window, web view and origin, as the runtime knows them
  bool args_encoded = false;  // the arguments are still percent-encoded, as the page sent them
  // When set, gives the arguments in place of args_json; called at most once, on the main thread,
  // after the call is admitted (a runtime that holds them in a large address need not copy them
  // for a call that is refused).
  std::function<std::string()> read_args;
};

// Final answer of a call: ok with a JSON value, or an error message.
using IpcRespond = std::function<void(bool ok, const nlohmann::json& value_or_message)>;

enum class WindowEventKind { Resized, Destroyed, Focused, Moved };
struct WindowEvent {
  WindowEventKind kind;
  double width = 0, height = 0;  // physical pixels, for Resized
};

// What the core offers a runtime. All calls come on the main thread unless said otherwise.
class Host {
 public:
  virtual ~Host() = default;
  virtual const Context& context() const = 0;
  // Scripts to add to every document of every web view, in order, before the page's own scripts:
  // Weft's page-side API (when the Global API switch is on), then each plug-in's scripts.
  virtual std::vector<std::string> page_scripts() const = 0;
  virtual void page_load(const std::string& webview_label, const PageLoadPayload& payload) = 0;
  // May be called on any thread; `respond` may be called on any thread, exactly once.
  virtual void ipc(IpcRequest request, IpcRespond respond) = 0;
  virtual void window_event(const std::string& label, const WindowEvent& event) = 0;
};

// One native window with its web view. Methods are called on the main thread only.
class RuntimeWindow {
 public:
  virtual ~RuntimeWindow() = default;
  virtual Result<void> navigate(const Url& url) = 0;
  virtual Result<void> eval(const std::string& script) = 0;
  virtual Result<void> set_focus() = 0;
  virtual CoreWebViewController& controller() = 0;
  // Window-group commands: "minimize", "maximize", "unmaximize", "toggle_maximize",
  // "internal_toggle_maximize", "close", "start_dragging", "is_maximized", "is_minimized",
  // "is_focused", "is_visible", "is_decorated", "is_resizable", "is_fullscreen", "title",
  // "inner_size", "outer_size", "inner_position", "outer_position", "scale_factor", ...
  // Unknown or unimplemented commands answer with a "not supported" error.
  virtual Result<nlohmann::json> command(const std::string& command, const nlohmann::json& args) = 0;
};

class Runtime {
 public:
  virtual ~Runtime() = default;
  // Called once, before anything else, from Builder::build on the main thread.
  virtual Result<void> attach(Host& host) = 0;
  virtual Result<std::unique_ptr<RuntimeWindow>> create_window(const WindowConfig& config) = 0;
  // Runs the event loop; `on_ready` runs once at its first event, before any window event. Returns
  // when the last window is gone.
  virtual void run(std::function<void()> on_ready) = 0;
  virtual bool on_main_thread() const = 0;
  // Queues `task` on the main thread's event loop; callable from any thread. A task that the loop
  // will not run (posted before it exists or once it has begun to end, or still queued when it
  // begins to end) is destroyed unrun: what it holds is how its caller learns that it failed.
  virtual void post(std::function<void()> task) = 0;
  // Name resolution and connection attempts.
  virtual net::Net& net() { return net::system_net(); }
  // Blocks the calling thread for at least `duration`; callable from any thread. False when the sleep
  // was cut short because the application is ending: the caller then does nothing more.
  virtual bool sleep_for(std::chrono::milliseconds duration) {
    std::this_thread::sleep_for(duration);
    return true;
  }
  // Starts a detached thread; the headless runtime keeps count of them, so that a test can wait for
  // the last effect of one it started.
  virtual Result<void> spawn_detached(std::function<void()> body) { return weft::spawn_detached(std::move(body)); }
  // Hands a URL to the operating system's default handler and does not wait for it; callable from
  // any thread. The headless runtime records it instead.
  virtual Result<void> open_url(const Url& url) { return system_open_url(url); }
  // Whether web views get built-in content over http on the local asset host (weft.localhost and its
  // subdomains). Where they do not, that host names whatever listens on this machine.
  virtual bool serves_local_asset_host() const = 0;
};

// Defined by the runtime linked into the program, or by the loader of a runtime module.
Result<std::unique_ptr<Runtime>> make_runtime();

// The runtime an application was built with.
Runtime& runtime_of(const AppHandle& app);
Host& host_of(const AppHandle& app);

// What the event loop's first (ready) event does: runs the set-up hook. App::run calls it; tests on
// the headless runtime call it directly.
Result<void> run_ready_hooks(App& app);

}  // namespace weft::runtime
