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

// Writes all of `data` before `deadline`: 0 once written, else ETIMEDOUT or what the sending met.
int write_all(int fd, std::string_view data, Clock::time_point deadline) {
  while (!data.empty()) {
    pollfd p{fd, POLLOUT, 0};
    int ready = ::poll(&p, 1, remaining_ms(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return ready == 0 ? ETIMEDOUT : errno;
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0) {
      if (errno == EAGAIN || errno == EINTR) continue;
      return errno;
    }
    data.remove_prefix(std::size_t(n));
  }
  return 0;
}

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

struct Listening {
  int fd;
  Listener::SocketFile file;
};

// Listens under `name` in the folder, held by the caller's lock: nothing live listens there then, so
// whatever stands in the socket's place (a socket left by an instance that has ended, a file, a link,
// an empty folder) goes first. A folder with something in it stays, and is a failure.
Result<Listening> listen_in(const PrivateDir& dir, const std::string& name) {
  std::filesystem::path path = dir.path() / name;
  // Everything goes through the folder's descriptor: the folder that was checked. Without /proc the
  // address is the full path, which reaches that folder only while its path still names it.
  auto address_text = dir.socket_address(name);
  if (!address_text) return tl::unexpected(address_text.error());
  if (!address_text->starts_with("/proc/") && !dir.at_its_path())
    return make_error(dir.path().string() + " is no longer the folder that was checked");
  auto address = socket_address(*address_text);
  if (!address) return tl::unexpected(address.error());
  if (::unlinkat(dir.fd(), name.c_str(), 0) != 0 && (errno == EISDIR || errno == EPERM) &&
      ::unlinkat(dir.fd(), name.c_str(), AT_REMOVEDIR) != 0 && (errno == ENOTEMPTY || errno == EEXIST))
    return make_error(path.string() + " is a folder with something in it, where the socket belongs");
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return make_error(errno_text("socket"));
  struct stat st {};
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0 ||
      ::fchmodat(dir.fd(), name.c_str(), 0600, 0) != 0 ||
      ::fstatat(dir.fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || ::listen(fd, 128) != 0) {
    auto error = errno_text(path.c_str());
    ::close(fd);
    return make_error(error);
  }
  return Listening{fd, {st.st_dev, st.st_ino}};
}

// What became of a hand-over that no failure ended.
enum class Answer { ACKNOWLEDGED, CLOSED_UNANSWERED };

// A later start's side: send, then wait for the acknowledgement.
Result<Answer> hand_over(int fd, const SecondStart& start, Clock::time_point deadline,
                         std::chrono::milliseconds ack_timeout) {
  std::string frame = encode_message(start);
  if (frame.size() - 4 > MAX_MESSAGE_BYTES)
    return make_error("the command line is too long to hand to the running instance");
  if (int sent = write_all(fd, frame, deadline); sent != 0) {
    // Let go of unread: the running instance has ended, or is ending, and takes nothing more.
    if (sent == EPIPE || sent == ECONNRESET) return Answer::CLOSED_UNANSWERED;
    return make_error("the running instance did not take this start's arguments within " +
                      std::to_string(ack_timeout.count()) + " ms");
  }
  std::string answer;
  while (answer.size() < ACK.size()) {
    pollfd p{fd, POLLIN, 0};
    int ready = ::poll(&p, 1, remaining_ms(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0)
      return make_error("the running instance did not acknowledge this start within " +
                        std::to_string(ack_timeout.count()) + " ms");
    char buf[8];
    ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n == 0 || (n < 0 && errno == ECONNRESET)) {
      if (answer.empty()) return Answer::CLOSED_UNANSWERED;
      break;
    }
    if (n < 0) return make_error(errno_text("the connection to the running instance"));
    answer.append(buf, std::size_t(n));
  }
  if (!answer.starts_with(ACK)) return make_error("the running instance answered the hand-over with something else");
  return Answer::ACKNOWLEDGED;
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
  // Set once the running instance has closed this start's hand-over unanswered: it is ending, and
  // the start waits for the lock it lets go.
  bool let_go = false;
  for (;;) {
    if (::flock(lock_fd, LOCK_EX | LOCK_NB) == 0) {
      auto own_dir = dir.duplicate();
      if (!own_dir) {
        ::close(lock_fd);
        return no_rendezvous(own_dir.error().message);
      }
      auto listening = listen_in(dir, socket_name);
      if (!listening) {
        ::close(lock_fd);
        return no_rendezvous(listening.error().message);
      }
      int wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
      if (wake_fd < 0) {
        auto error = errno_text("eventfd");
        ::close(listening->fd);
        ::close(lock_fd);
        return no_rendezvous(error);
      }
      return std::unique_ptr<Listener>(new Listener(lock_fd, std::move(*own_dir), listening->fd, listening->file,
                                                    wake_fd, socket_path, socket_name, std::move(sink)));
    }
    if (errno != EWOULDBLOCK) {
      auto error = errno_text(lock_path.c_str());
      ::close(lock_fd);
      return no_rendezvous(error);
    }
    if (!let_go) {
      // Another instance holds the lock: hand over, once its socket listens.
      int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (fd < 0) {
        ::close(lock_fd);
        return not_taken(errno_text("socket"));
      }
      if (::connect(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) == 0) {
        auto handed = hand_over(fd, start, deadline, ack_timeout);
        ::close(fd);
        if (!handed) {
          ::close(lock_fd);
          return not_taken(handed.error().message);
        }
        if (*handed == Answer::ACKNOWLEDGED) {
          ::close(lock_fd);
          return std::unique_ptr<Listener>();
        }
        let_go = true;
      } else {
        int connect_error = errno;
        ::close(fd);
        // ENOENT / ECONNREFUSED: the holder has not bound yet, has just ended, or is putting its
        // socket back; try both again.
        if (connect_error != ENOENT && connect_error != ECONNREFUSED && connect_error != EAGAIN) {
          ::close(lock_fd);
          errno = connect_error;
          return not_taken(errno_text(socket_path.c_str()));
        }
      }
    }
    if (Clock::now() >= deadline) {
      ::close(lock_fd);
      if (let_go)
        return not_taken(
            "the running instance closed the connection without acknowledging this start and still "
            "ran after " +
            std::to_string(ack_timeout.count()) + " ms");
      return not_taken("the running instance did not acknowledge this start within " +
                       std::to_string(ack_timeout.count()) + " ms: its socket does not listen");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

Listener::Listener(int lock_fd, PrivateDir dir, int listen_fd, SocketFile socket_file, int wake_fd,
                   std::filesystem::path socket_path, std::string socket_name, MessageSink sink)
    : lock_fd_(lock_fd),
      dir_(std::move(dir)),
      listen_fd_(listen_fd),
      socket_file_(socket_file),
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
  ::unlinkat(dir_.fd(), socket_name_.c_str(), 0);
  ::close(listen_fd_);
  ::close(wake_fd_);
  ::close(lock_fd_);  // last: the next start may claim only once the socket is gone
}

// One thread serves every peer side by side: each one's bytes are taken as they come, so a slow or
// silent peer holds up nobody else, and each has READ_TIMEOUT from connecting to send its message.
// While connections cannot be taken for want of resources, the listening socket is not watched
// (it would be ready at once, again and again) until ACCEPT_RETRY has passed. Every RENDEZVOUS_CHECK
// it makes sure that later starts still find its socket.
void Listener::serve() {
  pthread_setname_np(pthread_self(), "weft-instance");
  std::vector<pollfd> polled;
  std::optional<Clock::time_point> accept_again;
  auto check_again = Clock::now() + RENDEZVOUS_CHECK;
  for (;;) {
    if (Clock::now() >= check_again) {
      keep_rendezvous();
      check_again = Clock::now() + RENDEZVOUS_CHECK;
    }
    if (accept_again && Clock::now() >= *accept_again) accept_again.reset();
    // poll() passes over an entry whose descriptor is negative.
    polled.assign({{accept_again ? -1 : listen_fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}});
    for (const auto& peer : peers_.peers()) polled.push_back({peer.fd, POLLIN, 0});
    auto deadline = peers_.next_deadline(READ_TIMEOUT);
    if (accept_again && (!deadline || *accept_again < *deadline)) deadline = accept_again;
    if (!deadline || check_again < *deadline) deadline = check_again;
    int ready = ::poll(polled.data(), polled.size(), std::max(remaining_ms(*deadline), 1));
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

// The lock is held, so whatever stands under the socket's name other than this listener's socket is
// nobody's: it goes, and the socket is made anew in its place, in the folder held open since it was
// checked. What may not go stays, and that is said once.
void Listener::keep_rendezvous() {
  struct stat st {};
  if (::fstatat(dir_.fd(), socket_name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISSOCK(st.st_mode) &&
      st.st_dev == socket_file_.dev && st.st_ino == socket_file_.ino)
    return;
  auto listening = listen_in(dir_, socket_name_);
  if (!listening) {
    ++obstructed_;
    if (!said_obstructed_)
      std::fprintf(stderr, "single-instance: later starts cannot reach this instance: %s\n",
                   listening.error().message.c_str());
    said_obstructed_ = true;
    return;
  }
  // Whoever connected before the old socket's name went is still served.
  (void)accept_peers();
  ::close(listen_fd_);
  listen_fd_ = listening->fd;
  socket_file_ = listening->file;
  said_obstructed_ = false;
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
  // The connection goes with the start: it is answered once the start has been acted on, and closed
  // unanswered when it never is.
  peers_.remove(fd);
  serving_ = unsigned(peers_.peers().size());
  Acknowledgement ack(fd, abandoned_);
  // A start served late (the listener could not take its connection in time) may have given up
  // and told its user so: then it is not acted on.
  if (!ack.still_waiting()) return;
  sink_(std::move(*start), std::move(ack));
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
  auto claimed = single_instance::claim(
      *dir, context.config.identifier, start,
      [this](SecondStart s, single_instance::Acknowledgement ack) { deliver(std::move(s), std::move(ack)); });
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

namespace {

// A later start is acted on before it is told that it may end: what its success says has happened.
void act_on(const SingleInstancePlugin::Handler& handler, const AppHandle& app, const SecondStart& start,
            const single_instance::Acknowledgement& ack) {
  if (!ack.still_waiting()) return;
  handler(app, start.args, start.cwd);
  ack.acknowledge();
}

}  // namespace

void SingleInstancePlugin::ready(App& app) {
  std::deque<std::pair<SecondStart, single_instance::Acknowledgement>> waiting;
  {
    std::lock_guard guard(mutex_);
    app_ = app.inner();
    ready_ = true;
    waiting.swap(waiting_);
  }
  for (auto& [start, ack] : waiting) act_on(handler_, app.handle(), start, ack);
}

void SingleInstancePlugin::deliver(SecondStart start, single_instance::Acknowledgement ack) {
  std::shared_ptr<detail::AppInner> app;
  {
    std::lock_guard guard(mutex_);
    app = app_.lock();
    if (!ready_ || !app) {
      waiting_.emplace_back(std::move(start), std::move(ack));
      return;
    }
  }
  AppHandle handle(app);
  // A task that the main loop never runs (it is ending) takes the acknowledgement with it unsent.
  handle.run_on_main_thread([handler = handler_, handle, start = std::move(start), ack = std::move(ack)] {
    act_on(handler, handle, start, ack);
  });
}

}  // namespace weft
