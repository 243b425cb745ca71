// A manifest whose construction ends abnormally, as a failing step of the generated one would.
#include "weft/context.hpp"
#include "weft/thread.hpp"

namespace weft {

EmbeddedAssets generated_embedded_assets() { return {}; }

Context build_application_context(EmbeddedAssets) { throw AbnormalEnd{"version text does not parse"}; }

}  // namespace weft
