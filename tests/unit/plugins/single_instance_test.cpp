// The single-instance rendezvous: its message, its private folder, claiming it, handing over, and
// serving peers side by side.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>

#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

#include "scoped_env.hpp"
#include "weft/context.hpp"
#include "weft/headless.hpp"
#include "weft/runtime.hpp"
#include "weft/single_instance.hpp"

namespace weft::single_instance {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::ScopedEnv;

fs::path private_dir(const std::string& tag) {
  auto dir = fs::temp_directory_path() / ("weft-si-" + tag + "-" + std::to_string(::getpid()) + "-" +
                                          std::to_string(std::rand()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  ::chmod(dir.c_str(), 0700);
  return dir;
}

// Starts handed to a listener, with a way to wait for them.
struct Received {
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<SecondStart> starts;
  MessageSink sink() {
    return [this](SecondStart s, Acknowledgement ack) {
      {
        std::lock_guard guard(mutex);
        starts.push_back(std::move(s));
        cv.notify_all();
      }
      ack.acknowledge();
    };
  }
  bool wait_for(std::size_t n) {
    std::unique_lock lock(mutex);
    return cv.wait_for(lock, 20s, [&] { return starts.size() >= n; });
  }
  std::size_t size() {
    std::lock_guard guard(mutex);
    return starts.size();
  }
};

const SecondStart START{{"/usr/bin/quillmar", "quillmar://auth/callback?code=1"}, "/home/user"};

// A connection to the socket that says nothing; -1 when it could not connect.
int idle_peer(const fs::path& socket_path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, socket_path.c_str());
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// What comes back on `fd` until the other side closes.
std::string raw_answer(int fd) {
  std::string answer;
  char buf[64];
  for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) answer.append(buf, std::size_t(n));
  return answer;
}

// A raw client: connects, sends `bytes`, and reads what comes back until the other side closes.
std::string raw_exchange(const fs::path& socket_path, const std::string& bytes) {
  int fd = idle_peer(socket_path);
  if (fd < 0) return "connect failed";
  if (!bytes.empty()) (void)::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  std::string answer = raw_answer(fd);
  ::close(fd);
  return answer;
}

template <class F>
bool eventually(F condition) {
  for (int i = 0; i < 2000; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

// Has the running instance closed this connection? Waits for it up to `wait`.
bool closed_by_listener(int fd, std::chrono::milliseconds wait) {
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, int(wait.count())) <= 0) return false;
  char c;
  return ::recv(fd, &c, 1, MSG_DONTWAIT) == 0;
}

// Standard error, captured while this lives: also when a test fails half way, the capture ends with it.
class CapturedStderr {
 public:
  CapturedStderr() { ::testing::internal::CaptureStderr(); }
  ~CapturedStderr() {
    if (!taken_) (void)::testing::internal::GetCapturedStderr();
  }
  std::string take() {
    taken_ = true;
    return ::testing::internal::GetCapturedStderr();
  }

 private:
  bool taken_ = false;
};

// ---- the message ---------------------------------------------------------------------------

TEST(SingleInstanceMessage, CarriesTheCommandLineAndFolderExactly) {
  for (const SecondStart& start :
       {START, SecondStart{{"/q"}, ""}, SecondStart{{"/q", "", "\xff\xfe", "a b\tc\n"}, "/d"}}) {
    auto decoded = decode_message(encode_message(start));
    ASSERT_TRUE(decoded) << decoded.error().message;
    EXPECT_EQ(*decoded, start);
  }
}

std::string frame_of(const std::string& body) {
  std::string frame(4, '\0');
  auto n = body.size();
  frame[0] = char(n >> 24), frame[1] = char(n >> 16), frame[2] = char(n >> 8), frame[3] = char(n);
  return frame + body;
}

struct MalformedCase {
  const char* name;
  std::string frame;
};

class MalformedMessageTest : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(MalformedMessageTest, IsRefused) { EXPECT_FALSE(decode_message(GetParam().frame)); }

const std::string TAG("weft-single-instance/1\0", 23);

INSTANTIATE_TEST_SUITE_P(
    Cases, MalformedMessageTest,
    ::testing::Values(MalformedCase{"empty", ""}, MalformedCase{"short_header", std::string("\0\0", 2)},
                      MalformedCase{"length_above_body", encode_message(START).substr(0, 30)},
                      MalformedCase{"bytes_after_frame", encode_message(START) + "x"},
                      MalformedCase{"over_the_limit", frame_of(TAG + std::string(MAX_MESSAGE_BYTES, 'a') + '\0')},
                      MalformedCase{"unknown_tag", frame_of(std::string("weft-single-instance/2\0/\0/q\0", 27))},
                      MalformedCase{"last_field_not_ended", frame_of(TAG + std::string("/\0/q", 4))},
                      MalformedCase{"no_program_path", frame_of(TAG + std::string("/\0", 2))},
                      MalformedCase{"tag_only", frame_of(TAG)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SingleInstanceFrameReader, TakesExactlyOneFrameHoweverItsBytesArrive) {
  const std::string frame = encode_message(START);
  const std::string stream = frame + encode_message(SecondStart{{"/next"}, "/"});
  for (std::size_t chunk : {std::size_t(1), std::size_t(3), std::size_t(4), std::size_t(5), stream.size()}) {
    FrameReader reader;
    FrameReader::Progress progress = FrameReader::Progress::MORE;
    std::size_t offered = 0;
    while (progress == FrameReader::Progress::MORE && offered < stream.size()) {
      progress = reader.feed(std::string_view(stream).substr(offered, chunk));
      offered += chunk;
    }
    EXPECT_EQ(progress, FrameReader::Progress::COMPLETE) << chunk;
    EXPECT_EQ(reader.frame(), frame) << chunk;
    EXPECT_EQ(reader.wanted(), 0u) << chunk;
  }
}

TEST(SingleInstanceFrameReader, RefusesAnAnnouncedBodyOverTheBoundAtItsHeader) {
  FrameReader reader;
  std::string header = frame_of(std::string(MAX_MESSAGE_BYTES + 1, 'a')).substr(0, 4);
  EXPECT_EQ(reader.feed(header.substr(0, 3)), FrameReader::Progress::MORE);
  EXPECT_EQ(reader.feed(header.substr(3)), FrameReader::Progress::TOO_LONG);
  // The bound itself is allowed, and an empty body ends the frame at its header.
  FrameReader at_bound;
  EXPECT_EQ(at_bound.feed(frame_of(std::string(MAX_MESSAGE_BYTES, 'a')).substr(0, 4)), FrameReader::Progress::MORE);
  EXPECT_EQ(at_bound.wanted(), MAX_MESSAGE_BYTES);
  FrameReader empty;
  EXPECT_EQ(empty.feed(std::string(4, '\0')), FrameReader::Progress::COMPLETE);
}

using PeerClock = PeerTable::Clock;
const PeerClock::time_point T0{};

TEST(SingleInstancePeerTable, AFullTableLetsGoThePeerHeardFromLongestAgo) {
  using namespace std::chrono;
  PeerTable table(3);
  table.add(10, T0);
  table.add(11, T0 + 1ms);
  table.add(12, T0 + 2ms);
  ASSERT_EQ(table.make_room(), 10);  // none has sent anything: the first to connect
  table.add(13, T0 + 3ms);
  table.find(11)->heard = T0 + 9ms;  // 11 has just sent something
  ASSERT_EQ(table.make_room(), 12);
  table.add(14, T0 + 4ms);
  // Heard at the same moment: the earlier connected goes.
  table.find(11)->heard = T0 + 10ms;
  table.find(14)->heard = T0 + 9ms;
  table.find(13)->heard = T0 + 9ms;
  ASSERT_EQ(table.make_room(), 13);
  std::vector<int> left;
  for (const auto& peer : table.peers()) left.push_back(peer.fd);
  EXPECT_THAT(left, ::testing::ElementsAre(11, 14));
  // With room to spare, nobody goes.
  EXPECT_EQ(table.make_room(), std::nullopt);
}

TEST(SingleInstancePeerTable, EachPeerHasItsOwnTimeFromConnecting) {
  using namespace std::chrono;
  PeerTable table(8);
  EXPECT_EQ(table.next_deadline(2s), std::nullopt);
  table.add(20, T0 + 1s);
  table.add(21, T0);
  table.add(22, T0 + 3s);
  table.find(21)->heard = T0 + 5s;  // sending does not buy more time
  EXPECT_EQ(table.next_deadline(2s), T0 + 2s);
  EXPECT_THAT(table.expired(T0 + 3s, 2s), ::testing::ElementsAre(20, 21));
  EXPECT_THAT(table.expired(T0 + 2999ms, 2s), ::testing::ElementsAre(21));
  EXPECT_THAT(table.expired(T0 + 1999ms, 2s), ::testing::ElementsAre());
  table.remove(21);
  EXPECT_EQ(table.find(21), nullptr);
  EXPECT_EQ(table.next_deadline(2s), T0 + 3s);
}

// ---- the private folder ----------------------------------------------------------------------

TEST(SingleInstanceFolder, OnlyAFolderOfThisUserClosedToOthersIsPrivate) {
  fs::path dir = private_dir("check");
  uid_t me = ::geteuid();
  EXPECT_TRUE(check_private_dir(dir, me));
  EXPECT_FALSE(check_private_dir(dir, me + 1));  // someone else's
  ::chmod(dir.c_str(), 0750);
  EXPECT_FALSE(check_private_dir(dir, me));
  ::chmod(dir.c_str(), 0701);
  EXPECT_FALSE(check_private_dir(dir, me));
  ::chmod(dir.c_str(), 0700);
  fs::create_directory(dir / "real");
  ::chmod((dir / "real").c_str(), 0700);
  fs::create_directory_symlink(dir / "real", dir / "link");
  EXPECT_FALSE(check_private_dir(dir / "link", me));
  std::ofstream(dir / "file").put('x');
  ::chmod((dir / "file").c_str(), 0600);
  EXPECT_FALSE(check_private_dir(dir / "file", me));
  EXPECT_FALSE(check_private_dir(dir / "missing", me));
  fs::remove_all(dir);
}

// Where the rendezvous is claimed, in a sandbox: <root>/run may be the runtime folder, <root>/data
// the local data folder, <root>/home the home folder, <root>/tmp the temporary folder.
struct FolderCase {
  const char* name;
  void (*prepare)(const fs::path& root);
  // The folder chosen, relative to the root; none for no private folder at all.
  std::optional<std::string> chosen;
  bool needs_root = false;
};

void PrintTo(const FolderCase& c, std::ostream* os) { *os << c.name; }

constexpr uid_t OTHER_USER = 65534;
constexpr const char* FALLBACK = "data/app.test/instance";

void make_dir(const fs::path& dir, mode_t mode) {
  fs::create_directories(dir);
  ::chmod(dir.c_str(), mode);
}

const FolderCase FOLDER_CASES[] = {
    {"private_runtime_folder", [](const fs::path& r) { ::setenv("XDG_RUNTIME_DIR", (r / "run").c_str(), 1); }, "run"},
    {"no_runtime_folder", [](const fs::path&) {}, FALLBACK},
    {"empty_runtime_folder_name", [](const fs::path&) { ::setenv("XDG_RUNTIME_DIR", "", 1); }, FALLBACK},
    {"relative_runtime_folder", [](const fs::path&) { ::setenv("XDG_RUNTIME_DIR", "run", 1); }, FALLBACK},
    {"runtime_folder_open_to_others",
     [](const fs::path& r) {
       ::chmod((r / "run").c_str(), 0755);
       ::setenv("XDG_RUNTIME_DIR", (r / "run").c_str(), 1);
     },
     FALLBACK},
    {"runtime_folder_is_a_link",
     [](const fs::path& r) {
       fs::create_directory_symlink(r / "run", r / "link");
       ::setenv("XDG_RUNTIME_DIR", (r / "link").c_str(), 1);
     },
     FALLBACK},
    {"runtime_folder_of_another_user",
     [](const fs::path& r) {
       (void)::chown((r / "run").c_str(), OTHER_USER, OTHER_USER);
       ::setenv("XDG_RUNTIME_DIR", (r / "run").c_str(), 1);
     },
     FALLBACK, true},
    // What another user could make first in a shared temporary folder is never looked at.
    {"temporary_folder_squatted_by_another_user",
     [](const fs::path& r) {
       make_dir(r / "tmp" / ("app.test-" + std::to_string(::geteuid())), 0700);
       (void)::chown((r / "tmp" / ("app.test-" + std::to_string(::geteuid()))).c_str(), OTHER_USER, OTHER_USER);
     },
     FALLBACK, true},
    {"temporary_folder_made_open_to_others",
     [](const fs::path& r) { make_dir(r / "tmp" / ("app.test-" + std::to_string(::geteuid())), 0777); }, FALLBACK},
    {"local_data_folder_from_home", [](const fs::path&) { ::unsetenv("XDG_DATA_HOME"); },
     "home/.local/share/app.test/instance"},
    {"fallback_open_to_others", [](const fs::path& r) { make_dir(r / FALLBACK, 0777); }, std::nullopt},
    {"fallback_of_another_user",
     [](const fs::path& r) {
       make_dir(r / FALLBACK, 0700);
       (void)::chown((r / FALLBACK).c_str(), OTHER_USER, OTHER_USER);
     },
     std::nullopt, true},
    {"fallback_is_a_link",
     [](const fs::path& r) {
       make_dir(r / "elsewhere", 0700);
       fs::create_directories(r / "data/app.test");
       fs::create_directory_symlink(r / "elsewhere", r / FALLBACK);
     },
     std::nullopt},
    {"fallback_is_a_file",
     [](const fs::path& r) {
       fs::create_directories(r / "data/app.test");
       std::ofstream(r / FALLBACK).put('x');
     },
     std::nullopt},
    {"no_home_at_all",
     [](const fs::path&) {
       ::unsetenv("XDG_DATA_HOME");
       ::unsetenv("HOME");
     },
     std::nullopt},
};

class FolderChoiceTest : public ::testing::TestWithParam<FolderCase> {
 protected:
  void SetUp() override {
    if (GetParam().needs_root && ::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    make_dir(root_ / "run", 0700);
    make_dir(root_ / "data", 0700);
    make_dir(root_ / "home", 0700);
    make_dir(root_ / "tmp", 0700);
  }
  void TearDown() override { fs::remove_all(root_); }
  fs::path root_ = private_dir("choice");
  ScopedEnv runtime_{"XDG_RUNTIME_DIR", std::nullopt};
  ScopedEnv data_{"XDG_DATA_HOME", (root_ / "data").string()};
  ScopedEnv home_{"HOME", (root_ / "home").string()};
  ScopedEnv tmp_{"TMPDIR", (root_ / "tmp").string()};
};

TEST_P(FolderChoiceTest, IsThePrivateRuntimeFolderElseOneInTheUsersOwnDataFolder) {
  GetParam().prepare(root_);
  auto dir = rendezvous_dir("app.test");
  if (!GetParam().chosen) {
    EXPECT_FALSE(dir) << dir->path();
    return;
  }
  ASSERT_TRUE(dir) << dir.error().message;
  EXPECT_EQ(dir->path(), root_ / *GetParam().chosen);
  struct stat st {};
  ASSERT_EQ(::lstat(dir->path().c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(st.st_uid, ::geteuid());
  // Good for a rendezvous: a start claims it and the next one hands over there.
  Received running;
  auto first = claim(*dir, "app", START, running.sink());
  ASSERT_TRUE(first && *first) << (first ? "handed over" : first.error().message);
  auto second = claim(*dir, "app", START, [](SecondStart, Acknowledgement) {});
  ASSERT_TRUE(second) << second.error().message;
  EXPECT_EQ(*second, nullptr);
  EXPECT_TRUE(running.wait_for(1));
}

INSTANTIATE_TEST_SUITE_P(Cases, FolderChoiceTest, ::testing::ValuesIn(FOLDER_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// A start of the application "app.test" through the plug-in, which must not fail: what it wrote to
// standard error, and whether it listens for later starts.
struct PluginStart {
  std::string said;
  bool listens;
};

PluginStart start_plugin() {
  Context context;
  context.config.identifier = "app.test";
  SingleInstancePlugin plugin([](const AppHandle&, const std::vector<std::string>&, const std::string&) {});
  ::testing::internal::CaptureStderr();
  auto ok = plugin.before_runtime(context, {"/q"});
  std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(ok) << ok.error().message;
  return {said, plugin.listener() != nullptr};
}

TEST(SingleInstancePlugin, WithoutAPrivateFolderTheStartSaysSoOnceAndRunsOnItsOwn) {
  fs::path root = private_dir("plugin");
  ScopedEnv runtime("XDG_RUNTIME_DIR", std::nullopt);
  ScopedEnv data("XDG_DATA_HOME", (root / "data").string());
  make_dir(root / "data/app.test/instance", 0777);
  auto start = start_plugin();
  EXPECT_FALSE(start.listens);
  EXPECT_THAT(start.said, ::testing::MatchesRegex("single-instance: no private folder for the rendezvous[^\n]*open "
                                                  "to other users\n"));
  // Mended, the folder serves again.
  ::chmod((root / "data/app.test/instance").c_str(), 0700);
  Context context;
  context.config.identifier = "app.test";
  SingleInstancePlugin mended([](const AppHandle&, const std::vector<std::string>&, const std::string&) {});
  ASSERT_TRUE(mended.before_runtime(context, {"/q"}));
  ASSERT_NE(mended.listener(), nullptr);
  EXPECT_EQ(mended.listener()->socket_path(), root / "data/app.test/instance/app.test.sock");
  fs::remove_all(root);
}

TEST(SingleInstancePlugin, WithALinkInTheLocksPlaceTheStartSaysSoOnceAndRunsOnItsOwn) {
  fs::path root = private_dir("plugin-stray");
  ScopedEnv runtime("XDG_RUNTIME_DIR", root.string());
  fs::create_symlink(root / "elsewhere", root / "app.test.lock");
  auto start = start_plugin();
  EXPECT_FALSE(start.listens);
  EXPECT_THAT(start.said, ::testing::MatchesRegex("single-instance: no rendezvous in [^\n]*, so this start runs on its "
                                                  "own: [^\n]*app.test.lock is a link[^\n]*\n"));
  fs::remove_all(root);
}

// A later start's connection as the running instance sees it: connected, its message sent whole.
int sent_start(const fs::path& socket_path, const SecondStart& start) {
  int fd = idle_peer(socket_path);
  if (fd >= 0) (void)::send(fd, encode_message(start).data(), encode_message(start).size(), MSG_NOSIGNAL);
  return fd;
}

// Has anything come back on `fd` yet?
bool answered(int fd) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, 0) > 0;
}

// What the running instance's main thread does with a start handed over through the socket, whether
// its later start still waits when the main thread gets to it or has hung up by then.
struct MainThreadCase {
  const char* name;
  bool waits;
};

void PrintTo(const MainThreadCase& c, std::ostream* os) { *os << c.name; }

class PluginHandOverTest : public ::testing::TestWithParam<MainThreadCase> {
 protected:
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_ = private_dir("plugin-ack");
  ScopedEnv runtime_{"XDG_RUNTIME_DIR", dir_.string()};
};

TEST_P(PluginHandOverTest, TheLaterStartIsAcknowledgedOnlyOnceTheCallbackHasRun) {
  std::vector<SecondStart> handled;
  int later = -1;
  bool answered_before_callback = false;
  Builder builder;
  builder.plugin(std::make_unique<SingleInstancePlugin>(
      [&](const AppHandle&, const std::vector<std::string>& args, const std::string& cwd) {
        answered_before_callback = answered(later);
        handled.push_back({args, cwd});
      }));
  builder.args({"/q"});
  auto app = builder.build(build_application_context(generated_embedded_assets()));
  ASSERT_TRUE(app) << app.error().message;
  auto& runtime = headless::runtime_of(*app);
  runtime.adopt_main_thread();
  ASSERT_TRUE(runtime::run_ready_hooks(*app));
  const Listener* listener = app->plugin<SingleInstancePlugin>()->listener();
  ASSERT_NE(listener, nullptr);

  later = sent_start(listener->socket_path(), START);
  ASSERT_GE(later, 0);
  // The listener has read the start and passed it on to the main thread, which has not run it yet.
  ASSERT_TRUE(eventually([&] { return runtime.pending() > 0 && listener->serving() == 0; }));
  EXPECT_FALSE(answered(later)) << "acknowledged before the callback ran";
  if (!GetParam().waits) ::shutdown(later, SHUT_WR);
  CapturedStderr captured;
  runtime.drain();
  std::string said = captured.take();
  EXPECT_FALSE(answered_before_callback);
  if (GetParam().waits) {
    EXPECT_THAT(handled, ::testing::ElementsAre(START));
    EXPECT_EQ(said, "");
    EXPECT_EQ(raw_answer(later), "ok\n");
  } else {
    EXPECT_THAT(handled, ::testing::IsEmpty());
    EXPECT_THAT(said, ::testing::StartsWith("single-instance: a later start hung up before its hand-over was taken"));
    EXPECT_EQ(listener->abandoned(), 1u);
    EXPECT_EQ(raw_answer(later), "");
  }
  ::close(later);
}

INSTANTIATE_TEST_SUITE_P(Cases, PluginHandOverTest,
                         ::testing::Values(MainThreadCase{"still_waiting", true}, MainThreadCase{"hung_up", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- claiming and handing over ------------------------------------------------------------

class ClaimTest : public ::testing::Test {
 protected:
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_ = private_dir("claim");
};

TEST_F(ClaimTest, TheFirstListensAndALaterStartHandsOverOnceAcknowledged) {
  Received running;
  auto first = claim(dir_, "app", START, running.sink());
  ASSERT_TRUE(first) << first.error().message;
  ASSERT_NE(*first, nullptr);
  Received unused;
  SecondStart later{{"/q", "quillmar://auth?code=2"}, "/tmp"};
  auto second = claim(dir_, "app", later, unused.sink());
  ASSERT_TRUE(second) << second.error().message;
  EXPECT_EQ(*second, nullptr);
  ASSERT_TRUE(running.wait_for(1));
  EXPECT_EQ(running.starts[0], later);
  EXPECT_EQ(unused.size(), 0u);
}

TEST_F(ClaimTest, ASocketLeftByAnInstanceThatWasKilledDoesNotStopTheNextStart) {
  // What SIGKILL leaves: a socket file with nobody listening (and the lock let go by the system).
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, (dir_ / "app.sock").c_str());
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::close(fd);
  ASSERT_TRUE(fs::exists(dir_ / "app.sock"));
  Received running;
  auto claimed = claim(dir_, "app", START, running.sink());
  ASSERT_TRUE(claimed) << claimed.error().message;
  ASSERT_NE(*claimed, nullptr);
  EXPECT_EQ(raw_exchange((*claimed)->socket_path(), encode_message(START)), "ok\n");
}

TEST_F(ClaimTest, AKilledInstanceLetsTheNextStartRun) {
  pid_t child = ::fork();
  if (child == 0) {
    auto claimed = claim(dir_, "app", START, [](SecondStart, Acknowledgement) {});
    if (!claimed || !*claimed) ::_exit(2);
    ::pause();
    ::_exit(0);
  }
  ASSERT_TRUE(eventually([&] { return fs::exists(dir_ / "app.sock"); }));
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));
  Received running;
  auto claimed = claim(dir_, "app", START, running.sink(), 2s);
  ASSERT_TRUE(claimed) << claimed.error().message;
  EXPECT_NE(*claimed, nullptr);
}

// Something in the place of the lock or the socket: cleared when that cannot take anything live,
// else the start is told there is no rendezvous (and runs on its own), never kept waiting for one.
struct StrayCase {
  const char* name;
  void (*prepare)(const fs::path& dir);
  bool cleared;
};

void PrintTo(const StrayCase& c, std::ostream* os) { *os << c.name; }

void make_private(const fs::path& dir) {
  fs::create_directory(dir);
  ::chmod(dir.c_str(), 0700);
}

class StrayEntryTest : public ClaimTest, public ::testing::WithParamInterface<StrayCase> {};

TEST_P(StrayEntryTest, IsClearedOrLeavesTheStartOnItsOwn) {
  GetParam().prepare(dir_);
  Received running;
  auto first = claim(dir_, "app", START, running.sink(), 2s);
  if (GetParam().cleared) {
    ASSERT_TRUE(first && *first) << (first ? "handed over" : first.error().message);
    auto later = claim(
        dir_, "app", SecondStart{{"/q", "later"}, "/"}, [](SecondStart, Acknowledgement) {}, 2s);
    ASSERT_TRUE(later) << later.error().message;
    EXPECT_EQ(*later, nullptr);
    ASSERT_TRUE(running.wait_for(1));
    EXPECT_EQ(running.starts[0].args.back(), "later");
    return;
  }
  ASSERT_FALSE(first) << "claimed";
  EXPECT_EQ(first.error().kind, ClaimError::Kind::NO_RENDEZVOUS) << first.error().message;
  // Nothing of the stray entry was touched, and no lock is left held: the next start is told the same
  // at once, not after waiting for an instance that does not listen.
  EXPECT_TRUE(fs::exists(dir_ / "keep" / "file") || fs::exists(dir_ / "app.lock" / "file") ||
              fs::exists(dir_ / "app.sock" / "file"));
  EXPECT_FALSE(fs::exists(dir_ / "elsewhere"));
  auto next = claim(
      dir_, "app", START, [](SecondStart, Acknowledgement) {}, 10s);
  ASSERT_FALSE(next);
  EXPECT_EQ(next.error().kind, ClaimError::Kind::NO_RENDEZVOUS) << next.error().message;
}

const StrayCase STRAY_CASES[] = {
    {"lock_is_an_empty_folder", [](const fs::path& d) { make_private(d / "app.lock"); }, true},
    {"socket_is_an_empty_folder", [](const fs::path& d) { make_private(d / "app.sock"); }, true},
    {"socket_is_a_file", [](const fs::path& d) { std::ofstream(d / "app.sock").put('x'); }, true},
    {"socket_is_a_dangling_link", [](const fs::path& d) { fs::create_symlink(d / "elsewhere", d / "app.sock"); }, true},
    {"lock_is_a_folder_with_something_in_it",
     [](const fs::path& d) {
       make_private(d / "app.lock");
       std::ofstream(d / "app.lock" / "file").put('x');
     },
     false},
    // A link is never followed (its target would be made) nor removed (another start may have put
    // its lock in the link's place meanwhile).
    {"lock_is_a_dangling_link",
     [](const fs::path& d) {
       make_private(d / "keep");
       std::ofstream(d / "keep" / "file").put('x');
       fs::create_symlink(d / "elsewhere", d / "app.lock");
     },
     false},
    {"lock_is_a_link_to_a_file",
     [](const fs::path& d) {
       make_private(d / "keep");
       std::ofstream(d / "keep" / "file").put('x');
       fs::create_symlink(d / "keep" / "file", d / "app.lock");
     },
     false},
    {"socket_is_a_folder_with_something_in_it",
     [](const fs::path& d) {
       make_private(d / "app.sock");
       std::ofstream(d / "app.sock" / "file").put('x');
     },
     false},
};

INSTANTIATE_TEST_SUITE_P(Cases, StrayEntryTest, ::testing::ValuesIn(STRAY_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ClaimTest, StartsAtTheSameMomentEndWithExactlyOneRunningInstance) {
  constexpr int N = 8;
  Received received;
  std::vector<std::unique_ptr<Listener>> listeners(N);
  // One element per thread: a vector<bool> packs them into shared words, so writes would race.
  std::vector<char> ok(N);
  std::vector<std::thread> threads;
  for (int i = 0; i < N; ++i)
    threads.emplace_back([&, i] {
      auto claimed = claim(dir_, "app", SecondStart{{"/q", std::to_string(i)}, "/"}, received.sink());
      ok[i] = bool(claimed);
      if (claimed) listeners[i] = std::move(*claimed);
    });
  for (auto& t : threads) t.join();
  int running = 0;
  for (int i = 0; i < N; ++i) {
    EXPECT_TRUE(ok[i]) << i;
    running += listeners[i] != nullptr;
  }
  EXPECT_EQ(running, 1);
  ASSERT_TRUE(received.wait_for(N - 1));
  EXPECT_EQ(received.size(), std::size_t(N - 1));
}

TEST_F(ClaimTest, ARunningInstanceThatDoesNotAnswerFailsTheLaterStart) {
  // The lock is held and the socket accepts, but nobody reads or answers.
  int lock_fd = ::open((dir_ / "app.lock").c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_EQ(::flock(lock_fd, LOCK_EX), 0);
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, (dir_ / "app.sock").c_str());
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(fd, 4), 0);
  auto claimed = claim(
      dir_, "app", START, [](SecondStart, Acknowledgement) {}, 300ms);
  ASSERT_FALSE(claimed);
  EXPECT_EQ(claimed.error().message, "the running instance did not acknowledge this start within 300 ms");
  EXPECT_EQ(claimed.error().kind, ClaimError::Kind::NOT_TAKEN);
  ::close(fd);
  // Held lock, no socket at all: the same answer once the time is up.
  fs::remove(dir_ / "app.sock");
  claimed = claim(
      dir_, "app", START, [](SecondStart, Acknowledgement) {}, 300ms);
  ASSERT_FALSE(claimed);
  EXPECT_THAT(claimed.error().message, ::testing::StartsWith("the running instance did not acknowledge"));
  ::close(lock_fd);
}

// A running instance made by hand: it holds the lock, reads one start whole and closes its connection
// unanswered, as one that has begun to end does; then it ends (letting go of the lock) or keeps on.
struct UnansweredCase {
  const char* name;
  bool ends;
};

void PrintTo(const UnansweredCase& c, std::ostream* os) { *os << c.name; }

class UnansweredHandOverTest : public ClaimTest, public ::testing::WithParamInterface<UnansweredCase> {};

TEST_P(UnansweredHandOverTest, TheLaterStartWaitsForTheLockAndRunsAsTheInstance) {
  int lock_fd = ::open((dir_ / "app.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_EQ(::flock(lock_fd, LOCK_EX), 0);
  int listen_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, (dir_ / "app.sock").c_str());
  ASSERT_EQ(::bind(listen_fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listen_fd, 4), 0);
  std::string read_whole;
  std::thread instance([&] {
    int fd = ::accept(listen_fd, nullptr, nullptr);
    FrameReader reader;
    char buf[256];
    for (ssize_t n; reader.wanted() > 0 && (n = ::recv(fd, buf, std::min(sizeof buf, reader.wanted()), 0)) > 0;)
      reader.feed(std::string_view(buf, std::size_t(n)));
    read_whole = reader.frame();
    ::close(fd);
    if (GetParam().ends) {
      ::close(listen_fd);
      ::close(lock_fd);
    }
  });
  Received running;
  SecondStart own{{"/q", "quillmar://auth?code=own"}, "/"};
  auto claimed = claim(dir_, "app", own, running.sink(), GetParam().ends ? 20s : 500ms);
  instance.join();
  EXPECT_EQ(read_whole, encode_message(own));
  if (GetParam().ends) {
    ASSERT_TRUE(claimed) << claimed.error().message;
    ASSERT_NE(*claimed, nullptr);
    // It runs as the instance now: the next start hands over to it.
    EXPECT_EQ(raw_exchange((*claimed)->socket_path(), encode_message(START)), "ok\n");
    ASSERT_TRUE(running.wait_for(1));
    EXPECT_EQ(running.starts[0], START);
  } else {
    // Exit 101 for an instance that does not take the start in time.
    ASSERT_FALSE(claimed);
    EXPECT_EQ(claimed.error().kind, ClaimError::Kind::NOT_TAKEN);
    EXPECT_EQ(claimed.error().message,
              "the running instance closed the connection without acknowledging this start and still ran after "
              "500 ms");
    ::close(listen_fd);
    ::close(lock_fd);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, UnansweredHandOverTest,
                         ::testing::Values(UnansweredCase{"instance_ends", true},
                                           UnansweredCase{"instance_keeps_running", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Something in the running instance's socket's place while it runs: it puts its socket back there,
// unless that is a folder with something in it, which it leaves alone and says so once.
struct ReplacedCase {
  const char* name;
  void (*replace)(const fs::path& place);
  bool put_back;
};

void PrintTo(const ReplacedCase& c, std::ostream* os) { *os << c.name; }

class ReplacedSocketTest : public ClaimTest, public ::testing::WithParamInterface<ReplacedCase> {};

bool listens_at(const fs::path& place) {
  if (!fs::is_socket(fs::symlink_status(place))) return false;
  int fd = idle_peer(place);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

TEST_P(ReplacedSocketTest, IsPutBackUnlessItIsAFolderWithSomethingInIt) {
  Received running;
  auto claimed = claim(dir_, "app", START, running.sink());
  ASSERT_TRUE(claimed && *claimed);
  const Listener& listener = **claimed;
  const fs::path place = dir_ / "app.sock";
  std::ofstream(dir_ / "neighbour").put('x');
  CapturedStderr captured;
  fs::remove(place);
  GetParam().replace(place);
  SecondStart later{{"/q", "quillmar://auth?code=later"}, "/"};
  if (!GetParam().put_back) {
    // Checked again and again, said once.
    ASSERT_TRUE(eventually([&] { return listener.obstructed() >= 3; }));
    auto not_taken = claim(
        dir_, "app", later, [](SecondStart, Acknowledgement) {}, 300ms);
    ASSERT_FALSE(not_taken);
    EXPECT_EQ(not_taken.error().kind, ClaimError::Kind::NOT_TAKEN);
    EXPECT_TRUE(fs::exists(place / "file"));
    // Emptied, the folder goes and the socket comes back.
    fs::remove(place / "file");
  }
  ASSERT_TRUE(eventually([&] { return listens_at(place); }));
  std::string said = captured.take();
  auto handed = claim(dir_, "app", later, [](SecondStart, Acknowledgement) {});
  ASSERT_TRUE(handed) << handed.error().message;
  EXPECT_EQ(*handed, nullptr);
  ASSERT_TRUE(running.wait_for(1));
  EXPECT_EQ(running.starts[0], later);
  EXPECT_TRUE(fs::exists(dir_ / "neighbour"));
  if (GetParam().put_back) {
    EXPECT_EQ(said, "");
  } else {
    EXPECT_THAT(said,
                ::testing::MatchesRegex("single-instance: later starts cannot reach this instance: [^\n]*app.sock "
                                        "is a folder with something in it[^\n]*\n"));
  }
}

const ReplacedCase REPLACED_CASES[] = {
    {"removed", [](const fs::path&) {}, true},
    {"a_regular_file", [](const fs::path& p) { std::ofstream(p).put('x'); }, true},
    {"an_empty_folder", [](const fs::path& p) { fs::create_directory(p); }, true},
    {"a_dangling_link", [](const fs::path& p) { fs::create_symlink(p.parent_path() / "elsewhere", p); }, true},
    {"a_link_to_a_neighbour", [](const fs::path& p) { fs::create_symlink(p.parent_path() / "neighbour", p); }, true},
    {"a_socket_that_does_not_listen",
     [](const fs::path& p) {
       int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
       sockaddr_un address{};
       address.sun_family = AF_UNIX;
       std::strcpy(address.sun_path, p.c_str());
       (void)::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
       ::close(fd);
     },
     true},
    {"a_folder_with_something_in_it",
     [](const fs::path& p) {
       fs::create_directory(p);
       std::ofstream(p / "file").put('x');
     },
     false},
};

INSTANTIATE_TEST_SUITE_P(Cases, ReplacedSocketTest, ::testing::ValuesIn(REPLACED_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ClaimTest, MalformedOversizedAndSilentPeersAreDroppedAndTheNextOneIsServed) {
  Received running;
  auto claimed = claim(dir_, "app", START, running.sink());
  ASSERT_TRUE(claimed && *claimed);
  const Listener& listener = **claimed;
  EXPECT_EQ(raw_exchange(listener.socket_path(), frame_of("garbage")), "");
  // A header that announces more than the limit is dropped before anything else is read.
  EXPECT_EQ(raw_exchange(listener.socket_path(), std::string("\x7f\xff\xff\xff", 4)), "");
  // A peer that says nothing is let go after the read time-out.
  EXPECT_EQ(raw_exchange(listener.socket_path(), ""), "");
  EXPECT_EQ(listener.malformed(), 3u);
  EXPECT_EQ(running.size(), 0u);
  EXPECT_EQ(raw_exchange(listener.socket_path(), encode_message(START)), "ok\n");
  ASSERT_TRUE(running.wait_for(1));
}

TEST_F(ClaimTest, AFolderWithAPathTooLongForASocketAddressStillServes) {
  fs::path deep = dir_;
  while (deep.native().size() <= 2 * sizeof(sockaddr_un::sun_path)) deep /= std::string(40, 'd');
  fs::create_directories(deep);
  ::chmod(deep.c_str(), 0700);
  Received running;
  auto first = claim(deep, "app", START, running.sink());
  ASSERT_TRUE(first) << first.error().message;
  ASSERT_NE(*first, nullptr);
  EXPECT_TRUE(fs::is_socket(deep / "app.sock"));
  auto second = claim(deep, "app", START, [](SecondStart, Acknowledgement) {});
  ASSERT_TRUE(second) << second.error().message;
  EXPECT_EQ(*second, nullptr);
  EXPECT_TRUE(running.wait_for(1));
}

// Gathers in `got` what a child process writes to `fd`, until `needle` has come, the child has
// closed it or 20 s have passed.
std::string read_until(int fd, const std::string& needle, std::string& got) {
  auto deadline = std::chrono::steady_clock::now() + 20s;
  while (got.find(needle) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    char buf[512];
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, std::size_t(n));
  }
  return got;
}

// The processor time that process `pid` has used so far, in clock ticks.
long cpu_ticks(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string field;
  // After the name: state, then ten more fields before utime and stime.
  for (int i = 0; i < 11; ++i) fields >> field;
  long utime = 0, stime = 0;
  fields >> utime >> stime;
  return utime + stime;
}

// A running instance out of descriptors (its limit at its lowest free one, in a child process) does
// not spin on the connection it cannot take; once it has descriptors again, a start that gave up
// meanwhile is not acted on and one that waits is handed over.
TEST_F(ClaimTest, OutOfDescriptorsTheListenerWaitsAndDropsAStartThatGaveUp) {
  int to_child[2], from_child[2];
  ASSERT_EQ(::pipe2(to_child, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(from_child, O_CLOEXEC), 0);
  pid_t child = ::fork();
  if (child == 0) {
    ::close(to_child[1]);
    ::close(from_child[0]);
    // What it acts on and what it says, one line each.
    ::dup2(from_child[1], STDERR_FILENO);
    auto report = [fd = from_child[1]](const std::string& line) { (void)!::write(fd, line.data(), line.size()); };
    auto claimed = claim(dir_, "app", START, [&](SecondStart s, Acknowledgement ack) {
      report("acted on " + s.args.back() + "\n");
      ack.acknowledge();
    });
    if (!claimed || !*claimed) ::_exit(2);
    rlimit usual{};
    ::getrlimit(RLIMIT_NOFILE, &usual);
    int lowest = ::fcntl(from_child[1], F_DUPFD, 0);
    ::close(lowest);
    rlimit none{rlim_t(lowest), usual.rlim_max};
    ::setrlimit(RLIMIT_NOFILE, &none);
    report("exhausted\n");
    char c;
    (void)!::read(to_child[0], &c, 1);
    ::setrlimit(RLIMIT_NOFILE, &usual);
    (void)!::read(to_child[0], &c, 1);  // until the parent is done
    report("abandoned " + std::to_string((*claimed)->abandoned()) + "\n");
    claimed->reset();
    ::_exit(0);
  }
  ::close(to_child[0]);
  ::close(from_child[1]);
  std::string said;
  ASSERT_THAT(read_until(from_child[0], "exhausted\n", said), ::testing::HasSubstr("exhausted"));

  auto gave_up = claim(
      dir_, "app", SecondStart{{"/q", "gave-up"}, "/"}, [](SecondStart, Acknowledgement) {}, 300ms);
  ASSERT_FALSE(gave_up);
  EXPECT_EQ(gave_up.error().kind, ClaimError::Kind::NOT_TAKEN);
  // Its connection still waits to be taken; the instance idles meanwhile (spinning, it would use a
  // whole core: the bound is generous for a loaded machine).
  long ticks_before = cpu_ticks(child);
  auto measured_from = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(1s);
  double cpu = double(cpu_ticks(child) - ticks_before) / double(::sysconf(_SC_CLK_TCK));
  double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - measured_from).count();
  EXPECT_LT(cpu / wall, 0.25) << cpu << " s of processor time in " << wall << " s";

  std::optional<ClaimResult> waited;
  std::thread waiting([&] {
    waited = claim(
        dir_, "app", SecondStart{{"/q", "waited"}, "/"}, [](SecondStart, Acknowledgement) {}, 20s);
  });
  std::this_thread::sleep_for(200ms);
  (void)!::write(to_child[1], "x", 1);  // descriptors again
  waiting.join();
  ASSERT_TRUE(*waited) << waited->error().message;
  EXPECT_EQ(**waited, nullptr);
  read_until(from_child[0], "acted on waited\n", said);
  ::close(to_child[1]);
  read_until(from_child[0], "abandoned 1\n", said);  // or whatever it says before it ends
  int status = 0;
  ::waitpid(child, &status, 0);
  ::close(from_child[0]);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(said,
            "exhausted\n"
            "single-instance: a later start hung up before its hand-over was taken, so it is not acted on (it has "
            "reported that it failed)\n"
            "acted on waited\n"
            "abandoned 1\n");
}

class IdlePeersTest : public ClaimTest, public ::testing::WithParamInterface<int> {};

// Silent connections, however many, keep no later start waiting: it is acknowledged well within its
// time, while they are still connected.
TEST_P(IdlePeersTest, DoNotHoldUpALaterStart) {
  Received running;
  auto claimed = claim(dir_, "app", START, running.sink());
  ASSERT_TRUE(claimed && *claimed);
  std::vector<int> idle;
  for (int i = 0; i < GetParam(); ++i) idle.push_back(idle_peer((*claimed)->socket_path()));
  EXPECT_THAT(idle, ::testing::Each(::testing::Ge(0)));
  SecondStart later{{"/q", "quillmar://auth?code=idle"}, "/"};
  auto handed = claim(dir_, "app", later, [](SecondStart, Acknowledgement) {});
  ASSERT_TRUE(handed) << handed.error().message;
  EXPECT_EQ(*handed, nullptr);
  ASSERT_TRUE(running.wait_for(1));
  EXPECT_EQ(running.starts[0], later);
  // The later start's own connection counts too.
  EXPECT_EQ((*claimed)->evicted(), unsigned(std::max(0, GetParam() + 1 - int(MAX_PEERS))));
  for (int fd : idle) ::close(fd);
}

INSTANTIATE_TEST_SUITE_P(Counts, IdlePeersTest, ::testing::Values(3, 100));

TEST_F(ClaimTest, AFullListenerLetsGoThePeerSilentLongest) {
  Received running;
  auto claimed = claim(dir_, "app", START, running.sink());
  ASSERT_TRUE(claimed && *claimed);
  const Listener& listener = **claimed;
  std::vector<int> peers;
  for (std::size_t i = 0; i < MAX_PEERS; ++i) peers.push_back(idle_peer(listener.socket_path()));
  ASSERT_TRUE(eventually([&] { return listener.serving() == MAX_PEERS; }));
  // The first to connect has begun its message: the second is now the one silent longest.
  ASSERT_EQ(::send(peers[0], "\0", 1, MSG_NOSIGNAL), 1);
  int newcomer = idle_peer(listener.socket_path());
  ASSERT_GE(newcomer, 0);
  EXPECT_TRUE(closed_by_listener(peers[1], 20s));
  EXPECT_EQ(listener.evicted(), 1u);
  EXPECT_EQ(listener.serving(), MAX_PEERS);
  EXPECT_FALSE(closed_by_listener(peers[0], 0ms));
  EXPECT_FALSE(closed_by_listener(newcomer, 0ms));
  for (int fd : peers) ::close(fd);
  ::close(newcomer);
}

TEST_F(ClaimTest, APeerOfAnotherUserIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  Received running;
  auto claimed = claim(dir_, "app", START, running.sink());
  ASSERT_TRUE(claimed && *claimed);
  // Let the other user reach the socket at all, so that only the credentials check stands.
  ::chmod(dir_.c_str(), 0711);
  ::chmod((*claimed)->socket_path().c_str(), 0777);
  pid_t child = ::fork();
  if (child == 0) {
    if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0) ::_exit(3);
    std::string answer = raw_exchange(dir_ / "app.sock", encode_message(START));
    ::_exit(answer.empty() ? 0 : answer == "connect failed" ? 4 : 5);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "3: no uid change, 4: no connection, 5: answered";
  EXPECT_EQ((*claimed)->refused(), 1u);
  EXPECT_EQ(running.size(), 0u);
  // The same message from this user is taken.
  EXPECT_EQ(raw_exchange((*claimed)->socket_path(), encode_message(START)), "ok\n");
}

}  // namespace
}  // namespace weft::single_instance
