#pragma once
// The page command transport's address form: weft://ipc/<command key>?<JSON arguments>, both parts
// percent-encoded by the page.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace weft::qt {

// No command key comes near this, encoded; a longer one is not decoded at all.
inline constexpr std::size_t MAX_ENCODED_KEY = 512;

struct IpcAddress {
  std::string key;           // percent-decoded
  std::string args_encoded;  // as sent: still percent-encoded, read only once the call is admitted
};

// Reads a request address as Chromium sent it (encoded form). Nothing when it is not a page
// command address, or when the key is empty, longer than MAX_ENCODED_KEY or not valid UTF-8 after
// decoding.
std::optional<IpcAddress> parse_ipc_address(std::string_view encoded_url);

}  // namespace weft::qt
