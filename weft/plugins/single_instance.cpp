#include "weft/single_instance.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "weft/context.hpp"
#include "weft/paths.hpp"

namespace weft::single_instance {

namespace {

using Clock = std::chrono::steady_clock;

std::string errno_text(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

int remaining_ms(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? int(left) : 0;
}

Result<sockaddr_un> socket_address(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string& text = path.native();
  if (text.size() >= sizeof(address.sun_path))
    return make_error("the rendezvous path " + text + " is too long for a socket");
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return address;
}

// Writes all of `data` before `deadline`.
bool write_all(int fd, std::string_view data, Clock::time_point deadline) {
  while (!data.empty()) {
    pollfd p{fd, POLLOUT, 0};
    if (::poll(&p, 1, remaining_ms(deadline)) <= 0) return false;
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0) {
      if (errno == EAGAIN || errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(std::size_t(n));
  }
  return true;
}

constexpr std::string_view ACK = "ok\n";

// A later start's side: send, then wait for the acknowledgement.
Result<void> hand_over(int fd, const SecondStart& start, Clock::time_point deadline,
                       std::chrono::milliseconds ack_timeout) {
  std::string frame = encode_message(start);
  if (frame.size() - 4 > MAX_MESSAGE_BYTES)
    return make_error("the command line is too long to hand to the running instance");
  if (!write_all(fd, frame, deadline))
    return make_error("the running instance did not take this start's arguments within " +
                      std::to_string(ack_timeout.count()) + " ms");
  std::string answer;
  while (answer.size() < ACK.size()) {
    pollfd p{fd, POLLIN, 0};
    int ready = ::poll(&p, 1, remaining_ms(deadline));
    if (ready <= 0)
      return make_error("the running instance did not acknowledge this start within " +
                        std::to_string(ack_timeout.count()) + " ms");
    char buf[8];
    ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n <= 0) return make_error("the running instance closed the connection without acknowledging this start");
    answer.append(buf, std::size_t(n));
  }
  if (!answer.starts_with(ACK)) return make_error("the running instance answered the hand-over with something else");
  return {};
}

}  // namespace

Result<void> check_private_dir(const std::filesystem::path& dir, uid_t uid) {
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) return make_error(errno_text(dir.c_str()));
  if (!S_ISDIR(st.st_mode)) return make_error(dir.string() + " is not a folder");
  if (st.st_uid != uid) return make_error(dir.string() + " belongs to another user");
  if ((st.st_mode & 077) != 0) return make_error(dir.string() + " is open to other users");
  return {};
}

Result<std::filesystem::path> rendezvous_dir(std::string_view identifier) {
  uid_t uid = ::geteuid();
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime == '/') {
    std::filesystem::path dir(runtime);
    if (check_private_dir(dir, uid)) return dir;
  }
  std::filesystem::path dir = temp_dir() / (std::string(identifier) + "-" + std::to_string(uid));
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return make_error(errno_text(dir.c_str()));
  if (auto ok = check_private_dir(dir, uid); !ok) return tl::unexpected(ok.error());
  return dir;
}

Result<std::unique_ptr<Listener>> claim(const std::filesystem::path& dir, std::string_view name,
                                        const SecondStart& start, MessageSink sink,
                                        std::chrono::milliseconds ack_timeout) {
  std::filesystem::path lock_path = dir / (std::string(name) + ".lock");
  std::filesystem::path socket_path = dir / (std::string(name) + ".sock");
  auto address = socket_address(socket_path);
  if (!address) return tl::unexpected(address.error());

  int lock_fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock_fd < 0) return make_error(errno_text(lock_path.c_str()));

  auto deadline = Clock::now() + ack_timeout;
  for (;;) {
    if (::flock(lock_fd, LOCK_EX | LOCK_NB) == 0) {
      // Ours: whatever socket lies there was left by an instance that has ended.
      ::unlink(socket_path.c_str());
      int listen_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (listen_fd < 0) {
        ::close(lock_fd);
        return make_error(errno_text("socket"));
      }
      if (::bind(listen_fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0 ||
          ::chmod(socket_path.c_str(), 0600) != 0 || ::listen(listen_fd, 128) != 0) {
        auto error = errno_text(socket_path.c_str());
        ::close(listen_fd);
        ::close(lock_fd);
        return make_error(error);
      }
      int wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
      if (wake_fd < 0) {
        auto error = errno_text("eventfd");
        ::close(listen_fd);
        ::close(lock_fd);
        return make_error(error);
      }
      return std::unique_ptr<Listener>(new Listener(lock_fd, listen_fd, wake_fd, socket_path, std::move(sink)));
    }
    if (errno != EWOULDBLOCK) {
      auto error = errno_text(lock_path.c_str());
      ::close(lock_fd);
      return make_error(error);
    }
    // Another instance holds the lock: hand over, once its socket listens.
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
      ::close(lock_fd);
      return make_error(errno_text("socket"));
    }
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) == 0) {
      ::close(lock_fd);
      auto handed = hand_over(fd, start, deadline, ack_timeout);
      ::close(fd);
      if (!handed) return tl::unexpected(handed.error());
      return std::unique_ptr<Listener>();
    }
    int connect_error = errno;
    ::close(fd);
    // ENOENT / ECONNREFUSED: the holder has not bound yet, or has just ended; try both again.
    if (connect_error != ENOENT && connect_error != ECONNREFUSED && connect_error != EAGAIN) {
      ::close(lock_fd);
      errno = connect_error;
      return make_error(errno_text(socket_path.c_str()));
    }
    if (Clock::now() >= deadline) {
      ::close(lock_fd);
      return make_error("the running instance did not acknowledge this start within " +
                        std::to_string(ack_timeout.count()) + " ms: its socket does not listen");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

Listener::Listener(int lock_fd, int listen_fd, int wake_fd, std::filesystem::path socket_path, MessageSink sink)
    : lock_fd_(lock_fd), listen_fd_(listen_fd), wake_fd_(wake_fd), socket_path_(std::move(socket_path)),
      sink_(std::move(sink)) {
  thread_ = std::thread([this] { serve(); });
}

Listener::~Listener() {
  std::uint64_t one = 1;
  [[maybe_unused]] auto n = ::write(wake_fd_, &one, sizeof one);
  if (thread_.joinable()) thread_.join();
  ::unlink(socket_path_.c_str());
  ::close(listen_fd_);
  ::close(wake_fd_);
  ::close(lock_fd_);  // last: the next start may claim only once the socket is gone
}

void Listener::serve() {
  pthread_setname_np(pthread_self(), "weft-instance");
  for (;;) {
    pollfd p[2] = {{listen_fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    if (::poll(p, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (p[1].revents) return;
    if (!(p[0].revents & POLLIN)) continue;
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) continue;
    serve_one(fd);
    ::close(fd);
  }
}

void Listener::serve_one(int fd) {
  ucred peer{};
  socklen_t length = sizeof peer;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || length != sizeof peer ||
      !peer_allowed(peer.uid, ::geteuid())) {
    ++refused_;
    return;
  }
  // One whole frame within the time-out and the size bound, or nothing.
  auto deadline = Clock::now() + READ_TIMEOUT;
  std::string frame;
  std::size_t wanted = 4;
  while (frame.size() < wanted) {
    pollfd p[2] = {{fd, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    int ready = ::poll(p, 2, remaining_ms(deadline));
    if (ready <= 0 || p[1].revents) {
      ++malformed_;
      return;
    }
    char buf[4096];
    ssize_t n = ::recv(fd, buf, std::min(sizeof buf, wanted - frame.size()), 0);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n <= 0) {
      ++malformed_;
      return;
    }
    frame.append(buf, std::size_t(n));
    if (wanted == 4 && frame.size() == 4) {
      std::uint32_t body = 0;
      for (int i = 0; i < 4; ++i) body = (body << 8) | static_cast<unsigned char>(frame[i]);
      if (body > MAX_MESSAGE_BYTES) {
        ++malformed_;
        return;
      }
      wanted = 4 + body;
    }
  }
  auto start = decode_message(frame);
  if (!start) {
    ++malformed_;
    return;
  }
  // The start is ours once it is queued; the acknowledgement tells the later start it may end.
  sink_(std::move(*start));
  (void)write_all(fd, ACK, Clock::now() + READ_TIMEOUT);
}

}  // namespace weft::single_instance

namespace weft {

SingleInstancePlugin::SingleInstancePlugin(Handler handler) : handler_(std::move(handler)) {}

SingleInstancePlugin::~SingleInstancePlugin() {
  // The listener's thread calls deliver(); it must be gone before the rest of this object.
  listener_.reset();
}

Result<void> SingleInstancePlugin::before_runtime(const Context& context, const std::vector<std::string>& args) {
  auto dir = single_instance::rendezvous_dir(context.config.identifier);
  if (!dir) return make_error("no private folder for the rendezvous: " + dir.error().message);
  SecondStart start{args, {}};
  std::error_code ec;
  start.cwd = std::filesystem::current_path(ec).string();
  auto claimed = single_instance::claim(*dir, context.config.identifier, start,
                                        [this](SecondStart s) { deliver(std::move(s)); });
  if (!claimed) return tl::unexpected(claimed.error());
  if (!*claimed) {
    // Handed over and acknowledged: this start is done.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(0);
  }
  listener_ = std::move(*claimed);
  return {};
}

Result<void> SingleInstancePlugin::initialize(App& app, const nlohmann::json& config) {
  (void)config;
  std::lock_guard guard(mutex_);
  app_ = app.inner();
  return {};
}

void SingleInstancePlugin::ready(App& app) {
  std::deque<SecondStart> waiting;
  {
    std::lock_guard guard(mutex_);
    app_ = app.inner();
    ready_ = true;
    waiting.swap(waiting_);
  }
  for (auto& start : waiting) handler_(app, start.args, start.cwd);
}

void SingleInstancePlugin::deliver(SecondStart start) {
  std::shared_ptr<detail::AppInner> app;
  {
    std::lock_guard guard(mutex_);
    app = app_.lock();
    if (!ready_ || !app) {
      waiting_.push_back(std::move(start));
      return;
    }
  }
  AppHandle handle(app);
  handle.run_on_main_thread([handler = handler_, handle, start = std::move(start)] {
    handler(handle, start.args, start.cwd);
  });
}

}  // namespace weft
