#pragma once
// An in-memory runtime for tests: it records what the application asks of windows and web views and
// lets a test raise page loads, navigation and permission events, page command calls and more.
#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "weft/app.hpp"
#include "weft/runtime.hpp"

namespace weft::headless {

class HeadlessRuntime;

// The network service of the headless runtime: real sockets unless a test scripts it; it records what
// was asked.
class ScriptedNet final : public net::Net {
 public:
  Result<std::vector<net::SocketAddress>> resolve(std::string_view host_and_port) override;
  Result<void> connect(const net::SocketAddress& address, std::chrono::milliseconds timeout) override;

  std::function<Result<std::vector<net::SocketAddress>>(std::string_view)> resolver;
  std::function<Result<void>(const net::SocketAddress&, std::chrono::milliseconds)> connector;
  std::vector<std::string> resolved;  // the texts given to resolve
  std::vector<std::string> attempts;  // the addresses tried, with their time-outs in ms: "127.0.0.1:80/3000"

 private:
  std::mutex mutex_;
};

// Event arguments that a test scripts: each read answers its value, or its `*_result` when that is a
// failure.
class ScriptedNavigationStarting final : public NavigationStartingEventArgs {
 public:
  HRESULT get_NavigationId(std::uint64_t* id) override;
  HRESULT get_Uri(std::string* uri) override;

  std::uint64_t id = 0;
  HRESULT id_result = S_OK;
  std::string uri;
};

class ScriptedNavigationCompleted final : public NavigationCompletedEventArgs {
 public:
  HRESULT get_IsSuccess(bool* success) override;
  HRESULT get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* status) override;
  HRESULT get_NavigationId(std::uint64_t* id) override;

  bool success = true;
  HRESULT success_result = S_OK;
  COREWEBVIEW2_WEB_ERROR_STATUS status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
  HRESULT status_result = S_OK;
  std::uint64_t id = 0;
  HRESULT id_result = S_OK;
};

class ScriptedPermissionRequest final : public PermissionRequestedEventArgs {
 public:
  HRESULT get_PermissionKind(COREWEBVIEW2_PERMISSION_KIND* kind) override;
  HRESULT put_State(COREWEBVIEW2_PERMISSION_STATE state) override;
  HRESULT get_Uri(std::string* uri) override;

  COREWEBVIEW2_PERMISSION_KIND kind = COREWEBVIEW2_PERMISSION_KIND_UNKNOWN_PERMISSION;
  HRESULT kind_result = S_OK;
  std::string uri;
  HRESULT uri_result = S_OK;
  HRESULT put_state_result = S_OK;  // a failure leaves `state` as it was
  std::optional<COREWEBVIEW2_PERMISSION_STATE> state;  // what a handler set, if any
};

class HeadlessCoreWebView final : public CoreWebView, public CoreWebViewController {
 public:
  HRESULT add_NavigationStarting(NavigationStartingHandler handler, EventRegistrationToken* token) override;
  HRESULT add_NavigationCompleted(NavigationCompletedHandler handler, EventRegistrationToken* token) override;
  HRESULT add_PermissionRequested(PermissionRequestedHandler handler, EventRegistrationToken* token) override;
  HRESULT get_Source(std::string* uri) override;
  HRESULT get_CoreWebView2(CoreWebView** webview) override;

  // Scripted behaviour.
  HRESULT core_webview_result = S_OK;      // what get_CoreWebView2 answers
  HRESULT add_handler_result = S_OK;       // what each add_* answers
  std::optional<std::string> source;       // nothing: get_Source fails

  std::vector<NavigationStartingHandler> starting_handlers;
  std::vector<NavigationCompletedHandler> completed_handlers;
  std::vector<PermissionRequestedHandler> permission_handlers;

  // Raise an event as the web view does: every registered handler in order, with this web view as
  // the sender (or none, or no arguments, when a test asks). Each handler's answer, in order.
  std::vector<HRESULT> raise_navigation_starting(NavigationStartingEventArgs* args, bool with_sender = true);
  std::vector<HRESULT> raise_navigation_completed(NavigationCompletedEventArgs* args, bool with_sender = true);
  std::vector<HRESULT> raise_permission_requested(PermissionRequestedEventArgs* args, bool with_sender = true);
};

class HeadlessWindow final : public runtime::RuntimeWindow {
 public:
  HeadlessWindow(HeadlessRuntime& runtime, WindowConfig config);
  ~HeadlessWindow() override;
  Result<void> navigate(const Url& url) override;
  Result<void> eval(const std::string& script) override;
  Result<void> set_focus() override;
  CoreWebViewController& controller() override { return webview_; }
  Result<nlohmann::json> command(const std::string& command, const nlohmann::json& args) override;

  const WindowConfig& config() const { return config_; }
  HeadlessCoreWebView& webview() { return webview_; }

  // The page asks for a new window, as the engine reports it: a URL text that does not parse is
  // refused without asking the window's decision. The decision's answer; nothing when it was not
  // asked.
  std::optional<NewWindowResponse> request_new_window(std::string_view url, NewWindowFeatures features = {});

  // What happened, in order.
  std::vector<std::string> navigations;  // serialized URLs
  std::vector<std::string> scripts;
  int focus_requests = 0;
  std::vector<std::string> commands;
  bool maximized = false;
  bool minimized = false;

  // Scripted failures.
  std::optional<std::string> navigate_error;
  std::optional<std::string> eval_error;
  std::optional<std::string> focus_error;

 private:
  HeadlessRuntime& runtime_;
  WindowConfig config_;
  HeadlessCoreWebView webview_;
};

class HeadlessRuntime final : public runtime::Runtime {
 public:
  Result<void> attach(runtime::Host& host) override;
  Result<std::unique_ptr<runtime::RuntimeWindow>> create_window(const WindowConfig& config) override;
  void run(std::function<void()> on_ready) override;
  bool on_main_thread() const override { return std::this_thread::get_id() == main_thread_; }
  void post(std::function<void()> task) override;
  net::Net& net() override { return net_; }
  ScriptedNet& scripted_net() { return net_; }
  // Records the duration, then calls `sleeper` when a test set one, else sleeps for real until the
  // duration has passed or end_threads cuts the sleep short (then false).
  bool sleep_for(std::chrono::milliseconds duration) override;
  // Starts the thread and keeps count of it until its body has returned (see wait_threads and
  // end_threads).
  Result<void> spawn_detached(std::function<void()> body) override;
  // The threads started through this runtime that have not ended.
  int threads_running() const { return *own_threads_; }
  // The durations asked for so far, from any thread.
  std::vector<std::chrono::milliseconds> sleeps() const;
  // Set before the sleeping thread starts; called on that thread.
  std::function<void(std::chrono::milliseconds)> sleeper;
  // Records the URL instead of starting the system's handler (or fails with open_url_error).
  Result<void> open_url(const Url& url) override;
  // The serializations handed to the system's handler, in order.
  std::vector<std::string> opened_urls() const;
  // The same, emptying the record.
  std::vector<std::string> take_opened_urls();
  std::optional<std::string> open_url_error;
  // What serves_local_asset_host answers; a test chooses. Off, as on the Qt runtime.
  bool local_asset_host_served = false;
  bool serves_local_asset_host() const override { return local_asset_host_served; }

  // Runs posted tasks on the calling thread until none is left; returns how many ran.
  std::size_t drain();
  std::size_t pending() const;
  // Makes the calling thread the main thread.
  void adopt_main_thread() { main_thread_ = std::this_thread::get_id(); }

  runtime::Host* host() const { return host_; }
  // The native side of a window that still exists (nullptr otherwise).
  HeadlessWindow* window(std::string_view label) const;
  std::optional<std::string> fail_window_creation;  // the next create_window fails with this text

 private:
  runtime::Host* host_ = nullptr;
  std::thread::id main_thread_ = std::this_thread::get_id();
  mutable std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;
  std::vector<HeadlessWindow*> windows_;
  std::vector<std::chrono::milliseconds> sleeps_;
  std::vector<std::string> opened_urls_;
  // Threads started through this runtime whose body has not returned; shared with them.
  std::shared_ptr<std::atomic<int>> own_threads_ = std::make_shared<std::atomic<int>>(0);
  ScriptedNet net_;
  friend class HeadlessWindow;
};

// The headless runtime an application was built with.
HeadlessRuntime& runtime_of(const AppHandle& app);

// Raises a page-load event for the web view `label`.
void fire_page_load(const AppHandle& app, const std::string& label, PageLoadPayload::Event event, const Url& url);

struct CallResult {
  bool ok = false;
  nlohmann::json value;  // the answer, or the error message
  bool answered = false;
};
// Makes a page command call as the runtime would, then runs posted tasks until it is answered.
CallResult invoke(const AppHandle& app, const std::string& key, const nlohmann::json& args, CallerInfo caller);
// A caller in window `label` on a built-in page, or on a remote page at `url`.
CallerInfo local_caller(const std::string& label);
CallerInfo remote_caller(const std::string& label, const std::string& url);

// Waits until the application's asynchronous pool (where listeners of page-emitted events run) has
// nothing queued and nothing running, running the main thread's posted tasks on the calling thread
// meanwhile. Call it on the main thread.
void wait_async_idle(const AppHandle& app);

// Waits until every thread started through the application's runtime has ended, running the main
// thread's posted tasks on the calling thread meanwhile (such a thread may wait for them). False when
// one still runs after `bound`. Call it on the main thread.
bool wait_threads(const AppHandle& app, std::chrono::milliseconds bound = std::chrono::seconds(60));

// For a test's tear-down: what end_threads found.
struct ThreadsAtEnd {
  int working = 0;  // threads at work then: woken from a sleep that ran its course, not yet ended
  int running = 0;  // threads that had still not ended when end_threads gave up waiting
};
// Cuts short every sleep of a thread started through any headless runtime of the process before
// now (the thread then does nothing more), and waits up to `bound` until all those threads have
// ended. A test whose threads were still at work at its end did not wait for their last effect.
ThreadsAtEnd end_threads(std::chrono::milliseconds bound = std::chrono::seconds(30));

// How long a window operation asked for off the main thread waits for the main thread (the
// application's default is 10 s).
void set_main_thread_call_timeout(const AppHandle& app, std::chrono::milliseconds timeout);

// Destroys a window as a user's close would.
void close_window(const AppHandle& app, const std::string& label);

}  // namespace weft::headless
