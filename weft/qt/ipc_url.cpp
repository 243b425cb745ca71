#include "ipc_url.hpp"

#include "weft/env.hpp"
#include "weft/url.hpp"

namespace weft::qt {

namespace {

constexpr std::string_view IPC_PREFIX = "weft://ipc/";

}  // namespace

std::optional<IpcAddress> parse_ipc_address(std::string_view encoded_url) {
  if (!encoded_url.starts_with(IPC_PREFIX)) return std::nullopt;
  std::string_view rest = encoded_url.substr(IPC_PREFIX.size());
  // The key ends at the query; a fragment can only follow the query or the key.
  auto end = rest.find_first_of("?#");
  std::string_view key_part = rest.substr(0, end);
  std::string_view query_part;
  if (end != std::string_view::npos && rest[end] == '?') {
    query_part = rest.substr(end + 1);
    if (auto hash = query_part.find('#'); hash != std::string_view::npos) query_part = query_part.substr(0, hash);
  }
  if (key_part.empty() || key_part.size() > MAX_ENCODED_KEY) return std::nullopt;
  IpcAddress address{weft::percent_decode(key_part), std::string(query_part)};
  if (!weft::is_valid_utf8(address.key)) return std::nullopt;
  return address;
}

}  // namespace weft::qt
