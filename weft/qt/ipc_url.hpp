#pragma once
// The page command transport's address form: weft://ipc/<command key>?<JSON arguments>, both parts
// percent-encoded by the page. The key is read from the address's path at once; the arguments (its
// query) are left where they are until the call is admitted.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace weft::qt {

// No command key comes near this, encoded; a longer one is not decoded at all.
inline constexpr std::size_t MAX_ENCODED_KEY = 512;

// The command key of a page command address, from its path as Chromium sent it ("/plugin%3Aapp%7Cversion").
// Nothing when the key is empty, longer than MAX_ENCODED_KEY, holds a "/" or is not valid UTF-8 after
// decoding.
std::optional<std::string> read_ipc_key(std::string_view encoded_path);

}  // namespace weft::qt
