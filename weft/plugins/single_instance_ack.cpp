// The running instance's answer to a later start: given once the start has been acted on, never
// when it has not.
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>

#include "weft/single_instance.hpp"

namespace weft::single_instance {

struct Acknowledgement::Connection {
  Connection(int fd, std::shared_ptr<std::atomic<unsigned>> abandoned) : fd(fd), abandoned(std::move(abandoned)) {}
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection() { ::close(fd); }
  int fd;
  std::shared_ptr<std::atomic<unsigned>> abandoned;
  std::atomic<bool> answered{false};
};

Acknowledgement::Acknowledgement(int fd, std::shared_ptr<std::atomic<unsigned>> abandoned)
    : connection_(std::make_shared<Connection>(fd, std::move(abandoned))) {}

bool Acknowledgement::still_waiting() const {
  if (!connection_) return true;
  // Its frame has been read whole, so an end of stream is all that can come from a start that
  // still waits for its answer.
  char c;
  ssize_t n = ::recv(connection_->fd, &c, 1, MSG_PEEK | MSG_DONTWAIT);
  if (!(n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))) return true;
  if (connection_->abandoned) ++*connection_->abandoned;
  std::fprintf(stderr,
               "single-instance: a later start hung up before its hand-over was taken, so it is not "
               "acted on (it has reported that it failed)\n");
  return false;
}

void Acknowledgement::acknowledge() const {
  if (!connection_ || connection_->answered.exchange(true)) return;
  // Three bytes into a socket that has sent nothing back yet: they fit at once.
  (void)::send(connection_->fd, ACK.data(), ACK.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  ::shutdown(connection_->fd, SHUT_RDWR);
}

}  // namespace weft::single_instance
