#include "weft/acl.hpp"

#include <algorithm>

namespace weft::acl {

namespace {

bool any_matches(const std::vector<WildcardPattern>& patterns, std::string_view label) {
  return std::any_of(patterns.begin(), patterns.end(), [&](const WildcardPattern& p) { return p.matches(label); });
}

bool context_matches(const ExecutionContext& context, const CallOrigin& origin) {
  if (std::holds_alternative<LocalContext>(context)) return origin.local;
  const auto& remote = std::get<RemoteContext>(context);
  // A built-in page never counts as remote, whatever its URL looks like.
  return !origin.local && remote.url.compiled && remote.url.compiled->matches(origin.url);
}

std::string describe_caller(std::string_view window_label, std::string_view webview_label, const CallOrigin& origin) {
  std::string s = "window \"" + std::string(window_label) + "\", web view \"" + std::string(webview_label) + "\", ";
  s += origin.local ? "built-in page" : "remote page";
  return s;
}

}  // namespace

Authority::Authority(Catalogue catalogue, Resolved resolved)
    : catalogue_(std::move(catalogue)), resolved_(std::move(resolved)) {}

bool entry_matches(const ResolvedCommand& entry, std::string_view window_label, std::string_view webview_label,
                   const CallOrigin& origin) {
  if (!context_matches(entry.context, origin)) return false;
  return any_matches(entry.webviews, webview_label) || any_matches(entry.windows, window_label);
}

Result<Admission> Authority::resolve_access(std::string_view key, std::string_view window_label,
                                            std::string_view webview_label, const CallOrigin& origin) const {
  if (auto denied = resolved_.denied_commands.find(key); denied != resolved_.denied_commands.end()) {
    for (const auto& entry : denied->second)
      if (entry_matches(entry, window_label, webview_label, origin))
        return make_error("command " + std::string(key) + " is denied for this page (" +
                          describe_caller(window_label, webview_label, origin) + ")");
  }

  const bool app_command = key.rfind("plugin:", 0) != 0;
  if (app_command && !resolved_.has_app_acl) return Admission{};

  auto allowed = resolved_.allowed_commands.find(key);
  if (allowed == resolved_.allowed_commands.end())
    return make_error("command " + std::string(key) + " is not allowed: no permission grants it");

  Admission admission;
  for (const auto& entry : allowed->second)
    if (entry_matches(entry, window_label, webview_label, origin)) admission.scope_keys.push_back(entry.scope_id);
  if (admission.scope_keys.empty())
    return make_error("command " + std::string(key) + " is not allowed for this page (" +
                      describe_caller(window_label, webview_label, origin) + ")");
  return admission;
}

const ResolvedScope* Authority::global_scope(std::string_view plugin) const {
  auto it = resolved_.global_scopes.find(plugin);
  return it == resolved_.global_scopes.end() ? nullptr : &it->second;
}

const ResolvedScope* Authority::command_scope(std::uint64_t scope_key) const {
  auto it = resolved_.command_scopes.find(scope_key);
  return it == resolved_.command_scopes.end() ? nullptr : &it->second;
}

}  // namespace weft::acl
