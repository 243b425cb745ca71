// libFuzzer target: random argument lists (NUL-separated; the first entry is the base URL) through
// the candidate picking and the sign-in target mapping. Every candidate must come out of one of the
// items, and every target must be the base without its trailing slashes followed by a path and
// query that hold no fragment, on the base's origin. A sign-in code put into the list where a query
// may begin or go on never reaches the log lines of a later start when a followed link carries it
// in a query value.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "lib.hpp"
#include "weft/url.hpp"

namespace {

[[noreturn]] void fail(const char* what, std::string_view detail) {
  std::fprintf(stderr, "%s: %.*s\n", what, int(detail.size()), detail.data());
  std::abort();
}

void check_target(std::string_view base, std::string_view link) {
  auto target = quillmar::deep_link_target(base, link);
  if (!target) return;
  std::string_view trimmed = base;
  while (trimmed.ends_with('/')) trimmed.remove_suffix(1);
  if (!std::string_view(*target).starts_with(trimmed)) fail("target does not start with the base", *target);
  std::string_view rest = std::string_view(*target).substr(trimmed.size());
  if (rest.find('#') != std::string_view::npos) fail("a fragment reached the target", *target);
  if (!rest.starts_with('/')) fail("the target's path does not start with a slash", *target);
  if (rest.find(quillmar::SIGN_IN_CALLBACK_PATH) == std::string_view::npos) fail("no callback path", *target);
  // A link never moves the window to another origin than the base's (for a base written as the
  // parser writes it, so that nothing the parser drops or rewrites is in play).
  auto base_url = weft::parse_url(trimmed);
  if (base_url && base_url->has_host() && !base_url->query() && !base_url->fragment() &&
      std::string_view(base_url->href()).starts_with(trimmed)) {
    auto target_url = weft::parse_url(*target);
    if (!target_url || target_url->origin() != base_url->origin()) fail("the target leaves the base's origin", *target);
  }
}

// The code put into the arguments; an input that holds it already is not tried.
constexpr std::string_view CODE = "QzSECRETzQ";

// Does a query value (or a part without a name) of `query` hold the code? Decided as the web
// application reads the query, apart from the masking.
bool code_in_a_value(std::string_view query) {
  for (std::size_t start = 0;;) {
    auto amp = query.find('&', start);
    std::string_view part = query.substr(start, amp == std::string_view::npos ? amp : amp - start);
    auto eq = part.find('=');
    if ((eq == std::string_view::npos ? part : part.substr(eq + 1)).find(CODE) != std::string_view::npos) return true;
    if (amp == std::string_view::npos) return false;
    start = amp + 1;
  }
}

void check_code_stays_out_of_the_log(std::vector<std::string> items, std::size_t item, std::size_t at) {
  items[item].insert(at, CODE);
  bool carried = false;
  std::vector<std::string> targets;
  for (const auto& candidate : quillmar::pick_candidates(items)) {
    auto target = quillmar::deep_link_target(items.front(), candidate);
    if (!target) continue;
    auto url = weft::parse_url(candidate);
    if (url && url->query() && code_in_a_value(*url->query())) carried = true;
    targets.push_back(*target);
  }
  if (!carried) return;
  std::string argv = quillmar::format_log_line(0, "single-instance: argv=" + quillmar::argument_list_text(items));
  if (argv.find(CODE) != std::string::npos) fail("a code reached the argument list's line", argv);
  for (const auto& target : targets) {
    std::string line = quillmar::format_log_line(0, "handle_incoming_urls: handling target -> " + target);
    if (line.find(CODE) != std::string::npos) fail("a code reached the target's line", line);
  }
}

// The code goes after each "?", "&", "=", "#" and blank of the items, at most 32 places an input.
void check_codes(const std::vector<std::string>& items) {
  int tried = 0;
  for (std::size_t item = 0; item < items.size(); ++item)
    for (std::size_t at = 0; at < items[item].size() && tried < 32; ++at)
      if (std::string_view("?&=# ").find(items[item][at]) != std::string_view::npos) {
        check_code_stays_out_of_the_log(items, item, at + 1);
        ++tried;
      }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> items;
  for (std::size_t start = 0; start <= input.size();) {
    auto end = input.find('\0', start);
    if (end == std::string_view::npos) end = input.size();
    items.emplace_back(input.substr(start, end - start));
    start = end + 1;
  }
  std::string base = items.front();
  auto candidates = quillmar::pick_candidates(items);
  for (const auto& candidate : candidates) {
    bool found = false;
    for (const auto& item : items) found = found || item.find(candidate) != std::string::npos;
    if (!found) fail("a candidate that is in no item", candidate);
    check_target(base, candidate);
  }
  for (const auto& item : items) check_target(base, item);
  if (input.find(CODE) == std::string_view::npos) check_codes(items);
  return 0;
}
