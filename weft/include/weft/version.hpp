#pragma once

namespace weft {

// Weft's own version, reported to pages by "plugin:app|weft_version".
inline constexpr const char* WEFT_VERSION = "0.1.0";

}  // namespace weft
