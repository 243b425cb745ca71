// A manifest construction that runs out of memory.
#include <vector>

#include "weft/context.hpp"

namespace weft {

EmbeddedAssets generated_embedded_assets() { return {}; }

Context build_application_context(EmbeddedAssets) {
  std::vector<char> text(std::size_t(1) << 62);
  (void)text;
  return {};
}

}  // namespace weft
