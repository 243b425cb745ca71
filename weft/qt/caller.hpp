#pragma once
// Who is asking, for the `weft` scheme: the decisions about built-in rights and built-in files, kept
// apart from Qt so that they can be tested without a display. The request interceptor of each page
// gathers the facts about a request (it alone sees the top document and the request's first party)
// and hands them to the scheme handler in the caller tag, beside the page's secret.
#include <optional>
#include <string>
#include <string_view>

#include "weft/local_origin.hpp"

namespace weft::qt {

// Both texts come from string literals, so their data is terminated.
inline constexpr const char* SCHEME = LOCAL_SCHEME.data();
inline constexpr const char* LOCAL_HOST = LOCAL_PAGE_HOST.data();
inline constexpr const char* IPC_HOST = "ipc";

// An address of the local origin for built-in pages: weft://localhost, no port.
bool is_local_origin(std::string_view url);

struct CallerFacts {
  // The calling document, the top document and the request's first party are all built-in pages:
  // only then does a call carry the built-in pages' rights. A built-in page framed by any other page
  // is just a page of no admitted origin.
  bool local = false;
  // The calling document has the top document's origin (events reach pages through the top document).
  bool top_origin = false;
  // The request loads the top document (a top-level navigation).
  bool navigation = false;
};

// `initiator`: the origin of the document that made the request ("" when the browser made it);
// `first_party`: the request's first-party URL ("" when there is none, as for a frame below a page of
// another site); `top_document`: the URL of the page's top document.
CallerFacts caller_facts(std::string_view initiator, std::string_view first_party, std::string_view top_document,
                         bool navigation);

// Built-in files go to top-level navigations and to requests of built-in pages only: no other page
// can frame, embed or fetch them (the runtime cannot send a frame-ancestors rule with them).
bool may_serve_builtin(const std::optional<CallerFacts>& tagged, std::string_view initiator);

// The caller tag: "<secret>:<flags>". A page can neither read nor forge one; the interceptor replaces
// whatever the page put under the tag's header.
std::string caller_tag(std::string_view secret, const CallerFacts& facts);
struct ReadTag {
  std::string secret;
  CallerFacts facts;
};
std::optional<ReadTag> read_caller_tag(std::string_view tag);

}  // namespace weft::qt
