/*
 * Implements the application core shared by every handle. AppHandle methods are thin views over
 * one shared AppInner, which holds the windows, listeners, plug-ins and runtime. Builder collects
 * plug-ins, hooks and arguments; build runs the plug-ins' before_runtime hooks, checks the
 * manifest tables, creates and attaches the runtime, and then initializes each plug-in with its
 * config. App::run hands control to the runtime, runs the setup hook and the plug-ins' ready hooks
 * once it is ready, and ends the process when the runtime returns. As the runtime's Host, AppInner
 * gets page loads and window events and sends events to native and page listeners, copying them
 * out under events_mutex before calling them.
 */
#include <cstdio>
#include <cstdlib>

#include "app_inner.hpp"
#include "weft/env.hpp"
#include "weft/fatal.hpp"
#include "weft/paths.hpp"

namespace weft {

// ---- AppHandle ---------------------------------------------------------------------------------

StateRegistry& AppHandle::state() const { return inner_->state; }
const Context& AppHandle::context() const { return inner_->ctx; }
const std::vector<std::string>& AppHandle::args() const { return inner_->args; }

std::optional<Window> AppHandle::get_window(std::string_view label) const {
  // The returned Window shares the WindowInner, so it stays usable after the lock inside
  // find_window is released.
  if (auto w = inner_->find_window(label)) return Window(w);
  return std::nullopt;
}

// A snapshot taken under windows_mutex, ordered by label because windows is a std::map.
std::vector<Window> AppHandle::windows() const {
  std::lock_guard guard(inner_->windows_mutex);
  std::vector<Window> out;
  for (auto& [label, w] : inner_->windows) out.emplace_back(w);
  return out;
}

Result<std::filesystem::path> AppHandle::app_log_dir() const { return weft::app_log_dir(inner_->ctx.config.identifier); }
Result<std::filesystem::path> AppHandle::app_local_data_dir() const {
  return weft::app_local_data_dir(inner_->ctx.config.identifier);
}

EventId AppHandle::listen(std::string event, EventHandler handler) const {
  // Drawn from the same atomic counter as event ids, outside the lock.
  EventId id = inner_->next_event_id++;
  std::lock_guard guard(inner_->events_mutex);
  inner_->native_listeners.push_back({id, std::move(event), std::move(handler)});
  return id;
}

void AppHandle::unlisten(EventId id) const {
  std::lock_guard guard(inner_->events_mutex);
  // An unknown id removes nothing.
  std::erase_if(inner_->native_listeners, [&](const detail::NativeListener& l) { return l.id == id; });
}

void AppHandle::emit(const std::string& event, const nlohmann::json& payload) const {
  // Native handlers run on the calling thread before the event reaches pages.
  inner_->emit_event(event, payload, /*on_pool=*/false);
}

bool AppHandle::sleep_for(std::chrono::milliseconds duration) const { return inner_->runtime->sleep_for(duration); }
Result<void> AppHandle::spawn_detached(std::function<void()> body) const {
  return inner_->runtime->spawn_detached(std::move(body));
}

bool AppHandle::on_main_thread() const { return inner_->runtime->on_main_thread(); }

bool AppHandle::serves_local_asset_host() const { return inner_->runtime->serves_local_asset_host(); }

void AppHandle::run_on_main_thread(std::function<void()> task) const {
  // On the main thread the task finishes before this returns; from any other thread it is only
  // queued.
  if (inner_->runtime->on_main_thread())
    task();
  else
    inner_->runtime->post(std::move(task));
}

std::vector<Plugin*> AppHandle::plugins() const {
  std::vector<Plugin*> out;
  // Plain pointers to plug-ins still owned by AppInner; they are valid only while the core lives.
  for (auto& p : inner_->plugins) out.push_back(p.get());
  return out;
}

// ---- Builder and App ---------------------------------------------------------------------------

Builder::Builder() = default;

Builder& Builder::plugin(std::unique_ptr<Plugin> plugin) {
  plugins_.push_back(std::move(plugin));
  return *this;
}
Builder& Builder::invoke_handler(InvokeHandler handler) {
  invoke_handler_ = std::move(handler);
  return *this;
}
Builder& Builder::setup(SetupHook hook) {
  setup_ = std::move(hook);
  return *this;
}
Builder& Builder::on_page_load(PageLoadHook hook) {
  page_load_ = std::move(hook);
  return *this;
}
Builder& Builder::args(std::vector<std::string> args) {
  args_ = std::move(args);
  return *this;
}

Result<App> Builder::build(Context context) {
  auto inner = std::make_shared<detail::AppInner>();
  // A weak reference, so the core does not keep itself alive.
  inner->self = inner;
  inner->ctx = std::move(context);
  inner->plugins = std::move(plugins_);
  inner->invoke_handler = std::move(invoke_handler_);
  inner->setup = std::move(setup_);
  inner->page_load_hook = std::move(page_load_);
  // Arguments set on the builder replace the process's own.
  inner->args = args_ ? std::move(*args_) : process_arguments();
  // Before anything costly: a plug-in may end the process here (a second start hands over).
  for (auto& plugin : inner->plugins)
    if (auto ok = plugin->before_runtime(inner->ctx, inner->args); !ok)
      return make_error("plug-in " + std::string(plugin->name()) + ": " + ok.error().message);
  // Checked only after every before_runtime hook has run.
  if (!inner->ctx.authority) return make_error("the manifest has no permission authority");
  if (!inner->ctx.assets) return make_error("the manifest has no asset table");
  inner->ctx.assets->setup();
  auto made = runtime::make_runtime();
  if (!made) return tl::unexpected(made.error());
  // make_runtime can succeed with no runtime at all; that case is refused here.
  if (!*made) return make_error("no runtime is linked into the program");
  inner->runtime = std::move(*made);
  // The runtime is attached before any plug-in is initialized, so initialize already sees a
  // working runtime.
  if (auto attached = inner->runtime->attach(*inner); !attached) return tl::unexpected(attached.error());
  App app(inner);
  for (auto& plugin : inner->plugins) {
    nlohmann::json config;
    // Each plug-in's config is looked up by its name; with no entry it gets a null JSON value.
    if (auto it = inner->ctx.config.plugins.find(std::string(plugin->name())); it != inner->ctx.config.plugins.end())
      config = it->second;
    // The first failing plug-in ends the build, and the plug-ins already initialized are not
    // undone.
    if (auto ok = plugin->initialize(app, config); !ok)
      return make_error("plug-in " + std::string(plugin->name()) + ": " + ok.error().message);
  }
  return app;
}

namespace runtime {

Runtime& runtime_of(const AppHandle& app) { return *app.inner()->runtime; }
Host& host_of(const AppHandle& app) { return *app.inner(); }

Result<void> run_ready_hooks(App& app) {
  if (app.inner()->setup)
    if (auto ok = app.inner()->setup(app); !ok) return ok;
  // Ready hooks run in registration order.
  for (auto& plugin : app.inner()->plugins) plugin->ready(app);
  return {};
}

}  // namespace runtime

[[noreturn]] void App::run() {
  // The lambda holds its own copy, which keeps the shared core alive while the runtime runs.
  App app = *this;
  inner()->runtime->run([app]() mutable {
    if (auto ok = runtime::run_ready_hooks(app); !ok) fatal("error while running the application", ok.error().message);
  });
  // The last window is gone.
  std::fflush(stdout);
  // Flushed here because _Exit skips atexit handlers, static destructors and the flushing of stdio
  // buffers.
  std::fflush(stderr);
  std::_Exit(0);
}

// ---- Host --------------------------------------------------------------------------------------

namespace detail {

std::shared_ptr<WindowInner> AppInner::find_window(std::string_view label) {
  std::lock_guard guard(windows_mutex);
  auto it = windows.find(label);
  // Shared ownership lets the caller keep using the window after the lock is dropped, even if it
  // is removed meanwhile.
  return it == windows.end() ? nullptr : it->second;
}

std::vector<std::string> AppInner::page_scripts() const {
  std::vector<std::string> scripts;
  // The global API scripts come first, and only when enabled, followed by each plug-in's scripts
  // in plug-in order.
  if (ctx.config.app.with_global_api && ctx.page_scripts)
    for (auto s : *ctx.page_scripts) scripts.emplace_back(s);
  for (auto& plugin : plugins)
    for (auto& s : plugin->page_scripts()) scripts.push_back(std::move(s));
  return scripts;
}

void AppInner::page_load(const std::string& webview_label, const PageLoadPayload& payload) {
  if (payload.event == PageLoadPayload::Event::Started) {
    // A new document: the old one's event listeners are gone with it.
    std::lock_guard guard(events_mutex);
    // Only Started clears listeners; the hook below runs for every event kind.
    std::erase_if(page_listeners, [&](const PageListener& l) { return l.webview_label == webview_label; });
  }
  // The web view label is looked up among the window labels.
  auto window = find_window(webview_label);
  // Without a matching window or a hook, the load is ignored.
  if (!window || !page_load_hook) return;
  page_load_hook(Webview(Window(window)), payload);
}

void AppInner::window_event(const std::string& label, const runtime::WindowEvent& event) {
  switch (event.kind) {
    case runtime::WindowEventKind::Resized:
      // Sent only to pages in the resized window's own web view.
      emit_event(RESIZE_EVENT, {{"width", event.width}, {"height", event.height}}, false, label);
      break;
    case runtime::WindowEventKind::Destroyed: {
      // The window is taken out under the lock, and its native side is reset only after both locks
      // are released.
      std::shared_ptr<WindowInner> gone;
      {
        std::lock_guard guard(windows_mutex);
        if (auto it = windows.find(label); it != windows.end()) {
          gone = it->second;
          windows.erase(it);
        }
      }
      {
        std::lock_guard guard(events_mutex);
        std::erase_if(page_listeners, [&](const PageListener& l) { return l.webview_label == label; });
      }
      // The native window is being torn down by the runtime; release our side of it.
      if (gone) gone->native.reset();
      break;
    }
    default:
      break;
  }
}

void AppInner::emit_event(const std::string& event, const nlohmann::json& payload, bool on_pool,
                          const std::string& webview_filter) {
  // Each emit gets a fresh id, shared by its native and its page deliveries.
  EventId id = next_event_id++;
  // Handlers are copied under the lock and called after it is released, so a handler can listen or
  // unlisten without deadlocking on events_mutex.
  std::vector<EventHandler> handlers;
  {
    std::lock_guard guard(events_mutex);
    for (auto& l : native_listeners)
      if (l.event == event) handlers.push_back(l.handler);
  }
  Event ev{id, event, payload.dump()};
  if (!handlers.empty()) {
    // Captures copies, so a run on the pool does not depend on this frame.
    auto run_all = [handlers, ev] {
      for (auto& h : handlers) h(ev);
    };
    if (on_pool)
      pool.spawn(run_all);
    else
      run_all();
  }
  // Pages get the event on the calling thread, whatever on_pool says.
  deliver_to_pages(event, id, payload, webview_filter);
}

void AppInner::deliver_to_pages(const std::string& event, EventId id, const nlohmann::json& payload,
                                const std::string& webview_filter) {
  // Targets are copied under events_mutex; find_window takes windows_mutex afterwards, so the two
  // locks are never held together.
  std::vector<PageListener> targets;
  {
    std::lock_guard guard(events_mutex);
    for (auto& l : page_listeners)
      if (l.event == event && (webview_filter.empty() || l.webview_label == webview_filter)) targets.push_back(l);
  }
  for (auto& l : targets) {
    auto window = find_window(l.webview_label);
    // A window destroyed after the snapshot is skipped.
    if (!window) continue;
    nlohmann::json data = {{"event", event}, {"id", id}, {"payload", payload}};
    (void)Window(window).eval(page_event_script(l, data));
  }
}

}  // namespace detail
}  // namespace weft
