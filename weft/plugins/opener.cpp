#include "weft/opener.hpp"

#include <vector>

#include "weft/fatal.hpp"
#include "weft/ipc.hpp"
#include "weft/runtime.hpp"
#include "weft/wildcard.hpp"

namespace weft::opener {

// The link-interception script (weft/js/opener-links.js), compiled in.
extern const std::string_view LINK_INTERCEPTION_SCRIPT;

namespace {

// One "url" scope entry: a wildcard pattern over the whole serialized URL.
Result<WildcardPattern> url_pattern(const nlohmann::json& entry) {
  auto it = entry.is_object() ? entry.find("url") : entry.end();
  if (!entry.is_object() || it == entry.end() || !it->is_string())
    return make_error("invalid scope entry " + entry.dump() + ": expected {\"url\": <pattern>}");
  auto compiled = WildcardPattern::compile(it->get<std::string>());
  if (!compiled) return make_error("invalid scope pattern " + entry.dump() + ": " + compiled.error().message);
  return *compiled;
}

// Any of `entries` matches `text`. An entry that is not a pattern fails the check, so a broken deny
// list refuses instead of letting everything through.
Result<bool> any_matches(const std::vector<nlohmann::json>& entries, std::string_view text) {
  for (const auto& entry : entries) {
    auto pattern = url_pattern(entry);
    if (!pattern) return tl::unexpected(pattern.error());
    if (pattern->matches(text)) return true;
  }
  return false;
}

// The plug-in's global scope and the command scopes of the entries that admitted the call: a URL is
// opened when no deny entry of any of them matches and an allow entry of one of them does.
Result<void> check_scope(const Invoke& call, const Url& url) {
  std::vector<acl::ResolvedScope> scopes = call.command_scopes();
  scopes.insert(scopes.begin(), call.global_scope());
  const std::string& text = url.serialization();
  for (const auto& scope : scopes) {
    auto denied = any_matches(scope.deny, text);
    if (!denied) return tl::unexpected(denied.error());
    if (*denied) return make_error("the URL-opening scope denies " + text);
  }
  for (const auto& scope : scopes) {
    auto allowed = any_matches(scope.allow, text);
    if (!allowed) return tl::unexpected(allowed.error());
    if (*allowed) return {};
  }
  return make_error("the URL-opening scope does not allow " + text);
}

}  // namespace

Result<void> Opener::initialize(App& app, const nlohmann::json&) {
  app_ = app.inner();
  return {};
}

std::vector<std::string> Opener::page_scripts() const {
  if (!options_.open_js_links_on_click) return {};
  return {std::string(LINK_INTERCEPTION_SCRIPT)};
}

Result<void> Opener::open_url(std::string_view text) const {
  auto app = app_.lock();
  if (!app) return make_error("the application has ended");
  auto url = parse_url(text);
  if (!url) return make_error("not a URL: " + std::string(text));
  return runtime::runtime_of(AppHandle(app)).open_url(*url);
}

bool Opener::handle_command(std::string_view command, const Invoke& call) {
  if (command == "open_url") {
    const auto& args = call.args();
    auto url_arg = args.find("url");
    if (url_arg == args.end() || !url_arg->is_string()) {
      call.reject("invalid args: the url is missing");
      return true;
    }
    // A page never picks the program that runs.
    if (auto with = args.find("with"); with != args.end() && !with->is_null()) {
      call.reject("not supported: opening with a named program");
      return true;
    }
    auto url = parse_url(url_arg->get<std::string>());
    if (!url) {
      call.reject("not a URL: " + url_arg->get<std::string>());
      return true;
    }
    auto app = app_.lock();
    if (!app) {
      call.reject("the application has ended");
      return true;
    }
    AppHandle handle(app);
    if (auto admitted = check_scope(call, *url); !admitted) {
      call.reject(admitted.error().message);
      return true;
    }
    if (auto opened = runtime::runtime_of(handle).open_url(*url); !opened) {
      call.reject(opened.error().message);
      return true;
    }
    call.resolve(nullptr);
    return true;
  }
  if (command == "open_path" || command == "reveal_item_in_dir") {
    call.reject("not supported: plugin:opener|" + std::string(command));
    return true;
  }
  return false;
}

std::unique_ptr<Plugin> plugin(Options options) { return std::make_unique<Opener>(options); }

const Opener& of(const AppHandle& app) {
  auto* opener = app.plugin<Opener>();
  if (!opener) fatal("state not managed", "the URL-opening plug-in is not registered with the application");
  return *opener;
}

}  // namespace weft::opener
