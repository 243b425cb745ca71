// The fuzz targets link the shell without a generated manifest: only run() asks for one, and no
// target calls it.
#include <cstdlib>

#include "weft/context.hpp"

namespace weft {

EmbeddedAssets generated_embedded_assets() { std::abort(); }
Context build_application_context(EmbeddedAssets) { std::abort(); }

}  // namespace weft
