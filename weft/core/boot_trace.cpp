#include "weft/boot_trace.hpp"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>

namespace weft {

namespace {

struct Trace {
  int fd = -1;
  std::mutex lock;
  std::set<std::string, std::less<>> seen;
};

// Read once; an unset variable leaves nothing to do at every later mark.
Trace* trace() {
  static Trace* const t = [] () -> Trace* {
    const char* target = std::getenv("WEFT_BOOT_TRACE");
    if (!target || !*target) return nullptr;
    int fd = (std::strcmp(target, "-") == 0 || std::strcmp(target, "stderr") == 0)
                 ? STDERR_FILENO
                 : ::open(target, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return nullptr;
    auto* made = new Trace;  // lives to the end of the process: marks may come from any thread
    made->fd = fd;
    return made;
  }();
  return t;
}

}  // namespace

void boot_mark(std::string_view phase) {
  Trace* t = trace();
  if (!t) return;
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  std::lock_guard guard(t->lock);
  if (!t->seen.emplace(phase).second) return;
  char line[160];
  int n = std::snprintf(line, sizeof line, "weft-boot %.*s %lld%09ld\n", int(phase.size()), phase.data(),
                        static_cast<long long>(now.tv_sec), static_cast<long>(now.tv_nsec));
  if (n <= 0) return;
  [[maybe_unused]] auto written = ::write(t->fd, line, std::size_t(std::min<int>(n, int(sizeof line) - 1)));
}

}  // namespace weft
