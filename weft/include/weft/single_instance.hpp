#pragma once
// The single-instance plug-in ("single-instance"): the first start of the program listens on a
// rendezvous socket in a private folder of the user; a later start hands its command line and
// working directory to it and ends, before its own web engine has started.
//
// The channel is the user's own: the folder is $XDG_RUNTIME_DIR when that is a folder of this user
// with no access for others, else one inside the user's own local data folder, which the program
// creates with mode 0700 and checks; never one in a shared folder, where another user could make it
// first. Without such a folder the start runs on its own. The running instance takes words only
// from a peer of the same user (the socket's peer credentials), serves its peers side by side, each
// with a bounded message and a time-out, and drops a malformed one. It acknowledges a start only once
// its callback has run on the main thread, so that a later start that ends with success has been
// acted on; one that it drops unanswered (it is ending) waits for the lock and becomes the instance.
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "weft/app.hpp"
#include "weft/error.hpp"
#include "weft/plugin.hpp"

namespace weft {

// What a later start hands over.
struct SecondStart {
  std::vector<std::string> args;  // program path first
  std::string cwd;
  friend bool operator==(const SecondStart&, const SecondStart&) = default;
};

namespace single_instance {

// A message holds a command line; far more than any link needs, far less than memory.
inline constexpr std::size_t MAX_MESSAGE_BYTES = 64 * 1024;
// How long the running instance waits for a whole message once a peer has connected.
inline constexpr std::chrono::milliseconds READ_TIMEOUT{2000};
// How long a later start waits for the running instance to take its message.
inline constexpr std::chrono::milliseconds ACK_TIMEOUT{5000};
// How long the running instance stops taking connections after one could not be taken for want of
// descriptors or memory: it is tried again then, so a start waits this long at most once they are
// free, and the listener does not spin meanwhile.
inline constexpr std::chrono::milliseconds ACCEPT_RETRY{100};
// How many peers the running instance serves at once; a further one makes the one silent longest
// give way, so that idle connections cannot keep a start out.
inline constexpr std::size_t MAX_PEERS = 16;
// How often the running instance looks whether its socket still stands under its name, and puts it
// back when it does not.
inline constexpr std::chrono::milliseconds RENDEZVOUS_CHECK{500};

// The running instance's answer to a start that it has acted on.
inline constexpr std::string_view ACK = "ok\n";

// The frame on the socket: a 4-byte big-endian body length, then the body: a version tag and
// NUL-ended fields (working directory, then each argument).
std::string encode_message(const SecondStart& start);
// The start a frame carries; a failure for anything that is not exactly one well-formed frame
// within MAX_MESSAGE_BYTES.
Result<SecondStart> decode_message(std::string_view frame);

// Gathers one frame as its bytes come in: the header, then exactly the body it announces, so that
// nothing past the frame is read and an announced body over the bound is refused before it comes.
class FrameReader {
 public:
  enum class Progress { MORE, COMPLETE, TOO_LONG };
  // How many bytes the frame still lacks.
  std::size_t wanted() const { return wanted_ - frame_.size(); }
  // Takes the first wanted() bytes of `bytes` at most; what follows is no part of this frame.
  Progress feed(std::string_view bytes);
  const std::string& frame() const { return frame_; }

 private:
  std::string frame_;
  std::size_t wanted_ = 4;
  bool header_read_ = false;
};

// The peers the running instance serves at once, in the order they connected, each with its frame
// so far and when it connected and last sent something. Sockets are only keys here.
class PeerTable {
 public:
  using Clock = std::chrono::steady_clock;
  struct Peer {
    int fd;
    Clock::time_point connected;
    Clock::time_point heard;
    FrameReader reader;
  };

  explicit PeerTable(std::size_t capacity) : capacity_(capacity) {}
  // Makes room for one more peer: when the table is full, the peer heard from longest ago (the
  // earlier connected of two alike) is taken out and its key returned, for the caller to close.
  std::optional<int> make_room();
  // Adds a peer that connected at `now`; make_room() first.
  Peer& add(int fd, Clock::time_point now);
  Peer* find(int fd);
  void remove(int fd);
  // Peers whose time to send a whole message (`budget` from connecting) is up at `now`.
  std::vector<int> expired(Clock::time_point now, std::chrono::milliseconds budget) const;
  // When the first peer's time runs out; none without peers.
  std::optional<Clock::time_point> next_deadline(std::chrono::milliseconds budget) const;
  const std::vector<Peer>& peers() const { return peers_; }

 private:
  std::size_t capacity_;
  std::vector<Peer> peers_;
};

// A folder that only `uid` can enter: owned by it, a real folder (no link), no access for group
// or others.
Result<void> check_private_dir(const std::filesystem::path& dir, uid_t uid);

// A private folder held open: what is done in it goes through the descriptor, so it stays the
// folder that was checked whatever is renamed above it, and a socket in it is reached by a short
// name however long the folder's path.
class PrivateDir {
 public:
  // Opens `dir` and checks the folder it opened (see check_private_dir).
  static Result<PrivateDir> open(const std::filesystem::path& dir, uid_t uid);
  PrivateDir(PrivateDir&& other) noexcept;
  PrivateDir& operator=(PrivateDir&& other) noexcept;
  ~PrivateDir();
  int fd() const { return fd_; }
  const std::filesystem::path& path() const { return path_; }
  // Another descriptor of the same folder, for a holder that outlives this one.
  Result<PrivateDir> duplicate() const;
  // Does the folder's path still name this folder? (What is done through the full path reaches it
  // only then.)
  bool at_its_path() const;
  // The address by which this process reaches `name` in the folder: through the descriptor
  // (/proc/self/fd/<n>/<name>) when /proc is there, else the full path; a failure when neither
  // fits in a socket address.
  Result<std::string> socket_address(std::string_view name) const;

 private:
  PrivateDir(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
  int fd_;
  std::filesystem::path path_;
};

// The folder of the rendezvous of the application `identifier`: $XDG_RUNTIME_DIR when it is
// private; else <local data>/<identifier>/instance, created with mode 0700 when missing and
// checked. A failure when neither can be had.
Result<PrivateDir> rendezvous_dir(std::string_view identifier);

// Is a connection from a peer with the user id `peer` one the running instance may listen to?
inline bool peer_allowed(uid_t peer, uid_t self) { return peer == self; }

// The running instance's answer to a later start whose message it has read. acknowledge() once the
// start has been acted on; when the last copy goes without that, the connection closes unanswered and
// the later start learns that this instance did not take it. Copies share the connection.
class Acknowledgement {
 public:
  // For a start that came by no connection: nobody waits for it.
  Acknowledgement() = default;
  // Takes the connection `fd`; a start found abandoned is counted in `abandoned`.
  Acknowledgement(int fd, std::shared_ptr<std::atomic<unsigned>> abandoned);
  // Is the later start still waiting? One that has hung up has given up and reported that it failed,
  // so its start must not be acted on: that is said on standard error and counted.
  bool still_waiting() const;
  // Tells the later start that it may end, and closes the connection.
  void acknowledge() const;

 private:
  struct Connection;
  std::shared_ptr<Connection> connection_;
};

using MessageSink = std::function<void(SecondStart, Acknowledgement)>;

// Why claim() failed: no rendezvous could be had here (this start may run on its own), or there is a
// running instance and it did not take this start.
struct ClaimError {
  enum class Kind { NO_RENDEZVOUS, NOT_TAKEN };
  Kind kind;
  std::string message;
};
class Listener;
using ClaimResult = tl::expected<std::unique_ptr<Listener>, ClaimError>;

// The running instance's end of the rendezvous: holds the instance lock, listens on the socket and
// passes each start that a peer of the same user hands over to the sink, on a thread of its own.
class Listener {
 public:
  ~Listener();
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;
  const std::filesystem::path& socket_path() const { return socket_path_; }
  // Connections refused for their peer credentials, messages dropped as malformed or unfinished in
  // time, peers let go to make room (tests use them).
  unsigned refused() const { return refused_.load(); }
  unsigned malformed() const { return malformed_.load(); }
  unsigned evicted() const { return evicted_.load(); }
  // Starts not acted on because their peer had hung up, having given up on the acknowledgement.
  unsigned abandoned() const { return abandoned_->load(); }
  // Peers being served now.
  unsigned serving() const { return serving_.load(); }
  // Checks that found something under the socket's name that it may not remove.
  unsigned obstructed() const { return obstructed_.load(); }

  // The file that the socket's name stands for while it is this listener's.
  struct SocketFile {
    dev_t dev;
    ino_t ino;
  };

 private:
  friend ClaimResult claim(const PrivateDir&, std::string_view, const SecondStart&, MessageSink,
                           std::chrono::milliseconds);
  Listener(int lock_fd, PrivateDir dir, int listen_fd, SocketFile socket_file, int wake_fd,
           std::filesystem::path socket_path, std::string socket_name, MessageSink sink);
  void serve();
  // False when a connection could not be taken for want of resources.
  bool accept_peers();
  void read_peer(int fd);
  void drop_peer(int fd);
  // Listens again when the socket's name no longer stands for its socket.
  void keep_rendezvous();

  int lock_fd_;
  PrivateDir dir_;
  int listen_fd_;           // the serving thread's alone once it runs
  SocketFile socket_file_;  // likewise
  int wake_fd_;
  std::filesystem::path socket_path_;
  std::string socket_name_;
  MessageSink sink_;
  PeerTable peers_{MAX_PEERS};  // the serving thread's alone
  bool said_obstructed_ = false;  // likewise
  std::atomic<unsigned> refused_{0};
  std::atomic<unsigned> malformed_{0};
  std::atomic<unsigned> evicted_{0};
  std::shared_ptr<std::atomic<unsigned>> abandoned_ = std::make_shared<std::atomic<unsigned>>(0);
  std::atomic<unsigned> serving_{0};
  std::atomic<unsigned> obstructed_{0};
  std::thread thread_;
};

// Makes this process the running instance, or hands `start` to the one that runs.
// - The instance lock (<dir>/<name>.lock, held for the process's life and let go by the system
//   when it ends, however it ends) decides: whoever takes it removes what lies in the socket's place
//   (a socket left behind, a file, an empty folder), listens on <dir>/<name>.sock and gets a
//   Listener. An empty folder in the lock's place is removed too; a link there is never followed
//   nor removed. What cannot be cleared is a NO_RENDEZVOUS failure, with the lock let go.
// - Otherwise the start is sent to the socket; once the running instance has acknowledged it the
//   result is nullptr. No acknowledgement within `ack_timeout` is a NOT_TAKEN failure.
// - A running instance that closes the connection unanswered is ending and will not act on the start:
//   the start then waits, within the same time, for the lock to be let go, and takes it.
ClaimResult claim(const PrivateDir& dir, std::string_view name, const SecondStart& start, MessageSink sink,
                  std::chrono::milliseconds ack_timeout = ACK_TIMEOUT);
// The same in the folder `dir`, which must be private to this user.
ClaimResult claim(const std::filesystem::path& dir, std::string_view name, const SecondStart& start, MessageSink sink,
                  std::chrono::milliseconds ack_timeout = ACK_TIMEOUT);

}  // namespace single_instance

class SingleInstancePlugin final : public Plugin {
 public:
  using Handler = std::function<void(const AppHandle& app, const std::vector<std::string>& args, const std::string& cwd)>;

  explicit SingleInstancePlugin(Handler handler);
  ~SingleInstancePlugin() override;

  std::string_view name() const override { return "single-instance"; }
  // Claims the rendezvous for the application's identifier. A start that hands over ends the
  // process here with exit code 0; one whose hand-over was not acknowledged fails the build. Without
  // a rendezvous (no private folder, or one whose lock or socket cannot be had) the start says so in
  // one line and runs on its own.
  Result<void> before_runtime(const Context& context, const std::vector<std::string>& args) override;
  Result<void> initialize(App& app, const nlohmann::json& config) override;
  // Starts that arrived before the set-up hook ran are delivered now.
  void ready(App& app) override;

  // Runs the handler on the main thread with a later start's command line and folder: at once after
  // set-up, else once set-up has run; then acknowledges the start. The listener calls it for every
  // accepted start. A start whose later start has given up meanwhile is not acted on; one that the
  // main thread never runs (the application is ending) is never acknowledged.
  void deliver(SecondStart start, single_instance::Acknowledgement ack = {});

  const single_instance::Listener* listener() const { return listener_.get(); }

 private:
  Handler handler_;
  std::unique_ptr<single_instance::Listener> listener_;
  std::mutex mutex_;
  std::weak_ptr<detail::AppInner> app_;
  bool ready_ = false;
  std::deque<std::pair<SecondStart, single_instance::Acknowledgement>> waiting_;
};

}  // namespace weft
