#pragma once
// Where the runtime serves the built-in pages. Chromium cannot serve an http origin from memory, so
// built-in pages live on Weft's own scheme: weft://localhost/<file>.
#include <string_view>

namespace weft {

inline constexpr std::string_view LOCAL_SCHEME = "weft";
inline constexpr std::string_view LOCAL_PAGE_HOST = "localhost";
// The origin of built-in pages, without a trailing slash.
inline constexpr std::string_view LOCAL_ORIGIN = "weft://localhost";
// The host of the local HTTP origin for built-in content (and its subdomains), where a runtime serves
// them over http.
inline constexpr std::string_view LOCAL_ASSET_HOST = "weft.localhost";

}  // namespace weft
