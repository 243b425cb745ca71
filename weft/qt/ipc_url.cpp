#include "ipc_url.hpp"

#include "weft/env.hpp"
#include "weft/url.hpp"

namespace weft::qt {

namespace {

constexpr std::string_view IPC_PREFIX = "weft://ipc/";

}  // namespace

std::optional<IpcAddress> parse_ipc_address(std::string_view encoded_url) {
  if (encoded_url.substr(0, IPC_PREFIX.size()) != IPC_PREFIX) return std::nullopt;
  std::string_view rest = encoded_url.substr(IPC_PREFIX.size());
  if (auto hash = rest.find('#'); hash != std::string_view::npos) rest = rest.substr(0, hash);
  std::string_view key_part = rest;
  std::string_view query_part;
  if (auto q = rest.find('?'); q != std::string_view::npos) {
    key_part = rest.substr(0, q);
    query_part = rest.substr(q + 1);
  }
  IpcAddress address{weft::percent_decode(key_part), weft::percent_decode(query_part)};
  if (address.key.empty()) return std::nullopt;
  if (!weft::is_valid_utf8(address.key) || !weft::is_valid_utf8(address.args_json)) return std::nullopt;
  return address;
}

}  // namespace weft::qt
