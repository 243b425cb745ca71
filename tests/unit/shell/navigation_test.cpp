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
  bool opened;  // handed to the system's handler when not in-app
};

void PrintTo(const PolicyCase& c, std::ostream* os) { *os << c.url << " under " << c.application_host; }

class NavigationPolicyTest : public ShellTest, public ::testing::WithParamInterface<PolicyCase> {};

TEST_P(NavigationPolicyTest, InAppTestAndBothDecisions) {
  const PolicyCase& c = GetParam();
  weft::App app = started_app();
  auto& runtime = weft::headless::runtime_of(app);
  auto* main = runtime.window(MAIN_WINDOW_LABEL);
  ASSERT_NE(main, nullptr);
  const weft::Url url = url_of(c.url);
  const std::string href = url.serialization();
  NavigationContext context{app.handle(), c.application_host};

  EXPECT_EQ(is_in_app_url(url, c.application_host), c.in_app);

  EXPECT_EQ(decide_navigation(context, url), c.in_app);
  std::vector<std::string> expected_opened;
  if (c.opened) expected_opened.push_back(href);
  EXPECT_EQ(runtime.opened_urls(), expected_opened) << "after the navigation decision";
  EXPECT_THAT(main->navigations, IsEmpty());

  EXPECT_EQ(decide_new_window(context, url, weft::NewWindowFeatures{}), weft::NewWindowResponse::Deny);
  if (c.opened) expected_opened.push_back(href);
  EXPECT_EQ(runtime.opened_urls(), expected_opened) << "after the new-window decision";
  if (c.in_app) {
    EXPECT_THAT(main->navigations, ElementsAre(href));
    EXPECT_THAT(log_messages(data_dir_), ElementsAre("navigate_window: ok -> " + redact_urls(href)));
  } else {
    EXPECT_THAT(main->navigations, IsEmpty());
    EXPECT_THAT(log_messages(data_dir_), IsEmpty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NavigationPolicyTest,
    ::testing::Values(
        // Loopback applications: every loopback name is the same site, on any port and either scheme.
        PolicyCase{"loopback_ipv4_under_localhost", "localhost", "http://127.0.0.1:5173/app", true, false},
        PolicyCase{"loopback_ipv6_https_under_localhost", "localhost", "https://[::1]:8443/x", true, false},
        PolicyCase{"localhost_other_port_under_ipv4", "127.0.0.1", "https://localhost:1/", true, false},
        PolicyCase{"ipv4_under_ipv6", "[::1]", "http://127.0.0.1/", true, false},
        PolicyCase{"other_loopback_address_is_another_host", "127.0.0.1", "http://127.0.0.3:8080/", false, true},
        PolicyCase{"localhost_under_the_service_host", SERVICE_HOST, "http://localhost:3000/", false, true},
        // The application's site: the host itself and subdomains at any depth.
        PolicyCase{"service_host", SERVICE_HOST, "https://app.quillmar.app/board?id=1", true, false},
        PolicyCase{"service_host_in_capitals", SERVICE_HOST, "HTTPS://APP.QUILLMAR.APP/", true, false},
        PolicyCase{"subdomain", SERVICE_HOST, "https://eu.app.quillmar.app/", true, false},
        PolicyCase{"deep_subdomain", SERVICE_HOST, "http://a.b.c.app.quillmar.app:8080/", true, false},
        PolicyCase{"ends_with_the_text_only", SERVICE_HOST, "https://myapp.quillmar.app/", false, true},
        PolicyCase{"host_as_a_prefix", SERVICE_HOST, "https://app.quillmar.app.example.com/", false, true},
        PolicyCase{"parent_domain", SERVICE_HOST, "https://quillmar.app/", false, true},
        PolicyCase{"another_host", SERVICE_HOST, "https://example.com/docs", false, true},
        // Built-in page names at the end of the path, whatever the scheme and host.
        PolicyCase{"splash_on_another_host", SERVICE_HOST, "https://example.com/splash.html", true, false},
        PolicyCase{"splash_windows", SERVICE_HOST, "http://127.0.0.3/x/splash-windows.html", true, false},
        PolicyCase{"offline_on_another_host", SERVICE_HOST, "https://example.com/a/offline.html?x=1", true, false},
        PolicyCase{"offline_windows_file", SERVICE_HOST, "file:///tmp/offline-windows.html", true, false},
        PolicyCase{"page_name_in_the_query_only", SERVICE_HOST, "https://example.com/?p=offline.html", false, true},
        PolicyCase{"page_name_in_the_fragment_only", SERVICE_HOST, "https://example.com/#splash.html", false, true},
        // Local content and the local asset host.
        PolicyCase{"local_scheme", SERVICE_HOST, "weft://localhost/splash-windows.html?x", true, false},
        PolicyCase{"local_scheme_any_path", SERVICE_HOST, "weft://localhost/", true, false},
        PolicyCase{"local_asset_host", SERVICE_HOST, "http://weft.localhost/index.html", true, false},
        PolicyCase{"local_asset_subdomain", SERVICE_HOST, "https://a.b.weft.localhost/", true, false},
        PolicyCase{"local_asset_host_as_prefix", SERVICE_HOST, "http://weft.localhost.example/", false, true},
        PolicyCase{"local_asset_host_text_only", SERVICE_HOST, "http://myweft.localhost/", false, true},
        // Blob and about URLs.
        PolicyCase{"blob_of_another_origin", SERVICE_HOST, "blob:https://example.com/6c9a", true, false},
        PolicyCase{"about_blank", SERVICE_HOST, "about:blank", true, false},
        PolicyCase{"about_srcdoc", SERVICE_HOST, "about:srcdoc", true, false},
        PolicyCase{"about_other", SERVICE_HOST, "about:config", false, false},
        PolicyCase{"about_blank_with_more_path", SERVICE_HOST, "about:blank/x", false, false},
        // Everything else is blocked; only tel and mailto go to the system.
        PolicyCase{"tel", SERVICE_HOST, "tel:+4930123456", false, true},
        PolicyCase{"mailto", SERVICE_HOST, "mailto:help@quillmar.app?subject=Hi", false, true},
        PolicyCase{"data", SERVICE_HOST, "data:text/html,<p>hi</p>", false, false},
        PolicyCase{"file", SERVICE_HOST, "file:///etc/passwd", false, false},
        PolicyCase{"deep_link_scheme", SERVICE_HOST, "quillmar://auth/callback?code=1", false, false},
        PolicyCase{"ftp_of_another_host", SERVICE_HOST, "ftp://127.0.0.3/file", false, false},
        PolicyCase{"websocket_of_another_host", SERVICE_HOST, "wss://example.com/", false, false},
        PolicyCase{"javascript", SERVICE_HOST, "javascript:alert(1)", false, false}),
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

  EXPECT_TRUE(config.on_navigation(url_of("https://127.0.0.1:9/")));
  EXPECT_FALSE(config.on_navigation(url_of("https://example.com/")));
  EXPECT_FALSE(config.on_navigation(url_of("https://app.quillmar.app/")));
  EXPECT_THAT(runtime.opened_urls(), ElementsAre("https://example.com/", "https://app.quillmar.app/"));

  EXPECT_EQ(config.on_new_window(url_of("http://[::1]:3000/board"), {}), weft::NewWindowResponse::Deny);
  EXPECT_THAT(main->navigations, ElementsAre("http://[::1]:3000/board"));
}

TEST_F(ShellTest, ANewWindowForAnInAppUrlWithoutAMainWindowDoesNothing) {
  weft::App app = started_app();
  auto& runtime = weft::headless::runtime_of(app);
  weft::headless::close_window(app, std::string(MAIN_WINDOW_LABEL));
  ASSERT_EQ(runtime.window(MAIN_WINDOW_LABEL), nullptr);
  NavigationContext context{app.handle(), SERVICE_HOST};
  EXPECT_EQ(decide_new_window(context, url_of("https://app.quillmar.app/x"), {}), weft::NewWindowResponse::Deny);
  EXPECT_THAT(runtime.opened_urls(), IsEmpty());
  EXPECT_THAT(log_messages(data_dir_), IsEmpty());
}

TEST_F(ShellTest, AFailingSystemHandlerIsDropped) {
  weft::App app = started_app();
  auto& runtime = weft::headless::runtime_of(app);
  runtime.open_url_error = "no handler for the scheme";
  NavigationContext context{app.handle(), SERVICE_HOST};
  EXPECT_FALSE(decide_navigation(context, url_of("mailto:help@quillmar.app")));
  EXPECT_EQ(decide_new_window(context, url_of("https://example.com/"), {}), weft::NewWindowResponse::Deny);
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
