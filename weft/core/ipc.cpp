/*
 * Page calls enter through `AppInner::ipc`, which moves them onto the main thread. `dispatch` then
 * checks the caller's access, reads and bounds the arguments, and wraps the reply in an `Invoke`
 * whose responder bounds successful answers. It routes the call to a core group, to the plug-in of
 * that name, or to the application's invoke handler. Copies of an `Invoke` share one state, so a
 * call is answered only once.
 */
#include "app_inner.hpp"
#include "ipc_bounds.hpp"
#include "weft/url.hpp"

namespace weft {

std::string document_origin(std::string_view url) {
  auto parsed = parse_url(url);
  if (!parsed || !parsed->has_host() || parsed->host_str().empty() || parsed->scheme() == "file") return "null";
  return std::string(parsed->scheme()) + "://" + parsed->host();
}

// The state sits behind a shared pointer so every copy of the call sees the same answered flag and
// responder.
Invoke::Invoke(std::weak_ptr<detail::AppInner> app, std::string command, nlohmann::json args, CallerInfo caller,
               acl::Admission admission, Responder responder)
    : state_(std::make_shared<State>()) {
  state_->app = std::move(app);
  state_->command = std::move(command);
  state_->args = std::move(args);
  state_->caller = std::move(caller);
  state_->admission = std::move(admission);
  state_->responder = std::move(responder);
}

Result<AppHandle> Invoke::app_param() const {
  auto app = state_->app.lock();
  if (!app) return make_error("the application has ended");
  // Fails once the calling window has closed, even while the application still runs.
  if (!app->find_window(state_->caller.window_label))
    return make_error("the calling window \"" + state_->caller.window_label + "\" no longer exists");
  return AppHandle(app);
}

std::optional<Window> Invoke::window() const {
  auto app = state_->app.lock();
  if (!app) return std::nullopt;
  if (auto w = app->find_window(state_->caller.window_label)) return Window(w);
  return std::nullopt;
}

void Invoke::resolve(nlohmann::json value) const {
  // The exchange lets the first answer win; any later resolve or reject, from any thread, is
  // dropped.
  if (state_->answered.exchange(true)) return;
  state_->responder(true, std::move(value));
}

void Invoke::reject(std::string message) const {
  if (state_->answered.exchange(true)) return;
  state_->responder(false, nlohmann::json(std::move(message)));
}

bool Invoke::answered() const { return state_->answered.load(); }

namespace {

// Commands of a core group or a plug-in are keyed "plugin:<name>|<command>".
constexpr std::string_view PLUGIN_KEY_PREFIX = "plugin:";

}  // namespace

acl::ResolvedScope Invoke::global_scope() const {
  auto app = state_->app.lock();
  const std::string_view key = state_->command;
  // For "plugin:fs|read" the plug-in name is "fs"; keys without the prefix get an empty scope.
  if (!app || !app->ctx.authority || !key.starts_with(PLUGIN_KEY_PREFIX)) return {};
  std::string_view plugin = key.substr(PLUGIN_KEY_PREFIX.size());
  plugin = plugin.substr(0, plugin.find('|'));
  const acl::ResolvedScope* scope = app->ctx.authority->global_scope(plugin);
  return scope ? *scope : acl::ResolvedScope{};
}

std::vector<acl::ResolvedScope> Invoke::command_scopes() const {
  std::vector<acl::ResolvedScope> scopes;
  auto app = state_->app.lock();
  if (!app || !app->ctx.authority) return scopes;
  // Empty keys, and keys the authority has no scope for, are skipped.
  for (const auto& key : state_->admission.scope_keys)
    if (key)
      if (const acl::ResolvedScope* scope = app->ctx.authority->command_scope(*key)) scopes.push_back(*scope);
  return scopes;
}

namespace detail {

void AppInner::ipc(runtime::IpcRequest request, runtime::IpcRespond respond) {
  // Commands run on the main thread, whatever thread the runtime received the request on.
  auto me = self.lock();
  if (!me) return;
  if (runtime->on_main_thread()) {
    dispatch(std::move(request), std::move(respond));
  } else {
    // Capturing `me` keeps the application alive until the posted task runs.
    runtime->post([me, request = std::move(request), respond = std::move(respond)]() mutable {
      me->dispatch(std::move(request), std::move(respond));
    });
  }
}

void AppInner::dispatch(runtime::IpcRequest request, runtime::IpcRespond respond) {
  // Every call is checked before any command runs, and before its arguments are read: the key and
  // the caller are all the check needs, and a refused page's arguments cost nothing.
  auto admitted = ctx.authority->resolve_access(request.key, request.caller.window_label,
                                                request.caller.webview_label, request.caller.origin);
  if (!admitted) {
    respond(false, admitted.error().message);
    return;
  }
  // Arguments are fetched only after admission, so a refused call never reads them.
  if (request.read_args) request.args_json = request.read_args();
  auto args = read_call_args(request.key, request.args_json, request.args_encoded);
  if (!args) {
    respond(false, args.error().message);
    return;
  }
  // Only successful answers are bounded; a rejection's message goes through unchecked.
  Invoke call(self, request.key, std::move(*args), request.caller, std::move(*admitted),
              [respond, key = request.key](bool ok, nlohmann::json value) {
                if (ok) {
                  if (auto bounded = check_reply(key, value); !bounded) {
                    respond(false, bounded.error().message);
                    return;
                  }
                }
                respond(ok, value);
              });

  const std::string& key = request.key;
  bool handled = false;
  if (key.starts_with(PLUGIN_KEY_PREFIX)) {
    auto bar = key.find('|');
    // A plug-in key without '|' reaches no handler and is reported not found.
    if (bar != std::string::npos) {
      const std::size_t start = PLUGIN_KEY_PREFIX.size();
      std::string group = key.substr(start, bar - start);
      std::string command = key.substr(bar + 1);
      // Core groups come first, so a plug-in named like one never sees those calls; otherwise the
      // first plug-in with the group's name decides.
      handled = handle_core_command(*this, group, command, call);
      if (!handled) {
        for (auto& plugin : plugins)
          if (plugin->name() == group) {
            handled = plugin->handle_command(command, call);
            break;
          }
      }
    }
  } else if (invoke_handler) {
    handled = invoke_handler(call);
  }
  if (!handled) call.reject("command " + key + " not found");
}

}  // namespace detail
}  // namespace weft
