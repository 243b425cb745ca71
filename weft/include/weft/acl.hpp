#pragma once
// The permission authority: which page commands a page may call.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "weft/error.hpp"

namespace weft::acl {

// Who makes a page command call; established by the runtime, never by the page.
struct CallOrigin {
  bool local = false;  // a page of the local origin for built-in pages
  std::string url;     // the calling page's URL (remote pages)
};

// Result of a check: the admitting entries' scope keys (possibly none), or a refusal message.
struct Admission {
  std::vector<std::optional<std::uint64_t>> scope_keys;
};

struct ResolvedScope {
  std::vector<nlohmann::json> allow;
  std::vector<nlohmann::json> deny;
};

// Checks every page command call before the command runs. The data model (allowed and denied
// command tables, resolved entries, scopes) is built by the generated manifest construction.
class Authority {
 public:
  // Admits the call (with the scope keys of the admitting entries) or refuses it with a message.
  Result<Admission> resolve_access(std::string_view key, std::string_view window_label,
                                   std::string_view webview_label, const CallOrigin& origin) const;
  // The global scope of a plug-in, or nullptr.
  const ResolvedScope* global_scope(std::string_view plugin) const;
};

}  // namespace weft::acl
