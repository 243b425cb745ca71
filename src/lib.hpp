#pragma once
// The Quillmar desktop shell: start-up, application state, the main window and its bootstrap script.
#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "weft/app.hpp"
#include "weft/error.hpp"
#include "weft/window.hpp"

namespace quillmar {

// ---- fixed values of the build -----------------------------------------------------------------

inline constexpr std::string_view SERVICE_APP_ORIGIN = "https://app.quillmar.app";
inline constexpr std::string_view SERVICE_APP_HOST = "app.quillmar.app";
inline constexpr std::string_view CLIENT_APP_URL_ENV = "QUILLMAR_CLIENT_APP_URL";
inline constexpr std::string_view MAIN_WINDOW_LABEL = "main";
inline constexpr std::string_view FIRST_PAGE = "splash-windows.html";
inline constexpr std::string_view WINDOW_TITLE = "Quillmar";
inline constexpr std::string_view SURFACE_PAGE_HEX = "#fafbfc";
inline constexpr std::string_view SHELL_VERSION = "1.1.3";
inline constexpr std::string_view NATIVE_OS = "windows";
inline constexpr std::string_view NATIVE_DISTRIBUTION = "direct";
inline constexpr std::size_t MANIFEST_THREAD_STACK = 0x800000;
inline constexpr std::string_view MANIFEST_THREAD_NAME = "create-manifest";
inline constexpr std::string_view MANIFEST_FAILURE_MESSAGE =
    "the application manifest could not be constructed: it failed during its creation";

// ---- application state -------------------------------------------------------------------------

// The sign-in target that waits to be opened.
struct PendingAuthNavigation {
  std::mutex lock;
  std::optional<std::string> value;
};

// The start-up hand-over has begun, or retry_connect has navigated. Never goes back to false.
struct BootFlowStarted {
  std::atomic<bool> value{false};
};

// The client application URL read at set-up; never changed afterwards.
struct ClientAppUrl {
  std::string value;
};

// The last sign-in target handled, with the monotonic time it was handled.
struct LastDeepLink {
  std::mutex lock;
  std::optional<std::pair<std::string, std::chrono::steady_clock::time_point>> value;
};

// ---- start-up ----------------------------------------------------------------------------------

// Builds the application from its manifest and runs the event loop; does not come back.
[[noreturn]] void run();

// The set-up hook: state items, the main window and everything attached to it.
weft::Result<void> setup_application(weft::App& app);

// QUILLMAR_CLIENT_APP_URL exactly as set when it is set, valid Unicode and not blank; otherwise the
// service's application origin. Read anew at every call.
std::string client_app_url();

// ---- main window -------------------------------------------------------------------------------

// The four-line script that every document runs before its own scripts.
std::string bootstrap_script();

// The host of `client_url` as the URL parser serializes it, or the service's application host when
// the text does not parse or has no host.
std::string application_host(std::string_view client_url);

weft::Result<weft::Window> create_main_window(const weft::AppHandle& app);

}  // namespace quillmar
