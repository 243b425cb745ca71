#pragma once
// The application's shared core, behind every AppHandle and Window handle.
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "async_pool.hpp"
#include "weft/app.hpp"
#include "weft/runtime.hpp"

namespace weft::detail {

struct WindowInner {
  std::string label;
  std::weak_ptr<AppInner> app;
  // Owned by the core; touched on the main thread only. Reset when the window is destroyed.
  std::unique_ptr<runtime::RuntimeWindow> native;
};

struct NativeListener {
  EventId id;
  std::string event;
  EventHandler handler;
};

struct PageListener {
  EventId id;
  std::string event;
  std::string webview_label;
  std::uint64_t callback;
  std::string origin;  // of the document that listens (document_origin)
};

// The script that hands one event to the page document that listened, and to no other.
std::string page_event_script(const PageListener& listener, const nlohmann::json& data);

struct AppInner final : runtime::Host {
  Context ctx;
  std::unique_ptr<runtime::Runtime> runtime;
  StateRegistry state;
  std::vector<std::unique_ptr<Plugin>> plugins;
  InvokeHandler invoke_handler;
  SetupHook setup;
  PageLoadHook page_load_hook;
  std::weak_ptr<AppInner> self;
  std::vector<std::string> args;

  std::mutex windows_mutex;
  std::map<std::string, std::shared_ptr<WindowInner>, std::less<>> windows;

  std::mutex events_mutex;
  std::vector<NativeListener> native_listeners;
  std::vector<PageListener> page_listeners;
  std::atomic<EventId> next_event_id{1};

  AsyncPool pool{2};

  // How long a call made off the main thread waits for the main thread to run it.
  static constexpr std::chrono::milliseconds MAIN_THREAD_CALL_TIMEOUT{10000};
  std::atomic<std::chrono::milliseconds> main_thread_call_timeout{MAIN_THREAD_CALL_TIMEOUT};

  // runtime::Host
  const Context& context() const override { return ctx; }
  std::vector<std::string> page_scripts() const override;
  void page_load(const std::string& webview_label, const PageLoadPayload& payload) override;
  void ipc(runtime::IpcRequest request, runtime::IpcRespond respond) override;
  void window_event(const std::string& label, const runtime::WindowEvent& event) override;

  std::shared_ptr<WindowInner> find_window(std::string_view label);
  void dispatch(runtime::IpcRequest request, runtime::IpcRespond respond);
  // Delivers an event to native listeners (on this thread, or on the pool when `on_pool`) and to the
  // page listeners of the web views that `webview_filter` accepts (all when empty).
  void emit_event(const std::string& event, const nlohmann::json& payload, bool on_pool,
                  const std::string& webview_filter = {});
  void deliver_to_pages(const std::string& event, EventId id, const nlohmann::json& payload,
                        const std::string& webview_filter);
};

// Core command groups ("plugin:window|...", "plugin:event|...", "plugin:app|...", ...). False when
// the group is not one of the core's.
bool handle_core_command(AppInner& app, const std::string& group, const std::string& command, const Invoke& call);

}  // namespace weft::detail
