#pragma once
// The page command transport's address form: weft://ipc/<command key>?<JSON arguments>, both parts
// percent-encoded by the page.
#include <optional>
#include <string>
#include <string_view>

namespace weft::qt {

struct IpcAddress {
  std::string key;        // percent-decoded
  std::string args_json;  // percent-decoded; empty when the address has no query
};

// Reads a request address as Chromium sent it (encoded form). Nothing when it is not a page
// command address, when the key is empty, or when a part is not valid UTF-8 after decoding.
std::optional<IpcAddress> parse_ipc_address(std::string_view encoded_url);

}  // namespace weft::qt
