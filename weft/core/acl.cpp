/*
 * Decides whether a command called from a given window, web view and page may run, and under which
 * scopes. resolve_access checks the deny table first, so any matching denial wins over every
 * grant. It then lets app commands through when the app has no ACL of its own, and otherwise
 * collects the scope id of every matching allow entry. An entry matches when its context fits the
 * page (built-in, or a remote URL pattern) and one of its web view or window label patterns fits.
 * PageUrl parses the page URL at most once per call, however many entries are checked.
 */
#include "weft/acl.hpp"

#include <algorithm>

namespace weft::acl {

namespace {

// An empty list gives false, so an entry with no window and no web view patterns matches no
// caller.
bool any_matches(const std::vector<WildcardPattern>& patterns, std::string_view label) {
  return std::any_of(patterns.begin(), patterns.end(), [&](const WildcardPattern& p) { return p.matches(label); });
}

// The calling page's URL, parsed on first use only.
class PageUrl {
 public:
  explicit PageUrl(const CallOrigin& origin) : origin_(origin) {}
  // parsed_ is set before parsing, so a URL that fails to parse is also remembered: later calls
  // return null without trying again.
  const Url* get() {
    if (!parsed_) {
      parsed_ = true;
      url_ = parse_url(origin_.url);
    }
    return url_ ? &*url_ : nullptr;
  }

 private:
  // Held by reference, so the CallOrigin must outlive this object; in each use here both are
  // locals of the same call.
  const CallOrigin& origin_;
  bool parsed_ = false;
  std::optional<Url> url_;
};

bool context_matches(const ExecutionContext& context, const CallOrigin& origin, PageUrl& page) {
  // A local context accepts only built-in pages.
  if (std::holds_alternative<LocalContext>(context)) return origin.local;
  const auto& remote = std::get<RemoteContext>(context);
  // A built-in page never counts as remote, whatever its URL looks like.
  if (origin.local || !remote.url.compiled) return false;
  // An unparsable page URL yields null and so never matches a remote pattern.
  const Url* url = page.get();
  return url != nullptr && remote.url.compiled->matches(*url);
}

bool matches(const ResolvedCommand& entry, std::string_view window_label, std::string_view webview_label,
             const CallOrigin& origin, PageUrl& page) {
  // Labels are checked only when the context already fits; a web view pattern match is enough, and
  // window patterns are tried only if none fits.
  if (!context_matches(entry.context, origin, page)) return false;
  return any_matches(entry.webviews, webview_label) || any_matches(entry.windows, window_label);
}

// "command <key> <verdict> (window "<label>", web view "<label>", built-in page|remote page)", built in
// one allocation: refusals are the common answer to a hostile page.
std::string refusal(std::string_view key, std::string_view verdict, std::string_view window_label,
                    std::string_view webview_label, const CallOrigin& origin) {
  const std::string_view page = origin.local ? "built-in page" : "remote page";
  std::string s;
  // The fixed text is at most 50 characters ("command ", the quotes and separators, and "built-in
  // page"), so 64 leaves room and the string never reallocates.
  s.reserve(64 + key.size() + verdict.size() + window_label.size() + webview_label.size());
  s.append("command ").append(key).append(" ").append(verdict).append(" (window \"").append(window_label);
  s.append("\", web view \"").append(webview_label).append("\", ").append(page).append(")");
  return s;
}

}  // namespace

Authority::Authority(Catalogue catalogue, Resolved resolved)
    : catalogue_(std::move(catalogue)), resolved_(std::move(resolved)) {}

bool entry_matches(const ResolvedCommand& entry, std::string_view window_label, std::string_view webview_label,
                   const CallOrigin& origin) {
  // A fresh PageUrl means the URL is parsed at most once, for this single entry.
  PageUrl page(origin);
  return matches(entry, window_label, webview_label, origin, page);
}

Result<Admission> Authority::resolve_access(std::string_view key, std::string_view window_label,
                                            std::string_view webview_label, const CallOrigin& origin) const {
  PageUrl page(origin);
  if (auto denied = resolved_.denied_commands.find(key); denied != resolved_.denied_commands.end()) {
    for (const auto& entry : denied->second)
      if (matches(entry, window_label, webview_label, origin, page))
        return make_error(refusal(key, "is denied for this page", window_label, webview_label, origin));
  }

  // A key without the "plugin:" prefix is an app command; with no app ACL it is admitted with no
  // scope keys, but only after the deny check above.
  const bool app_command = !key.starts_with("plugin:");
  if (app_command && !resolved_.has_app_acl) return Admission{};

  auto allowed = resolved_.allowed_commands.find(key);
  // An unknown key is refused without naming the window or page.
  if (allowed == resolved_.allowed_commands.end())
    return make_error("command " + std::string(key) + " is not allowed: no permission grants it");

  Admission admission;
  for (const auto& entry : allowed->second)
    if (matches(entry, window_label, webview_label, origin, page)) admission.scope_keys.push_back(entry.scope_id);
  // Empty here means the key has grants, but none fits this window, web view and page.
  if (admission.scope_keys.empty())
    return make_error(refusal(key, "is not allowed for this page", window_label, webview_label, origin));
  return admission;
}

const ResolvedScope* Authority::global_scope(std::string_view plugin) const {
  auto it = resolved_.global_scopes.find(plugin);
  // The pointer refers into resolved_ and stays valid while this Authority lives; null when the
  // plug-in has no global scope.
  return it == resolved_.global_scopes.end() ? nullptr : &it->second;
}

const ResolvedScope* Authority::command_scope(std::uint64_t scope_key) const {
  auto it = resolved_.command_scopes.find(scope_key);
  // Same lookup keyed by the scope key an Admission carries; null when no scope has that key.
  return it == resolved_.command_scopes.end() ? nullptr : &it->second;
}

}  // namespace weft::acl
