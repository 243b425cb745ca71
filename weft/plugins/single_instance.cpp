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

Result<sockaddr_un> socket_address(const std::string& text) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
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

tl::unexpected<ClaimError> no_rendezvous(std::string message) {
  return tl::unexpected(ClaimError{ClaimError::Kind::NO_RENDEZVOUS, std::move(message)});
}

tl::unexpected<ClaimError> not_taken(std::string message) {
  return tl::unexpected(ClaimError{ClaimError::Kind::NOT_TAKEN, std::move(message)});
}

// Opens the instance lock in the folder, creating it when missing. An empty folder in its place is
// removed first: rmdir takes nothing else, so a lock that another start has made meanwhile stays.
// A link there is neither followed nor removed: between looking and removing, another start could
// have put its lock in the link's place.
Result<int> open_lock(int dir_fd, const std::string& name, const std::filesystem::path& path) {
  auto open = [&] { return ::openat(dir_fd, name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600); };
  int fd = open();
  if (fd < 0 && errno == EISDIR) {
    if (::unlinkat(dir_fd, name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT || errno == ENOTDIR)
      fd = open();
    else
      return make_error(path.string() + " is a folder that cannot be removed, where the instance lock belongs: " +
                        std::strerror(errno));
  }
  if (fd < 0 && errno == ELOOP) return make_error(path.string() + " is a link, where the instance lock belongs");
  if (fd < 0) return make_error(errno_text(path.c_str()));
  return fd;
}

// Has the peer hung up? Its frame has been read whole, so an end of stream is all that can follow
// from a start that waits for its acknowledgement.
bool hung_up(int fd) {
  char c;
  ssize_t n = ::recv(fd, &c, 1, MSG_PEEK | MSG_DONTWAIT);
  return n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR);
}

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

ClaimResult claim(const std::filesystem::path& dir, std::string_view name, const SecondStart& start, MessageSink sink,
                  std::chrono::milliseconds ack_timeout) {
  auto opened = PrivateDir::open(dir, ::geteuid());
  if (!opened) return no_rendezvous(opened.error().message);
  return claim(*opened, name, start, std::move(sink), ack_timeout);
}

ClaimResult claim(const PrivateDir& dir, std::string_view name, const SecondStart& start, MessageSink sink,
                  std::chrono::milliseconds ack_timeout) {
  std::string lock_name = std::string(name) + ".lock";
  std::string socket_name = std::string(name) + ".sock";
  std::filesystem::path lock_path = dir.path() / lock_name;
  std::filesystem::path socket_path = dir.path() / socket_name;
  // Everything goes through the folder's descriptor: the folder that was checked.
  auto address_text = dir.socket_address(socket_name);
  if (!address_text) return no_rendezvous(address_text.error().message);
  auto address = socket_address(*address_text);
  if (!address) return no_rendezvous(address.error().message);

  auto opened_lock = open_lock(dir.fd(), lock_name, lock_path);
  if (!opened_lock) return no_rendezvous(opened_lock.error().message);
  int lock_fd = *opened_lock;

  auto deadline = Clock::now() + ack_timeout;
  for (;;) {
    if (::flock(lock_fd, LOCK_EX | LOCK_NB) == 0) {
      // Ours: nothing live listens in the socket's place while the lock is held, so whatever lies
      // there (a socket left by an instance that has ended, a stray file, an empty folder) goes.
      // A folder with something in it stays, and the bind fails.
      if (::unlinkat(dir.fd(), socket_name.c_str(), 0) != 0 && (errno == EISDIR || errno == EPERM))
        ::unlinkat(dir.fd(), socket_name.c_str(), AT_REMOVEDIR);
      int listen_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
      if (listen_fd < 0) {
        ::close(lock_fd);
        return no_rendezvous(errno_text("socket"));
      }
      if (::bind(listen_fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0 ||
          ::fchmodat(dir.fd(), socket_name.c_str(), 0600, 0) != 0 || ::listen(listen_fd, 128) != 0) {
        auto error = errno_text(socket_path.c_str());
        ::close(listen_fd);
        ::close(lock_fd);
        return no_rendezvous(error);
      }
      int wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
      int dir_fd = ::fcntl(dir.fd(), F_DUPFD_CLOEXEC, 0);
      if (wake_fd < 0 || dir_fd < 0) {
        auto error = errno_text(wake_fd < 0 ? "eventfd" : "the rendezvous folder's descriptor");
        if (wake_fd >= 0) ::close(wake_fd);
        if (dir_fd >= 0) ::close(dir_fd);
        ::close(listen_fd);
        ::close(lock_fd);
        return no_rendezvous(error);
      }
      return std::unique_ptr<Listener>(
          new Listener(lock_fd, dir_fd, listen_fd, wake_fd, socket_path, socket_name, std::move(sink)));
    }
    if (errno != EWOULDBLOCK) {
      auto error = errno_text(lock_path.c_str());
      ::close(lock_fd);
      return no_rendezvous(error);
    }
    // Another instance holds the lock: hand over, once its socket listens.
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
      ::close(lock_fd);
      return not_taken(errno_text("socket"));
    }
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) == 0) {
      ::close(lock_fd);
      auto handed = hand_over(fd, start, deadline, ack_timeout);
      ::close(fd);
      if (!handed) return not_taken(handed.error().message);
      return std::unique_ptr<Listener>();
    }
    int connect_error = errno;
    ::close(fd);
    // ENOENT / ECONNREFUSED: the holder has not bound yet, or has just ended; try both again.
    if (connect_error != ENOENT && connect_error != ECONNREFUSED && connect_error != EAGAIN) {
      ::close(lock_fd);
      errno = connect_error;
      return not_taken(errno_text(socket_path.c_str()));
    }
    if (Clock::now() >= deadline) {
      ::close(lock_fd);
      return not_taken("the running instance did not acknowledge this start within " +
                       std::to_string(ack_timeout.count()) + " ms: its socket does not listen");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

Listener::Listener(int lock_fd, int dir_fd, int listen_fd, int wake_fd, std::filesystem::path socket_path,
                   std::string socket_name, MessageSink sink)
    : lock_fd_(lock_fd),
      dir_fd_(dir_fd),
      listen_fd_(listen_fd),
      wake_fd_(wake_fd),
      socket_path_(std::move(socket_path)),
      socket_name_(std::move(socket_name)),
      sink_(std::move(sink)) {
  thread_ = std::thread([this] { serve(); });
}

Listener::~Listener() {
  std::uint64_t one = 1;
  [[maybe_unused]] auto n = ::write(wake_fd_, &one, sizeof one);
  if (thread_.joinable()) thread_.join();
  ::unlinkat(dir_fd_, socket_name_.c_str(), 0);
  ::close(listen_fd_);
  ::close(wake_fd_);
  ::close(dir_fd_);
  ::close(lock_fd_);  // last: the next start may claim only once the socket is gone
}

// One thread serves every peer side by side: each one's bytes are taken as they come, so a slow or
// silent peer holds up nobody else, and each has READ_TIMEOUT from connecting to send its message.
// While connections cannot be taken for want of resources, the listening socket is not watched
// (it would be ready at once, again and again) until ACCEPT_RETRY has passed.
void Listener::serve() {
  pthread_setname_np(pthread_self(), "weft-instance");
  std::vector<pollfd> polled;
  std::optional<Clock::time_point> accept_again;
  for (;;) {
    if (accept_again && Clock::now() >= *accept_again) accept_again.reset();
    // poll() passes over an entry whose descriptor is negative.
    polled.assign({{accept_again ? -1 : listen_fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}});
    for (const auto& peer : peers_.peers()) polled.push_back({peer.fd, POLLIN, 0});
    auto deadline = peers_.next_deadline(READ_TIMEOUT);
    if (accept_again && (!deadline || *accept_again < *deadline)) deadline = accept_again;
    int ready = ::poll(polled.data(), polled.size(), deadline ? std::max(remaining_ms(*deadline), 1) : -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (polled[1].revents) break;
    for (std::size_t i = 2; i < polled.size(); ++i)
      if (polled[i].revents) read_peer(polled[i].fd);
    for (int fd : peers_.expired(Clock::now(), READ_TIMEOUT)) {
      ++malformed_;
      drop_peer(fd);
    }
    if ((polled[0].revents & POLLIN) && !accept_peers()) accept_again = Clock::now() + ACCEPT_RETRY;
  }
  while (!peers_.peers().empty()) drop_peer(peers_.peers().front().fd);
}

bool Listener::accept_peers() {
  for (;;) {
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      // EAGAIN: all taken. Anything else (no descriptor or memory to spare: EMFILE, ENFILE, ENOBUFS,
      // ENOMEM) leaves the connection queued and would fail again at once: tried again later.
      return errno == EAGAIN || errno == EWOULDBLOCK;
    }
    ucred peer{};
    socklen_t length = sizeof peer;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || length != sizeof peer ||
        !peer_allowed(peer.uid, ::geteuid())) {
      ++refused_;
      ::close(fd);
      continue;
    }
    if (auto quietest = peers_.make_room()) {
      ++evicted_;
      ::close(*quietest);
    }
    peers_.add(fd, Clock::now());
    serving_ = unsigned(peers_.peers().size());
  }
}

void Listener::read_peer(int fd) {
  PeerTable::Peer* peer = peers_.find(fd);
  if (!peer) return;
  char buf[4096];
  ssize_t n = ::recv(fd, buf, std::min(sizeof buf, peer->reader.wanted()), MSG_DONTWAIT);
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
  if (n <= 0) {
    ++malformed_;
    drop_peer(fd);
    return;
  }
  peer->heard = Clock::now();
  auto progress = peer->reader.feed(std::string_view(buf, std::size_t(n)));
  if (progress == FrameReader::Progress::MORE) return;
  auto start = progress == FrameReader::Progress::COMPLETE ? decode_message(peer->reader.frame())
                                                           : Result<SecondStart>(make_error("too long"));
  if (!start) {
    ++malformed_;
    drop_peer(fd);
    return;
  }
  // A start served late (the listener could not take its connection in time) may have given up
  // and told its user so: then it is not acted on.
  if (hung_up(fd)) {
    ++abandoned_;
    std::fprintf(stderr,
                 "single-instance: a later start hung up before its hand-over was taken, so it is not "
                 "acted on (it has reported that it failed)\n");
    drop_peer(fd);
    return;
  }
  // The start is ours once it is queued; the acknowledgement tells the later start it may end. Three
  // bytes into a socket that has sent nothing back yet: they fit at once.
  sink_(std::move(*start));
  (void)::send(fd, ACK.data(), ACK.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  drop_peer(fd);
}

void Listener::drop_peer(int fd) {
  peers_.remove(fd);
  serving_ = unsigned(peers_.peers().size());
  ::close(fd);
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
  if (!dir) {
    // Running twice is better than not at all; the folder is the user's to mend.
    std::fprintf(stderr, "single-instance: no private folder for the rendezvous, so this start runs on its own: %s\n",
                 dir.error().message.c_str());
    return {};
  }
  SecondStart start{args, {}};
  std::error_code ec;
  start.cwd = std::filesystem::current_path(ec).string();
  auto claimed = single_instance::claim(*dir, context.config.identifier, start,
                                        [this](SecondStart s) { deliver(std::move(s)); });
  if (!claimed && claimed.error().kind == single_instance::ClaimError::Kind::NO_RENDEZVOUS) {
    std::fprintf(stderr, "single-instance: no rendezvous in %s, so this start runs on its own: %s\n",
                 dir->path().c_str(), claimed.error().message.c_str());
    return {};
  }
  if (!claimed) return make_error(claimed.error().message);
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
