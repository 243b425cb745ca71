#include <string>

#include "weft/url.hpp"

namespace weft {

std::optional<std::string_view> Url::query() const {
  if (query_start_ == NPOS) return std::nullopt;
  uint32_t end = fragment_start_ == NPOS ? static_cast<uint32_t>(buffer_.size()) : fragment_start_;
  // Example: buffer "a:b?x#y" with query_start_ 3 and fragment_start_ 5 gives substr(4, 1), which
  // is "x".
  return std::string_view(buffer_).substr(query_start_ + 1, end - query_start_ - 1);
}

std::optional<std::string_view> Url::fragment() const {
  if (fragment_start_ == NPOS) return std::nullopt;
  return std::string_view(buffer_).substr(fragment_start_ + 1);
}

std::string Url::host() const {
  if (host_kind_ == HostKind::none) return {};
  return buffer_.substr(host_start_, authority_end_ - host_start_);
}

std::optional<uint16_t> Url::port_or_default() const {
  if (auto explicit_port = port_number()) return explicit_port;
  int default_port = special_scheme_default_port(scheme());
  if (default_port < 0) return std::nullopt;
  return static_cast<uint16_t>(default_port);
}

std::string Url::port() const { return port_ < 0 ? std::string() : std::to_string(port_); }

std::string Url::search() const {
  auto q = query();
  if (!q || q->empty()) return {};
  return "?" + std::string(*q);
}

std::string Url::hash() const {
  auto f = fragment();
  if (!f || f->empty()) return {};
  return "#" + std::string(*f);
}

std::string Url::origin() const {
  std::string_view s = scheme();
  if (s == "blob") {
    auto inner = parse_url(path());
    if (inner && (inner->scheme() == "http" || inner->scheme() == "https")) return inner->origin();
    return "null";
  }
  if (s == "http" || s == "https" || s == "ws" || s == "wss" || s == "ftp") {
    std::string out(s);
    out.append("://");
    out.append(buffer_, host_start_, authority_end_ - host_start_);
    return out;
  }
  return "null";
}

}  // namespace weft
