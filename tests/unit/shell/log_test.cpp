// The diagnostic log: where the file goes, its line format, its failure rules and its redaction.
#include <gmock/gmock.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>
#include <thread>

#include "fixture.hpp"

namespace quillmar::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

class LogTest : public ShellTest {
 protected:
  std::filesystem::path log_file() const { return data_dir_ / "app.quillmar.desktop" / "logs" / "deep-link.log"; }
};

TEST_F(LogTest, FirstLineOnAFreshSystemCreatesTheFoldersAndOneLine) {
  weft::App app = build_headless_app();
  ASSERT_FALSE(std::filesystem::exists(data_dir_ / "app.quillmar.desktop"));
  append_log_line(app, "navigate_window: ok -> https://app.quillmar.app");
  std::string text = read_file(log_file());
  EXPECT_TRUE(std::regex_match(text, std::regex(R"(\[[0-9]+\] navigate_window: ok -> https://app\.quillmar\.app\n)")))
      << text;
}

TEST_F(LogTest, LinesAreAppendedAndTheStampIsNowInMilliseconds) {
  weft::App app = build_headless_app();
  auto before = log_timestamp_ms(std::chrono::system_clock::now());
  append_log_line(app, "first");
  append_log_line(app, "second");
  auto after = log_timestamp_ms(std::chrono::system_clock::now());
  EXPECT_THAT(log_messages(data_dir_), ElementsAre("first", "second"));
  std::string text = read_file(log_file());
  auto stamp = std::stoull(text.substr(1, text.find(']') - 1));
  EXPECT_GE(stamp, before);
  EXPECT_LE(stamp, after);
}

TEST_F(LogTest, AFileNamedLogsLosesTheLineWithoutFallingBackToTheTemporaryDirectory) {
  auto tmp = fresh_temp_dir("tmp");
  ScopedEnv tmpdir("TMPDIR", tmp.string());
  std::filesystem::create_directories(data_dir_ / "app.quillmar.desktop");
  std::ofstream(data_dir_ / "app.quillmar.desktop" / "logs") << "not a folder";
  weft::App app = build_headless_app();
  append_log_line(app, "lost");
  EXPECT_EQ(read_file(data_dir_ / "app.quillmar.desktop" / "logs"), "not a folder");
  EXPECT_FALSE(std::filesystem::exists(tmp / "deep-link.log"));
  std::filesystem::remove_all(tmp);
}

TEST_F(LogTest, AFileThatCannotBeOpenedLosesTheLineWithoutFallingBackToTheTemporaryDirectory) {
  auto tmp = fresh_temp_dir("tmp");
  ScopedEnv tmpdir("TMPDIR", tmp.string());
  weft::App app = build_headless_app();
  // A folder in the file's place cannot be opened for appending, even by root (unlike a read-only file).
  std::filesystem::create_directories(log_file());
  append_log_line(app, "lost");
  EXPECT_TRUE(std::filesystem::is_empty(log_file()));
  EXPECT_TRUE(std::filesystem::is_empty(tmp)) << "the line went to the temporary directory";
  std::filesystem::remove_all(tmp);
}

// The user that the read-only case runs as when the tests run as root, who writes to any file.
std::pair<uid_t, gid_t> unprivileged_user() {
  if (const passwd* nobody = ::getpwnam("nobody")) return {nobody->pw_uid, nobody->pw_gid};
  return {65534, 65534};
}

// Runs in the child: gives up root, writes one line, makes the file read-only and writes another.
// 0: only the first line is in the file and nothing went to the temporary directory.
int read_only_case(const std::filesystem::path& data_dir, const std::filesystem::path& log_file) {
  auto tmp = fresh_temp_dir("tmp");
  ScopedEnv tmpdir("TMPDIR", tmp.string());
  if (::geteuid() == 0) {
    auto [uid, gid] = unprivileged_user();
    for (const auto& dir : {data_dir, tmp})
      if (::chown(dir.c_str(), uid, gid) != 0) return 3;
    if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) return 4;
  }
  weft::App app = build_headless_app();
  append_log_line(app, "kept");
  if (::chmod(log_file.c_str(), 0444) != 0) return 5;
  append_log_line(app, "lost");
  bool lost = log_messages(data_dir) == std::vector<std::string>{"kept"};
  bool no_fallback = std::filesystem::is_empty(tmp);
  std::error_code ignored;
  std::filesystem::remove_all(tmp, ignored);
  std::filesystem::remove_all(data_dir, ignored);
  return !lost ? 1 : !no_fallback ? 2 : 0;
}

TEST_F(LogTest, AReadOnlyFileLosesTheLine) {
  // In a child of its own, which gives up root first: the file's mode is then all that stops the line.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::_Exit(read_only_case(data_dir_, log_file())), ::testing::ExitedWithCode(0), "");
}

TEST_F(LogTest, NoLocalDataFolderMeansTheTemporaryDirectory) {
  auto tmp = fresh_temp_dir("tmp");
  ScopedEnv tmpdir("TMPDIR", tmp.string());
  ScopedEnv xdg("XDG_DATA_HOME", std::nullopt);
  ScopedEnv home("HOME", std::nullopt);
  weft::App app = build_headless_app();
  append_log_line(app, "to tmp");
  EXPECT_THAT(read_file(tmp / "deep-link.log"), HasSubstr("] to tmp\n"));
  std::filesystem::remove_all(tmp);
}

TEST_F(LogTest, ALineFeedInAMessageIsWrittenUnchanged) {
  weft::App app = build_headless_app();
  append_log_line(app, "one\ntwo");
  EXPECT_THAT(read_file(log_file()), ::testing::EndsWith("] one\ntwo\n"));
}

TEST(LogLine, AClockBeforeTheEpochGivesZero) {
  using namespace std::chrono;
  EXPECT_EQ(log_timestamp_ms(system_clock::time_point(-seconds(86400 * 365))), 0u);
  EXPECT_EQ(log_timestamp_ms(system_clock::time_point(milliseconds(1234567))), 1234567u);
  EXPECT_EQ(format_log_line(0, "x: y"), "[0] x: y\n");
}

TEST_F(LogTest, ConcurrentLinesNeverMix) {
  weft::App app = build_headless_app();
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&app, t] {
      for (int i = 0; i < 50; ++i) append_log_line(app, "thread " + std::to_string(t) + " " + std::string(200, 'a' + t));
    });
  for (auto& t : threads) t.join();
  auto lines = log_messages(data_dir_);
  ASSERT_EQ(lines.size(), 400u);
  for (const auto& line : lines)
    EXPECT_TRUE(std::regex_match(line, std::regex(R"(thread ([0-7]) ([a-h])\2{199})"))) << line;
}

TEST_F(LogTest, ASignInCodeNeverReachesTheFile) {
  weft::App app = build_headless_app();
  append_log_line(app, "handle_incoming_urls: handling target -> "
                       "https://app.quillmar.app/auth/callback?code=SECRET1&state=SECRET2#SECRET3");
  std::string text = read_file(log_file());
  EXPECT_THAT(text, Not(HasSubstr("SECRET")));
  EXPECT_THAT(text, HasSubstr("handle_incoming_urls: handling target -> "
                              "https://app.quillmar.app/auth/callback?code=***&state=***#***\n"));
}

struct RedactCase {
  const char* name;
  std::string message;
  std::string expected;
};

class RedactTest : public ::testing::TestWithParam<RedactCase> {};

TEST_P(RedactTest, MasksQueryValuesAndFragmentsOnly) { EXPECT_EQ(redact_urls(GetParam().message), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(
    Cases, RedactTest,
    ::testing::Values(
        RedactCase{"no_query", "navigate_window: ok -> https://app.quillmar.app/x",
                   "navigate_window: ok -> https://app.quillmar.app/x"},
        RedactCase{"no_url", "single-instance: argv=[\"/usr/bin/quillmar\"]", "single-instance: argv=[\"/usr/bin/quillmar\"]"},
        RedactCase{"in_parentheses",
                   "attempt_remote_navigation: offline, showing bundled screen (intended "
                   "http://127.0.0.1:9/auth/callback?code=1&state=2)",
                   "attempt_remote_navigation: offline, showing bundled screen (intended "
                   "http://127.0.0.1:9/auth/callback?code=***&state=***)"},
        RedactCase{"argv_list", "single-instance: argv=[\"/usr/bin/quillmar\", \"quillmar://auth/callback?code=1#f\"]",
                   "single-instance: argv=[\"/usr/bin/quillmar\", \"quillmar://auth/callback?code=***#***\"]"},
        RedactCase{"empty_query_and_bare_name", "x -> https://h/p?&flag&a=", "x -> https://h/p?&***&a=***"},
        RedactCase{"query_without_equals_sign", "handling target -> http://127.0.0.1:9/auth/callback?SECRET",
                   "handling target -> http://127.0.0.1:9/auth/callback?***"},
        RedactCase{"empty_query_kept", "handling target -> https://h/auth/callback?", "handling target -> https://h/auth/callback?"},
        RedactCase{"two_urls", "navigate_window: navigate() failed (bad https://h/?t=1); eval fallback -> https://h/?t=2",
                   "navigate_window: navigate() failed (bad https://h/?t=***); eval fallback -> https://h/?t=***"},
        RedactCase{"scheme_without_slashes", "handling target -> quillmar:auth/callback?code=9",
                   "handling target -> quillmar:auth/callback?code=***"},
        RedactCase{"parenthesis_and_apostrophe_inside_a_value",
                   "navigate_window: ok -> https://app.quillmar.app/auth/callback?code=ab)cd'ef&state=x(y",
                   "navigate_window: ok -> https://app.quillmar.app/auth/callback?code=***&state=***"},
        RedactCase{"parenthesis_inside_a_value_in_parentheses",
                   "attempt_remote_navigation: offline, showing bundled screen (intended https://h/cb?code=a)b)",
                   "attempt_remote_navigation: offline, showing bundled screen (intended https://h/cb?code=***)"},
        RedactCase{"escaped_quote_in_an_argument",
                   R"(single-instance: argv=["/q", "quillmar://auth/callback?code=ab\"cd"])",
                   R"(single-instance: argv=["/q", "quillmar://auth/callback?code=***"])"},
        RedactCase{"operation_names_are_not_schemes", "offline fallback: redirecting -> weft://localhost/offline-windows.html",
                   "offline fallback: redirecting -> weft://localhost/offline-windows.html"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quillmar::testing
