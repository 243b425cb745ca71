// libFuzzer target: random argument lists (NUL-separated; the first entry is the base URL) through
// the candidate picking and the sign-in target mapping. Every candidate must come out of one of the
// items, and every target must be the base without its trailing slashes followed by a path and
// query that hold no fragment, on the base's origin.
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
  return 0;
}
