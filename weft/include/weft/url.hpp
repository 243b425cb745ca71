// WHATWG URL Standard: URL records, the basic URL parser and the URL serializer.
//
// A parsed URL is held as its serialization (one string) plus the offsets of its
// components, so reading a component never allocates and comparing two URLs is a
// string comparison.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace weft {

enum class HostKind : uint8_t { none, domain, ipv4, ipv6, opaque, empty };

class Url {
 public:
  Url() = default;

  // The URL Standard's API getters (URL interface).
  std::string href() const { return buffer_; }
  std::string origin() const;
  std::string protocol() const { return buffer_.substr(0, scheme_end_ + 1); }
  std::string username() const { return std::string(username_view()); }
  std::string password() const { return std::string(password_view()); }
  std::string host() const;
  std::string hostname() const { return std::string(host_str()); }
  std::string port() const;
  std::string pathname() const { return std::string(path()); }
  std::string search() const;
  std::string hash() const;

  // Accessors without allocation.
  std::string_view scheme() const { return std::string_view(buffer_).substr(0, scheme_end_); }
  bool has_host() const { return host_kind_ != HostKind::none; }
  HostKind host_kind() const { return host_kind_; }
  std::string_view host_str() const {
    return std::string_view(buffer_).substr(host_start_, host_end_ - host_start_);
  }
  // Absent when the URL gives no port or gives the scheme's default port.
  std::optional<uint16_t> port_number() const {
    if (port_ < 0) return std::nullopt;
    return static_cast<uint16_t>(port_);
  }
  // The port a connection uses: the explicit one, else the scheme's default; absent for a scheme
  // without one ("file" and every scheme that is not special).
  std::optional<uint16_t> port_or_default() const;
  std::string_view username_view() const {
    return std::string_view(buffer_).substr(username_start_, username_end_ - username_start_);
  }
  std::string_view password_view() const {
    return std::string_view(buffer_).substr(password_start_, password_end_ - password_start_);
  }
  std::string_view path() const {
    return std::string_view(buffer_).substr(path_start_, path_end() - path_start_);
  }
  std::optional<std::string_view> query() const;
  std::optional<std::string_view> fragment() const;
  bool has_opaque_path() const { return opaque_path_; }
  bool is_special() const { return special_; }
  bool has_credentials() const { return username_end_ > username_start_ || password_end_ > password_start_; }

  const std::string& serialization() const { return buffer_; }
  // The serialization without the fragment ("exclude fragment" flag).
  std::string_view href_without_fragment() const {
    return std::string_view(buffer_).substr(0, fragment_start_ == NPOS ? buffer_.size() : fragment_start_);
  }

  friend bool operator==(const Url& a, const Url& b) { return a.buffer_ == b.buffer_; }

 private:
  friend class UrlParser;
  static constexpr uint32_t NPOS = UINT32_MAX;

  uint32_t path_end() const {
    if (query_start_ != NPOS) return query_start_;
    if (fragment_start_ != NPOS) return fragment_start_;
    return static_cast<uint32_t>(buffer_.size());
  }

  std::string buffer_;
  // buffer_ layout: scheme ':' ['//' [username [':' password] '@'] host [':' port]] ['/.'] path
  //                 ['?' query] ['#' fragment]
  uint32_t scheme_end_ = 0;  // index of the ':' after the scheme
  uint32_t username_start_ = 0, username_end_ = 0;
  uint32_t password_start_ = 0, password_end_ = 0;
  uint32_t host_start_ = 0, host_end_ = 0;
  uint32_t authority_end_ = 0;  // after host and port; where the path (or its "/." guard) begins
  uint32_t path_start_ = 0;
  uint32_t query_start_ = NPOS;     // index of '?'
  uint32_t fragment_start_ = NPOS;  // index of '#'
  int32_t port_ = -1;
  HostKind host_kind_ = HostKind::none;
  bool opaque_path_ = false;
  bool special_ = false;
};

// Basic URL parser. Input is UTF-8; an invalid sequence reads as U+FFFD.
std::optional<Url> parse_url(std::string_view input, const Url* base = nullptr);
std::optional<Url> parse_url(std::string_view input, std::string_view base);

// Special schemes and their default ports (-1: none, as for "file"; -2: not special).
int special_scheme_default_port(std::string_view scheme);
inline bool is_special_scheme(std::string_view scheme) { return special_scheme_default_port(scheme) != -2; }

}  // namespace weft
