// Start-up: the client application URL, the state items and the main window.
#include <gmock/gmock.h>

#include "fixture.hpp"

namespace quillmar::testing {
namespace {

// One row of the client URL table: the name becomes the test's suffix, a null value means the
// variable is unset, and expected is what client_app_url() must return.
struct ClientUrlCase {
  const char* name;
  std::optional<std::string> value;
  std::string expected;
};

class ClientAppUrlTest : public ::testing::TestWithParam<ClientUrlCase> {};

// ScopedEnv sets or clears the variable for this test only. The table shows that blank-only text,
// including Unicode blanks, falls back to the service origin, and so does text that is not valid
// UTF-8. Any other text comes back unchanged, even with blanks around it or when it is not a URL.
TEST_P(ClientAppUrlTest, ReadsTheVariableOrFallsBackToTheService) {
  ScopedEnv env("QUILLMAR_CLIENT_APP_URL", GetParam().value);
  EXPECT_EQ(client_app_url(), GetParam().expected);
}

const std::string SERVICE(SERVICE_APP_ORIGIN);

// The lambda makes each row's name the parameter suffix in the test name, so a failing case is
// named by its row.
INSTANTIATE_TEST_SUITE_P(
    Cases, ClientAppUrlTest,
    ::testing::Values(ClientUrlCase{"not_set", std::nullopt, SERVICE}, ClientUrlCase{"empty", "", SERVICE},
                      ClientUrlCase{"blanks_tabs_line_breaks", " \t\r\n \n", SERVICE},
                      ClientUrlCase{"ideographic_space", "\u3000", SERVICE},
                      ClientUrlCase{"no_break_space_and_line_separator", "\u00a0\u2028", SERVICE},
                      ClientUrlCase{"kept_with_its_blanks", " http://localhost:3000 ", " http://localhost:3000 "},
                      ClientUrlCase{"no_url_kept", "not a url at all", "not a url at all"},
                      // An encoded surrogate is not Unicode text.
                      ClientUrlCase{"not_unicode", "http://local\xed\xa0\x80host", SERVICE},
                      ClientUrlCase{"invalid_byte", "\xff", SERVICE}),
    [](const auto& info) { return std::string(info.param.name); });

struct HostCase {
  const char* name;
  std::string url;
  std::string host;
};

class ApplicationHostTest : public ::testing::TestWithParam<HostCase> {};

// Judging by the table, the host is lowercased, internationalized labels become their ASCII form,
// IPv6 brackets are kept, and port and path are dropped. Text that does not parse, or a URL whose
// host is empty or absent (file, mailto), gives SERVICE_APP_HOST instead.
TEST_P(ApplicationHostTest, IsTheSerializedHostOrTheServiceHost) {
  EXPECT_EQ(application_host(GetParam().url), GetParam().host);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ApplicationHostTest,
    ::testing::Values(HostCase{"localhost_port_path", "http://localhost:3000/app/start", "localhost"},
                      HostCase{"ipv6_loopback_with_port", "https://[::1]:8443/", "[::1]"},
                      HostCase{"mixed_case", "https://App.QuillMar.Example/x", "app.quillmar.example"},
                      HostCase{"idn_to_ascii", "https://b\xc3\xbc" "cher.example/", "xn--bcher-kva.example"},
                      HostCase{"no_url", "not a url", std::string(SERVICE_APP_HOST)},
                      HostCase{"file_url_empty_host", "file:///home/user", std::string(SERVICE_APP_HOST)},
                      HostCase{"mailto_no_host", "mailto:someone@example.com", std::string(SERVICE_APP_HOST)}),
    [](const auto& info) { return std::string(info.param.name); });

// The whole text is compared, so any change of spacing, quoting or line breaks in bootstrap_script
// fails this test; the script ends without a trailing newline.
TEST(BootstrapScript, IsTheFourLinesExactly) {
  EXPECT_EQ(bootstrap_script("1.1.3"),
            "window.__QUILLMAR_NATIVE__ = { platform: \"desktop\", os: \"windows\", distribution: \"direct\", "
            "version: \"1.1.3\" };\n"
            "if (document.documentElement) {\n"
            "  document.documentElement.dataset.nativeDesktop = \"windows\";\n"
            "}");
}

// The value is set with blanks around it to show that ClientAppUrl stores it as read, not trimmed;
// the other three items must start empty or false.
TEST_F(ShellTest, SetupRegistersTheFourItemsWithTheirInitialValues) {
  ScopedEnv env("QUILLMAR_CLIENT_APP_URL", " http://127.0.0.1:9/ ");
  weft::App app = started_app();
  auto* pending = app.try_state<PendingAuthNavigation>();
  auto* boot = app.try_state<BootFlowStarted>();
  auto* client = app.try_state<ClientAppUrl>();
  auto* last = app.try_state<LastDeepLink>();
  ASSERT_TRUE(pending && boot && client && last);
  EXPECT_FALSE(pending->value.has_value());
  EXPECT_FALSE(boot->value.load());
  EXPECT_EQ(client->value, " http://127.0.0.1:9/ ");
  EXPECT_FALSE(last->value.has_value());
}

// The config is read from the headless runtime to see exactly what setup asked for, and get_window
// then checks that the app also knows the window.
TEST_F(ShellTest, MainWindowHasEverySetting) {
  weft::App app = started_app();
  auto* window = weft::headless::runtime_of(app).window("main");
  ASSERT_NE(window, nullptr);
  const weft::WindowConfig& c = window->config();
  EXPECT_EQ(c.label, "main");
  EXPECT_EQ(c.url.kind, weft::WebviewUrl::Kind::App);
  EXPECT_EQ(c.url.app_path, "splash-windows.html");
  ASSERT_EQ(c.initialization_scripts.size(), 1u);
  EXPECT_EQ(c.initialization_scripts[0].source, bootstrap_script("1.1.3"));
  EXPECT_TRUE(c.initialization_scripts[0].main_frame_only);
  EXPECT_FALSE(c.drag_drop_handler);
  EXPECT_EQ(c.title, "Quillmar");
  ASSERT_TRUE(c.inner_size && c.min_inner_size);
  EXPECT_EQ(c.inner_size->width, 1280);
  EXPECT_EQ(c.inner_size->height, 800);
  EXPECT_EQ(c.min_inner_size->width, 800);
  EXPECT_EQ(c.min_inner_size->height, 600);
  EXPECT_TRUE(c.center);
  EXPECT_EQ(c.background_color, (weft::Color{0xfa, 0xfb, 0xfc, 0xff}));
  EXPECT_FALSE(c.decorations);
  // Asked for, not left to the platform's default.
  EXPECT_EQ(c.focused, std::optional<bool>(true));
  // The window carries the application's default icon, set by the platform.
  ASSERT_TRUE(c.icon.has_value());
  EXPECT_EQ(c.icon->width, 32u);
  EXPECT_TRUE(app.get_window("main").has_value());
}

// The manifest's version is replaced by a prerelease-plus-build version before building. The
// script must therefore take its version from the context's package info. Both the fragment search
// and the whole-text comparison must hold.
TEST_F(ShellTest, BootstrapScriptCarriesTheManifestsPackageVersion) {
  weft::Context context = weft::build_application_context(weft::generated_embedded_assets());
  auto version = weft::parse_semver("2.4.0-rc.1+build.7");
  ASSERT_TRUE(version.has_value());
  context.package_info.version = *version;
  weft::Builder builder = application_builder();
  builder.args({"/usr/bin/quillmar"});
  auto app = builder.build(std::move(context));
  ASSERT_TRUE(app.has_value()) << app.error().message;
  // The runtime adopts this thread before run_ready_hooks runs setup, which creates the window.
  weft::headless::runtime_of(*app).adopt_main_thread();
  ASSERT_TRUE(weft::runtime::run_ready_hooks(*app).has_value());
  auto* window = weft::headless::runtime_of(*app).window("main");
  ASSERT_NE(window, nullptr);
  ASSERT_EQ(window->config().initialization_scripts.size(), 1u);
  const std::string& script = window->config().initialization_scripts[0].source;
  EXPECT_NE(script.find("version: \"2.4.0-rc.1+build.7\" };\n"), std::string::npos) << script;
  EXPECT_EQ(script, bootstrap_script("2.4.0-rc.1+build.7"));
}

// fail_window_creation makes the headless runtime refuse the window with the given message, and
// setup returns that error. All four state items are still present afterwards, so they are
// registered before the window is attempted.
TEST_F(ShellTest, FailedMainWindowLeavesTheItemsRegisteredAndFailsSetup) {
  weft::App app = build_headless_app(application_builder());
  weft::headless::runtime_of(app).fail_window_creation = "no display";
  auto result = weft::runtime::run_ready_hooks(app);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message, "no display");
  EXPECT_NE(app.try_state<PendingAuthNavigation>(), nullptr);
  EXPECT_NE(app.try_state<BootFlowStarted>(), nullptr);
  EXPECT_NE(app.try_state<ClientAppUrl>(), nullptr);
  EXPECT_NE(app.try_state<LastDeepLink>(), nullptr);
  EXPECT_FALSE(app.get_window("main").has_value());
}

// The set-up hook alone, without the plug-ins that run registers.
weft::Builder builder_without_plugins() {
  weft::Builder builder;
  builder.setup(setup_application);
  // The second argument is a deep link, so setup would go on to handle it once the window exists.
  builder.args({"/usr/bin/quillmar", "quillmar://auth/callback?code=1"});
  return builder;
}

// Compared word for word with the error message setup returns.
constexpr std::string_view NO_DEEP_LINK = "the deep-link plug-in's state is missing: the plug-in is not registered";

TEST_F(ShellTest, SetupWithoutTheDeepLinkPluginReturnsItsFailure) {
  weft::App app = build_headless_app(builder_without_plugins());
  auto result = weft::runtime::run_ready_hooks(app);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message, NO_DEEP_LINK);
  // The window came first; the links of the start are never reached.
  EXPECT_TRUE(app.get_window("main").has_value());
  // Nothing is logged in the data directory, because setup fails before the start-up links are
  // handled.
  EXPECT_THAT(log_messages(data_dir_), ::testing::IsEmpty());
}

// The death test's rendezvous, named after the test process: the child ends inside run() and removes
// nothing, so the test process removes it afterwards.
std::filesystem::path death_rendezvous(pid_t test_process) {
  // Both processes must reach the same path: the child passes getppid() and the test process
  // passes getpid().
  return std::filesystem::temp_directory_path() / ("quillmar-test-run-death-" + std::to_string(test_process));
}

// With the threadsafe style the child re-runs the test binary. The child sets the headless failure
// variable and points XDG_RUNTIME_DIR at a private 0700 directory before calling run(). run() must
// then exit with code 101 and write "no display" to stderr.
TEST(RunDeathTest, FailedMainWindowEndsTheProcessWith101) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ::setenv("WEFT_HEADLESS_FAIL_WINDOW_CREATION", "no display", 1);
        // A rendezvous of its own, so no other running test takes this start over.
        auto dir = death_rendezvous(::getppid());
        std::filesystem::create_directories(dir);
        ::chmod(dir.c_str(), 0700);
        ::setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
        run();
      },
      ::testing::ExitedWithCode(101), "no display");
  // Runs in the test process after the child has ended, removing the directory the child created
  // and left behind.
  std::filesystem::remove_all(death_rendezvous(::getpid()));
}

}  // namespace
}  // namespace quillmar::testing
