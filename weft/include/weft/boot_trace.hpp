#pragma once
#include <string_view>

namespace weft {

// Start-up phase time stamps for the boot benchmark. Off unless WEFT_BOOT_TRACE is set: to "-" or
// "stderr" for standard error, otherwise to the name of a file that each mark is appended to. Each
// mark is one line "weft-boot <phase> <ns>" with the CLOCK_MONOTONIC time in nanoseconds, the clock
// that a benchmark on the same machine reads too. A phase is written the first time it is marked only,
// so a mark on a path that runs again (every page load, say) costs one flag test after that.
void boot_mark(std::string_view phase);

}  // namespace weft
