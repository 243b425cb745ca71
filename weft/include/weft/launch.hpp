#pragma once
// Handing a URL to the operating system's default handler.
#include "weft/error.hpp"
#include "weft/url.hpp"

namespace weft {

// Starts the system's URL handler (xdg-open on Linux) with the URL's serialization as its only
// argument, directly (no shell), in a session of its own, and does not wait for it; a reaper thread
// collects its exit status. Fails only when the handler cannot be started.
Result<void> system_open_url(const Url& url);

}  // namespace weft
