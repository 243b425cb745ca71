/*
 * Reads the command key from a page command address's path: drops the leading "/", refuses an
 * empty, overlong or slash-holding key, then percent-decodes it.
 */
#include "ipc_url.hpp"

#include "weft/unicode.hpp"

namespace weft::qt {

std::optional<std::string> read_ipc_key(std::string_view encoded_path) {
  if (!encoded_path.starts_with('/')) return std::nullopt;
  std::string_view key_part = encoded_path.substr(1);
  if (key_part.empty() || key_part.size() > MAX_ENCODED_KEY || key_part.find('/') != std::string_view::npos)
    return std::nullopt;
  std::string key = weft::percent_decode(key_part);
  // Checked only after decoding, since percent escapes can spell bytes that are not UTF-8.
  if (!weft::is_valid_utf8(key)) return std::nullopt;
  return key;
}

}  // namespace weft::qt
