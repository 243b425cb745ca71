#include "weft/launch.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "weft/thread.hpp"

extern char** environ;

namespace weft {

namespace {

constexpr const char* URL_HANDLER = "xdg-open";

// The attributes and file actions of one spawn, released on every path.
struct SpawnSetup {
  posix_spawnattr_t attr;
  posix_spawn_file_actions_t actions;
  bool attr_ok = false;
  bool actions_ok = false;
  ~SpawnSetup() {
    if (actions_ok) posix_spawn_file_actions_destroy(&actions);
    if (attr_ok) posix_spawnattr_destroy(&attr);
  }
};

}  // namespace

Result<void> system_open_url(const Url& url) {
  SpawnSetup setup;
  if (posix_spawnattr_init(&setup.attr) != 0) return make_error("cannot prepare " + std::string(URL_HANDLER));
  setup.attr_ok = true;
  if (posix_spawn_file_actions_init(&setup.actions) != 0)
    return make_error("cannot prepare " + std::string(URL_HANDLER));
  setup.actions_ok = true;

  // The handler starts clean: default signal dispositions, nothing blocked (the web engine's threads
  // block some), a session of its own so that the browser it starts outlives us, no input, and
  // none of our other descriptors.
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&setup.attr, &none);
  posix_spawnattr_setsigdefault(&setup.attr, &all);
  posix_spawnattr_setflags(&setup.attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);
  posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addclosefrom_np(&setup.actions, STDERR_FILENO + 1);

  std::string program = URL_HANDLER;
  std::string argument = url.serialization();
  char* argv[] = {program.data(), argument.data(), nullptr};
  pid_t pid = 0;
  if (int err = posix_spawnp(&pid, URL_HANDLER, &setup.actions, &setup.attr, argv, environ); err != 0)
    return make_error("cannot start " + program + ": " + std::strerror(err));

  // Not waited for by the caller; collected here so that no zombie stays behind.
  auto reaped = spawn_detached([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  });
  (void)reaped;  // without a reaper the child still runs; it is collected when we exit
  return {};
}

}  // namespace weft
