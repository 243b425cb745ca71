#pragma once
// The single-instance plug-in ("single-instance"): the first start of the program listens on a
// rendezvous socket in the user's private runtime folder; a later start hands its command line and
// working directory to it and ends, before its own web engine has started.
//
// The channel is the user's own: the folder is $XDG_RUNTIME_DIR when that is a folder of this user
// with no access for others, else a folder that the program creates with mode 0700 and checks.
// The running instance takes words only from a peer of the same user (the socket's peer
// credentials), reads a bounded message with a time-out and drops a malformed one.
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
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

// The frame on the socket: a 4-byte big-endian body length, then the body: a version tag and
// NUL-ended fields (working directory, then each argument).
std::string encode_message(const SecondStart& start);
// The start a frame carries; a failure for anything that is not exactly one well-formed frame
// within MAX_MESSAGE_BYTES.
Result<SecondStart> decode_message(std::string_view frame);

// A folder that only `uid` can enter: owned by it, a real folder (no link), no access for group
// or others.
Result<void> check_private_dir(const std::filesystem::path& dir, uid_t uid);
// The rendezvous folder: $XDG_RUNTIME_DIR when it passes check_private_dir, else
// <temporary folder>/<identifier>-<uid>, created with mode 0700 when missing and then checked.
Result<std::filesystem::path> rendezvous_dir(std::string_view identifier);

// Is a connection from a peer with the user id `peer` one the running instance may listen to?
inline bool peer_allowed(uid_t peer, uid_t self) { return peer == self; }

using MessageSink = std::function<void(SecondStart)>;

// The running instance's end of the rendezvous: holds the instance lock, listens on the socket and
// passes each start that a peer of the same user hands over to the sink, on a thread of its own.
class Listener {
 public:
  ~Listener();
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;
  const std::filesystem::path& socket_path() const { return socket_path_; }
  // Connections refused for their peer credentials, messages dropped as malformed (tests use them).
  unsigned refused() const { return refused_.load(); }
  unsigned malformed() const { return malformed_.load(); }

 private:
  friend Result<std::unique_ptr<Listener>> claim(const std::filesystem::path&, std::string_view,
                                                 const SecondStart&, MessageSink, std::chrono::milliseconds);
  Listener(int lock_fd, int listen_fd, int wake_fd, std::filesystem::path socket_path, MessageSink sink);
  void serve();
  void serve_one(int fd);

  int lock_fd_;
  int listen_fd_;
  int wake_fd_;
  std::filesystem::path socket_path_;
  MessageSink sink_;
  std::atomic<unsigned> refused_{0};
  std::atomic<unsigned> malformed_{0};
  std::thread thread_;
};

// Makes this process the running instance, or hands `start` to the one that runs.
// - The instance lock (<dir>/<name>.lock, held for the process's life and let go by the system
//   when it ends, however it ends) decides: whoever takes it removes a socket left behind, listens
//   on <dir>/<name>.sock and gets a Listener.
// - Otherwise the start is sent to the socket; once the running instance has acknowledged it the
//   result is nullptr. No acknowledgement within `ack_timeout` is a failure.
Result<std::unique_ptr<Listener>> claim(const std::filesystem::path& dir, std::string_view name,
                                        const SecondStart& start, MessageSink sink,
                                        std::chrono::milliseconds ack_timeout = ACK_TIMEOUT);

}  // namespace single_instance

class SingleInstancePlugin final : public Plugin {
 public:
  using Handler = std::function<void(const AppHandle& app, const std::vector<std::string>& args, const std::string& cwd)>;

  explicit SingleInstancePlugin(Handler handler);
  ~SingleInstancePlugin() override;

  std::string_view name() const override { return "single-instance"; }
  // Claims the rendezvous for the application's identifier. A start that hands over ends the
  // process here with exit code 0; one whose hand-over was not acknowledged fails the build.
  Result<void> before_runtime(const Context& context, const std::vector<std::string>& args) override;
  Result<void> initialize(App& app, const nlohmann::json& config) override;
  // Starts that arrived before the set-up hook ran are delivered now.
  void ready(App& app) override;

  // Runs the handler on the main thread with a later start's command line and folder: at once after
  // set-up, else once set-up has run. The listener calls it for every accepted start.
  void deliver(SecondStart start);

  const single_instance::Listener* listener() const { return listener_.get(); }

 private:
  Handler handler_;
  std::unique_ptr<single_instance::Listener> listener_;
  std::mutex mutex_;
  std::weak_ptr<detail::AppInner> app_;
  bool ready_ = false;
  std::deque<SecondStart> waiting_;
};

}  // namespace weft
