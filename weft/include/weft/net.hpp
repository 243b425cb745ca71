#pragma once
// Host-and-port resolution and TCP connection attempts with a time-out.
#include <sys/socket.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "weft/error.hpp"

namespace weft {
class AppHandle;
}

namespace weft::net {

struct SocketAddress {
  sockaddr_storage storage{};
  socklen_t length = 0;
  std::string to_string() const;  // "127.0.0.1:80", "[::1]:443"
  static SocketAddress from_text(std::string_view ip, std::uint16_t port);  // literal addresses only
};

class Net {
 public:
  virtual ~Net() = default;
  // "host:port" or "[v6]:port" → addresses in the resolver's order; a literal address needs no look-up.
  virtual Result<std::vector<SocketAddress>> resolve(std::string_view host_and_port) = 0;
  // Opens a TCP connection and closes it at once, sending nothing.
  virtual Result<void> connect(const SocketAddress& address, std::chrono::milliseconds timeout) = 0;
};

// Real sockets.
Net& system_net();
// The network service of an application's runtime (scriptable on the headless runtime).
Net& of(const AppHandle& app);

}  // namespace weft::net
