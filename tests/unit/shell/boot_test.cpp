// Window navigation, the reachability check, the start-up hand-over and retry_connect.
#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <thread>

#include "fixture.hpp"

namespace quillmar::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A TCP listener on loopback that accepts nothing; the kernel completes handshakes into its backlog.
class Listener {
 public:
  // Binds to loopback with the port left at zero, so the kernel picks a free one, which
  // getsockname reads back into port_. ok_ turns false if bind or listen fails, for example on a
  // host without an IPv6 loopback. The constructor does not throw, so callers check ok() before
  // relying on the port.
  explicit Listener(int family = AF_INET, int backlog = 16) {
    fd_ = ::socket(family, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (family == AF_INET) {
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      ok_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    } else {
      sockaddr_in6 a{};
      a.sin6_family = AF_INET6;
      a.sin6_addr = in6addr_loopback;
      ok_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    // The backlog bounds how many completed connections the kernel queues while nothing calls
    // accept. The silent listener passes 0 so that fill_backlog can take up the queue with a few
    // connections.
    ok_ = ok_ && ::listen(fd_, backlog) == 0;
    sockaddr_storage s{};
    socklen_t len = sizeof s;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&s), &len);
    // Reads the port from the address structure that matches the family bound above; both store it
    // in network byte order.
    port_ = family == AF_INET ? ntohs(reinterpret_cast<sockaddr_in*>(&s)->sin_port)
                              : ntohs(reinterpret_cast<sockaddr_in6*>(&s)->sin6_port);
  }
  // Closes the client sockets opened by fill_backlog before the listening socket itself.
  ~Listener() {
    for (int c : clients_) ::close(c);
    ::close(fd_);
  }
  bool ok() const { return ok_; }
  std::uint16_t port() const { return port_; }
  // Fills the accept queue, so that further connection attempts get no answer.
  void fill_backlog() {
    for (int i = 0; i < 4; ++i) {
      // Non-blocking, so a connect the queue cannot take returns at once instead of stalling the
      // test; results are ignored because only the queue's occupancy matters.
      int c = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      a.sin_port = htons(port_);
      ::connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a);
      clients_.push_back(c);
    }
    // Gives the kernel time to complete these handshakes into the queue before the test starts its
    // own attempt.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }

 private:
  int fd_ = -1;
  bool ok_ = false;
  std::uint16_t port_ = 0;
  // Client sockets opened by fill_backlog, kept open so their places in the queue stay taken, and
  // closed by the destructor.
  std::vector<int> clients_;
};

// A port on which nothing listens.
std::uint16_t closed_port() {
  // The port is known only while the listener is bound; returning destroys the listener and closes
  // its socket, leaving a number on which nothing listens.
  Listener l;
  return l.port();
}

// Adds to ShellTest access to the headless runtime and main window behind an application, builders
// that set QUILLMAR_CLIENT_APP_URL before the application is built, and a polling helper for work
// done on other threads.
class BootTest : public ShellTest {
 protected:
  weft::headless::HeadlessRuntime& rt(const weft::AppHandle& app) { return weft::headless::runtime_of(app); }
  // Dereferences the lookup, so a test that closed the main window must not call it until a main
  // window exists again.
  weft::headless::HeadlessWindow& main_window(const weft::AppHandle& app) { return *rt(app).window("main"); }
  weft::App app_at(const std::string& client_url) {
    // Set before started_app, so the set-up hook sees this URL; emplace replaces any earlier
    // override held in env_.
    env_.emplace("QUILLMAR_CLIENT_APP_URL", client_url);
    return started_app();
  }
  // The main window without the set-up hook: no state item is registered.
  weft::App app_without_state(const std::string& client_url) {
    env_.emplace("QUILLMAR_CLIENT_APP_URL", client_url);
    // The ready hooks are not run, so the state items that set-up registers, such as
    // BootFlowStarted, are absent; only the main window is made.
    weft::App app = build_headless_app(application_builder());
    if (!create_main_window(app)) throw std::runtime_error("no main window");
    return app;
  }
  // Polls until `done` holds; the bound only ends a broken run.
  static bool wait_until(const std::function<bool()>& done) { return wait_until_for(done, std::chrono::seconds(60)); }
  // done is checked before each 5 ms sleep, so a condition that already holds returns true at
  // once. The result is false only once the bound has passed with done still false; with the 60 s
  // bound that is roughly 12000 polls.
  static bool wait_until_for(const std::function<bool()>& done, std::chrono::milliseconds bound) {
    auto give_up = std::chrono::steady_clock::now() + bound;
    while (!done()) {
      if (std::chrono::steady_clock::now() > give_up) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }
  // Holds the QUILLMAR_CLIENT_APP_URL override; each emplace replaces the previous one.
  std::optional<ScopedEnv> env_;
};

// asked is the host:port text the resolver must receive for url: the explicit port if there is
// one, otherwise the scheme's default.
struct PortCase {
  const char* name;
  std::string url;
  std::string asked;
};

class PortTest : public BootTest, public ::testing::WithParamInterface<PortCase> {};

TEST_P(PortTest, ResolvesHostAndPortOfTheScheme) {
  weft::App app = build_headless_app();
  auto& net = rt(app).scripted_net();
  // The scripted resolver fails every lookup, so the answer is always false and the test checks
  // only what was looked up.
  net.resolver = [](std::string_view) { return weft::make_error("scripted: no such host"); };
  EXPECT_FALSE(is_reachable(net, GetParam().url));
  // Exactly one lookup is recorded, so a failed resolution is not retried with other text.
  EXPECT_THAT(net.resolved, ElementsAre(GetParam().asked));
}

INSTANTIATE_TEST_SUITE_P(Cases, PortTest,
                         ::testing::Values(PortCase{"https", "https://app.example/x?y", "app.example:443"},
                                           PortCase{"explicit", "https://app.example:8080/", "app.example:8080"},
                                           PortCase{"http", "http://app.example/", "app.example:80"},
                                           PortCase{"ws", "ws://app.example/", "app.example:80"},
                                           PortCase{"wss", "wss://app.example/", "app.example:443"},
                                           PortCase{"ftp", "ftp://app.example/", "app.example:21"},
                                           PortCase{"other_scheme", "quillmar://auth/callback", "auth:443"},
                                           PortCase{"ipv6", "https://[::1]:9443/", "[::1]:9443"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Text without a host, text that is not a URL and the empty text are all answered false before any
// lookup, so resolved stays empty.
TEST_F(BootTest, NoHostOrNoUrlIsUnreachableWithoutALookUp) {
  weft::App app = build_headless_app();
  auto& net = rt(app).scripted_net();
  for (const char* text : {"mailto:someone@example.com", "not a url", "", "file:///tmp/x"})
    EXPECT_FALSE(is_reachable(net, text)) << text;
  EXPECT_THAT(net.resolved, IsEmpty());
}

// Nothing is scripted here, so the answers come from real connections to loopback: a listener
// answers, and a port with nothing bound does not.
TEST_F(BootTest, RealLoopbackListenersAnswerAndClosedPortsDoNot) {
  weft::App app = build_headless_app();
  auto& net = rt(app).scripted_net();
  Listener v4;
  ASSERT_TRUE(v4.ok());
  EXPECT_TRUE(is_reachable(net, "http://127.0.0.1:" + std::to_string(v4.port()) + "/"));
  EXPECT_FALSE(is_reachable(net, "http://127.0.0.1:" + std::to_string(closed_port()) + "/"));
  Listener v6(AF_INET6);
  // A host without an IPv6 loopback skips only the last check; the IPv4 ones have already run.
  if (!v6.ok()) GTEST_SKIP() << "no IPv6 loopback here";
  EXPECT_TRUE(is_reachable(net, "http://[::1]:" + std::to_string(v6.port()) + "/"));
}

// The silent listener's queue is full, so a connect to it neither completes nor is refused and is
// given up at its time-out. The resolver returns that address first and the live listener second.
TEST_F(BootTest, ASilentFirstAddressIsGivenUpAfterItsTimeOutAndTheSecondAnswers) {
  weft::App app = build_headless_app();
  auto& net = rt(app).scripted_net();
  Listener silent(AF_INET, 0);
  ASSERT_TRUE(silent.ok());
  silent.fill_backlog();
  Listener good;
  net.resolver = [&](std::string_view) -> weft::Result<std::vector<weft::net::SocketAddress>> {
    return std::vector{weft::net::SocketAddress::from_text("127.0.0.1", silent.port()),
                       weft::net::SocketAddress::from_text("127.0.0.1", good.port())};
  };
  EXPECT_TRUE(is_reachable(net, "https://two-addresses.example/"));
  // Each attempt is recorded as address:port/time-out in milliseconds. Both attempts carry a 3000
  // ms bound, and the second address is tried only after the first failed.
  EXPECT_THAT(net.attempts, ElementsAre("127.0.0.1:" + std::to_string(silent.port()) + "/3000",
                                        "127.0.0.1:" + std::to_string(good.port()) + "/3000"));
}

// label picks the window that reports the load; hands_over is the expected BootFlowStarted value
// afterwards.
struct PageLoadCase {
  const char* name;
  std::string label;
  weft::PageLoadPayload::Event event;
  std::string url;
  bool hands_over;
};

class PageLoadTest : public BootTest, public ::testing::WithParamInterface<PageLoadCase> {};

TEST_P(PageLoadTest, OnlyAFinishedSplashLoadInMainStartsTheHandOver) {
  // The target is a closed port, so a hand-over that does start ends at the offline screen; the
  // test reads only the flag.
  weft::App app = app_at("http://127.0.0.1:" + std::to_string(closed_port()) + "/");
  const auto& c = GetParam();
  // A second window on the splash page lets the other_label case report a splash load from a
  // window not labelled main.
  weft::WindowBuilder(app, "other", weft::WebviewUrl::app("splash-windows.html")).build();
  handle_page_load(weft::Webview(*app.get_window(c.label)), weft::PageLoadPayload{c.event, *weft::parse_url(c.url)});
  // Set-up registered BootFlowStarted, so try_state is not null here.
  EXPECT_EQ(app.try_state<BootFlowStarted>()->value.load(), c.hands_over);
}

using E = weft::PageLoadPayload::Event;
// Only Finished loads in main whose path ends in splash-windows.html or splash.html count. Query
// and fragment are ignored, so splash.html in the query does not count, and the match is
// case-sensitive, so Splash.HTML does not count either.
INSTANTIATE_TEST_SUITE_P(
    Cases, PageLoadTest,
    ::testing::Values(PageLoadCase{"splash_windows", "main", E::Finished, "weft://localhost/splash-windows.html", true},
                      PageLoadCase{"splash", "main", E::Finished, "weft://localhost/splash.html", true},
                      PageLoadCase{"query_and_fragment", "main", E::Finished,
                                   "weft://localhost/splash-windows.html?a=1#top", true},
                      PageLoadCase{"query_ends_with_splash", "main", E::Finished,
                                   "weft://localhost/index.html?splash.html", false},
                      PageLoadCase{"other_label", "other", E::Finished, "weft://localhost/splash-windows.html", false},
                      PageLoadCase{"load_started", "main", E::Started, "weft://localhost/splash-windows.html", false},
                      PageLoadCase{"other_page", "main", E::Finished, "weft://localhost/offline-windows.html", false},
                      PageLoadCase{"case_differs", "main", E::Finished, "weft://localhost/Splash.HTML", false}),
    [](const auto& info) { return std::string(info.param.name); });

// A live listener makes the target reachable, so the hand-over navigates there, requests focus
// once and logs the attempt, then the navigation.
TEST_F(BootTest, ReachableTargetIsNavigatedToAndLogged) {
  Listener server;
  std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/";
  weft::App app = app_at(url);
  handle_page_load(weft::Webview(*app.get_window("main")),
                   {E::Finished, *weft::parse_url("weft://localhost/splash-windows.html")});
  EXPECT_THAT(main_window(app).navigations, ElementsAre(url));
  EXPECT_EQ(main_window(app).focus_requests, 1);
  EXPECT_THAT(log_messages(data_dir_),
              ElementsAre("attempt_remote_navigation: navigating -> " + url, "navigate_window: ok -> " + url));
}

// The first load sets the flag and, with the target closed, replaces the page with the offline
// screen. The second load finds the flag already set, which gives one script and one log line in
// all.
TEST_F(BootTest, TwoFinishedSplashLoadsHandOverOnce) {
  weft::App app = app_at("http://127.0.0.1:" + std::to_string(closed_port()) + "/");
  auto splash = weft::PageLoadPayload{E::Finished, *weft::parse_url("weft://localhost/splash-windows.html")};
  handle_page_load(weft::Webview(*app.get_window("main")), splash);
  handle_page_load(weft::Webview(*app.get_window("main")), splash);
  EXPECT_THAT(main_window(app).scripts, ElementsAre("window.location.replace('offline-windows.html');"));
  EXPECT_EQ(log_messages(data_dir_).size(), 1u);
}

// The connector refuses while online is false, so the first attempt finds the pending sign-in
// unreachable. Setting online to true lets later connects reach the real listener.
TEST_F(BootTest, UnreachablePendingSignInIsNamedShownOfflineAndThenGone) {
  Listener server;
  std::string client = "http://127.0.0.1:" + std::to_string(server.port());
  weft::App app = app_at(client);
  auto& net = rt(app).scripted_net();
  bool online = false;
  net.connector = [&](const weft::net::SocketAddress& a, std::chrono::milliseconds t) -> weft::Result<void> {
    if (!online) return weft::make_error("scripted: refused");
    return weft::net::system_net().connect(a, t);
  };
  // A pending sign-in URL takes the place of the boot target for this attempt.
  app.try_state<PendingAuthNavigation>()->value = client + "/auth/callback?code=42";
  attempt_remote_navigation(app);
  // The log names the intended URL with the value of the code parameter masked as ***.
  EXPECT_THAT(log_messages(data_dir_),
              ElementsAre("attempt_remote_navigation: offline, showing bundled screen (intended " + client +
                          "/auth/callback?code=***)"));
  EXPECT_THAT(main_window(app).scripts, ElementsAre("window.location.replace('offline-windows.html');"));
  // The pending navigation is taken even though it was not reached. The retry below therefore goes
  // to the boot target, the client URL with a trailing slash, and not to the callback.
  EXPECT_FALSE(app.try_state<PendingAuthNavigation>()->value.has_value());

  online = true;
  EXPECT_TRUE(retry_connect(app));
  EXPECT_THAT(main_window(app).navigations, ElementsAre(client + "/"));
}

// Set-up starts a thread that sleeps 20 s and then runs the hand-over. The scripted sleeper
// returns at once but still records the duration it was asked for.
TEST_F(BootTest, SetupStartsTheReconnectThreadWhichHandsOverAfterTwentySeconds) {
  Listener server;
  std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/";
  env_.emplace("QUILLMAR_CLIENT_APP_URL", url);
  weft::App app = build_headless_app(application_builder());
  rt(app).sleeper = [](std::chrono::milliseconds) {};  // the 20 seconds pass at once
  // Runs the set-up hook, which starts the reconnect thread. The loop is not drained yet, so the
  // work the thread posts waits for the polling below.
  ASSERT_TRUE(weft::runtime::run_ready_hooks(app));
  // Off the main thread, focus and navigation are posted to the event loop: run it until they came.
  EXPECT_TRUE(wait_until([&] {
    rt(app).drain();
    return !main_window(app).navigations.empty();
  })) << "no hand-over: the reconnect thread did not run";
  // Its last effect, the log line of the navigation, comes after the navigation has run.
  ASSERT_TRUE(weft::headless::wait_threads(app)) << "the reconnect thread did not end";
  // A single recorded sleep of 20000 ms shows that the thread waited once before handing over.
  EXPECT_THAT(rt(app).sleeps(), ElementsAre(std::chrono::milliseconds(20000)));
  EXPECT_THAT(main_window(app).navigations, ElementsAre(url));
  EXPECT_THAT(log_messages(data_dir_),
              ElementsAre("attempt_remote_navigation: navigating -> " + url, "navigate_window: ok -> " + url));
  // The splash page that finishes later changes nothing.
  handle_page_load(weft::Webview(*app.get_window("main")),
                   {E::Finished, *weft::parse_url("weft://localhost/splash-windows.html")});
  // The thread's hand-over already set the flag, so after draining there is still only one
  // navigation.
  rt(app).drain();
  EXPECT_EQ(main_window(app).navigations.size(), 1u);
}

// Set-up starts the reconnect thread. end_threads wakes it during its 20 s sleep, and it ends
// without a hand-over: no flag, no navigation and no log file.
TEST_F(BootTest, AReconnectThreadWokenAsTheApplicationEndsHandsNothingOver) {
  Listener server;
  weft::App app = app_at("http://127.0.0.1:" + std::to_string(server.port()) + "/");
  auto left = weft::headless::end_threads();
  EXPECT_EQ(left.running, 0);
  rt(app).drain();
  // The sleep was requested before the wake-up, so it is recorded even though it did not run its
  // course.
  EXPECT_THAT(rt(app).sleeps(), ElementsAre(std::chrono::milliseconds(20000)));
  EXPECT_FALSE(app.try_state<BootFlowStarted>()->value.load());
  EXPECT_THAT(main_window(app).navigations, IsEmpty());
  EXPECT_FALSE(std::filesystem::exists(data_dir_ / "app.quillmar.desktop" / "logs" / "deep-link.log"));
}

// The hand-over sets the flag before it looks for the main window, so a missing window still uses
// up the single hand-over.
TEST_F(BootTest, WithoutAMainWindowTheHandOverKeepsTheFlagSetAndShowsNothing) {
  Listener server;
  std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/";
  weft::App app = app_at(url);
  // Stays unread because the attempt returns before taking the boot target; the check below relies
  // on this.
  app.try_state<PendingAuthNavigation>()->value = url + "auth/callback?code=1";
  weft::headless::close_window(app, "main");
  attempt_remote_navigation(app);
  EXPECT_TRUE(app.try_state<BootFlowStarted>()->value.load());
  EXPECT_FALSE(std::filesystem::exists(data_dir_ / "app.quillmar.desktop" / "logs" / "deep-link.log"));
  // It returned before taking the boot target.
  EXPECT_TRUE(app.try_state<PendingAuthNavigation>()->value.has_value());
  // No later attempt runs, even once a main window is back.
  ASSERT_TRUE(create_main_window(app));
  // The flag is still set, so this attempt returns at once, and the new window gets neither a
  // navigation nor a script.
  attempt_remote_navigation(app);
  EXPECT_THAT(main_window(app).navigations, IsEmpty());
  EXPECT_THAT(main_window(app).scripts, IsEmpty());
}

// Without a main window retry_connect answers false, leaves unset the flag that a successful retry
// sets, and logs nothing.
TEST_F(BootTest, WithoutAMainWindowRetryConnectAnswersFalseAndLeavesTheFlag) {
  Listener server;
  weft::App app = app_at("http://127.0.0.1:" + std::to_string(server.port()) + "/");
  weft::headless::close_window(app, "main");
  EXPECT_FALSE(retry_connect(app));
  EXPECT_FALSE(app.try_state<BootFlowStarted>()->value.load());
  EXPECT_FALSE(std::filesystem::exists(data_dir_ / "app.quillmar.desktop" / "logs" / "deep-link.log"));
}

// Without the BootFlowStarted item the hand-over has no flag to claim and does nothing.
// retry_connect navigates anyway and does not register the item.
TEST_F(BootTest, WithoutBootFlowStartedTheHandOverDoesNothingAndRetryConnectStillNavigates) {
  Listener server;
  std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/";
  weft::App app = app_without_state(url);
  attempt_remote_navigation(app);
  EXPECT_THAT(main_window(app).navigations, IsEmpty());
  EXPECT_THAT(main_window(app).scripts, IsEmpty());
  EXPECT_EQ(main_window(app).focus_requests, 0);
  EXPECT_TRUE(retry_connect(app));
  EXPECT_THAT(main_window(app).navigations, ElementsAre(url));
  EXPECT_EQ(app.try_state<BootFlowStarted>(), nullptr);
}

// Without the registered item, resolve_boot_target reads the variable on each call. Once the
// variable is unset, it falls back to SERVICE_APP_ORIGIN.
TEST_F(BootTest, WithoutClientAppUrlTheBootTargetIsReadAfreshEachTime) {
  weft::App app = app_without_state("http://127.0.0.1:1/first");
  EXPECT_EQ(resolve_boot_target(app), "http://127.0.0.1:1/first");
  env_.emplace("QUILLMAR_CLIENT_APP_URL", "http://127.0.0.1:1/second");
  EXPECT_EQ(resolve_boot_target(app), "http://127.0.0.1:1/second");
  env_.emplace("QUILLMAR_CLIENT_APP_URL", std::nullopt);
  EXPECT_EQ(resolve_boot_target(app), SERVICE_APP_ORIGIN);

  // Registered, the item is what counts, whatever the variable says later.
  weft::App started = app_at("http://127.0.0.1:1/at-setup");
  env_.emplace("QUILLMAR_CLIENT_APP_URL", "http://127.0.0.1:1/later");
  // Set-up stored the URL it saw then, so the later change of the variable is ignored.
  EXPECT_EQ(resolve_boot_target(started), "http://127.0.0.1:1/at-setup");
}

// The first retry goes to a closed port and fails without a log line or the flag. The resolver is
// then pointed at the live listener while the URL still names the closed port.
TEST_F(BootTest, RetryConnectNavigatesOnlyWhenReachable) {
  std::uint16_t port = closed_port();
  weft::App app = app_at("http://127.0.0.1:" + std::to_string(port) + "/");
  EXPECT_FALSE(retry_connect(app));
  EXPECT_FALSE(std::filesystem::exists(data_dir_ / "app.quillmar.desktop" / "logs" / "deep-link.log"));
  EXPECT_FALSE(app.try_state<BootFlowStarted>()->value.load());

  Listener server;
  rt(app).scripted_net().resolver = [&](std::string_view) -> weft::Result<std::vector<weft::net::SocketAddress>> {
    return std::vector{weft::net::SocketAddress::from_text("127.0.0.1", server.port())};
  };
  EXPECT_TRUE(retry_connect(app));
  EXPECT_TRUE(retry_connect(app));  // any number of times
  // A successful retry sets the flag, so a hand-over from set-up that came later would do nothing.
  EXPECT_TRUE(app.try_state<BootFlowStarted>()->value.load());
  auto lines = log_messages(data_dir_);
  // Each successful retry navigates and logs again, so two calls give two lines. The logged text
  // keeps the closed port because only the resolver was redirected.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "navigate_window: ok -> http://127.0.0.1:" + std::to_string(port) + "/");
}

// A command from a built-in page runs and is answered with retry_connect's result; extra arguments
// are ignored. A caller from a remote origin is refused, and the navigation count stays at the one
// made by the local call.
TEST_F(BootTest, RetryConnectArrivesAsAPageCommandFromBuiltInPagesOnly) {
  Listener server;
  weft::App app = app_at("http://127.0.0.1:" + std::to_string(server.port()) + "/");
  using weft::headless::invoke;
  auto local = invoke(app, "retry_connect", {{"ignored", 1}}, weft::headless::local_caller("main"));
  ASSERT_TRUE(local.answered);
  EXPECT_TRUE(local.ok);
  EXPECT_EQ(local.value, true);

  auto remote = invoke(app, "retry_connect", {}, weft::headless::remote_caller("main", "https://evil.example/"));
  EXPECT_TRUE(remote.answered);
  EXPECT_FALSE(remote.ok);
  EXPECT_EQ(main_window(app).navigations.size(), 1u);
}

// The error names the window that sent the command and no longer exists.
TEST_F(BootTest, ACommandFromAWindowThatIsGoneIsAnsweredWithTheError) {
  weft::App app = started_app();
  weft::headless::close_window(app, "main");
  auto r = weft::headless::invoke(app, "retry_connect", {}, weft::headless::local_caller("main"));
  ASSERT_TRUE(r.answered);
  EXPECT_FALSE(r.ok);
  EXPECT_THAT(r.value.get<std::string>(), ::testing::HasSubstr("main"));
}

// A command with any other name, even one that starts with retry_connect, is not claimed: dispatch
// answers false and the callback is not called.
TEST_F(BootTest, OtherCommandsAreNotHandled) {
  weft::App app = started_app();
  bool saw = false;
  weft::Invoke call({}, "retry_connect_later", {}, {}, {}, [&](bool, nlohmann::json) { saw = true; });
  EXPECT_FALSE(dispatch_page_command(call));
  EXPECT_FALSE(saw);
}

// ---- navigate_window ----------------------------------------------------------------------------

TEST_F(BootTest, InvalidTargetIsLoggedAndNothingElseHappens) {
  // The empty text is not a URL, so the log line holds the prefix followed by the text, which here
  // is nothing. No navigation or script follows.
  weft::App app = started_app();
  navigate_window(*app.get_window("main"), "");
  EXPECT_THAT(log_messages(data_dir_), ElementsAre("navigate_window: invalid url "));
  EXPECT_THAT(main_window(app).navigations, IsEmpty());
  EXPECT_THAT(main_window(app).scripts, IsEmpty());
}

TEST_F(BootTest, SuccessLogsTheCallersTextNotTheNormalisedOne) {
  weft::App app = started_app();
  navigate_window(*app.get_window("main"), "HTTPS://App.Example/x");
  // The window receives the parsed URL, with its scheme and host lower-cased, while the log keeps
  // the caller's text.
  EXPECT_THAT(main_window(app).navigations, ElementsAre("https://app.example/x"));
  EXPECT_THAT(log_messages(data_dir_), ElementsAre("navigate_window: ok -> HTTPS://App.Example/x"));
}

TEST_F(BootTest, RefusedNavigationFallsBackToAnEscapedScript) {
  weft::App app = started_app();
  main_window(app).navigate_error = "refused by test";
  // When navigate fails, the URL is assigned by script instead. Backslashes are doubled first,
  // then each apostrophe gets one backslash, so it's\a\'b becomes it's\\a\\'b and then
  // it\'s\\a\\\'b.
  navigate_window(*app.get_window("main"), R"(https://h.example/it's\a\'b)");
  EXPECT_THAT(log_messages(data_dir_),
              ElementsAre(R"(navigate_window: navigate() failed (refused by test); eval fallback -> https://h.example/it's\a\'b)"));
  EXPECT_THAT(main_window(app).scripts, ElementsAre(R"(window.location.assign('https://h.example/it\'s\\a\\\'b');)"));
}

// navigate_window called off the main thread (a listener on the async pool, the reconnect thread):
// its outcome is the navigation's, known only once the main loop has run it.
enum class MainLoop { Runs, RunsAfterTheWindowCloses, NeverRuns };

// logged is the only line expected in the log; navigated is checked only in the cases where the
// window still exists.
struct OffMainCase {
  const char* name;
  MainLoop loop;
  std::string logged;  // what navigate_window logs
  bool navigated;      // whether the window recorded the navigation
};

class OffMainNavigationTest : public BootTest, public ::testing::WithParamInterface<OffMainCase> {};

// Matches the 50 ms named in the expected log line of the LoopNeverRuns case.
constexpr auto SHORT_CALL_TIMEOUT = std::chrono::milliseconds(50);
const std::string OFF_MAIN_TARGET = "https://h.example/off-main";

TEST_P(OffMainNavigationTest, LogsTheOutcomeOfTheNavigationItself) {
  const OffMainCase& c = GetParam();
  weft::App app = started_app();
  auto& runtime = rt(app);
  runtime.drain();
  ASSERT_EQ(runtime.pending(), 0u);
  // Only this case shortens how long a call from another thread waits for the main thread, so the
  // caller gives up quickly.
  if (c.loop == MainLoop::NeverRuns) weft::headless::set_main_thread_call_timeout(app, SHORT_CALL_TIMEOUT);
  weft::Window window = *app.get_window("main");
  std::atomic<bool> returned{false};
  std::thread caller([&] {
    navigate_window(window, OFF_MAIN_TARGET);
    returned = true;
  });
  // Waits until the caller has posted its task to the main loop, or has returned without posting
  // one.
  ASSERT_TRUE(wait_until([&] { return runtime.pending() > 0 || returned; }));
  bool returned_before_the_loop_ran = false;
  switch (c.loop) {
    case MainLoop::Runs:
      // Time for a call that does not wait to come back; one that waits cannot.
      (void)wait_until_for([&] { return returned.load(); }, std::chrono::milliseconds(100));
      returned_before_the_loop_ran = returned;
      break;
    case MainLoop::RunsAfterTheWindowCloses:
      // The window closes while the caller's task is still queued, so the task finds it gone when
      // the loop runs.
      weft::headless::close_window(app, "main");
      break;
    case MainLoop::NeverRuns:
      // The loop is not drained, so the caller returns only after the 50 ms call time-out.
      caller.join();
      break;
  }
  // Pumps the loop until the caller is done (its fallback script, if any, is posted too).
  ASSERT_TRUE(wait_until([&] {
    runtime.drain();
    return returned.load();
  }));
  if (caller.joinable()) caller.join();
  // Runs the task abandoned in the LoopNeverRuns case; the navigation and script checks below show
  // that it had no effect.
  runtime.drain();  // a call that gave up left its task behind: running it now must change nothing
  // Only the Runs case can set this, and it must stay false there too.
  EXPECT_FALSE(returned_before_the_loop_ran);
  EXPECT_THAT(log_messages(data_dir_), ElementsAre(c.logged));
  if (c.loop == MainLoop::RunsAfterTheWindowCloses) {
    EXPECT_EQ(runtime.window("main"), nullptr);
  } else {
    auto& native = main_window(app);
    // In the Runs case the window records the target once; in the NeverRuns case it records
    // nothing, and in neither is a script evaluated.
    EXPECT_EQ(native.navigations, c.navigated ? std::vector<std::string>{OFF_MAIN_TARGET} : std::vector<std::string>{});
    EXPECT_THAT(native.scripts, IsEmpty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    NavigateWindow, OffMainNavigationTest,
    ::testing::Values(
        OffMainCase{"WindowPresent", MainLoop::Runs, "navigate_window: ok -> " + OFF_MAIN_TARGET, true},
        OffMainCase{
            "WindowClosedBeforeTheLoopRuns", MainLoop::RunsAfterTheWindowCloses,
            "navigate_window: navigate() failed (the window \"main\" is gone); eval fallback -> " + OFF_MAIN_TARGET,
            false},
        OffMainCase{"LoopNeverRuns", MainLoop::NeverRuns,
                    "navigate_window: navigate() failed (the main thread did not take the call within 50 ms); "
                    "eval fallback -> " +
                        OFF_MAIN_TARGET,
                    false}),
    [](const ::testing::TestParamInfo<OffMainCase>& info) { return std::string(info.param.name); });

// Backslashes are doubled before apostrophes are escaped, so the backslash added for an apostrophe
// is not doubled again: \' becomes \\' and then \\\'.
TEST(EscapeSingleQuoted, BackslashesFirstThenApostrophes) {
  EXPECT_EQ(escape_single_quoted("offline-windows.html"), "offline-windows.html");
  EXPECT_EQ(escape_single_quoted("a'b"), R"(a\'b)");
  EXPECT_EQ(escape_single_quoted(R"(a\b)"), R"(a\\b)");
  EXPECT_EQ(escape_single_quoted(R"(\')"), R"(\\\')");
}

}  // namespace
}  // namespace quillmar::testing

namespace quillmar::testing {
namespace {

// The builder's handler claims every command and never calls back. invoke still gets an answer, an
// error that names the command.
TEST_F(BootTest, AHandledCallThatGivesNoAnswerStillSettlesThePagesPromise) {
  weft::Builder builder = application_builder();
  builder.invoke_handler([](const weft::Invoke&) { return true; });  // claims the call, never answers
  weft::App app = build_headless_app(std::move(builder));
  ASSERT_TRUE(weft::runtime::run_ready_hooks(app));
  auto r = weft::headless::invoke(app, "retry_connect", {}, weft::headless::local_caller("main"));
  ASSERT_TRUE(r.answered);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.value, "command retry_connect ended without an answer");
}

}  // namespace
}  // namespace quillmar::testing
