#include "weft/boot_trace.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

long long monotonic_ns() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The trace reads its variable once per process, so each case runs in a child of its own, with its
// standard error going to a file.
void in_child(const std::optional<std::string>& variable, const std::filesystem::path& stderr_file,
              const std::vector<std::string>& phases) {
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    int fd = ::open(stderr_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || ::dup2(fd, STDERR_FILENO) < 0) ::_exit(2);
    if (variable)
      ::setenv("WEFT_BOOT_TRACE", variable->c_str(), 1);
    else
      ::unsetenv("WEFT_BOOT_TRACE");
    for (const auto& phase : phases) weft::boot_mark(phase);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

struct Line {
  std::string phase;
  long long ns;
};

std::vector<Line> parse(const std::string& text) {
  std::vector<Line> lines;
  std::istringstream in(text);
  std::string word, phase;
  long long ns;
  while (in >> word >> phase >> ns) {
    EXPECT_EQ(word, "weft-boot");
    lines.push_back({phase, ns});
  }
  return lines;
}

class BootTrace : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("weft-boot-trace-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path dir_;
};

TEST_F(BootTrace, FileGetsEachPhaseOnceInOrderWithTheMonotonicTime) {
  const auto file = dir_ / "trace.txt";
  const long long before = monotonic_ns();
  in_child(file.string(), dir_ / "stderr.txt", {"toolkit-ready", "splash-loaded", "toolkit-ready", "page-loaded"});
  const long long after = monotonic_ns();
  auto lines = parse(read_file(file));
  ASSERT_EQ(lines.size(), 3u) << read_file(file);
  EXPECT_EQ(lines[0].phase, "toolkit-ready");
  EXPECT_EQ(lines[1].phase, "splash-loaded");
  EXPECT_EQ(lines[2].phase, "page-loaded");
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_GE(lines[i].ns, before);
    EXPECT_LE(lines[i].ns, after);
    if (i > 0) {
      EXPECT_GE(lines[i].ns, lines[i - 1].ns);
    }
  }
  EXPECT_EQ(read_file(dir_ / "stderr.txt"), "");
}

TEST_F(BootTrace, StandardErrorOrNothing) {
  struct Case {
    std::optional<std::string> variable;
    std::size_t lines;
  };
  const Case cases[] = {{"-", 2}, {"stderr", 2}, {std::nullopt, 0}, {"", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.variable.value_or("(unset)"));
    const auto err = dir_ / "stderr.txt";
    in_child(c.variable, err, {"main", "engine-ready"});
    EXPECT_EQ(parse(read_file(err)).size(), c.lines) << read_file(err);
  }
}

}  // namespace
