// The navigation policy: which URLs stay in the main window, which go to the system's handler, and
// what becomes of requests for new windows.
#include <gmock/gmock.h>

#include "fixture.hpp"
#include "weft/url.hpp"

namespace quillmar::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

weft::Url url_of(const std::string& text) {
  auto url = weft::parse_url(text);
  if (!url) throw std::runtime_error("test URL does not parse: " + text);
  return *url;
}

const std::string SERVICE_HOST(SERVICE_APP_HOST);

struct PolicyCase {
  const char* name;
  std::string application_host;
  std::string url;
  bool in_app;
  bool opened;                           // handed to the system's handler when not in-app
  bool user_follows;                     // a new window that the user asks for moves the main window
  bool built_in;                         // in-app, but a web page's own navigation does not get there
  bool local_asset_host_served = false;  // what the runtime says
};

void PrintTo(const PolicyCase& c, std::ostream* os) {
  *os << c.url << " under " << c.application_host << (c.local_asset_host_served ? ", asset host served" : "");
}

// A permit as the runtime gives one for what the user has just done: every hand-off allowed.
const weft::HandOffPermit ALLOWED = [] { return weft::HandOff::Allowed; };

const weft::Url APPLICATION_PAGE = *weft::parse_url("https://app.quillmar.app/board");
const weft::Url SPLASH = *weft::parse_url("weft://localhost/splash-windows.html");
// A navigation of the page's own, and one that the shell asked for, from a page of the application.
const weft::NavigationRequest PAGES_OWN{false, APPLICATION_PAGE, ALLOWED};
const weft::NavigationRequest SHELLS{true, APPLICATION_PAGE, ALLOWED};

weft::NewWindowFeatures started_by_user(bool user) {
  weft::NewWindowFeatures features;
  features.user_initiated = user;
  features.hand_off = ALLOWED;
  return features;
}
const weft::NewWindowFeatures USER_STARTED = started_by_user(true);
const weft::NewWindowFeatures SCRIPT_STARTED = started_by_user(false);

class NavigationPolicyTest : public ShellTest, public ::testing::WithParamInterface<PolicyCase> {};

TEST_P(NavigationPolicyTest, InAppTestAndTheDecisions) {
  const PolicyCase& c = GetParam();
  weft::App app = started_app();
  auto& runtime = weft::headless::runtime_of(app);
  auto* main = runtime.window(MAIN_WINDOW_LABEL);
  ASSERT_NE(main, nullptr);
  const weft::Url url = url_of(c.url);
  const std::string href = url.serialization();
  NavigationContext context{app.handle(), c.application_host, c.local_asset_host_served};

  EXPECT_EQ(is_in_app_url(url, c.application_host, c.local_asset_host_served), c.in_app);

  // The page's own navigation; a built-in page's own, and one that the shell asked for: a built-in
  // page only from a built-in page or for the shell.
  EXPECT_EQ(decide_navigation(context, url, PAGES_OWN), c.in_app && !c.built_in) << "from the application's page";
  EXPECT_EQ(decide_navigation(context, url, {false, SPLASH, ALLOWED}), c.in_app) << "from the splash page";
  EXPECT_EQ(decide_navigation(context, url, SHELLS), c.in_app) << "asked for by the shell";
  std::vector<std::string> expected_opened;
  if (c.opened) expected_opened.insert(expected_opened.end(), 3, href);
  EXPECT_EQ(runtime.opened_urls(), expected_opened) << "after the navigation decisions";
  EXPECT_THAT(main->navigations, IsEmpty());

  EXPECT_EQ(decide_new_window(context, url, USER_STARTED), weft::NewWindowResponse::Deny);
  if (c.opened) expected_opened.push_back(href);
  std::vector<std::string> expected_moves;
  if (c.user_follows) expected_moves.push_back(href);
  EXPECT_EQ(runtime.opened_urls(), expected_opened) << "after a new window that the user asked for";
  EXPECT_EQ(main->navigations, expected_moves) << "after a new window that the user asked for";

  // A script on its own gets nothing at all.
  EXPECT_EQ(decide_new_window(context, url, SCRIPT_STARTED), weft::NewWindowResponse::Deny);
  EXPECT_EQ(runtime.opened_urls(), expected_opened) << "after a new window that a script asked for";
  EXPECT_EQ(main->navigations, expected_moves) << "after a new window that a script asked for";

  std::vector<std::string> expected_log;
  for (const auto& moved : expected_moves) expected_log.push_back("navigate_window: ok -> " + redact_urls(moved));
  EXPECT_EQ(log_messages(data_dir_), expected_log);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NavigationPolicyTest,
    ::testing::Values(
        // Loopback applications: every loopback name is the same site, on any port and either scheme.
        PolicyCase{"loopback_ipv4_under_localhost", "localhost", "http://127.0.0.1:5173/app", true, false, true, false},
        PolicyCase{"loopback_ipv6_https_under_localhost", "localhost", "https://[::1]:8443/x", true, false, true,
                   false},
        PolicyCase{"localhost_other_port_under_ipv4", "127.0.0.1", "https://localhost:1/", true, false, true, false},
        PolicyCase{"ipv4_under_ipv6", "[::1]", "http://127.0.0.1/", true, false, true, false},
        PolicyCase{"other_loopback_address_is_another_host", "127.0.0.1", "http://127.0.0.3:8080/", false, true, false,
                   false},
        PolicyCase{"localhost_under_the_service_host", SERVICE_HOST, "http://localhost:3000/", false, true, false,
                   false},
        // The application's site: the host itself and subdomains at any depth.
        PolicyCase{"service_host", SERVICE_HOST, "https://app.quillmar.app/board?id=1", true, false, true, false},
        PolicyCase{"service_host_in_capitals", SERVICE_HOST, "HTTPS://APP.QUILLMAR.APP/", true, false, true, false},
        PolicyCase{"subdomain", SERVICE_HOST, "https://eu.app.quillmar.app/", true, false, true, false},
        PolicyCase{"deep_subdomain", SERVICE_HOST, "http://a.b.c.app.quillmar.app:8080/", true, false, true, false},
        PolicyCase{"ends_with_the_text_only", SERVICE_HOST, "https://myapp.quillmar.app/", false, true, false, false},
        PolicyCase{"host_as_a_prefix", SERVICE_HOST, "https://app.quillmar.app.example.com/", false, true, false,
                   false},
        PolicyCase{"parent_domain", SERVICE_HOST, "https://quillmar.app/", false, true, false, false},
        PolicyCase{"another_host", SERVICE_HOST, "https://example.com/docs", false, true, false, false},
        // A built-in page's name at the end of the path makes nothing in-app by itself: a web URL of
        // another host is foreign, another scheme goes nowhere.
        PolicyCase{"splash_on_another_host", SERVICE_HOST, "https://example.com/splash.html", false, true, false,
                   false},
        PolicyCase{"splash_windows_on_another_host", SERVICE_HOST, "http://127.0.0.3/x/splash-windows.html", false,
                   true, false, false},
        PolicyCase{"offline_on_another_host", SERVICE_HOST, "https://example.com/a/offline.html?x=1", false, true,
                   false, false},
        PolicyCase{"offline_windows_on_a_foreign_loopback_address", "127.0.0.1",
                   "http://127.0.0.2:8080/r/offline-windows.html", false, true, false, false},
        PolicyCase{"offline_windows_file", SERVICE_HOST, "file:///tmp/offline-windows.html", false, false, false,
                   false},
        PolicyCase{"splash_over_ftp", SERVICE_HOST, "ftp://127.0.0.3/splash.html", false, false, false, false},
        PolicyCase{"offline_in_a_data_url", SERVICE_HOST, "data:text/html,<p>x</p>/offline.html", false, false, false,
                   false},
        PolicyCase{"splash_in_a_script_url", SERVICE_HOST, "javascript:void 0//splash.html", false, false, false,
                   false},
        PolicyCase{"splash_windows_under_the_link_scheme", SERVICE_HOST, "quillmar://auth/splash-windows.html", false,
                   false, false, false},
        PolicyCase{"mailto_ending_in_a_page_name", SERVICE_HOST, "mailto:help@offline.html", false, true, false, false},
        PolicyCase{"page_name_on_the_application_host", SERVICE_HOST, "https://app.quillmar.app/x/splash.html", true,
                   false, false, true},
        // Built-in pages stay in the window only for the shell or from a built-in page, and no new
        // window moves it there: the window would stall on the splash page or drop the application for
        // the offline page.
        PolicyCase{"page_name_on_the_served_local_asset_host", SERVICE_HOST,
                   "http://weft.localhost/offline-windows.html", true, false, false, true, true},
        PolicyCase{"page_name_on_the_local_asset_host_not_served", SERVICE_HOST,
                   "http://weft.localhost/offline-windows.html", false, false, false, false},
        PolicyCase{"page_on_the_local_scheme", SERVICE_HOST, "weft://localhost/offline-windows.html", true, false,
                   false, true},
        PolicyCase{"splash_on_the_local_scheme", SERVICE_HOST, "weft://localhost/splash-windows.html", true, false,
                   false, true},
        PolicyCase{"page_name_in_the_query_only", SERVICE_HOST, "https://example.com/?p=offline.html", false, true,
                   false, false},
        PolicyCase{"page_name_in_the_fragment_only", SERVICE_HOST, "https://example.com/#splash.html", false, true,
                   false, false},
        // Local content, and the local asset host: the application's only where the runtime serves it
        // there; elsewhere it is this machine, cancelled and handed to nobody. The user's new window
        // moves the window to the served asset host's pages, never to local content.
        PolicyCase{"local_scheme", SERVICE_HOST, "weft://localhost/splash-windows.html?x", true, false, false, true},
        PolicyCase{"local_scheme_any_path", SERVICE_HOST, "weft://localhost/", true, false, false, true},
        PolicyCase{"local_asset_host_served", SERVICE_HOST, "http://weft.localhost/index.html", true, false, true,
                   false, true},
        PolicyCase{"local_asset_host_not_served", SERVICE_HOST, "http://weft.localhost:8080/index.html", false, false,
                   false, false},
        PolicyCase{"local_asset_subdomain_served", SERVICE_HOST, "https://a.b.weft.localhost/", true, false, true,
                   false, true},
        PolicyCase{"local_asset_subdomain_not_served", SERVICE_HOST, "https://a.b.weft.localhost:1/", false, false,
                   false, false},
        PolicyCase{"local_asset_host_not_served_under_loopback", "127.0.0.1", "http://weft.localhost:5173/", false,
                   false, false, false},
        PolicyCase{"local_asset_host_as_prefix", SERVICE_HOST, "http://weft.localhost.example/", false, true, false,
                   false},
        PolicyCase{"local_asset_host_text_only", SERVICE_HOST, "http://myweft.localhost/", false, true, false, false},
        // A blob URL is the application's when the origin that made it is; no new window puts one
        // into the main window.
        PolicyCase{"blob_of_the_application", SERVICE_HOST, "blob:https://app.quillmar.app/6c9a", true, false, false,
                   false},
        PolicyCase{"blob_of_a_subdomain", SERVICE_HOST, "blob:https://eu.app.quillmar.app/6c9a", true, false, false,
                   false},
        PolicyCase{"blob_of_the_local_origin", SERVICE_HOST, "blob:weft://localhost/6c9a", true, false, false, false},
        PolicyCase{"blob_of_the_served_local_asset_host", SERVICE_HOST, "blob:http://weft.localhost/6c9a", true, false,
                   false, false, true},
        PolicyCase{"blob_of_the_local_asset_host_not_served", SERVICE_HOST, "blob:http://weft.localhost/6c9a", false,
                   false, false, false},
        PolicyCase{"blob_of_a_loopback_application", "localhost", "blob:http://127.0.0.1:5173/6c9a", true, false, false,
                   false},
        PolicyCase{"blob_of_another_origin", SERVICE_HOST, "blob:https://example.com/6c9a", false, false, false, false},
        PolicyCase{"blob_of_a_foreign_loopback_address", "127.0.0.1", "blob:http://127.0.0.2:8080/6c9a", false, false,
                   false, false},
        PolicyCase{"blob_of_a_host_ending_with_the_text", SERVICE_HOST, "blob:https://myapp.quillmar.app/6c9a", false,
                   false, false, false},
        PolicyCase{"blob_of_an_opaque_origin", SERVICE_HOST, "blob:null/6c9a", false, false, false, false},
        PolicyCase{"blob_of_a_file", SERVICE_HOST, "blob:file:///tmp/6c9a", false, false, false, false},
        PolicyCase{"blob_of_a_blob", SERVICE_HOST, "blob:blob:https://app.quillmar.app/6c9a", false, false, false,
                   false},
        PolicyCase{"blob_of_about_blank", SERVICE_HOST, "blob:about:blank", false, false, false, false},
        // About URLs: nothing blanks the main window, whoever asks (frames are not asked about).
        PolicyCase{"about_blank", SERVICE_HOST, "about:blank", false, false, false, false},
        PolicyCase{"about_srcdoc", SERVICE_HOST, "about:srcdoc", false, false, false, false},
        PolicyCase{"about_blank_under_the_served_asset_host", SERVICE_HOST, "about:blank", false, false, false, false,
                   true},
        PolicyCase{"about_other", SERVICE_HOST, "about:config", false, false, false, false},
        PolicyCase{"about_blank_with_more_path", SERVICE_HOST, "about:blank/x", false, false, false, false},
        // Everything else is blocked; only tel and mailto go to the system.
        PolicyCase{"tel", SERVICE_HOST, "tel:+4930123456", false, true, false, false},
        PolicyCase{"mailto", SERVICE_HOST, "mailto:help@quillmar.app?subject=Hi", false, true, false, false},
        PolicyCase{"data", SERVICE_HOST, "data:text/html,<p>hi</p>", false, false, false, false},
        PolicyCase{"file", SERVICE_HOST, "file:///etc/passwd", false, false, false, false},
        PolicyCase{"deep_link_scheme", SERVICE_HOST, "quillmar://auth/callback?code=1", false, false, false, false},
        PolicyCase{"ftp_of_another_host", SERVICE_HOST, "ftp://127.0.0.3/file", false, false, false, false},
        PolicyCase{"websocket_of_another_host", SERVICE_HOST, "wss://example.com/", false, false, false, false},
        PolicyCase{"javascript", SERVICE_HOST, "javascript:alert(1)", false, false, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ShellTest, TheMainWindowsDecisionsKeepTheApplicationHostOfItsBuild) {
  std::optional<ScopedEnv> env;
  env.emplace("QUILLMAR_CLIENT_APP_URL", "http://LocalHost:3000/start");
  weft::App app = started_app();
  // A later change of the variable changes nothing.
  env.emplace("QUILLMAR_CLIENT_APP_URL", "https://example.com/");
  auto& runtime = weft::headless::runtime_of(app);
  auto* main = runtime.window(MAIN_WINDOW_LABEL);
  ASSERT_NE(main, nullptr);
  const auto& config = main->config();
  ASSERT_TRUE(config.on_navigation && config.on_new_window);

  EXPECT_TRUE(config.on_navigation(url_of("https://127.0.0.1:9/"), PAGES_OWN));
  EXPECT_FALSE(config.on_navigation(url_of("https://example.com/"), PAGES_OWN));
  EXPECT_FALSE(config.on_navigation(url_of("https://app.quillmar.app/"), PAGES_OWN));
  EXPECT_THAT(runtime.opened_urls(), ElementsAre("https://example.com/", "https://app.quillmar.app/"));

  EXPECT_EQ(config.on_new_window(url_of("http://[::1]:3000/board"), USER_STARTED), weft::NewWindowResponse::Deny);
  EXPECT_THAT(main->navigations, ElementsAre("http://[::1]:3000/board"));
}

// The window's installed decision hears from the engine whether the user asked for the window.
TEST_F(ShellTest, TheInstalledNewWindowDecisionTellsTheUsersRequestsFromAScripts) {
  weft::App app = started_app();
  auto& runtime = weft::headless::runtime_of(app);
  auto* main = runtime.window(MAIN_WINDOW_LABEL);
  ASSERT_NE(main, nullptr);
  const auto deny = std::optional(weft::NewWindowResponse::Deny);

  EXPECT_EQ(main->request_new_window("http://127.0.0.3:8080/spam", SCRIPT_STARTED), deny);
  EXPECT_EQ(main->request_new_window("mailto:victim@example.test?body=spam", SCRIPT_STARTED), deny);
  EXPECT_EQ(main->request_new_window("blob:http://127.0.0.2:8080/6c9a", SCRIPT_STARTED), deny);
  EXPECT_EQ(main->request_new_window("about:blank", SCRIPT_STARTED), deny);
  EXPECT_THAT(runtime.opened_urls(), IsEmpty());
  EXPECT_THAT(main->navigations, IsEmpty());

  EXPECT_EQ(main->request_new_window("http://127.0.0.3:8080/spam", USER_STARTED), deny);
  EXPECT_EQ(main->request_new_window("mailto:help@quillmar.app", USER_STARTED), deny);
  EXPECT_THAT(runtime.opened_urls(), ElementsAre("http://127.0.0.3:8080/spam", "mailto:help@quillmar.app"));

  // The application's own page too: a script alone moves nothing, the user's request does.
  EXPECT_EQ(main->request_new_window("https://app.quillmar.app/board", SCRIPT_STARTED), deny);
  EXPECT_EQ(main->request_new_window("https://app.quillmar.app/?n=1#/route", SCRIPT_STARTED), deny);
  EXPECT_THAT(main->navigations, IsEmpty());
  EXPECT_EQ(main->request_new_window("https://app.quillmar.app/board", USER_STARTED), deny);
  // Built-in pages never, whoever asks.
  EXPECT_EQ(main->request_new_window("weft://localhost/splash-windows.html", SCRIPT_STARTED), deny);
  EXPECT_EQ(main->request_new_window("weft://localhost/splash.html", USER_STARTED), deny);
  EXPECT_EQ(main->request_new_window("https://app.quillmar.app/offline-windows.html", USER_STARTED), deny);
  EXPECT_EQ(main->request_new_window("about:blank", USER_STARTED), deny);
  EXPECT_THAT(main->navigations, ElementsAre("https://app.quillmar.app/board"));
  // A text that does not parse is refused without asking.
  EXPECT_EQ(main->request_new_window("http://[::1", USER_STARTED), std::nullopt);
  EXPECT_EQ(runtime.opened_urls().size(), 2u);
  EXPECT_EQ(main->navigations.size(), 1u);
}

// The installed decisions take the runtime's word on the local asset host, read when the window is
// built.
TEST_F(ShellTest, TheInstalledDecisionsAskTheRuntimeWhetherItServesTheLocalAssetHost) {
  for (const bool served : {false, true}) {
    weft::App app = build_headless_app(application_builder());
    auto& runtime = weft::headless::runtime_of(app);
    runtime.local_asset_host_served = served;
    ASSERT_TRUE(weft::runtime::run_ready_hooks(app));
    runtime.local_asset_host_served = !served;
    auto* main = runtime.window(MAIN_WINDOW_LABEL);
    ASSERT_NE(main, nullptr);
    const auto& config = main->config();
    EXPECT_EQ(config.on_navigation(url_of("http://weft.localhost:8080/x"), PAGES_OWN), served) << served;
    EXPECT_EQ(config.on_navigation(url_of("https://a.weft.localhost/x"), PAGES_OWN), served) << served;
    main->request_new_window("http://weft.localhost:8080/y", USER_STARTED);
    EXPECT_EQ(main->navigations,
              served ? std::vector<std::string>{"http://weft.localhost:8080/y"} : std::vector<std::string>{})
        << served;
    EXPECT_THAT(runtime.opened_urls(), IsEmpty());
  }
}

// What the runtime's permit answers, in turn; counts how often it is asked.
struct ScriptedPermit {
  std::vector<weft::HandOff> answers;
  std::size_t asked = 0;
  weft::HandOffPermit permit() {
    return [this] { return asked < answers.size() ? answers[asked++] : (++asked, weft::HandOff::RefusedAgain); };
  }
};

// A page's hand-off goes to the system's handler only when its permit allows it, the permit is
// asked only for what would be handed over (an in-app or blocked URL uses none up), and the first
// refusal of a burst is logged, the rest are not.
TEST_F(ShellTest, APagesHandOffsGoToTheSystemOnlyAsFarAsItsPermitAllows) {
  weft::App app = started_app();
  auto& runtime = weft::headless::runtime_of(app);
  auto* main = runtime.window(MAIN_WINDOW_LABEL);
  ASSERT_NE(main, nullptr);
  NavigationContext context{app.handle(), SERVICE_HOST};
  using weft::HandOff;
  ScriptedPermit scripted{{HandOff::Refused, HandOff::RefusedAgain, HandOff::RefusedAgain, HandOff::Allowed,
                           HandOff::Refused, HandOff::Allowed, HandOff::Allowed}};
  const weft::HandOffPermit permit = scripted.permit();
  // Asked for nothing: in-app, blocked, the local asset host.
  for (const char* text : {"https://app.quillmar.app/x", "data:text/html,x", "about:blank", "ftp://127.0.0.3/f",
                           "http://weft.localhost:1/", "quillmar://auth/callback"}) {
    decide_navigation(context, url_of(text), {false, APPLICATION_PAGE, permit});
    weft::NewWindowFeatures features = USER_STARTED;
    features.hand_off = permit;
    decide_new_window(context, url_of(text), features);
  }
  EXPECT_EQ(scripted.asked, 0u);

  for (const char* text : {"https://example.com/1", "mailto:a@example.com", "tel:+15550100", "https://example.com/2"})
    EXPECT_FALSE(decide_navigation(context, url_of(text), {false, APPLICATION_PAGE, permit}));
  weft::NewWindowFeatures features = USER_STARTED;
  features.hand_off = permit;
  decide_new_window(context, url_of("https://example.com/3?code=secret"), features);
  decide_new_window(context, url_of("https://example.com/4"), features);
  EXPECT_EQ(decide_new_window(context, url_of("https://example.com/5"), features), weft::NewWindowResponse::Deny);
  // A script alone is not asked about: it hands nothing over.
  decide_new_window(context, url_of("https://example.com/6"), SCRIPT_STARTED);
  EXPECT_EQ(scripted.asked, 7u);
  EXPECT_THAT(runtime.opened_urls(),
              ElementsAre("https://example.com/2", "https://example.com/4", "https://example.com/5"));
  EXPECT_THAT(log_messages(data_dir_),
              ElementsAre("navigate_window: ok -> https://app.quillmar.app/x",
                          "open_externally: refused without the user's input: https://example.com/1",
                          "open_externally: refused without the user's input: https://example.com/3?code=***"));
  EXPECT_THAT(main->navigations, ElementsAre("https://app.quillmar.app/x"));

  // A decision without a permit hands nothing over.
  EXPECT_FALSE(decide_navigation(context, url_of("https://example.com/7"), {}));
  EXPECT_EQ(runtime.opened_urls().size(), 3u);
}

TEST_F(ShellTest, ANewWindowForAnInAppUrlWithoutAMainWindowDoesNothing) {
  weft::App app = started_app();
  auto& runtime = weft::headless::runtime_of(app);
  weft::headless::close_window(app, std::string(MAIN_WINDOW_LABEL));
  ASSERT_EQ(runtime.window(MAIN_WINDOW_LABEL), nullptr);
  NavigationContext context{app.handle(), SERVICE_HOST};
  for (const auto& features : {USER_STARTED, SCRIPT_STARTED})
    EXPECT_EQ(decide_new_window(context, url_of("https://app.quillmar.app/x"), features),
              weft::NewWindowResponse::Deny);
  EXPECT_THAT(runtime.opened_urls(), IsEmpty());
  EXPECT_THAT(log_messages(data_dir_), IsEmpty());
}

TEST_F(ShellTest, AFailingSystemHandlerIsDropped) {
  weft::App app = started_app();
  auto& runtime = weft::headless::runtime_of(app);
  runtime.open_url_error = "no handler for the scheme";
  NavigationContext context{app.handle(), SERVICE_HOST};
  EXPECT_FALSE(decide_navigation(context, url_of("mailto:help@quillmar.app"), PAGES_OWN));
  EXPECT_EQ(decide_new_window(context, url_of("https://example.com/"), USER_STARTED), weft::NewWindowResponse::Deny);
  EXPECT_THAT(runtime.window(MAIN_WINDOW_LABEL)->navigations, IsEmpty());
  EXPECT_THAT(log_messages(data_dir_), IsEmpty());
}

TEST_F(ShellTest, TheLinkInterceptionCommandUnderTheShellsPermissionSet) {
  weft::App app = started_app();
  auto& runtime = weft::headless::runtime_of(app);
  auto call = [&](const std::string& page, const std::string& url, const char* key = "plugin:opener|open_url") {
    return weft::headless::invoke(app, key, {{"url", url}, {"path", "/tmp"}},
                                  weft::headless::remote_caller(std::string(MAIN_WINDOW_LABEL), page));
  };
  EXPECT_TRUE(call("http://127.0.0.1:5173/board", "https://example.com/docs").ok);
  EXPECT_TRUE(call("https://app.quillmar.app/board", "mailto:help@quillmar.app").ok);
  EXPECT_FALSE(call("https://app.quillmar.app/board", "ftp://127.0.0.3/file").ok);
  EXPECT_FALSE(call("http://127.0.0.2:8080/", "https://example.com/").ok);  // a page the set does not admit
  EXPECT_FALSE(call("https://app.quillmar.app/board", "", "plugin:opener|open_path").ok);
  EXPECT_THAT(runtime.opened_urls(), ElementsAre("https://example.com/docs", "mailto:help@quillmar.app"));
  // The interception script reaches every document.
  bool found = false;
  for (const auto& script : weft::runtime::host_of(app).page_scripts())
    found = found || script.find("plugin:opener|open_url', { url: url.href }") != std::string::npos;
  EXPECT_TRUE(found);
}

TEST(NavigationHosts, SiteAndLocalAssetHost) {
  struct Case {
    std::string host, application_host;
    bool matches;
  };
  for (const Case& c : std::vector<Case>{{"app.quillmar.app", "app.quillmar.app", true},
                                         {"x.app.quillmar.app", "app.quillmar.app", true},
                                         {"xapp.quillmar.app", "app.quillmar.app", false},
                                         {".app.quillmar.app", "app.quillmar.app", true},
                                         {"::1", "localhost", true},
                                         {"[::1]", "::1", true},
                                         {"localhost", "localhost.example", false},
                                         {"127.0.0.2", "127.0.0.1", false},
                                         {"", "app.quillmar.app", false}})
    EXPECT_EQ(host_matches(c.host, c.application_host), c.matches) << c.host << " under " << c.application_host;
  EXPECT_TRUE(is_local_asset_host("weft.localhost"));
  EXPECT_TRUE(is_local_asset_host("x.y.weft.localhost"));
  EXPECT_FALSE(is_local_asset_host("localhost"));
  EXPECT_FALSE(is_local_asset_host("aweft.localhost"));
  EXPECT_FALSE(is_local_asset_host("weft.localhost.example"));
}

}  // namespace
}  // namespace quillmar::testing
