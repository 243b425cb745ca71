#pragma once
// Limits on what a page command carries in and out. A page's arguments are checked as text, before
// any JSON value is built: nlohmann's parser would build a value of any depth, and copying, printing
// or comparing such a value recurses once per level. A command's answer is checked the same way
// before the transport prints it.
#include <cstddef>
#include <string_view>

#include <nlohmann/json.hpp>

#include "weft/error.hpp"

namespace weft::detail {

// Decoded JSON text of one call's arguments, and of one answer.
inline constexpr std::size_t MAX_ARGS_BYTES = 1024 * 1024;
inline constexpr std::size_t MAX_REPLY_BYTES = 4 * 1024 * 1024;
// Arrays and objects inside one another; the arguments object itself is level 1.
inline constexpr std::size_t MAX_JSON_DEPTH = 128;

// How deeply arrays and objects nest in JSON text (0 for a scalar), counting only up to `limit` + 1:
// a text nested deeper stops the scan there. Brackets inside strings do not count.
std::size_t json_text_depth(std::string_view text, std::size_t limit);

// Reads a call's arguments: `text` is the JSON text, still percent-encoded when `encoded` (as the page
// sent it); empty text reads as {}. Refuses text over MAX_ARGS_BYTES, text that is not UTF-8, nesting
// deeper than MAX_JSON_DEPTH and anything but a JSON object, each with its own message.
Result<nlohmann::json> read_call_args(std::string_view key, std::string_view text, bool encoded);

// Checks a command's answer without recursing: no deeper than MAX_JSON_DEPTH, printed no longer than
// MAX_REPLY_BYTES.
Result<void> check_reply(std::string_view key, const nlohmann::json& value);

}  // namespace weft::detail
