// libFuzzer target: the navigation policy and the link-interception command on arbitrary URL
// texts, on the headless runtime. Whatever the text, nothing crashes; a URL that is not in-app
// never stays in the window; only web, tel and mailto URLs ever reach the system's handler, as
// their serialization and only once; a new window is never opened, and one that a script asks for
// on its own reaches neither the system nor the main window unless it names a web page of the
// application's own site; and the page command opens exactly what its URL scope allows.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "lib.hpp"
#include "weft/context.hpp"
#include "weft/headless.hpp"
#include "weft/runtime.hpp"
#include "weft/url.hpp"

namespace {

[[noreturn]] void fail(const char* what, std::string_view input, const std::string& detail = {}) {
  std::fprintf(stderr, "%s\ninput: %.*s\n%s\n", what, static_cast<int>(input.size()), input.data(), detail.c_str());
  std::abort();
}

// Remote pages under one URL prefix: the one admitted caller of this target.
class PrefixPattern final : public weft::acl::CompiledUrlPattern {
 public:
  bool matches(std::string_view url) const override { return url.starts_with("https://app.quillmar.app/"); }
};

class NoAssets final : public weft::Assets {
 public:
  std::optional<std::vector<std::uint8_t>> get(std::string_view) const override { return std::nullopt; }
  std::vector<std::pair<std::string_view, weft::AssetStream>> iter() const override { return {}; }
  std::vector<weft::CspHash> csp_hashes(std::string_view) const override { return {}; }
};

struct Fixture {
  weft::App app;
  weft::headless::HeadlessWindow* main;
};

Fixture& fixture() {
  static Fixture* f = [] {
    // The log of navigate_window goes to the folder of the fuzz run (scripts/run-fuzz.sh sets it).
    if (!std::getenv("XDG_DATA_HOME")) {
      auto data = std::filesystem::temp_directory_path() / ("quillmar-navigation-fuzz-" + std::to_string(::getpid()));
      std::filesystem::create_directories(data);
      ::setenv("XDG_DATA_HOME", data.c_str(), 1);
    }
    ::unsetenv("QUILLMAR_CLIENT_APP_URL");
    auto app = quillmar::application_builder().build(weft::build_application_context({}));
    if (!app) fail("the application cannot be built", "", app.error().message);
    weft::headless::runtime_of(*app).adopt_main_thread();
    // The set-up hook is not run: its reconnect thread would reach for the network.
    if (auto window = quillmar::create_main_window(*app); !window) fail("no main window", "", window.error().message);
    auto* main = weft::headless::runtime_of(*app).window(quillmar::MAIN_WINDOW_LABEL);
    return new Fixture{*app, main};
  }();
  return *f;
}

// Every hand-off allowed, as just after the user's click.
const weft::HandOffPermit ALLOWED = [] { return weft::HandOff::Allowed; };

weft::NewWindowFeatures started_by_user(bool user) {
  weft::NewWindowFeatures features;
  features.user_initiated = user;
  features.hand_off = ALLOWED;
  return features;
}

bool is_web(std::string_view scheme) { return scheme == "http" || scheme == "https"; }

// The serialized URL's host as it stands in the text, so that this check does not lean on the
// parser's component offsets.
std::string_view host_in_text(std::string_view href) {
  auto start = href.find("//");
  if (start == std::string_view::npos) return {};
  std::string_view rest = href.substr(start + 2);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (auto at = rest.rfind('@'); at != std::string_view::npos) rest = rest.substr(at + 1);
  if (!rest.empty() && rest.front() == '[') return rest.substr(0, rest.find(']') + 1);
  return rest.substr(0, rest.find(':'));
}

bool under(std::string_view host, std::string_view site) {
  return host == site || host.ends_with("." + std::string(site));
}

bool is_loopback(std::string_view host) {
  return host == "localhost" || host == "127.0.0.1" || host == "[::1]" || host == "::1";
}

// A web page of the application's site, written apart from the policy.
bool is_site_page(const weft::Url& url, std::string_view application_host) {
  if (!is_web(url.scheme())) return false;
  std::string_view host = host_in_text(url.serialization());
  return under(host, application_host) || (is_loopback(host) && is_loopback(application_host));
}

// A page of the application's own: local content, a web page of its site, or one of the local asset
// host where the runtime serves that.
bool is_own_page(const weft::Url& url, std::string_view application_host, bool asset_host_served) {
  if (url.scheme() == "weft" || is_site_page(url, application_host)) return true;
  return asset_host_served && is_web(url.scheme()) && under(host_in_text(url.serialization()), "weft.localhost");
}

// What may stay in the window at all: the application's own pages and blob URLs made by them (the
// text after "blob:" names the origin); never an about document.
bool may_stay(const weft::Url& url, std::string_view application_host, bool asset_host_served) {
  if (url.scheme() == "blob") {
    auto origin = weft::parse_url(url.path());
    return origin && is_own_page(*origin, application_host, asset_host_served);
  }
  return is_own_page(url, application_host, asset_host_served);
}

// A built-in page: local content, or a path that ends with a built-in page's name.
bool is_built_in(const weft::Url& url) {
  if (url.scheme() == "weft") return true;
  std::string_view path = url.path();
  for (std::string_view name : {"splash.html", "splash-windows.html", "offline.html", "offline-windows.html"})
    if (path.ends_with(name)) return true;
  return false;
}

// Where a user's new window may move the main window: a web page of the application's site (or of the
// local asset host where the runtime serves it), not a built-in page.
bool may_follow(const weft::Url& url, std::string_view application_host, bool asset_host_served) {
  if (is_built_in(url) || !is_web(url.scheme())) return false;
  return is_own_page(url, application_host, asset_host_served);
}

void check_decisions(const weft::Url& url, std::string_view input) {
  Fixture& f = fixture();
  auto& runtime = weft::headless::runtime_of(f.app);
  const std::string& href = url.serialization();
  const auto page = weft::parse_url("https://app.quillmar.app/board");
  const auto splash = weft::parse_url("weft://localhost/splash-windows.html");
  for (std::string_view host : {std::string_view(quillmar::SERVICE_APP_HOST), std::string_view("localhost"),
                                std::string_view("[::1]"), std::string_view("example.com")}) {
    for (const bool served : {false, true}) {
      quillmar::NavigationContext context{f.app.handle(), std::string(host), served};
      (void)runtime.take_opened_urls();
      // What the shell asks for itself.
      const bool stays = quillmar::decide_navigation(context, url, {true, page, ALLOWED});
      auto opened = runtime.take_opened_urls();
      const std::size_t new_opens = opened.size();
      if (stays && !may_stay(url, host, served)) fail("a URL that is not in-app stays in the window", input, href);
      if (stays && new_opens != 0) fail("a URL that stays was also handed to the system", input, href);
      if (new_opens > 1) fail("one navigation handed to the system twice", input, href);
      if (new_opens == 1) {
        std::string_view scheme = url.scheme();
        if (opened.back() != href) fail("the system got another text than the serialization", input, opened.back());
        if (!is_web(scheme) && scheme != "tel" && scheme != "mailto")
          fail("a non-web URL went to the system", input, href);
      }
      if (quillmar::is_in_app_url(url, host, served) != stays) fail("decision and in-app test disagree", input, href);

      // A page's own navigation: to a built-in page only from a built-in page; the rest as above.
      if (quillmar::decide_navigation(context, url, {false, page, ALLOWED}) != (stays && !is_built_in(url)))
        fail("a web page reached a built-in page, or was kept from another page", input, href);
      if (quillmar::decide_navigation(context, url, {false, splash, ALLOWED}) != stays)
        fail("a built-in page's own navigation is decided otherwise", input, href);
      if (runtime.take_opened_urls().size() != 2 * new_opens)
        fail("a page's own navigation was handed over otherwise", input, href);

      // A new window that the user asked for.
      f.main->navigations.clear();
      if (quillmar::decide_new_window(context, url, started_by_user(true)) != weft::NewWindowResponse::Deny)
        fail("a new window was allowed", input, href);
      const auto window_opened = runtime.take_opened_urls();
      const std::size_t window_opens = window_opened.size();
      if (window_opens == 1 && window_opened.back() != href) fail("a new window opened another text", input, href);
      if (may_follow(url, host, served) && (f.main->navigations.size() != 1 || window_opens != 0))
        fail("a new window did not move the main window to the application's page, or went to the system", input, href);
      if (!may_follow(url, host, served) && (!f.main->navigations.empty() || window_opens != new_opens))
        fail("a new window moved the main window where it may not, or opened differently", input, href);
      f.main->navigations.clear();

      // One that a script asked for on its own: nothing at all.
      if (quillmar::decide_new_window(context, url, started_by_user(false)) != weft::NewWindowResponse::Deny)
        fail("a new window was allowed", input, href);
      if (!runtime.take_opened_urls().empty()) fail("a script's new window went to the system", input, href);
      if (!f.main->navigations.empty()) fail("a script's new window moved the main window", input, href);

      // The serialization is decided like the text it came from.
      auto again = weft::parse_url(href);
      if (!again || quillmar::is_in_app_url(*again, host, served) != stays)
        fail("the serialization is decided otherwise", input, href);
    }
  }
  // The decision installed on the main window: the service's host when no client URL is set.
  if (f.main->config().on_navigation(url, {true, page, ALLOWED}) !=
      quillmar::is_in_app_url(url, quillmar::SERVICE_APP_HOST, false))
    fail("the installed decision differs", input, href);
}

// What the link interception sends: the text as the page wrote it, from an admitted page.
void check_open_url_command(std::string_view input) {
  Fixture& f = fixture();
  auto& runtime = weft::headless::runtime_of(f.app);
  (void)runtime.take_opened_urls();
  std::string text(input);
  // JSON carries only valid UTF-8; the page's URL object never hands over anything else.
  nlohmann::json args = {{"url", nlohmann::json(text)}};
  try {
    (void)args.dump();
  } catch (const nlohmann::json::type_error&) {
    return;
  }
  auto result = weft::headless::invoke(f.app, "plugin:opener|open_url", args,
                                       weft::headless::remote_caller("main", "https://app.quillmar.app/board"));
  if (!result.answered) fail("open_url left unanswered", input);
  auto parsed = weft::parse_url(text);
  bool in_scope = false;
  if (parsed) {
    const std::string& href = parsed->serialization();
    for (std::string_view prefix : {"mailto:", "tel:", "http://", "https://"})
      if (href.starts_with(prefix)) in_scope = true;
  }
  if (result.ok != in_scope) fail("open_url answered against its scope", input, result.value.dump());
  auto opened = runtime.take_opened_urls();
  if (opened.size() != (in_scope ? 1u : 0u)) fail("open_url opened a wrong number of URLs", input);
  if (in_scope && opened.back() != parsed->serialization()) fail("open_url handed over another text", input);
}

}  // namespace

// The manifest of this target: the URL-opening command admitted from the service's pages, with the
// plug-in's stock URL scope.
namespace weft {
EmbeddedAssets generated_embedded_assets() { return {}; }
Context build_application_context(EmbeddedAssets) {
  auto main = WildcardPattern::compile("main");
  acl::ResolvedCommand remote{
      acl::RemoteContext{acl::RemoteUrlPattern{"https://app.quillmar.app", std::make_shared<PrefixPattern>()}},
      {*main},
      {},
      std::nullopt};
  acl::Resolved resolved;
  resolved.allowed_commands["plugin:opener|open_url"] = {remote};
  resolved.global_scopes["opener"] = acl::ResolvedScope{
      {{{"url", "mailto:*"}}, {{"url", "tel:*"}}, {{"url", "http://*"}}, {{"url", "https://*"}}}, {}};
  resolved.has_app_acl = true;
  Context ctx;
  ctx.config.identifier = "app.quillmar.desktop";
  ctx.authority = std::make_shared<acl::Authority>(acl::Catalogue{}, std::move(resolved));
  ctx.assets = std::make_unique<NoAssets>();
  return ctx;
}
}  // namespace weft

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  if (auto url = weft::parse_url(input)) check_decisions(*url, input);
  check_open_url_command(input);
  return 0;
}
