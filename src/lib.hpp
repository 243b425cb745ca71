#pragma once
// The Quillmar desktop shell: start-up, application state, the main window and its bootstrap script.
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "weft/app.hpp"
#include "weft/core_webview.hpp"
#include "weft/error.hpp"
#include "weft/ipc.hpp"
#include "weft/net.hpp"
#include "weft/url.hpp"
#include "weft/window.hpp"

namespace quillmar {

// ---- fixed values of the build -----------------------------------------------------------------

inline constexpr std::string_view SERVICE_APP_ORIGIN = "https://app.quillmar.app";
inline constexpr std::string_view SERVICE_APP_HOST = "app.quillmar.app";
inline constexpr std::string_view CLIENT_APP_URL_ENV = "QUILLMAR_CLIENT_APP_URL";
inline constexpr std::string_view MAIN_WINDOW_LABEL = "main";
// The built-in pages come in a plain and a Windows-styled form; the shell opens on the styled splash
// page and falls back to the styled offline page.
inline constexpr std::string_view SPLASH_PAGE = "splash.html";
inline constexpr std::string_view FIRST_PAGE = "splash-windows.html";
inline constexpr std::string_view PLAIN_OFFLINE_PAGE = "offline.html";
inline constexpr std::string_view OFFLINE_PAGE = "offline-windows.html";
inline constexpr std::string_view WINDOW_TITLE = "Quillmar";
inline constexpr std::string_view SURFACE_PAGE_HEX = "#fafbfc";
inline constexpr std::string_view NATIVE_OS = "windows";
inline constexpr std::string_view NATIVE_DISTRIBUTION = "direct";
inline constexpr std::size_t MANIFEST_THREAD_STACK = 0x800000;
// About what building the manifest allocates (3 MiB today), taken by its thread in one go.
inline constexpr std::size_t MANIFEST_HEAP_RESERVE = 4 * 1024 * 1024;
inline constexpr std::string_view MANIFEST_THREAD_NAME = "create-manifest";
inline constexpr std::string_view MANIFEST_FAILURE_MESSAGE =
    "the application manifest could not be constructed: it failed during its creation";
inline constexpr std::chrono::seconds RECONNECT_DELAY{20};
inline constexpr std::chrono::seconds CONNECT_TIMEOUT{3};
// The reachability check's port for a URL whose scheme has no default port of its own.
inline constexpr std::uint16_t FALLBACK_PORT = 443;
inline constexpr std::string_view RETRY_CONNECT_COMMAND = "retry_connect";
inline constexpr std::string_view LOG_FILE_NAME = "deep-link.log";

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

// The application builder with the shell's plug-ins and hooks, as run configures it.
weft::Builder application_builder();

// The set-up hook: state items, the main window and everything attached to it.
weft::Result<void> setup_application(weft::App& app);

// QUILLMAR_CLIENT_APP_URL exactly as set when it is set, valid Unicode and not blank; otherwise the
// service's application origin. Read anew at every call.
std::string client_app_url();

// Sleeps 20 seconds, then attempts the start-up hand-over once; none when the application ends first.
void delayed_reconnect_thread(weft::AppHandle app);

// ---- diagnostic log ----------------------------------------------------------------------------

// Appends "[<ms since the epoch>] <message>\n" to deep-link.log in the application's log directory
// (the temporary directory when that cannot be determined). Never fails towards the caller. Query
// values and fragments of URLs in the message are masked, so sign-in codes never reach the disk.
void append_log_line(const weft::AppHandle& app, std::string_view message);

// Milliseconds since the Unix epoch; 0 for a time before it.
std::uint64_t log_timestamp_ms(std::chrono::system_clock::time_point now);
// The line as written: "[" ms "] " redacted message "\n".
std::string format_log_line(std::uint64_t ms, std::string_view message);
// `message` with the queries and fragments of its links masked: from a link's "?" or "#" to the end
// of the item that holds it (an entry of an argument list, else the rest of the message), only the
// plain query keys, "=", "&" and "#" stay; each value reads "***", the fragment "#***". A link's
// user info reads "***" too ("quillmar://***@auth/callback").
std::string redact_urls(std::string_view message);

// ---- window navigation -------------------------------------------------------------------------

// The one way native code moves the main window: navigates, logs, and falls back to a page script
// when the platform refuses.
void navigate_window(const weft::Window& window, std::string_view target);
// Escapes text for a page-script string in single quotes (backslashes, then apostrophes).
std::string escape_single_quoted(std::string_view text);

// ---- boot hand-over and retry ------------------------------------------------------------------

bool is_reachable(weft::net::Net& net, std::string_view url);
std::string resolve_boot_target(const weft::AppHandle& app);
void attempt_remote_navigation(const weft::AppHandle& app);
void handle_page_load(const weft::Webview& webview, const weft::PageLoadPayload& payload);
bool retry_connect(const weft::AppHandle& app);
bool dispatch_page_command(const weft::Invoke& call);

// ---- navigation policy -------------------------------------------------------------------------

// What each navigation decision holds for the life of the main window.
struct NavigationContext {
  weft::AppHandle app;
  std::string application_host;
  // The runtime serves built-in content on the local asset host (the Qt runtime does not).
  bool local_asset_host_served = false;
};

// Whether the URL stays in the main window: local content, web URLs of the application's site (and
// of the local asset host where the runtime serves it), and blob URLs made by either.
bool is_in_app_url(const weft::Url& url, std::string_view application_host, bool local_asset_host_served);
// The host belongs to the application's site: the Application host itself, a subdomain of it at any
// depth, or a loopback name while the Application host is one too.
bool host_matches(std::string_view host, std::string_view application_host);
// The platform's local asset host or one of its subdomains.
bool is_local_asset_host(std::string_view host);
// Hands web URLs of other sites (not the local asset host), and tel and mailto URLs, to the system's
// handler when `hand_off` allows it; drops its failure. The first refusal of a burst is logged.
void open_externally(const weft::AppHandle& app, const weft::Url& url, std::string_view application_host,
                     const weft::HandOffPermit& hand_off);
// True lets a top-level navigation proceed; otherwise the URL may go to the system (as far as the
// request's hand-off allows) and the page stays. Built-in pages are let through only where the shell
// asked for them or the top-level document is a built-in page itself.
bool decide_navigation(const NavigationContext& context, const weft::Url& url, const weft::NavigationRequest& request);
// Never opens a window. Asked for by a script alone, nothing happens. Asked for by the user, a web
// page of the application's own site (not a built-in page) moves the main window, and an address of
// another site, tel or mailto may go to the system (as far as the features' hand-off allows).
weft::NewWindowResponse decide_new_window(const NavigationContext& context, const weft::Url& url,
                                          weft::NewWindowFeatures features);

// ---- main window -------------------------------------------------------------------------------

// The four-line script that every document runs before its own scripts; `version` is the shell's
// version, the package version of the application manifest.
std::string bootstrap_script(std::string_view version);

// The host of `client_url` as the URL parser serializes it, or the service's application host when
// the text does not parse or has no host.
std::string application_host(std::string_view client_url);

weft::Result<weft::Window> create_main_window(const weft::AppHandle& app);

// ---- web view hooks ----------------------------------------------------------------------------

// The built-in pages, in the order in which they are tested.
inline constexpr std::array<std::string_view, 4> BUILT_IN_PAGE_NAMES = {SPLASH_PAGE, FIRST_PAGE, PLAIN_OFFLINE_PAGE,
                                                                        OFFLINE_PAGE};

// The id of the newest top-level navigation whose start could be read. Shared by the two navigation
// handlers only; 0 until the first start.
using LatestNavigation = std::atomic<std::uint64_t>;

// The address names a built-in page: its path (or, for a text that is no URL, the text itself) ends
// with one of the built-in page names.
bool is_bundled_screen(std::string_view address);
// The web error statuses after which a failed navigation falls back to the offline page.
bool is_network_status(weft::COREWEBVIEW2_WEB_ERROR_STATUS status);
// weft://localhost/offline-windows.html
std::string offline_page_url();
// The origin is the application's own: a host of its site over HTTPS (or over HTTP while the
// Application host is a loopback name), or the local origin of built-in pages.
bool is_application_origin(std::string_view origin, std::string_view application_host);

// Grants microphone and camera requests of the application's own origins without a prompt.
void install_permission_handler(weft::CoreWebViewController& controller, std::string application_host);
// Sends the main window to the offline page when its newest navigation fails for want of a network.
void install_offline_fallback(const weft::Window& window);
void install_offline_fallback_handlers(weft::CoreWebViewController& controller, const weft::Window& window,
                                       const std::string& offline_url,
                                       const std::shared_ptr<LatestNavigation>& latest);

weft::HRESULT on_navigation_starting(LatestNavigation& latest, weft::CoreWebView* sender,
                                     weft::NavigationStartingEventArgs* args);
weft::HRESULT on_navigation_completed(const weft::Window& window, const std::string& offline_url,
                                      const LatestNavigation& latest, weft::CoreWebView* sender,
                                      weft::NavigationCompletedEventArgs* args);
weft::HRESULT on_permission_requested(std::string_view application_host, weft::CoreWebView* sender,
                                      weft::PermissionRequestedEventArgs* args);

// ---- sign-in links and second instance ---------------------------------------------------------

inline constexpr std::string_view LINK_SCHEME = "quillmar";
inline constexpr std::string_view LINK_SCHEME_PREFIX = "quillmar:";
// Searched for in texts that are no URL; "|" after it ends the embedded link.
inline constexpr std::string_view LINK_MARKER = "quillmar://";
inline constexpr char LINK_END_MARK = '|';
inline constexpr std::string_view SIGN_IN_CALLBACK_PATH = "/auth/callback";
// A target repeated while fewer whole seconds than this have passed is a duplicate.
inline constexpr std::chrono::seconds DUPLICATE_WINDOW{10};
inline constexpr std::string_view DEEP_LINK_EVENT_NAME = "deep-link://new-url";

// The process's own command line, program path first (the third form of handle_incoming_urls).
struct ProcessArguments {
  std::vector<std::string> args;
};

// The candidate links among `items`, in order: a trimmed text that starts with "quillmar:", a URL
// of the link scheme or with a path under /auth/callback, or the "quillmar://" link inside a text
// that is no URL (up to a "|").
std::vector<std::string> pick_candidates(const std::vector<std::string>& items);

// The sign-in target of `link` under `base` (its trailing slashes removed): the callback path and
// the link's query; the fragment is dropped. Nothing when the link is no sign-in callback.
std::optional<std::string> deep_link_target(std::string_view base, std::string_view link);

// Picks candidates, maps them to targets, drops a repeat of the last target within the duplicate
// window, logs and hands each other target to focus_and_navigate. `now` is the monotonic time the
// duplicate test uses.
void handle_incoming_urls(const weft::AppHandle& app, std::string_view base, const std::vector<std::string>& items,
                          std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());
// The deep-link plug-in's current links, by their text forms.
void handle_incoming_urls(const weft::AppHandle& app, std::string_view base, const std::vector<weft::Url>& urls);
void handle_incoming_urls(const weft::AppHandle& app, std::string_view base, const ProcessArguments& args);

// Records the target as pending, brings the main window to the front and, once the start-up
// hand-over has begun, navigates to the pending target.
void focus_and_navigate(const weft::AppHandle& app, const std::string& target);

// Subscribes to the deep-link plug-in's opened URLs and listens to "deep-link://new-url"; both keep
// a copy of `app` and `client_url`. Fails when the deep-link plug-in is not registered.
weft::Result<void> register_deep_link_listeners(const weft::AppHandle& app, std::string client_url);

// The texts of a "deep-link://new-url" payload: a JSON array of texts, followed only by blanks, tabs,
// carriage returns and line feeds. Nothing for anything else.
std::optional<std::vector<std::string>> read_link_payload(std::string_view payload);

// The two listeners, with the handle and client application URL they keep.
void on_deep_link_event(const weft::AppHandle& app, const std::string& client_url, std::string_view payload);
void on_opened_urls(const weft::AppHandle& app, const std::string& client_url, const std::vector<weft::Url>& urls);

// The single-instance plug-in's callback for a later start; the working directory is not used.
void handle_second_instance(const weft::AppHandle& app, const std::vector<std::string>& args, const std::string& cwd);

// ["a", "b"]: each entry quoted, backslashes and quotes escaped, \t \r \n \0, and \u{hex} for any
// other character that is not printable.
std::string argument_list_text(const std::vector<std::string>& args);

}  // namespace quillmar
