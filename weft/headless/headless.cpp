/*
 * Runs an application without a screen: a web view object, network, windows and a main-thread loop
 * that record the calls made on them and answer with results a test sets beforehand. Posted tasks
 * queue under the runtime's mutex and run only when drain is called, either by run's loop, which
 * ends once no window and no task remains, or by helpers such as invoke and wait_async_idle.
 * Windows join the runtime's list when built and leave it when destroyed, so window() finds only
 * live ones. Threads started through spawn_detached are counted in a process-wide record that
 * end_threads uses to cut their sleeps short and wait for them to finish.
 */
#include "weft/headless.hpp"

#include "../core/app_inner.hpp"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <utility>

#include "weft/local_origin.hpp"

namespace weft::headless {

// ---- core web view -----------------------------------------------------------------------------

HRESULT HeadlessCoreWebView::add_NavigationStarting(NavigationStartingHandler handler, EventRegistrationToken* token) {
  // A failing add_handler_result makes registration fail without storing the handler. The token is
  // the handler's 1-based position, so the third handler registered gets 3.
  if (hr_failed(add_handler_result)) return add_handler_result;
  starting_handlers.push_back(std::move(handler));
  if (token) token->value = static_cast<std::int64_t>(starting_handlers.size());
  return S_OK;
}

HRESULT HeadlessCoreWebView::add_NavigationCompleted(NavigationCompletedHandler handler,
                                                     EventRegistrationToken* token) {
  if (hr_failed(add_handler_result)) return add_handler_result;
  completed_handlers.push_back(std::move(handler));
  if (token) token->value = static_cast<std::int64_t>(completed_handlers.size());
  return S_OK;
}

HRESULT HeadlessCoreWebView::add_PermissionRequested(PermissionRequestedHandler handler,
                                                     EventRegistrationToken* token) {
  if (hr_failed(add_handler_result)) return add_handler_result;
  permission_handlers.push_back(std::move(handler));
  if (token) token->value = static_cast<std::int64_t>(permission_handlers.size());
  return S_OK;
}

// Fails with E_FAIL until a source exists; window construction sets it for app and external URLs,
// and navigate replaces it.
HRESULT HeadlessCoreWebView::get_Source(std::string* uri) {
  if (!uri) return E_POINTER;
  if (!source) return E_FAIL;
  *uri = *source;
  return S_OK;
}

HRESULT HeadlessCoreWebView::get_CoreWebView2(CoreWebView** webview) {
  if (!webview) return E_POINTER;
  // Returns itself, since this one object answers both as the controller and as the core web view.
  if (hr_failed(core_webview_result)) return core_webview_result;
  *webview = this;
  return S_OK;
}

namespace {

// Checks in a fixed order: a null out gives E_POINTER, then a scripted failure is returned with
// out untouched, and only then is the value copied.
template <class T>
HRESULT scripted_read(T* out, const T& value, HRESULT result) {
  if (!out) return E_POINTER;
  if (hr_failed(result)) return result;
  *out = value;
  return S_OK;
}

// A copy of the list: a handler that registers another one does not see it called for this event.
template <class Handler, class Args>
std::vector<HRESULT> raise(std::vector<Handler> handlers, CoreWebView* sender, Args* args) {
  // One answer per handler, in the order they were registered.
  std::vector<HRESULT> answers;
  for (auto& handler : handlers) answers.push_back(handler(sender, args));
  return answers;
}

}  // namespace

// with_sender false passes a null sender, so handlers can be exercised against an event that has
// none.
std::vector<HRESULT> HeadlessCoreWebView::raise_navigation_starting(NavigationStartingEventArgs* args,
                                                                    bool with_sender) {
  return raise(starting_handlers, with_sender ? this : nullptr, args);
}

std::vector<HRESULT> HeadlessCoreWebView::raise_navigation_completed(NavigationCompletedEventArgs* args,
                                                                     bool with_sender) {
  return raise(completed_handlers, with_sender ? this : nullptr, args);
}

std::vector<HRESULT> HeadlessCoreWebView::raise_permission_requested(PermissionRequestedEventArgs* args,
                                                                     bool with_sender) {
  return raise(permission_handlers, with_sender ? this : nullptr, args);
}

HRESULT ScriptedNavigationStarting::get_NavigationId(std::uint64_t* out) { return scripted_read(out, id, id_result); }
// The URI read has no scripted failure; only a null pointer makes it fail.
HRESULT ScriptedNavigationStarting::get_Uri(std::string* out) { return scripted_read(out, uri, S_OK); }

HRESULT ScriptedNavigationCompleted::get_IsSuccess(bool* out) { return scripted_read(out, success, success_result); }
HRESULT ScriptedNavigationCompleted::get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* out) {
  return scripted_read(out, status, status_result);
}
HRESULT ScriptedNavigationCompleted::get_NavigationId(std::uint64_t* out) { return scripted_read(out, id, id_result); }

HRESULT ScriptedPermissionRequest::get_PermissionKind(COREWEBVIEW2_PERMISSION_KIND* out) {
  return scripted_read(out, kind, kind_result);
}
HRESULT ScriptedPermissionRequest::get_Uri(std::string* out) { return scripted_read(out, uri, uri_result); }
HRESULT ScriptedPermissionRequest::put_State(COREWEBVIEW2_PERMISSION_STATE value) {
  if (hr_failed(put_state_result)) return put_state_result;
  // Only the three known states are taken; any other value gives E_INVALIDARG and leaves state
  // unchanged.
  if (value != COREWEBVIEW2_PERMISSION_STATE_DEFAULT && value != COREWEBVIEW2_PERMISSION_STATE_ALLOW &&
      value != COREWEBVIEW2_PERMISSION_STATE_DENY)
    return E_INVALIDARG;
  state = value;
  return S_OK;
}

// ---- network ----------------------------------------------------------------------------------

Result<std::vector<net::SocketAddress>> ScriptedNet::resolve(std::string_view host_and_port) {
  {
    // The lock covers only the record; the scripted or system lookup runs after it is released.
    std::lock_guard guard(mutex_);
    resolved.emplace_back(host_and_port);
  }
  return resolver ? resolver(host_and_port) : net::system_net().resolve(host_and_port);
}

Result<void> ScriptedNet::connect(const net::SocketAddress& address, std::chrono::milliseconds timeout) {
  {
    std::lock_guard guard(mutex_);
    attempts.push_back(address.to_string() + "/" + std::to_string(timeout.count()));
  }
  // Without a connector the real system network is used, so a test then really connects.
  return connector ? connector(address, timeout) : net::system_net().connect(address, timeout);
}

// ---- window ------------------------------------------------------------------------------------

HeadlessWindow::HeadlessWindow(HeadlessRuntime& runtime, WindowConfig config)
    : runtime_(runtime), config_(std::move(config)) {
  // An app URL shows as LOCAL_ORIGIN + "/" + app path and an external one as its href; in any
  // other case source stays unset and get_Source fails.
  if (config_.url.kind == WebviewUrl::Kind::App)
    webview_.source = std::string(LOCAL_ORIGIN) + "/" + config_.url.app_path;
  else if (config_.url.external)
    webview_.source = config_.url.external->href();
  // Registered under the runtime's mutex because window() and run's end check read the list under
  // it.
  std::lock_guard guard(runtime_.mutex_);
  runtime_.windows_.push_back(this);
}

HeadlessWindow::~HeadlessWindow() {
  std::lock_guard guard(runtime_.mutex_);
  std::erase(runtime_.windows_, this);
}

Result<void> HeadlessWindow::navigate(const Url& url) {
  // With navigate_error set, nothing is recorded and the source keeps its old value.
  if (navigate_error) return make_error(*navigate_error);
  navigations.push_back(url.href());
  webview_.source = url.href();
  return {};
}

// Gives no response when the text does not parse as a URL or when no on_new_window decision was
// configured.
std::optional<NewWindowResponse> HeadlessWindow::request_new_window(std::string_view url, NewWindowFeatures features) {
  auto parsed = parse_url(url);
  if (!parsed || !config_.on_new_window) return std::nullopt;
  return config_.on_new_window(*parsed, std::move(features));
}

Result<void> HeadlessWindow::eval(const std::string& script) {
  if (eval_error) return make_error(*eval_error);
  scripts.push_back(script);
  return {};
}

Result<void> HeadlessWindow::set_focus() {
  if (focus_error) return make_error(*focus_error);
  ++focus_requests;
  return {};
}

// Every command is recorded before dispatch, unsupported ones included. The toggle commands flip
// the flag, the is_ queries answer from it, and the other supported actions answer null.
Result<nlohmann::json> HeadlessWindow::command(const std::string& command, const nlohmann::json&) {
  commands.push_back(command);
  if (command == "minimize") {
    minimized = true;
  } else if (command == "maximize") {
    maximized = true;
  } else if (command == "unmaximize") {
    maximized = false;
  } else if (command == "toggle_maximize" || command == "internal_toggle_maximize") {
    maximized = !maximized;
  } else if (command == "is_maximized") {
    return nlohmann::json(maximized);
  } else if (command == "is_minimized") {
    return nlohmann::json(minimized);
  } else if (command == "title") {
    return nlohmann::json(config_.title);
  } else if (command == "close") {
    // The task captures copies of the label and host, not the window, so it does not rely on this
    // window when it runs.
    std::string label = config_.label;
    runtime::Host* host = runtime_.host();
    // Torn down after the answer, as a real window closes after its event.
    runtime_.post([host, label] { host->window_event(label, {runtime::WindowEventKind::Destroyed}); });
  } else if (command == "start_dragging") {
    // Nothing to move without a screen.
  } else {
    return make_error("not supported: " + command);
  }
  return nlohmann::json(nullptr);
}

// ---- runtime -----------------------------------------------------------------------------------

Result<void> HeadlessRuntime::attach(runtime::Host& host) {
  // The variable's text becomes the error message of the next window creation.
  host_ = &host;
  // Lets a test of a whole program run make window creation fail.
  if (const char* fail = std::getenv("WEFT_HEADLESS_FAIL_WINDOW_CREATION")) fail_window_creation = fail;
  // The thread that attaches is taken as the main thread here; run adopts the thread that runs the
  // loop.
  main_thread_ = std::this_thread::get_id();
  return {};
}

Result<std::unique_ptr<runtime::RuntimeWindow>> HeadlessRuntime::create_window(const WindowConfig& config) {
  // One-shot: the failure is cleared, so only the next creation fails and later ones succeed.
  if (fail_window_creation) {
    std::string message = *fail_window_creation;
    fail_window_creation.reset();
    return make_error(message);
  }
  return std::unique_ptr<runtime::RuntimeWindow>(std::make_unique<HeadlessWindow>(*this, config));
}

// on_ready runs before the loop, so windows it creates keep the loop alive; each pass drains,
// checks, then sleeps 5 ms.
void HeadlessRuntime::run(std::function<void()> on_ready) {
  adopt_main_thread();
  on_ready();
  // Run posted work until the last window is gone.
  for (;;) {
    drain();
    {
      std::lock_guard guard(mutex_);
      // Pending tasks also keep it running, so a Destroyed event posted by a "close" command is
      // still delivered after the last window's removal is in view.
      if (windows_.empty() && tasks_.empty()) return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void HeadlessRuntime::post(std::function<void()> task) {
  std::lock_guard guard(mutex_);
  tasks_.push_back(std::move(task));
}

// Tasks are taken one by one and run with the mutex released, so a task may post more (run in the
// same drain) or build windows without deadlock; a task that posts one more makes drain return 2.
std::size_t HeadlessRuntime::drain() {
  std::size_t ran = 0;
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard guard(mutex_);
      if (tasks_.empty()) return ran;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
    ++ran;
  }
}

namespace {

// The threads started through any headless runtime of the process, so that a test's tear-down can end
// them whichever application started them.
struct Threads {
  // running counts threads started and not yet finished; working counts tracked threads not inside
  // sleep_for.
  std::mutex mutex;
  std::condition_variable changed;
  // Advanced by end_threads: a sleep of a thread started before then ends at once.
  std::uint64_t era = 0;
  int running = 0;
  int working = 0;
};

// Never destroyed: a thread may still be ending while the program's statics go.
Threads& threads() {
  // Allocated and never freed, so the record outlives static destruction.
  static auto* all = new Threads;
  return *all;
}

// The calling thread's place among them. A thread not started through a headless runtime has none;
// its sleeps end early only for an end_threads that comes while it sleeps.
struct ThreadPlace {
  // Set only on threads started through HeadlessRuntime::spawn_detached, with the era current when
  // they were spawned.
  bool tracked = false;
  std::uint64_t era = 0;
  bool working = false;
};
thread_local ThreadPlace this_thread_place;

// Counts the calling thread as at work or not.
void set_working(ThreadPlace& place, bool working) {
  // The per-thread flag stops double counting, and untracked threads never change the totals.
  if (!place.tracked || place.working == working) return;
  place.working = working;
  std::lock_guard guard(threads().mutex);
  threads().working += working ? 1 : -1;
}

}  // namespace

// Records the length, counts the thread as idle, then either calls the scripted sleeper (which
// always counts as a full sleep) or waits for the era to change. A tracked thread compares with
// its starting era: started at era 2, after end_threads made it 3, a later sleep returns false at
// once. After an early end the thread stays counted as idle.
bool HeadlessRuntime::sleep_for(std::chrono::milliseconds duration) {
  {
    std::lock_guard guard(mutex_);
    sleeps_.push_back(duration);
  }
  auto& place = this_thread_place;
  auto& all = threads();
  set_working(place, false);
  bool ran_its_course = true;
  if (sleeper) {
    sleeper(duration);
  } else {
    std::unique_lock lock(all.mutex);
    const std::uint64_t era = place.tracked ? place.era : all.era;
    ran_its_course = !all.changed.wait_for(lock, duration, [&] { return all.era != era; });
  }
  if (ran_its_course) set_working(place, true);
  return ran_its_course;
}

// running is raised before the thread exists, so end_threads or a waiter never sees zero between
// the spawn and the body starting.
Result<void> HeadlessRuntime::spawn_detached(std::function<void()> body) {
  auto& all = threads();
  std::uint64_t era;
  {
    std::lock_guard guard(all.mutex);
    era = all.era;
    ++all.running;
  }
  ++*own_threads_;
  // Undoes the count once the body has returned, or at once when the thread did not start.
  auto done = [own = own_threads_] {
    auto& all = threads();
    set_working(this_thread_place, false);
    --*own;
    std::lock_guard guard(all.mutex);
    --all.running;
    all.changed.notify_all();
  };
  auto started = weft::spawn_detached([era, done, body = std::move(body)] {
    // The era comes from spawn time, not from when the thread actually starts.
    this_thread_place = ThreadPlace{true, era, false};
    // The destructor runs done whether the body returns or throws; the exception itself is
    // swallowed by the detached thread's start routine.
    struct AtEnd {
      const decltype(done)& run;
      ~AtEnd() { run(); }
    } at_end{done};
    body();
  });
  // When no thread was created, the body never runs, so the counts are undone here.
  if (!started) done();
  return started;
}

// A copy taken under the lock, so later sleeps do not change what the caller holds.
std::vector<std::chrono::milliseconds> HeadlessRuntime::sleeps() const {
  std::lock_guard guard(mutex_);
  return sleeps_;
}

std::size_t HeadlessRuntime::pending() const {
  std::lock_guard guard(mutex_);
  return tasks_.size();
}

// Records the URL instead of launching a handler; a scripted error rejects without recording.
Result<void> HeadlessRuntime::open_url(const Url& url) {
  std::lock_guard guard(mutex_);
  if (open_url_error) return make_error(*open_url_error);
  opened_urls_.push_back(url.serialization());
  return {};
}

std::vector<std::string> HeadlessRuntime::opened_urls() const {
  std::lock_guard guard(mutex_);
  return opened_urls_;
}

// Emptied on read, so the next call sees only URLs opened since.
std::vector<std::string> HeadlessRuntime::take_opened_urls() {
  std::lock_guard guard(mutex_);
  return std::exchange(opened_urls_, {});
}

// The pointer is valid only while that window exists.
HeadlessWindow* HeadlessRuntime::window(std::string_view label) const {
  std::lock_guard guard(mutex_);
  for (auto* w : windows_)
    if (w->config().label == label) return w;
  return nullptr;
}

// The reference dynamic_cast throws std::bad_cast when the application's runtime is not a headless
// one.
HeadlessRuntime& runtime_of(const AppHandle& app) { return dynamic_cast<HeadlessRuntime&>(runtime::runtime_of(app)); }

void fire_page_load(const AppHandle& app, const std::string& label, PageLoadPayload::Event event, const Url& url) {
  runtime::host_of(app).page_load(label, PageLoadPayload{event, url});
}

// Null args are sent as an empty text, anything else as dumped JSON. Posted tasks are drained
// once, so a reply that arrives later, from another thread, leaves answered false in the returned
// copy.
CallResult invoke(const AppHandle& app, const std::string& key, const nlohmann::json& args, CallerInfo caller) {
  auto result = std::make_shared<CallResult>();
  runtime::IpcRequest request{key, args.is_null() ? std::string() : args.dump(), std::move(caller),
                              /*args_encoded=*/false, {}};
  runtime::host_of(app).ipc(std::move(request), [result](bool ok, const nlohmann::json& value) {
    result->ok = ok;
    result->value = value;
    result->answered = true;
  });
  runtime_of(app).drain();
  return *result;
}

CallerInfo local_caller(const std::string& label) { return CallerInfo{label, label, acl::CallOrigin{true, "weft://localhost"}}; }

CallerInfo remote_caller(const std::string& label, const std::string& url) {
  return CallerInfo{label, label, acl::CallOrigin{false, url}};
}

// Raises Destroyed at once, whereas the "close" window command posts it to run after its answer.
void close_window(const AppHandle& app, const std::string& label) {
  runtime::host_of(app).window_event(label, {runtime::WindowEventKind::Destroyed});
}

// Alternates a 2 ms wait on the pool with a drain, returning only when the pool was idle and the
// drain ran nothing, since each side can give the other new work.
void wait_async_idle(const AppHandle& app) {
  auto& runtime = runtime_of(app);
  auto& pool = app.inner()->pool;
  // A listener may be waiting for the main thread to run what it posted.
  for (;;) {
    const bool idle = pool.wait_idle_for(std::chrono::milliseconds(2));
    const bool ran = runtime.drain() > 0;
    if (idle && !ran) return;
  }
}

// Gives up with false once the bound passes while threads still run; it sleeps 2 ms only when a
// drain found nothing to do.
bool wait_threads(const AppHandle& app, std::chrono::milliseconds bound) {
  auto& runtime = runtime_of(app);
  const auto give_up = std::chrono::steady_clock::now() + bound;
  while (runtime.threads_running() > 0) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    if (runtime.drain() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // What the last of them posted.
  runtime.drain();
  return true;
}

// Counts working threads before advancing the era, wakes every sleeper, then waits up to the bound
// for running to reach zero and reports how many remain. It reaches threads of every headless
// runtime in the process.
ThreadsAtEnd end_threads(std::chrono::milliseconds bound) {
  auto& all = threads();
  std::unique_lock lock(all.mutex);
  ThreadsAtEnd found;
  found.working = all.working;
  ++all.era;
  all.changed.notify_all();
  all.changed.wait_for(lock, bound, [&] { return all.running == 0; });
  found.running = all.running;
  return found;
}

// Takes effect for window calls made off the main thread after this point; each such call reads
// the value when it starts.
void set_main_thread_call_timeout(const AppHandle& app, std::chrono::milliseconds timeout) {
  app.inner()->main_thread_call_timeout = timeout;
}

}  // namespace weft::headless

namespace weft::runtime {
// Building with this file makes every application run on the headless runtime.
Result<std::unique_ptr<Runtime>> make_runtime() {
  return std::unique_ptr<Runtime>(std::make_unique<headless::HeadlessRuntime>());
}
}  // namespace weft::runtime
