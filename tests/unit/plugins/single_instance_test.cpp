// The single-instance rendezvous: its message, its private folder, claiming it and handing over.
#include <fcntl.h>
#include <sys/file.h>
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
#include <thread>

#include "weft/single_instance.hpp"

namespace weft::single_instance {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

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
    return [this](SecondStart s) {
      std::lock_guard guard(mutex);
      starts.push_back(std::move(s));
      cv.notify_all();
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

// A raw client: connects, sends `bytes`, and reads what comes back until the other side closes.
std::string raw_exchange(const fs::path& socket_path, const std::string& bytes) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, socket_path.c_str());
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return "connect failed";
  }
  if (!bytes.empty()) (void)::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  std::string answer;
  char buf[64];
  for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) answer.append(buf, std::size_t(n));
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

TEST(SingleInstanceFolder, AnOpenRuntimeFolderGivesWayToAPrivateOneOfTheProgram) {
  fs::path runtime = private_dir("xdg");
  fs::path tmp = private_dir("tmp");
  ::setenv("TMPDIR", tmp.c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  EXPECT_EQ(*rendezvous_dir("app.test"), runtime);
  ::chmod(runtime.c_str(), 0755);
  auto fallback = rendezvous_dir("app.test");
  ASSERT_TRUE(fallback) << fallback.error().message;
  EXPECT_EQ(*fallback, tmp / ("app.test-" + std::to_string(::geteuid())));
  struct stat st {};
  ASSERT_EQ(::lstat(fallback->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // A folder of that name that others may enter is not used.
  ::chmod(fallback->c_str(), 0777);
  EXPECT_FALSE(rendezvous_dir("app.test"));
  ::unsetenv("XDG_RUNTIME_DIR");
  ::unsetenv("TMPDIR");
  fs::remove_all(runtime);
  fs::remove_all(tmp);
}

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
    auto claimed = claim(dir_, "app", START, [](SecondStart) {});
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

TEST_F(ClaimTest, StartsAtTheSameMomentEndWithExactlyOneRunningInstance) {
  constexpr int N = 8;
  Received received;
  std::vector<std::unique_ptr<Listener>> listeners(N);
  std::vector<bool> ok(N);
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
  auto claimed = claim(dir_, "app", START, [](SecondStart) {}, 300ms);
  ASSERT_FALSE(claimed);
  EXPECT_EQ(claimed.error().message, "the running instance did not acknowledge this start within 300 ms");
  ::close(fd);
  // Held lock, no socket at all: the same answer once the time is up.
  fs::remove(dir_ / "app.sock");
  claimed = claim(dir_, "app", START, [](SecondStart) {}, 300ms);
  ASSERT_FALSE(claimed);
  EXPECT_THAT(claimed.error().message, ::testing::StartsWith("the running instance did not acknowledge"));
  ::close(lock_fd);
}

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
