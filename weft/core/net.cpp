/*
 * Converts socket addresses to and from text and gives the process one network object that
 * resolves "host:port" texts with getaddrinfo and tests TCP reachability with a non-blocking
 * connect bounded by a timeout. SocketAddress pairs a sockaddr_storage with its length: resolve
 * fills both from each addrinfo entry, and connect hands them back to the kernel. connect only
 * checks that a connection can be made; the socket is closed on every path, success included. An
 * application's net is reached through its runtime, and system_net is the shared default.
 */
#include "weft/net.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "weft/runtime.hpp"

namespace weft::net {

// IPv4 prints as "a.b.c.d:port" and IPv6 in brackets, for example "[::1]:8080", so the colon
// before the port is unambiguous; the port is turned back from network byte order, and any other
// family prints "?".
std::string SocketAddress::to_string() const {
  char buf[INET6_ADDRSTRLEN] = {};
  if (storage.ss_family == AF_INET) {
    auto* a = reinterpret_cast<const sockaddr_in*>(&storage);
    inet_ntop(AF_INET, &a->sin_addr, buf, sizeof buf);
    return std::string(buf) + ":" + std::to_string(ntohs(a->sin_port));
  }
  if (storage.ss_family == AF_INET6) {
    auto* a = reinterpret_cast<const sockaddr_in6*>(&storage);
    inet_ntop(AF_INET6, &a->sin6_addr, buf, sizeof buf);
    return "[" + std::string(buf) + "]:" + std::to_string(ntohs(a->sin6_port));
  }
  return "?";
}

// Tries IPv4 first, then IPv6; when the text parses as neither, the default-constructed address is
// returned unchanged.
SocketAddress SocketAddress::from_text(std::string_view ip, std::uint16_t port) {
  SocketAddress out;
  std::string text(ip);
  sockaddr_in v4{};
  sockaddr_in6 v6{};
  if (inet_pton(AF_INET, text.c_str(), &v4.sin_addr) == 1) {
    v4.sin_family = AF_INET;
    v4.sin_port = htons(port);
    std::memcpy(&out.storage, &v4, sizeof v4);
    out.length = sizeof v4;
  } else if (inet_pton(AF_INET6, text.c_str(), &v6.sin6_addr) == 1) {
    v6.sin6_family = AF_INET6;
    v6.sin6_port = htons(port);
    std::memcpy(&out.storage, &v6, sizeof v6);
    out.length = sizeof v6;
  }
  return out;
}

namespace {

class SystemNet final : public Net {
 public:
  Result<std::vector<SocketAddress>> resolve(std::string_view host_and_port) override {
    // The last colon splits host from port, so "[::1]:443" gives host "[::1]" and port "443", and
    // the brackets are then stripped before lookup.
    auto colon = host_and_port.rfind(':');
    if (colon == std::string_view::npos) return make_error("missing port in \"" + std::string(host_and_port) + "\"");
    std::string host(host_and_port.substr(0, colon));
    std::string port(host_and_port.substr(colon + 1));
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // The port must be numeric: a service name such as "http" makes getaddrinfo fail rather than
    // being looked up.
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* list = nullptr;
    int rc = getaddrinfo(host.c_str(), port.c_str(), &hints, &list);
    if (rc != 0) return make_error(gai_strerror(rc));
    std::vector<SocketAddress> out;
    for (auto* ai = list; ai; ai = ai->ai_next) {
      SocketAddress a;
      // Copies ai_addrlen bytes into the storage, which is sized to hold an address of any family.
      std::memcpy(&a.storage, ai->ai_addr, ai->ai_addrlen);
      a.length = ai->ai_addrlen;
      out.push_back(a);
    }
    freeaddrinfo(list);
    return out;
  }

  Result<void> connect(const SocketAddress& address, std::chrono::milliseconds timeout) override {
    int fd = ::socket(address.storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return make_error(std::strerror(errno));
    auto fail = [fd](int err) {
      ::close(fd);
      return make_error(std::strerror(err));
    };
    // A non-blocking connect can finish at once, for example on loopback; the socket was only a
    // probe, so it is closed and success reported.
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address.storage), address.length) == 0) {
      ::close(fd);
      return {};
    }
    if (errno != EINPROGRESS) return fail(errno);
    // Writability means the pending connect has ended, well or badly; SO_ERROR, read after the
    // loop, tells which.
    pollfd p{fd, POLLOUT, 0};
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      // The remaining time is recomputed on every pass, so retries after EINTR do not stretch the
      // total wait: with 500 ms and an interruption at 200 ms, the next poll gets about 300 ms.
      // The cast truncates, so less than 1 ms left counts as a time-out.
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return fail(ETIMEDOUT);
      int rc = ::poll(&p, 1, static_cast<int>(left.count()));
      if (rc < 0 && errno == EINTR) continue;
      if (rc < 0) return fail(errno);
      if (rc == 0) return fail(ETIMEDOUT);
      break;
    }
    int err = 0;
    socklen_t len = sizeof err;
    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
    if (err != 0) return fail(err);
    ::close(fd);
    return {};
  }
};

}  // namespace

// A function-local static, built once on first use with thread-safe initialization and shared by
// every caller.
Net& system_net() {
  static SystemNet net;
  return net;
}

Net& of(const AppHandle& app) { return runtime::runtime_of(app).net(); }

}  // namespace weft::net
