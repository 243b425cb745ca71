// The diagnostic log: where the file goes, its line format, its failure rules and its redaction.
#include <gmock/gmock.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <random>
#include <regex>
#include <thread>

#include "fixture.hpp"
#include "weft/single_instance.hpp"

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
int read_only_case(const std::filesystem::path& data_dir, const std::filesystem::path& log_file,
                   const std::filesystem::path& rendezvous_root) {
  // This child ends without the fixture's tear-down, and once it has given up root it could not
  // remove the rendezvous folders; the application falls back to one inside the data folder.
  std::filesystem::remove_all(rendezvous_root);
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
  EXPECT_EXIT(std::_Exit(read_only_case(data_dir_, log_file(), rendezvous_root_)), ::testing::ExitedWithCode(0), "");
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
                   "offline fallback: redirecting -> weft://localhost/offline-windows.html"},
        // A query runs to the end of the message: neither a blank, a parenthesis nor a semicolon ends it.
        RedactCase{"blank_in_a_value", "handling target -> http://h/a?code=1 SECRET",
                   "handling target -> http://h/a?code=***"},
        RedactCase{"semicolon_after_a_parenthesis_in_parentheses",
                   "attempt_remote_navigation: offline, showing bundled screen (intended https://h/cb?code=a);SECRET)",
                   "attempt_remote_navigation: offline, showing bundled screen (intended https://h/cb?code=***)"},
        RedactCase{"target_without_a_scheme", "navigate_window: invalid url app.example/auth/callback?code=SECRET",
                   "navigate_window: invalid url app.example/auth/callback?code=***"},
        RedactCase{"blank_in_the_failure_and_the_target",
                   "navigate_window: navigate() failed (cannot load https://h/cb?code=a SECRET); eval fallback -> "
                   "https://h/cb?code=a);SECRET",
                   "navigate_window: navigate() failed (cannot load https://h/cb?code=***); eval fallback -> "
                   "https://h/cb?code=***"},
        // Which of two separators is the message's own cannot be told: masked from the first query on.
        RedactCase{"separator_twice",
                   "navigate_window: navigate() failed (x https://h/?t=1); eval fallback -> y); eval fallback -> "
                   "https://h/?t=SECRET",
                   "navigate_window: navigate() failed (x https://h/?t=***"},
        RedactCase{"key_that_is_no_plain_name", "handling target -> https://h/cb?a%3DSECRET=1&b c=2&ok_key-1.x=3",
                   "handling target -> https://h/cb?***=***&***=***&ok_key-1.x=***"},
        // User info: everything before the last "@" of the authority, a password and a port's colon
        // included; an "@" in the path, the query or the message's own text is no user info.
        RedactCase{"user_info", "navigate_window: ok -> quillmar://SECRET@auth/callback?code=1",
                   "navigate_window: ok -> quillmar://***@auth/callback?code=***"},
        RedactCase{"user_and_password_and_port", "handling target -> http://SECRET1:SECRET2@127.0.0.1:9/auth/callback",
                   "handling target -> http://***@127.0.0.1:9/auth/callback"},
        RedactCase{"at_sign_inside_the_user_info", "navigate_window: ok -> https://a@SECRET@h/x",
                   "navigate_window: ok -> https://***@h/x"},
        RedactCase{"web_scheme_without_slashes", "navigate_window: invalid url https:SECRET@h/auth/callback",
                   "navigate_window: invalid url https:***@h/auth/callback"},
        RedactCase{"backslashes_after_a_web_scheme", R"(navigate_window: invalid url https:\\SECRET@h\auth)",
                   R"(navigate_window: invalid url https:\\***@h\auth)"},
        RedactCase{"user_info_in_parentheses",
                   "attempt_remote_navigation: offline, showing bundled screen (intended http://SECRET@h)",
                   "attempt_remote_navigation: offline, showing bundled screen (intended http://***@h)"},
        RedactCase{"user_info_in_the_failure_and_the_target",
                   "navigate_window: navigate() failed (cannot load https://SECRET1@h/); eval fallback -> "
                   "https://SECRET2@h/cb?code=1",
                   "navigate_window: navigate() failed (cannot load https://***@h/); eval fallback -> "
                   "https://***@h/cb?code=***"},
        RedactCase{"at_sign_after_the_host", "navigate_window: ok -> https://h/@x?e=a@b",
                   "navigate_window: ok -> https://h/@x?e=***"},
        RedactCase{"at_sign_in_the_message_text",
                   "navigate_window: navigate() failed (user@host: no); eval fallback -> https://h/",
                   "navigate_window: navigate() failed (user@host: no); eval fallback -> https://h/"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LogTest, AFailedNavigationMasksTheDescriptionAndTheTargetApart) {
  weft::App app = started_app();
  weft::headless::runtime_of(app).window(MAIN_WINDOW_LABEL)->navigate_error =
      "the web view cannot load https://h.example/cb?code=SECRET1 now";
  navigate_window(*app.get_window(MAIN_WINDOW_LABEL), "https://app.quillmar.app/auth/callback?code=SECRET2&state=x");
  EXPECT_THAT(
      log_messages(data_dir_),
      ElementsAre("navigate_window: navigate() failed (the web view cannot load https://h.example/cb?code=***); "
                  "eval fallback -> https://app.quillmar.app/auth/callback?code=***&state=***"));
}

// ---- the argument list of a later start ---------------------------------------------------------

const std::string PROGRAM = "/usr/bin/quillmar";

// A later start handed to the running application; gives what that start added to the log.
class SecondStartLog {
 public:
  SecondStartLog(weft::App app, std::filesystem::path log_file)
      : app_(std::move(app)), log_file_(std::move(log_file)) {}

  std::string deliver(std::vector<std::string> args) {
    app_.plugin<weft::SingleInstancePlugin>()->deliver({std::move(args), "/"});
    std::ifstream in(log_file_, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(read_));
    std::string added((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    read_ += added.size();
    return added;
  }

 private:
  weft::App app_;
  std::filesystem::path log_file_;
  std::size_t read_ = 0;
};

// The "single-instance: argv=" line among the lines of one start.
std::string argv_line(const std::string& lines) {
  std::istringstream in(lines);
  for (std::string line; std::getline(in, line);)
    if (auto at = line.find("] single-instance: argv="); at != std::string::npos) return line.substr(at + 2);
  return {};
}

struct ArgvCase {
  const char* name;
  std::vector<std::string> args;  // after the program path
  std::string logged;             // the list as the line holds it, after the program path
};

class ArgvLineTest : public LogTest, public ::testing::WithParamInterface<ArgvCase> {};

TEST_P(ArgvLineTest, HoldsNoQueryOrFragmentValueAndKeepsTheRest) {
  std::vector<std::string> args{PROGRAM};
  args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
  SecondStartLog log(started_app(), log_file());
  std::string lines = log.deliver(args);
  EXPECT_EQ(argv_line(lines), "single-instance: argv=[\"" + PROGRAM + "\"" + GetParam().logged + "]") << lines;
  // Nor does any other line of that start: the targets it handles are masked too.
  EXPECT_THAT(lines, Not(HasSubstr("SECRET")));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ArgvLineTest,
    ::testing::Values(
        ArgvCase{"blank_inside", {"quillmar://auth/callback?state=abc code=SECRET1"},
                 R"(, "quillmar://auth/callback?state=***")"},
        ArgvCase{"digit_before_the_scheme", {"1quillmar://auth/callback?code=SECRET2"},
                 R"(, "1quillmar://auth/callback?code=***")"},
        ArgvCase{"angle_brackets", {"quillmar://auth/callback?code=<SECRET4>"},
                 R"(, "quillmar://auth/callback?code=***")"},
        ArgvCase{"parenthesis_in_the_argument_before", {"(", "quillmar://auth/callback?x=1);code=SECRET3"},
                 R"(, "(", "quillmar://auth/callback?x=***")"},
        ArgvCase{"tab_inside", {"quillmar://auth/callback?code=a\tSECRET1&state=b"},
                 R"(, "quillmar://auth/callback?code=***&state=***")"},
        ArgvCase{"letter_before_the_scheme", {"xquillmar://auth/callback?code=SECRET1"},
                 R"(, "xquillmar://auth/callback?code=***")"},
        ArgvCase{"underscore_before_the_scheme", {"_quillmar://auth/callback?code=SECRET1"},
                 R"(, "_quillmar://auth/callback?code=***")"},
        ArgvCase{"option_prefix", {"--x=quillmar://auth/callback?code=SECRET1&state=SECRET2"},
                 R"(, "--x=quillmar://auth/callback?code=***&state=***")"},
        ArgvCase{"words_around", {"open quillmar://auth/callback?code=SECRET1|and more"},
                 R"(, "open quillmar://auth/callback?code=***")"},
        ArgvCase{"web_callback_with_blanks", {"https://app.quillmar.app/auth/callback?code=SECRET1 x&state=SECRET2 y"},
                 R"(, "https://app.quillmar.app/auth/callback?code=***&state=***")"},
        ArgvCase{"web_callback_with_a_blank_before_the_query", {"https://app.quillmar.app/auth/callback ?code=SECRET1"},
                 R"(, "https://app.quillmar.app/auth/callback ?code=***")"},
        ArgvCase{"in_parentheses", {"(quillmar://auth/callback?code=SECRET1)"},
                 R"(, "(quillmar://auth/callback?code=***")"},
        ArgvCase{"quote_and_backslash", {R"(quillmar://auth/callback?code=a"SECRET1\)", "next"},
                 R"(, "quillmar://auth/callback?code=***", "next")"},
        ArgvCase{"fragment_with_blanks", {"quillmar://auth/callback?code=SECRET1#a b SECRET2"},
                 R"(, "quillmar://auth/callback?code=***#***")"},
        ArgvCase{"fragment_only", {"quillmar://auth/callback#code=SECRET1"}, R"(, "quillmar://auth/callback#***")"},
        ArgvCase{"value_without_a_name", {"quillmar://auth?SECRET1"}, R"(, "quillmar://auth?***")"},
        ArgvCase{"key_that_is_no_plain_name", {"quillmar://auth/callback?x=1&<SECRET1>=2"},
                 R"(, "quillmar://auth/callback?x=***&***=***")"},
        ArgvCase{"second_link_in_a_query", {"https://h.example/?a=1 quillmar://auth/callback?code=SECRET1"},
                 R"(, "https://h.example/?a=***")"},
        ArgvCase{"control_character_in_a_value", {"quillmar://auth/callback?code=SECRET1\x01z"},
                 R"(, "quillmar://auth/callback?code=***")"},
        ArgvCase{"plain_arguments_unchanged", {"--verbose", "two words", "what?", "#tag", "C:\\dir", "x=1&y"},
                 R"(, "--verbose", "two words", "what?", "#tag", "C:\\dir", "x=1&y")"},
        ArgvCase{"question_mark_before_the_link_kept", {"what? quillmar://auth/callback?code=SECRET1"},
                 R"(, "what? quillmar://auth/callback?code=***")"},
        ArgvCase{"user_info", {"quillmar://SECRET1@auth/callback?code=SECRET2"},
                 R"(, "quillmar://***@auth/callback?code=***")"},
        ArgvCase{"user_info_with_a_blank_and_a_quote", {R"(quillmar://SECRET1 "SECRET2@auth/callback)"},
                 R"(, "quillmar://***@auth/callback")"},
        ArgvCase{"user_info_after_words", {"open 1quillmar://SECRET1:SECRET2@auth/callback|x"},
                 R"(, "open 1quillmar://***@auth/callback|x")"},
        ArgvCase{"user_info_of_a_web_callback", {"https://SECRET1@app.quillmar.app/auth/callback?code=SECRET2"},
                 R"(, "https://***@app.quillmar.app/auth/callback?code=***")"}),
    [](const auto& info) { return std::string(info.param.name); });

// Random argument lists with sign-in codes in random places of links of random shapes.
class ArgumentGenerator {
 public:
  explicit ArgumentGenerator(std::uint32_t seed) : random_(seed) {}

  struct Argument {
    std::string text;
    std::string kept;  // the start of the text that the line must keep
  };

  std::vector<Argument> arguments() {
    std::vector<Argument> out;
    for (int n = pick(4) + 1; n > 0; --n) {
      switch (pick(4)) {
        case 0: {
          std::string plain = junk(PLAIN, 6);
          out.push_back({plain, plain});
          break;
        }
        case 1:
          out.push_back({"(", "("});
          [[fallthrough]];
        default:
          out.push_back(link());
      }
    }
    return out;
  }

 private:
  // Pieces without ":", "?", "#" or a code: what may stand before the link and in plain arguments.
  static constexpr std::array<std::string_view, 16> PLAIN = {"1", "x",  "--x=", "(", ")", " ",        "\t",   "<",
                                                             ">", "\"", "\\",   "|", ";", "\xC3\xA9", "\x01", "a b"};
  // Anything, "&" included; never a code.
  static constexpr std::array<std::string_view, 22> ANY = {"a",  "Z9", " ",  "\t",  "<",        ">", "(", ")",
                                                           "\"", "'",  "\\", ";",   "|",        ":", "/", "=",
                                                           "?",  "#",  "&",  "%3D", "\xC3\xA9", "\n"};
  static constexpr std::array<std::string_view, 7> SCHEMES = {
      "quillmar://",         "QUILLMAR://", "quillmar:", "https://app.quillmar.app/",
      "http://127.0.0.1:9/", "x-y+z.w://",  "quillmar:/"};
  static constexpr std::array<std::string_view, 6> PATHS = {"auth/callback",   "auth", "/auth/callback",
                                                            "x/auth/callback", "",     "auth/callback (x)"};

  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }
  template <std::size_t N>
  std::string_view one(const std::array<std::string_view, N>& pieces) {
    return pieces[pick(static_cast<int>(N))];
  }
  template <std::size_t N>
  std::string junk(const std::array<std::string_view, N>& pieces, int most) {
    std::string out;
    for (int n = pick(most + 1); n > 0; --n) out += one(pieces);
    return out;
  }
  std::string code() { return "SECRET" + std::to_string(codes_++); }
  // Junk that may stand in a value before its code: anything but "&", which would begin a new name.
  std::string before_code() {
    std::string out;
    for (int n = pick(4); n > 0; --n)
      if (auto piece = one(ANY); piece != "&") out += piece;
    return out;
  }

  Argument link() {
    std::string text = junk(PLAIN, 2);
    text += one(SCHEMES);
    text += one(PATHS);
    std::string kept = text;
    if (pick(5) != 0) {
      text += '?';
      for (int n = pick(3) + 1; n > 0; --n) {
        if (text.back() != '?') text += '&';
        switch (pick(3)) {
          case 0:  // a value without a name, up to the next name or the end
            text += code();
            text += std::array<std::string_view, 3>{"", " ", "#"}[pick(3)];
            break;
          case 1:  // a named value with a code somewhere in it
            text += std::array<std::string_view, 4>{"code", "state", "", "a b"}[pick(4)];
            text += '=';
            text += before_code();
            text += code();
            text += junk(ANY, 3);
            break;
          default:  // a named value without a code
            text += "k=";
            text += junk(ANY, 3);
        }
      }
    }
    if (pick(3) == 0) {
      text += '#';
      text += junk(ANY, 2);
      text += code();
    }
    // After a blank, so that what follows never joins a code into one name.
    text += ' ';
    text += junk(ANY, 3);
    return {text, kept};
  }

  std::mt19937 random_;
  int codes_ = 0;
};

// The entry of an argument as the list form writes it, without its closing quote.
std::string listed_start(const std::string& text) {
  std::string listed = argument_list_text({text});
  return listed.substr(1, listed.size() - 3);
}

TEST_F(LogTest, RandomArgumentListsLeaveNoCodeInTheLog) {
  ArgumentGenerator generate(20201);
  SecondStartLog log(started_app(), log_file());
  for (int round = 0; round < 3000; ++round) {
    auto arguments = generate.arguments();
    std::vector<std::string> args{PROGRAM};
    for (const auto& argument : arguments) args.push_back(argument.text);
    std::string lines = log.deliver(args);
    SCOPED_TRACE(argument_list_text(args));
    ASSERT_THAT(lines, Not(HasSubstr("SECRET")));
    std::string line = argv_line(lines);
    ASSERT_TRUE(line.starts_with("single-instance: argv=[\"" + PROGRAM + "\", \"") && line.ends_with("\"]")) << line;
    for (const auto& argument : arguments) ASSERT_THAT(line, HasSubstr(listed_start(argument.kept))) << line;
  }
}

}  // namespace
}  // namespace quillmar::testing
