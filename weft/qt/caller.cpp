/*
 * Decides from a request's URLs whether its caller counts as a built-in page, and carries those
 * facts in a tag "<secret>:<flags>" that read_caller_tag parses back. The flags are the letters L,
 * T and N, each present only when its fact is true.
 */
#include "caller.hpp"

#include "weft/ipc.hpp"
#include "weft/url.hpp"

namespace weft::qt {

bool is_local_origin(std::string_view url) {
  auto parsed = parse_url(url);
  // A URL that does not parse, or that names any port at all, is not the local origin.
  return parsed && parsed->scheme() == SCHEME && parsed->host_str() == LOCAL_HOST && !parsed->port_number();
}

CallerFacts caller_facts(std::string_view initiator, std::string_view first_party, std::string_view top_document,
                         bool navigation) {
  CallerFacts facts;
  facts.local = is_local_origin(initiator) && is_local_origin(first_party) && is_local_origin(top_document);
  const std::string origin = document_origin(initiator);
  // An opaque "null" origin never matches, even when the top document's is also "null".
  facts.top_origin = origin != "null" && origin == document_origin(top_document);
  facts.navigation = navigation;
  return facts;
}

bool may_serve_builtin(const std::optional<CallerFacts>& tagged, std::string_view initiator) {
  return (tagged && tagged->navigation) || is_local_origin(initiator);
}

std::string caller_tag(std::string_view secret, const CallerFacts& facts) {
  std::string tag(secret);
  tag += ':';
  if (facts.local) tag += 'L';
  if (facts.top_origin) tag += 'T';
  if (facts.navigation) tag += 'N';
  return tag;
}

std::optional<ReadTag> read_caller_tag(std::string_view tag) {
  auto colon = tag.find(':');
  // The secret is everything before the first colon and may not be empty.
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  ReadTag read{std::string(tag.substr(0, colon)), {}};
  for (char flag : tag.substr(colon + 1)) {
    bool* field = flag == 'L' ? &read.facts.local : flag == 'T' ? &read.facts.top_origin
                : flag == 'N' ? &read.facts.navigation : nullptr;
    // An unknown or repeated letter rejects the whole tag: "s:LT" gives local and top_origin,
    // "s:LL" and "s:X" give nothing, and "s:" gives all false.
    if (!field || *field) return std::nullopt;
    *field = true;
  }
  return read;
}

}  // namespace weft::qt
