// The main web view's hooks: the offline fallback after failed navigations and the microphone and
// camera grants, driven through scripted events of the headless core web view.
#include <gmock/gmock.h>

#include "fixture.hpp"

namespace quillmar::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::Each;
using ::testing::Eq;
using ::testing::IsEmpty;
using weft::headless::ScriptedNavigationCompleted;
using weft::headless::ScriptedNavigationStarting;
using weft::headless::ScriptedPermissionRequest;

// Port 9 on loopback, used as the client URL and as the source of remote pages; no test here
// connects to it.
constexpr const char* REMOTE = "http://127.0.0.1:9/app/";
// The built-in offline page on the local origin, where the fallback sends the main window.
const std::string OFFLINE = "weft://localhost/offline-windows.html";

// The helpers raise scripted events on the main window's headless core web view and check the
// offline fallback's effects in the log, the navigations and the scripts.
class HooksTest : public ShellTest {
 protected:
  weft::App app_at(const std::string& client_url) {
    env_.emplace("QUILLMAR_CLIENT_APP_URL", client_url);
    return started_app();
  }
  weft::headless::HeadlessWindow& main_window(const weft::AppHandle& app) {
    return *weft::headless::runtime_of(app).window("main");
  }
  // Dereferences the window lookup, so the main window must exist.
  weft::headless::HeadlessCoreWebView& webview(const weft::AppHandle& app) { return main_window(app).webview(); }

  // A navigation with this id starts.
  void start(const weft::AppHandle& app, std::uint64_t id) {
    ScriptedNavigationStarting args;
    args.id = id;
    args.uri = REMOTE;
    // The answer of each installed handler is collected, and all of them must be S_OK.
    EXPECT_THAT(webview(app).raise_navigation_starting(&args), Each(Eq(weft::S_OK)));
  }
  // A failed completion for navigation id with the given status. Its reads succeed unless a test
  // changes their results.
  static ScriptedNavigationCompleted failure(std::uint64_t id, weft::COREWEBVIEW2_WEB_ERROR_STATUS status) {
    ScriptedNavigationCompleted args;
    args.success = false;
    args.id = id;
    args.status = status;
    return args;
  }
  // The navigation fails while the web view shows `source`; every handler answers S_OK.
  void fail(const weft::AppHandle& app, ScriptedNavigationCompleted args, bool with_sender = true) {
    // With with_sender false the event is raised without the sending web view, so the handler
    // cannot read the current source.
    EXPECT_THAT(webview(app).raise_navigation_completed(&args, with_sender), Each(Eq(weft::S_OK)));
  }
  // A redirect logs the decision and the navigation, navigates the main window once and leaves the
  // web view's source at the offline page.
  void expect_redirected(const weft::AppHandle& app) {
    EXPECT_THAT(log_messages(data_dir_),
                ElementsAre("offline fallback: redirecting -> " + OFFLINE, "navigate_window: ok -> " + OFFLINE));
    EXPECT_THAT(main_window(app).navigations, ElementsAre(OFFLINE));
    EXPECT_EQ(webview(app).source, OFFLINE);
  }
  void expect_left_alone(const weft::AppHandle& app) {
    EXPECT_THAT(log_messages(data_dir_), IsEmpty());
    EXPECT_THAT(main_window(app).navigations, IsEmpty());
    EXPECT_THAT(main_window(app).scripts, IsEmpty());
  }

  std::optional<ScopedEnv> env_;
};

// Set-up adds one permission handler, one navigation-starting handler and one navigation-completed
// handler to the main web view.
TEST_F(HooksTest, SetupInstallsOneHandlerOfEachKind) {
  weft::App app = app_at(REMOTE);
  EXPECT_EQ(webview(app).permission_handlers.size(), 1u);
  EXPECT_EQ(webview(app).starting_handlers.size(), 1u);
  EXPECT_EQ(webview(app).completed_handlers.size(), 1u);
}

TEST_F(HooksTest, OfflinePageIsOnTheLocalOrigin) { EXPECT_EQ(offline_page_url(), OFFLINE); }

// ---- offline fallback ---------------------------------------------------------------------------

class NetworkStatusTest : public HooksTest,
                          public ::testing::WithParamInterface<weft::COREWEBVIEW2_WEB_ERROR_STATUS> {};

// Navigation 3 is the newest one started and fails while a remote page is shown, so each of these
// seven connection statuses redirects.
TEST_P(NetworkStatusTest, NewestRemoteFailureGoesToTheOfflinePage) {
  weft::App app = app_at(REMOTE);
  start(app, 3);
  webview(app).source = REMOTE;
  fail(app, failure(3, GetParam()));
  expect_redirected(app);
}

INSTANTIATE_TEST_SUITE_P(Seven, NetworkStatusTest,
                         ::testing::Values(weft::COREWEBVIEW2_WEB_ERROR_STATUS_SERVER_UNREACHABLE,
                                           weft::COREWEBVIEW2_WEB_ERROR_STATUS_TIMEOUT,
                                           weft::COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED,
                                           weft::COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_RESET,
                                           weft::COREWEBVIEW2_WEB_ERROR_STATUS_DISCONNECTED,
                                           weft::COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT,
                                           weft::COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED),
                         [](const auto& info) { return "status_" + std::to_string(int(info.param)); });

class OtherStatusTest : public HooksTest, public ::testing::WithParamInterface<int> {};

// The same newest failure with any other status, including numbers no status is named for, is left
// to the web view.
TEST_P(OtherStatusTest, IsLeftToTheWebView) {
  weft::App app = app_at(REMOTE);
  start(app, 3);
  webview(app).source = REMOTE;
  fail(app, failure(3, static_cast<weft::COREWEBVIEW2_WEB_ERROR_STATUS>(GetParam())));
  expect_left_alone(app);
}

// Unknown, the certificate statuses, invalid server response, cancelled, the statuses above 13 and
// values a later web view may add.
INSTANTIATE_TEST_SUITE_P(Others, OtherStatusTest,
                         ::testing::Values(0, 1, 2, 3, 4, 5, 8, 14, 15, 16, 17, 18, 19, 1000, -1),
                         [](const auto& info) {
                           // Parameter names may hold only letters, digits and underscores, so a
                           // negative value is named with minus_ and its absolute value, as
                           // status_minus_1.
                           return "status_" + std::string(info.param < 0 ? "minus_" : "") +
                                  std::to_string(std::abs(info.param));
                         });

// starts raises navigation-starting events in order, each with its id and whether that id can be
// read.
struct NewestCase {
  const char* name;
  std::vector<std::pair<std::uint64_t, bool>> starts;  // id, readable
  std::uint64_t stale;   // fails first: ignored
  std::uint64_t newest;  // fails next: redirected
};

class NewestTest : public HooksTest, public ::testing::WithParamInterface<NewestCase> {};

TEST_P(NewestTest, OnlyTheNewestNavigationFallsBack) {
  weft::App app = app_at(REMOTE);
  // The source stays remote, so only the ids decide. The stale failure must change nothing before
  // the newest one redirects.
  webview(app).source = REMOTE;
  for (auto [id, readable] : GetParam().starts) {
    ScriptedNavigationStarting args;
    args.id = id;
    // The start is raised, but its id read fails, so the handler keeps the newest id it already
    // had.
    if (!readable) args.id_result = weft::E_FAIL;
    EXPECT_THAT(webview(app).raise_navigation_starting(&args), ElementsAre(weft::S_OK));
  }
  fail(app, failure(GetParam().stale, weft::COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT));
  expect_left_alone(app);
  fail(app, failure(GetParam().newest, weft::COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT));
  expect_redirected(app);
}

// In superseded, 6 starting makes a failure of 5 stale. In unreadable_start, the unreadable start
// of 8 leaves 7 as the newest, so the failure of 8 is the stale one.
INSTANTIATE_TEST_SUITE_P(
    Cases, NewestTest,
    ::testing::Values(NewestCase{"superseded", {{5, true}, {6, true}}, 5, 6},
                      // Before any start only the id 0 is the newest.
                      NewestCase{"before_any_start", {}, 1, 0},
                      // A start whose id cannot be read keeps the number.
                      NewestCase{"unreadable_start", {{7, true}, {8, false}}, 8, 7}),
    [](const auto& info) { return std::string(info.param.name); });

// A failure while a built-in page is shown is left alone, even an http page whose path ends in
// offline.html with a query. A failing offline page is therefore not sent to itself again.
TEST_F(HooksTest, AFailingBuiltInPageDoesNotLoop) {
  for (const std::string& source : {OFFLINE, std::string("weft://localhost/splash-windows.html"),
                                   std::string("http://127.0.0.1:9/offline.html?retry=1")}) {
    weft::App app = app_at(REMOTE);
    start(app, 2);
    webview(app).source = source;
    fail(app, failure(2, weft::COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT));
    expect_left_alone(app);
  }
}

// A source that cannot be read is treated as remote, so the failure redirects.
TEST_F(HooksTest, AnUnreadableSourceCountsAsARemotePage) {
  weft::App app = app_at(REMOTE);
  start(app, 2);
  webview(app).source.reset();
  fail(app, failure(2, weft::COREWEBVIEW2_WEB_ERROR_STATUS_DISCONNECTED));
  EXPECT_THAT(log_messages(data_dir_),
              ElementsAre("offline fallback: redirecting -> " + OFFLINE, "navigate_window: ok -> " + OFFLINE));
  EXPECT_THAT(main_window(app).navigations, ElementsAre(OFFLINE));
}

TEST_F(HooksTest, NoSenderCountsAsARemotePage) {
  weft::App app = app_at(REMOTE);
  start(app, 2);
  webview(app).source = OFFLINE;  // not read without a sender
  // Without a sender the source is not read, so even the offline page counts as remote here.
  fail(app, failure(2, weft::COREWEBVIEW2_WEB_ERROR_STATUS_DISCONNECTED), /*with_sender=*/false);
  EXPECT_THAT(log_messages(data_dir_),
              ElementsAre("offline fallback: redirecting -> " + OFFLINE, "navigate_window: ok -> " + OFFLINE));
  EXPECT_THAT(main_window(app).navigations, ElementsAre(OFFLINE));
}

// A successful completion is ignored whatever its status. Events without arguments answer S_OK and
// change nothing, and the start without arguments leaves 4 as the newest, so the later failure of
// 4 redirects.
TEST_F(HooksTest, ASuccessOrAnEventWithoutArgumentsDoesNothing) {
  weft::App app = app_at(REMOTE);
  webview(app).source = REMOTE;
  start(app, 4);
  ScriptedNavigationCompleted ok;
  ok.id = 4;
  ok.status = weft::COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT;  // ignored for a success
  fail(app, ok);
  EXPECT_THAT(webview(app).raise_navigation_completed(nullptr), ElementsAre(weft::S_OK));
  EXPECT_THAT(webview(app).raise_navigation_starting(nullptr), ElementsAre(weft::S_OK));
  expect_left_alone(app);
  // The start without arguments left the number alone.
  fail(app, failure(4, weft::COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT));
  expect_redirected(app);
}

// The three results script the reads of the success flag, the id and the status; redirected is the
// expected outcome.
struct ReadFailureCase {
  const char* name;
  weft::HRESULT success_result, id_result, status_result;
  bool redirected;
};

class ReadFailureTest : public HooksTest, public ::testing::WithParamInterface<ReadFailureCase> {};

// The newest navigation is 9; the failure carries the id 1.
TEST_P(ReadFailureTest, UnreadableSuccessOrStatusCancelsAndAnUnreadableIdCountsAsNewest) {
  weft::App app = app_at(REMOTE);
  webview(app).source = REMOTE;
  start(app, 9);
  // Id 1 is not the newest, which is 9, so only an id that cannot be read lets this failure count
  // as the newest.
  auto args = failure(1, weft::COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT);
  args.success_result = GetParam().success_result;
  args.id_result = GetParam().id_result;
  args.status_result = GetParam().status_result;
  fail(app, args);
  if (GetParam().redirected)
    expect_redirected(app);
  else
    expect_left_alone(app);
}

// A failing success read cancels before the id matters, so success_unreadable is left alone
// although its id is unreadable too. A failing status read also cancels.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadFailureTest,
    ::testing::Values(ReadFailureCase{"success_unreadable", weft::E_FAIL, weft::E_FAIL, weft::S_OK, false},
                      ReadFailureCase{"status_unreadable", weft::S_OK, weft::E_FAIL, weft::E_NOINTERFACE, false},
                      ReadFailureCase{"id_unreadable", weft::S_OK, weft::E_FAIL, weft::S_OK, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Set-up already installed one handler of each kind. While the core web view cannot be reached,
// neither install adds a handler. A refused registration adds none either.
TEST_F(HooksTest, AnUnreachableCoreWebViewOrARefusedRegistrationLeavesTheHooksOut) {
  weft::App app = app_at(REMOTE);
  auto& view = webview(app);
  auto window = app.get_window("main");
  ASSERT_TRUE(window.has_value());
  view.core_webview_result = weft::E_NOINTERFACE;
  install_offline_fallback(*window);
  ASSERT_TRUE(window->with_webview([](weft::CoreWebViewController& c) { install_permission_handler(c, "x"); }));
  EXPECT_EQ(view.starting_handlers.size(), 1u);
  EXPECT_EQ(view.completed_handlers.size(), 1u);
  EXPECT_EQ(view.permission_handlers.size(), 1u);
  view.core_webview_result = weft::S_OK;
  view.add_handler_result = weft::E_FAIL;
  install_offline_fallback(*window);
  EXPECT_EQ(view.starting_handlers.size(), 1u);
  EXPECT_EQ(view.completed_handlers.size(), 1u);
}

// ---- is_bundled_screen --------------------------------------------------------------------------

struct BundledCase {
  const char* name;
  std::string address;
  bool bundled;
};

class BundledScreenTest : public ::testing::TestWithParam<BundledCase> {};

// The address is passed as text; the cases below include ones that do not parse as URLs.
TEST_P(BundledScreenTest, NamesTheBuiltInPages) { EXPECT_EQ(is_bundled_screen(GetParam().address), GetParam().bundled); }

// A URL counts by its path alone, case-sensitively; a name found only in the query or fragment
// does not count. For text that is no URL, splash-windows.html and offline-windows.html count when
// bare, while splash.html and offline.html do not.
INSTANTIATE_TEST_SUITE_P(
    Cases, BundledScreenTest,
    ::testing::Values(
        BundledCase{"offline_with_query_and_fragment", "weft://localhost/offline-windows.html?x#y", true},
        BundledCase{"http_offline_query_fragment", "http://127.0.0.1:9/offline-windows.html?x#y", true},
        // A text that is no URL counts by its end only, query and fragment included.
        BundledCase{"path_only_text_with_query", "/offline-windows.html?x#y", false},
        BundledCase{"path_only_text", "/offline-windows.html", true},
        BundledCase{"splash_on_any_host", "https://example.com/a/splash.html", true},
        BundledCase{"offline_html", "http://127.0.0.1:9/offline.html", true},
        BundledCase{"splash_windows", "weft://localhost/splash-windows.html", true},
        BundledCase{"bare_splash_windows", "splash-windows.html", true},
        BundledCase{"bare_offline_windows", "offline-windows.html", true},
        BundledCase{"bare_splash", "splash.html", false},
        BundledCase{"bare_offline", "offline.html", false},
        BundledCase{"name_in_the_query_only", "https://app.quillmar.app/?page=offline-windows.html", false},
        BundledCase{"name_in_the_fragment_only", "https://app.quillmar.app/#splash.html", false},
        BundledCase{"upper_case", "https://app.quillmar.app/OFFLINE.HTML", false},
        BundledCase{"remote_page", "https://app.quillmar.app/", false},
        BundledCase{"empty", "", false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- microphone and camera ---------------------------------------------------------------------

struct PermissionCase {
  const char* name;
  // Becomes QUILLMAR_CLIENT_APP_URL and so sets the application host that the origin is compared
  // with.
  std::string client_url;
  std::string origin;
  weft::COREWEBVIEW2_PERMISSION_KIND kind;
  bool granted;
};

class PermissionTest : public HooksTest, public ::testing::WithParamInterface<PermissionCase> {};

// A grant sets the state to allow; any other outcome leaves the state unset. No case writes to the
// log.
TEST_P(PermissionTest, OnlyTheApplicationsOwnMediaRequestsAreGranted) {
  weft::App app = app_at(GetParam().client_url);
  ScriptedPermissionRequest args;
  args.kind = GetParam().kind;
  args.uri = GetParam().origin;
  EXPECT_THAT(webview(app).raise_permission_requested(&args), ElementsAre(weft::S_OK));
  if (GetParam().granted)
    EXPECT_EQ(args.state, weft::COREWEBVIEW2_PERMISSION_STATE_ALLOW);
  else
    EXPECT_EQ(args.state, std::nullopt);  // the web view's own handling
  EXPECT_THAT(log_messages(data_dir_), IsEmpty());
}

constexpr auto MIC = weft::COREWEBVIEW2_PERMISSION_KIND_MICROPHONE;
constexpr auto CAM = weft::COREWEBVIEW2_PERMISSION_KIND_CAMERA;
// The service origin as text, usable both as a client URL and as the origin of a request.
const std::string SERVICE(SERVICE_APP_ORIGIN);
const std::string LOOPBACK = "http://127.0.0.1:5173/";

INSTANTIATE_TEST_SUITE_P(
    Cases, PermissionTest,
    ::testing::Values(
        PermissionCase{"service_camera", SERVICE, "https://app.quillmar.app", CAM, true},
        PermissionCase{"service_microphone_other_port", SERVICE, "https://app.quillmar.app:8443/", MIC, true},
        PermissionCase{"service_subdomain", SERVICE, "https://eu.west.app.quillmar.app", MIC, true},
        PermissionCase{"service_over_http", SERVICE, "http://app.quillmar.app", MIC, false},
        PermissionCase{"suffix_without_dot", SERVICE, "https://evilapp.quillmar.app", MIC, false},
        PermissionCase{"parent_domain", SERVICE, "https://quillmar.app", CAM, false},
        PermissionCase{"service_loopback_page", SERVICE, "https://127.0.0.1", MIC, false},
        PermissionCase{"built_in_page", SERVICE, "weft://localhost", CAM, true},
        PermissionCase{"built_in_page_with_path", SERVICE, "weft://localhost/offline-windows.html", MIC, true},
        PermissionCase{"local_scheme_other_host", SERVICE, "weft://ipc", MIC, false},
        PermissionCase{"local_scheme_with_port", SERVICE, "weft://localhost:1", MIC, false},
        PermissionCase{"opaque_origin", SERVICE, "null", MIC, false},
        PermissionCase{"no_origin", SERVICE, "", CAM, false},
        PermissionCase{"file_page", SERVICE, "file:///home/user/x.html", CAM, false},
        PermissionCase{"loopback_same", LOOPBACK, "http://127.0.0.1:5173", MIC, true},
        PermissionCase{"loopback_other_name_and_port", LOOPBACK, "http://localhost:3000", CAM, true},
        PermissionCase{"loopback_ipv6", LOOPBACK, "http://[::1]:8080", MIC, true},
        PermissionCase{"loopback_https", LOOPBACK, "https://127.0.0.1", MIC, true},
        PermissionCase{"foreign_loopback_address", LOOPBACK, "http://127.0.0.2:5173", MIC, false},
        PermissionCase{"another_host", LOOPBACK, "http://127.0.0.3:5173", CAM, false},
        PermissionCase{"remote_over_http", LOOPBACK, "http://example.com", MIC, false},
        PermissionCase{"geolocation", SERVICE, "https://app.quillmar.app", weft::COREWEBVIEW2_PERMISSION_KIND_GEOLOCATION,
                       false},
        PermissionCase{"notifications", SERVICE, "https://app.quillmar.app",
                       weft::COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS, false},
        PermissionCase{"clipboard_read", LOOPBACK, "http://127.0.0.1:5173",
                       weft::COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ, false},
        PermissionCase{"unknown", LOOPBACK, "http://127.0.0.1:5173",
                       weft::COREWEBVIEW2_PERMISSION_KIND_UNKNOWN_PERMISSION, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The three results script the kind read, the origin read and the setting of the state; answer is
// the HRESULT the handler must return.
struct PermissionFailureCase {
  weft::COREWEBVIEW2_PERMISSION_KIND kind;
  weft::HRESULT kind_result, uri_result, put_state_result;
  weft::HRESULT answer;
};

// A failing read or state setting is returned as the handler's answer and leaves the state unset.
// The kind is read first, so geolocation answers S_OK without reading its failing origin. An event
// without arguments answers S_OK.
TEST_F(HooksTest, FailedReadsAndSettingsAreReturnedToTheWebView) {
  weft::App app = app_at(SERVICE);
  const PermissionFailureCase cases[] = {
      {CAM, weft::E_NOINTERFACE, weft::S_OK, weft::S_OK, weft::E_NOINTERFACE},  // the kind
      {MIC, weft::S_OK, weft::E_POINTER, weft::S_OK, weft::E_POINTER},          // the origin: not granted
      {MIC, weft::S_OK, weft::S_OK, weft::E_INVALIDARG, weft::E_INVALIDARG},    // setting the state
      // A kind that is not granted never needs its origin.
      {weft::COREWEBVIEW2_PERMISSION_KIND_GEOLOCATION, weft::S_OK, weft::E_FAIL, weft::S_OK, weft::S_OK},
  };
  for (const auto& c : cases) {
    ScriptedPermissionRequest args;
    args.kind = c.kind;
    args.kind_result = c.kind_result;
    args.uri = SERVICE;
    args.uri_result = c.uri_result;
    args.put_state_result = c.put_state_result;
    EXPECT_THAT(webview(app).raise_permission_requested(&args), ElementsAre(c.answer)) << int(c.kind);
    EXPECT_EQ(args.state, std::nullopt);
  }
  EXPECT_THAT(webview(app).raise_permission_requested(nullptr), ElementsAre(weft::S_OK));
}

// ---- host_matches -------------------------------------------------------------------------------

struct HostCase {
  const char* host;
  const char* application_host;
  bool matches;
};

TEST(HostMatches, SiteSubdomainsAndLoopbackNames) {
  const HostCase cases[] = {
      {"app.quillmar.app", "app.quillmar.app", true},
      {"a.b.app.quillmar.app", "app.quillmar.app", true},
      {"evilapp.quillmar.app", "app.quillmar.app", false},
      {"quillmar.app", "app.quillmar.app", false},
      {"localhost", "127.0.0.1", true},
      {"[::1]", "localhost", true},
      {"::1", "[::1]", true},
      {"127.0.0.1", "app.quillmar.app", false},
      {"127.0.0.2", "127.0.0.1", false},
      {"app.localhost", "localhost", true},
      {"", "app.quillmar.app", false},
  };
  for (const auto& c : cases) EXPECT_EQ(host_matches(c.host, c.application_host), c.matches) << c.host;
}

}  // namespace
}  // namespace quillmar::testing
