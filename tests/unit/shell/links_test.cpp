// Sign-in links: candidates, targets, duplicates, the start's links, second starts and links that
// pages emit.
#include <gmock/gmock.h>

#include <atomic>
#include <optional>
#include <thread>

#include "fixture.hpp"
#include "weft/deep_link.hpp"
#include "weft/single_instance.hpp"

namespace quillmar::testing {
namespace {

using ::testing::ElementsAre;

// ---- deep_link_target ---------------------------------------------------------------------------

struct TargetCase {
  const char* name;
  std::string base;
  std::string link;
  std::optional<std::string> target;
};

class DeepLinkTargetTest : public ::testing::TestWithParam<TargetCase> {};

TEST_P(DeepLinkTargetTest, MapsTheLinkUnderTheBase) {
  EXPECT_EQ(deep_link_target(GetParam().base, GetParam().link), GetParam().target);
}

const std::string APP = "http://127.0.0.1:9";

INSTANTIATE_TEST_SUITE_P(
    Cases, DeepLinkTargetTest,
    ::testing::Values(
        TargetCase{"callback_query_fragment", APP, "quillmar://auth/callback?code=1&state=2#top",
                   APP + "/auth/callback?code=1&state=2"},
        TargetCase{"short_form_with_query", APP, "quillmar://auth?code=1", APP + "/auth/callback?code=1"},
        TargetCase{"callback_without_query", APP, "quillmar://auth/callback", APP + "/auth/callback"},
        TargetCase{"any_host_callback_path", APP, "quillmar://x/auth/callback?code=1", APP + "/auth/callback?code=1"},
        TargetCase{"no_host_longer_path", APP, "quillmar:/welcome/auth/callback", APP + "/welcome/auth/callback"},
        TargetCase{"empty_query_keeps_mark", APP, "quillmar://auth/callback?", APP + "/auth/callback?"},
        TargetCase{"other_path", APP, "quillmar://auth/other", std::nullopt},
        TargetCase{"trailing_slash_path", APP, "quillmar://auth/callback/", std::nullopt},
        TargetCase{"opaque_path", APP, "quillmar:auth/callback", std::nullopt},
        // Would join the base's host with another name: http://127.0.0.1:9.evil.example/...
        TargetCase{"opaque_path_ending_in_callback", APP, "quillmar:.evil.example/auth/callback", std::nullopt},
        TargetCase{"web_link_under_callback", APP, "https://elsewhere.example/auth/callbacks/x?a=1",
                   APP + "/auth/callbacks/x?a=1"},
        TargetCase{"web_link_ending_in_callback", APP, "https://elsewhere.example/login/auth/callback", std::nullopt},
        TargetCase{"upper_case_scheme", APP, "QUILLMAR://auth/callback?code=1", APP + "/auth/callback?code=1"},
        TargetCase{"base_with_trailing_slashes", APP + "///", "quillmar://auth/callback?code=1",
                   APP + "/auth/callback?code=1"},
        TargetCase{"base_keeps_its_path", APP + "/app/", "quillmar://auth?code=1", APP + "/app/auth/callback?code=1"},
        TargetCase{"fragment_only_dropped", APP, "quillmar://auth/callback#code=1", APP + "/auth/callback"},
        TargetCase{"not_a_url", APP, "auth/callback?code=1", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- candidate picking ------------------------------------------------------------------------

struct CandidateCase {
  const char* name;
  std::vector<std::string> items;
  std::vector<std::string> candidates;
};

class PickCandidatesTest : public ::testing::TestWithParam<CandidateCase> {};

TEST_P(PickCandidatesTest, PicksLinksOutOfTheItems) {
  EXPECT_EQ(pick_candidates(GetParam().items), GetParam().candidates);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PickCandidatesTest,
    ::testing::Values(
        CandidateCase{"marker_in_text_ends_at_bar",
                      {"open quillmar://auth/callback?code=1|extra"},
                      {"quillmar://auth/callback?code=1"}},
        CandidateCase{"prefix_keeps_everything", {"quillmar://auth/callback?code=1|extra"},
                      {"quillmar://auth/callback?code=1|extra"}},
        CandidateCase{"marker_without_bar_runs_to_end", {"see quillmar://auth?code=2 now"}, {"quillmar://auth?code=2 now"}},
        CandidateCase{"trimmed", {" \t\u3000quillmar://auth?code=1\n"}, {"quillmar://auth?code=1"}},
        CandidateCase{"blank_and_empty_skipped", {"", " \u00a0 "}, {}},
        CandidateCase{"program_path_skipped", {"/usr/bin/quillmar", "C:\\Program Files\\Quillmar\\quillmar.exe"}, {}},
        CandidateCase{"upper_case_scheme_through_parser", {"QUILLMAR://auth/callback"}, {"QUILLMAR://auth/callback"}},
        CandidateCase{"web_link_with_callback_path", {"https://x.example/auth/callback?c=1"},
                      {"https://x.example/auth/callback?c=1"}},
        CandidateCase{"other_url_with_marker_inside", {"https://x.example/?next=quillmar://auth/callback"}, {}},
        CandidateCase{"several_in_order",
                      {"/q", "quillmar://auth?code=A", "--flag", "quillmar://auth?code=B"},
                      {"quillmar://auth?code=A", "quillmar://auth?code=B"}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the argument list's log form --------------------------------------------------------------

struct ListCase {
  const char* name;
  std::vector<std::string> args;
  std::string text;
};

class ArgumentListTextTest : public ::testing::TestWithParam<ListCase> {};

TEST_P(ArgumentListTextTest, WritesTheListForm) { EXPECT_EQ(argument_list_text(GetParam().args), GetParam().text); }

INSTANTIATE_TEST_SUITE_P(
    Cases, ArgumentListTextTest,
    ::testing::Values(ListCase{"program_only", {"/usr/bin/quillmar"}, R"(["/usr/bin/quillmar"])"},
                      ListCase{"windows_path_doubled", {"C:\\Q\\q.exe", "x"}, R"(["C:\\Q\\q.exe", "x"])"},
                      ListCase{"quote_and_controls", {"a\"b\tc\rd\ne", std::string("n\0l", 3)},
                               R"(["a\"b\tc\rd\ne", "n\0l"])"},
                      ListCase{"not_printable", {"\x7f\u200b\u00e9"}, "[\"\\u{7f}\\u{200b}\u00e9\"]"},
                      ListCase{"bad_byte_reads_as_replacement", {"a\xff"}, "[\"a\uFFFD\"]"},
                      ListCase{"empty_list", {}, "[]"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- payloads of "deep-link://new-url" --------------------------------------------------------

struct PayloadCase {
  const char* name;
  std::string payload;
  std::optional<std::vector<std::string>> texts;
};

class ReadLinkPayloadTest : public ::testing::TestWithParam<PayloadCase> {};

TEST_P(ReadLinkPayloadTest, ReadsAnArrayOfTexts) { EXPECT_EQ(read_link_payload(GetParam().payload), GetParam().texts); }

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadLinkPayloadTest,
    ::testing::Values(
        PayloadCase{"array", R"(["a","b"])", std::vector<std::string>{"a", "b"}},
        PayloadCase{"trailing_white_space", "[\"a\"] \t\r\n", std::vector<std::string>{"a"}},
        PayloadCase{"empty_array", "[]", std::vector<std::string>{}},
        PayloadCase{"trailing_text", R"(["a"]x)", std::nullopt},
        PayloadCase{"trailing_form_feed", "[\"a\"]\f", std::nullopt},
        PayloadCase{"not_all_texts", R"(["a",1])", std::nullopt},
        PayloadCase{"object", R"({"url":"a"})", std::nullopt}, PayloadCase{"text", R"("a")", std::nullopt},
        PayloadCase{"broken", R"(["a")", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- handling --------------------------------------------------------------------------------

class LinksTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    env_.emplace("QUILLMAR_CLIENT_APP_URL", APP);
  }
  std::vector<std::string> log() const { return log_messages(data_dir_); }
  static weft::headless::HeadlessWindow& main_window(const weft::App& app) {
    return *weft::headless::runtime_of(app).window("main");
  }
  std::optional<ScopedEnv> env_;
};

const std::string LINK_A = "quillmar://auth/callback?code=A";
const std::string TARGET_A = APP + "/auth/callback?code=A";
const std::string LINK_B = "quillmar://x/b/auth/callback?code=B";
const std::string TARGET_B = APP + "/b/auth/callback?code=B";

// A log line as the file holds it: query values masked.
std::string logged(const std::string& prefix, const std::string& target) { return prefix + redact_urls(target); }
const std::string HANDLING = "handle_incoming_urls: handling target -> ";
const std::string DROPPED = "handle_incoming_urls: dropped duplicate -> ";
const std::string COLD = "focus_and_navigate: cold start, deferring to boot flow -> ";
const std::string LIVE = "focus_and_navigate: navigating live webview -> ";

TEST_F(LinksTest, ARepeatWithinTenWholeSecondsIsDroppedAndDoesNotRenewTheWindow) {
  weft::App app = started_app();
  auto t0 = std::chrono::steady_clock::now();
  using std::chrono::milliseconds;
  handle_incoming_urls(app, APP, std::vector<std::string>{LINK_A}, t0);
  handle_incoming_urls(app, APP, std::vector<std::string>{LINK_A}, t0 + milliseconds(9900));
  handle_incoming_urls(app, APP, std::vector<std::string>{LINK_A}, t0 + milliseconds(10000));
  handle_incoming_urls(app, APP, std::vector<std::string>{LINK_A}, t0 + milliseconds(19999));
  EXPECT_THAT(log(), ElementsAre(logged(HANDLING, TARGET_A),
                                 logged(COLD, TARGET_A),
                                 logged(DROPPED, TARGET_A),
                                 logged(HANDLING, TARGET_A),
                                 logged(COLD, TARGET_A),
                                 logged(DROPPED, TARGET_A)));
  auto& last = *app.try_state<LastDeepLink>()->value;
  EXPECT_EQ(last.second, t0 + milliseconds(10000));  // the dropped ones left the time alone
}

TEST_F(LinksTest, OnlyTheLastTargetCountsSoABAAreAllHandled) {
  weft::App app = started_app();
  handle_incoming_urls(app, APP, std::vector<std::string>{LINK_A, LINK_B, LINK_A});
  std::vector<std::string> handled;
  for (const auto& line : log())
    if (line.starts_with("handle_incoming_urls: ")) handled.push_back(line);
  EXPECT_THAT(handled, ElementsAre(logged(HANDLING, TARGET_A),
                                   logged(HANDLING, TARGET_B),
                                   logged(HANDLING, TARGET_A)));
  // Before the hand-over the later one is the one left pending.
  EXPECT_EQ(app.try_state<PendingAuthNavigation>()->value, TARGET_A);
  EXPECT_EQ(main_window(app).focus_requests, 3);
}

TEST_F(LinksTest, AStartWithOneLinkHandlesItOnceAndDefersToTheHandOver) {
  weft::App app = started_app({"/usr/bin/quillmar", LINK_A + "#frag"});
  EXPECT_THAT(log(), ElementsAre(logged(HANDLING, TARGET_A),
                                 logged(COLD, TARGET_A),
                                 logged(DROPPED, TARGET_A)));
  EXPECT_EQ(app.try_state<PendingAuthNavigation>()->value, TARGET_A);
  EXPECT_TRUE(main_window(app).navigations.empty());
  // The hand-over takes the pending target in place of the client application URL.
  EXPECT_EQ(resolve_boot_target(app), TARGET_A);
}

TEST_F(LinksTest, ASecondStartBeforeTheHandOverIsDeferred) {
  weft::App app = started_app();
  app.plugin<weft::SingleInstancePlugin>()->deliver({{"/usr/bin/quillmar", LINK_A}, "/home/u"});
  EXPECT_THAT(log(), ElementsAre(logged(HANDLING, TARGET_A),
                                 logged(COLD, TARGET_A),
                                 logged(DROPPED, TARGET_A),
                                 "single-instance: argv=[\"/usr/bin/quillmar\", \"quillmar://auth/callback?code=***\"]",
                                 logged(DROPPED, TARGET_A)));
  EXPECT_TRUE(main_window(app).navigations.empty());
}

TEST_F(LinksTest, ASecondStartAfterTheHandOverNavigatesTheLiveWindowOnce) {
  weft::App app = started_app();
  app.try_state<BootFlowStarted>()->value = true;
  app.plugin<weft::SingleInstancePlugin>()->deliver({{"/usr/bin/quillmar", LINK_A}, "/home/u"});
  auto lines = log();
  auto count = [&](const std::string& prefix) {
    return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(prefix); });
  };
  EXPECT_EQ(count("handle_incoming_urls: handling target -> "), 1);
  EXPECT_EQ(count("handle_incoming_urls: dropped duplicate -> "), 2);
  EXPECT_EQ(count("single-instance: argv="), 1);
  EXPECT_EQ(count(logged(LIVE, TARGET_A)), 1);
  EXPECT_THAT(main_window(app).navigations, ElementsAre(TARGET_A));
  EXPECT_FALSE(app.try_state<PendingAuthNavigation>()->value.has_value());
}

TEST_F(LinksTest, ASecondStartWithoutALinkOnlyLogsItsArguments) {
  weft::App app = started_app();
  app.try_state<BootFlowStarted>()->value = true;
  int focus_before = main_window(app).focus_requests;
  app.plugin<weft::SingleInstancePlugin>()->deliver({{"/usr/bin/quillmar"}, "/"});
  app.plugin<weft::SingleInstancePlugin>()->deliver({{"/usr/bin/quillmar", "--verbose", "https://x.example/"}, "/"});
  EXPECT_THAT(log(), ElementsAre("single-instance: argv=[\"/usr/bin/quillmar\"]",
                                 "single-instance: argv=[\"/usr/bin/quillmar\", \"--verbose\", \"https://x.example/\"]"));
  EXPECT_EQ(main_window(app).focus_requests, focus_before);
  EXPECT_TRUE(main_window(app).navigations.empty());
}

TEST_F(LinksTest, ASecondStartBeforeSetUpWaitsForIt) {
  weft::Builder builder = application_builder();
  builder.args({"/usr/bin/quillmar"});
  weft::App app = build_headless_app(std::move(builder));
  app.plugin<weft::SingleInstancePlugin>()->deliver({{"/usr/bin/quillmar", LINK_A}, "/"});
  EXPECT_TRUE(log().empty());
  ASSERT_TRUE(weft::runtime::run_ready_hooks(app));
  EXPECT_THAT(log(), ::testing::Contains(logged(HANDLING, TARGET_A)));
  EXPECT_EQ(app.try_state<PendingAuthNavigation>()->value, TARGET_A);
}

TEST_F(LinksTest, AStartHandedOverThroughTheSocketReachesTheShell) {
  weft::App app = started_app();
  // The later start is acknowledged only once the main thread (this one, draining) has handled it.
  std::optional<weft::single_instance::ClaimResult> handed;
  std::atomic<bool> ended{false};
  std::thread later([&] {
    handed = weft::single_instance::claim(runtime_dir_, "app.quillmar.desktop", {{"/usr/bin/quillmar", LINK_A}, "/"},
                                          [](weft::SecondStart, weft::single_instance::Acknowledgement) {});
    ended = true;
  });
  auto& runtime = weft::headless::runtime_of(app);
  while (!ended) {
    runtime.drain();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  later.join();
  ASSERT_TRUE(*handed) << handed->error().message;
  EXPECT_EQ(**handed, nullptr);  // acknowledged by the application's listener
  EXPECT_THAT(log(), ::testing::Contains(logged(HANDLING, TARGET_A)));
}

TEST_F(LinksTest, ALinkThatAPageEmitsIsHandledOffTheMainThread) {
  weft::App app = started_app();
  app.try_state<BootFlowStarted>()->value = true;
  // Listeners of one emission run one after the other on one thread: this one tells which.
  std::atomic<int> on_main{-1};
  app.listen(std::string(DEEP_LINK_EVENT_NAME), [&](const weft::Event&) { on_main = app.on_main_thread() ? 1 : 0; });
  auto r = weft::headless::invoke(app, "plugin:event|emit",
                                  {{"event", "deep-link://new-url"}, {"payload", nlohmann::json::array({LINK_A})}},
                                  weft::headless::remote_caller("main", APP + "/"));
  ASSERT_TRUE(r.ok) << r.value;
  weft::headless::wait_async_idle(app);
  EXPECT_EQ(on_main.load(), 0);
  // Focus and navigation made there reach the window through the main thread's queue.
  weft::headless::runtime_of(app).drain();
  EXPECT_THAT(log(), ::testing::Contains(logged(LIVE, TARGET_A)));
  EXPECT_THAT(main_window(app).navigations, ElementsAre(TARGET_A));
}

}  // namespace
}  // namespace quillmar::testing
