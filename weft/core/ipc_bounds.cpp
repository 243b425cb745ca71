#include "ipc_bounds.hpp"

#include <utility>
#include <vector>

#include "weft/unicode.hpp"

namespace weft::detail {

std::size_t json_text_depth(std::string_view text, std::size_t limit) {
  std::size_t depth = 0, deepest = 0;
  bool in_string = false, escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        in_string = false;
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > deepest) {
        deepest = depth;
        if (deepest > limit) return deepest;
      }
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return deepest;
}

namespace {

// `subject` names what is checked and its verb: "the arguments of command K are", "the answer ... is".
std::string too_large(std::string subject, std::size_t limit) {
  return subject + " too large: more than " + std::to_string(limit) + " bytes";
}

std::string too_deep(std::string subject) {
  return subject + " nested too deeply: more than " + std::to_string(MAX_JSON_DEPTH) + " levels of arrays and objects";
}

std::string args_subject(std::string_view key) { return "the arguments of command " + std::string(key) + " are"; }
std::string reply_subject(std::string_view key) { return "the answer of command " + std::string(key) + " is"; }

}  // namespace

Result<nlohmann::json> read_call_args(std::string_view key, std::string_view text, bool encoded) {
  // Each decoded byte takes at most three encoded ones, so a longer text cannot fit once decoded.
  if (text.size() > (encoded ? 3 * MAX_ARGS_BYTES : MAX_ARGS_BYTES)) return make_error(too_large(args_subject(key), MAX_ARGS_BYTES));
  std::string decoded;
  if (encoded) {
    decoded = percent_decode(text);
    if (decoded.size() > MAX_ARGS_BYTES) return make_error(too_large(args_subject(key), MAX_ARGS_BYTES));
    text = decoded;
  }
  if (text.empty()) return nlohmann::json::object();
  if (!is_valid_utf8(text)) return make_error("invalid arguments for command " + std::string(key) + ": not UTF-8");
  if (json_text_depth(text, MAX_JSON_DEPTH) > MAX_JSON_DEPTH) return make_error(too_deep(args_subject(key)));
  auto args = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (args.is_discarded() || !args.is_object())
    return make_error("invalid arguments for command " + std::string(key) + ": expected a JSON object");
  return args;
}

Result<void> check_reply(std::string_view key, const nlohmann::json& value) {
  // Depth first, with a stack of our own, so that printing below cannot recurse too far.
  std::vector<std::pair<const nlohmann::json*, std::size_t>> pending{{&value, 1}};
  while (!pending.empty()) {
    auto [node, depth] = pending.back();
    pending.pop_back();
    if (!node->is_structured()) continue;
    if (depth > MAX_JSON_DEPTH) return make_error(too_deep(reply_subject(key)));
    for (const auto& child : *node) pending.emplace_back(&child, depth + 1);
  }
  // Invalid UTF-8 prints as U+FFFD, as the transport prints it.
  if (value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).size() > MAX_REPLY_BYTES)
    return make_error(too_large(reply_subject(key), MAX_REPLY_BYTES));
  return {};
}

}  // namespace weft::detail
