#include "lib.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

#include "weft/boot_trace.hpp"
#include "weft/color.hpp"
#include "weft/context.hpp"
#include "weft/deep_link.hpp"
#include "weft/env.hpp"
#include "weft/fatal.hpp"
#include "weft/local_origin.hpp"
#include "weft/opener.hpp"
#include "weft/paths.hpp"
#include "weft/single_instance.hpp"
#include "weft/thread.hpp"
#include "weft/unicode.hpp"
#include "weft/url.hpp"

namespace quillmar {

// ==== start-up and application state ============================================================

weft::Builder application_builder() {
  weft::Builder builder;
  builder.plugin(std::make_unique<weft::DeepLinkPlugin>());
  builder.plugin(weft::opener::plugin({.open_js_links_on_click = true}));
  builder.plugin(std::make_unique<weft::SingleInstancePlugin>(handle_second_instance));
  builder.invoke_handler(dispatch_page_command);
  builder.setup(setup_application);
  builder.on_page_load(handle_page_load);
  return builder;
}

[[noreturn]] void run() {
  weft::boot_mark("main");
  weft::Builder builder = application_builder();

  // The manifest is large; it is built on a thread of its own with a generous stack.
  weft::EmbeddedAssets assets = weft::generated_embedded_assets();
  auto manifest_thread = weft::spawn_named<weft::Context>(
      std::string(MANIFEST_THREAD_NAME), MANIFEST_THREAD_STACK,
      std::function<weft::Context()>([assets] {
        weft::reserve_heap(MANIFEST_HEAP_RESERVE);
        return weft::build_application_context(assets);
      }));
  if (!manifest_thread) weft::fatal("unable to create thread with 8MiB stack", manifest_thread.error().message);
  std::optional<weft::Context> context = manifest_thread->join();
  if (!context) weft::fatal_line(MANIFEST_FAILURE_MESSAGE);
  weft::boot_mark("manifest-built");

  auto app = builder.build(std::move(*context));
  if (!app) weft::fatal("error while building Quillmar desktop", app.error().message);
  app->run();
}

weft::Result<void> setup_application(weft::App& app) {
  std::string url = client_app_url();
  app.manage<PendingAuthNavigation>();
  app.manage<BootFlowStarted>();
  app.manage<ClientAppUrl>(ClientAppUrl{url});
  app.manage<LastDeepLink>();

  auto window = create_main_window(app.handle());
  if (!window) return tl::unexpected(window.error());

  // A web view that cannot be reached goes without the hook; the set-up goes on.
  (void)window->with_webview([host = application_host(url)](weft::CoreWebViewController& controller) {
    install_permission_handler(controller, host);
  });
  install_offline_fallback(*window);

  weft::AppHandle handle = app.handle();
  // A failure here ends the start: the builder reports it and exits with the fatal code.
  if (auto started = handle.spawn_detached([handle] { delayed_reconnect_thread(handle); }); !started)
    return weft::make_error("failed to start the reconnect thread: " + started.error().message);

  // Listeners for later links first, then the links of this start.
  if (auto listening = register_deep_link_listeners(handle, url); !listening) return listening;
  if (auto* deep_link = app.plugin<weft::DeepLinkPlugin>())
    if (auto current = deep_link->get_current(); current && *current) handle_incoming_urls(handle, url, **current);
  handle_incoming_urls(handle, url, ProcessArguments{app.args()});
  return {};
}

void delayed_reconnect_thread(weft::AppHandle app) {
  // Cut short, the application is ending: there is nothing left to hand over to.
  if (app.sleep_for(RECONNECT_DELAY)) attempt_remote_navigation(app);
}

std::string client_app_url() {
  auto value = weft::env_var(CLIENT_APP_URL_ENV.data());
  if (!value || weft::trim_unicode_white_space(*value).empty()) return std::string(SERVICE_APP_ORIGIN);
  return *value;
}

// ==== diagnostic log =============================================================================

std::uint64_t log_timestamp_ms(std::chrono::system_clock::time_point now) {
  auto since = now.time_since_epoch();
  if (since.count() < 0) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

namespace {

// Texts of the catalogue that the masking tells apart from what they carry: the argument list of a
// later start, whose every entry is one item, and the failed navigation, whose failure description
// and target are two.
constexpr std::string_view ARGV_MESSAGE_PREFIX = "single-instance: argv=";
constexpr std::string_view FAILED_NAVIGATION_PREFIX = "navigate_window: navigate() failed (";
constexpr std::string_view FAILED_NAVIGATION_SEPARATOR = "); eval fallback -> ";

// A query key that the log keeps: a plain name such as "code" or "state". Any other key (a blank,
// "%", "<", a backslash of an escape in it) may be part of a value, and is masked with it.
bool is_plain_name(std::string_view key) {
  return std::ranges::all_of(key, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == '.';
  });
}

// Does a "(" that is not closed stand in `text`?
bool has_open_paren(std::string_view text) {
  int depth = 0;
  for (char c : text) {
    if (c == '(') ++depth;
    if (c == ')' && depth > 0) --depth;
  }
  return depth > 0;
}

// Masks the secret part of one item: `part` begins with its "?" or "#" and runs to the item's end,
// whatever it holds (blanks, quotes, parentheses, another link). What stays is the shape: "?", the
// plain keys, "=", "&", and "#" for a fragment.
std::string mask_url(std::string_view part) {
  std::string out;
  auto hash = part.find('#');
  std::string_view query = part.substr(0, hash);
  if (!query.empty()) {
    out += '?';
    query.remove_prefix(1);
    std::size_t start = 0;
    for (;;) {
      auto amp = query.find('&', start);
      std::string_view param = query.substr(start, amp == std::string_view::npos ? amp : amp - start);
      auto eq = param.find('=');
      if (eq != std::string_view::npos) {
        std::string_view key = param.substr(0, eq);
        out += is_plain_name(key) ? key : "***";
        out += "=***";
      } else if (!param.empty()) {
        out += "***";  // "?SECRET": a value without a name
      }
      if (amp == std::string_view::npos) break;
      out += '&';
      start = amp + 1;
    }
  }
  if (hash != std::string_view::npos) out += "#***";
  return out;
}

bool is_scheme_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// Appends `head`, the part of an item before its query, with the user info of its links masked:
// after a scheme's ":" and the slashes that may follow it, up to the next "/", what stands before
// the last "@" reads "***". A backslash ends nothing here (a web scheme's parser reads it as a
// slash, and the argument list writes one before a quote): at worst more is masked. A ":" before a
// blank is a message's own.
void append_masked_head(std::string& out, std::string_view head) {
  std::size_t copied = 0;
  for (auto colon = head.find(':'); colon != std::string_view::npos; colon = head.find(':', colon + 1)) {
    if (colon < copied || colon == 0 || !is_scheme_char(head[colon - 1]) || colon + 1 == head.size() ||
        head[colon + 1] == ' ')
      continue;
    auto start = head.find_first_not_of("/\\", colon + 1);
    if (start == std::string_view::npos) break;
    auto end = head.find('/', start);
    auto at = head.substr(start, end == std::string_view::npos ? end : end - start).rfind('@');
    if (at == std::string_view::npos) continue;
    out.append(head.substr(copied, start - copied));
    out += "***";
    copied = start + at;  // the "@" and the host stay
  }
  out.append(head.substr(copied));
}

// Appends `item` with its links' user info and everything from `secret` on masked.
void append_masked(std::string& out, std::string_view item, std::size_t secret) {
  append_masked_head(out, item.substr(0, secret));
  if (secret != std::string_view::npos) out += mask_url(item.substr(secret));
}

// A message's own text holds no "?" or "#", so in anything else than an argument list the first one
// begins a query or fragment, which runs to the end of the text. A ")" that ends the text and
// closes a "(" opened before that point is the message's own: "(intended <target>)".
void append_masked_text(std::string& out, std::string_view text) {
  auto secret = text.find_first_of("?#");
  if (secret == std::string_view::npos) {
    append_masked_head(out, text);
    return;
  }
  bool own_paren = text.ends_with(')') && has_open_paren(text.substr(0, secret));
  if (own_paren) text.remove_suffix(1);
  append_masked(out, text, secret);
  if (own_paren) out += ')';
}

// Where an argument's query or fragment begins: at its first "?" or "#" after a ":". The link search
// finds a scheme anywhere in an argument (after a digit, a letter, an option name or a parenthesis)
// and lets its query run past blanks and brackets, so the masking begins at the earliest place a
// link's query could and ends only with the argument.
std::size_t argument_secret(std::string_view entry) {
  auto colon = entry.find(':');
  return colon == std::string_view::npos ? colon : entry.find_first_of("?#", colon + 1);
}

// The list form of argument_list_text with each entry masked on its own; nothing when `list` is not
// in that form. Inside an entry a quote is always escaped, so the entries' ends are certain.
std::optional<std::string> masked_argument_list(std::string_view list) {
  if (!list.starts_with('[') || !list.ends_with(']')) return std::nullopt;
  std::string out = "[";
  std::size_t i = 1;
  while (i + 1 < list.size()) {
    if (i > 1) {
      if (list.substr(i, 2) != ", ") return std::nullopt;
      out += ", ";
      i += 2;
    }
    if (i >= list.size() || list[i] != '"') return std::nullopt;
    std::size_t end = i + 1;
    while (end < list.size() && list[end] != '"') end += list[end] == '\\' ? 2 : 1;
    if (end + 1 >= list.size()) return std::nullopt;  // no closing quote before the "]"
    std::string_view entry = list.substr(i + 1, end - i - 1);
    out += '"';
    append_masked(out, entry, argument_secret(entry));
    out += '"';
    i = end + 1;
  }
  if (i + 1 != list.size()) return std::nullopt;
  out += ']';
  return out;
}

}  // namespace

std::string redact_urls(std::string_view message) {
  std::string out;
  if (message.starts_with(ARGV_MESSAGE_PREFIX)) {
    if (auto list = masked_argument_list(message.substr(ARGV_MESSAGE_PREFIX.size()))) {
      out = ARGV_MESSAGE_PREFIX;
      out += *list;
      return out;
    }
  }
  if (message.starts_with(FAILED_NAVIGATION_PREFIX)) {
    // The description and the target are each masked on their own only where the separator is
    // certain: when it stands once. Otherwise a query begun in either runs to the end.
    auto separator = message.find(FAILED_NAVIGATION_SEPARATOR);
    if (separator != std::string_view::npos &&
        message.find(FAILED_NAVIGATION_SEPARATOR, separator + 1) == std::string_view::npos) {
      append_masked_text(out, message.substr(0, separator));
      out += FAILED_NAVIGATION_SEPARATOR;
      append_masked_text(out, message.substr(separator + FAILED_NAVIGATION_SEPARATOR.size()));
      return out;
    }
  }
  append_masked_text(out, message);
  return out;
}

std::string format_log_line(std::uint64_t ms, std::string_view message) {
  std::string line = "[" + std::to_string(ms) + "] ";
  line += redact_urls(message);
  line += '\n';
  return line;
}

void append_log_line(const weft::AppHandle& app, std::string_view message) {
  std::filesystem::path dir;
  if (auto log_dir = app.app_log_dir())
    dir = *log_dir;
  else
    dir = weft::temp_dir();
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec || !std::filesystem::is_directory(dir, ec)) return;
  int fd = ::open((dir / LOG_FILE_NAME).c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  std::string line = format_log_line(log_timestamp_ms(std::chrono::system_clock::now()), message);
  // One write per line, so lines from several threads never interleave.
  [[maybe_unused]] auto written = ::write(fd, line.data(), line.size());
  ::close(fd);
}

// ==== window navigation ==========================================================================

std::string escape_single_quoted(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '\'')
      out += "\\'";
    else
      out += c;
  }
  return out;
}

void navigate_window(const weft::Window& window, std::string_view target) {
  weft::AppHandle app = window.app_handle();
  auto url = weft::parse_url(target);
  if (!url) {
    append_log_line(app, "navigate_window: invalid url " + std::string(target));
    return;
  }
  auto navigated = window.navigate(*url);
  if (navigated) {
    append_log_line(app, "navigate_window: ok -> " + std::string(target));
    return;
  }
  append_log_line(app, "navigate_window: navigate() failed (" + navigated.error().message + "); eval fallback -> " +
                           std::string(target));
  (void)window.eval("window.location.assign('" + escape_single_quoted(target) + "');");
}

// ==== boot hand-over, reachability check and retry ===============================================

bool is_reachable(weft::net::Net& net, std::string_view url_text) {
  auto url = weft::parse_url(url_text);
  if (!url || !url->has_host() || url->host_str().empty()) return false;
  std::uint16_t port = url->port_or_default().value_or(FALLBACK_PORT);
  std::string host_and_port = std::string(url->host_str()) + ":" + std::to_string(port);
  auto addresses = net.resolve(host_and_port);
  if (!addresses) return false;
  for (const auto& address : *addresses)
    if (net.connect(address, CONNECT_TIMEOUT)) return true;
  return false;
}

std::string resolve_boot_target(const weft::AppHandle& app) {
  std::optional<std::string> pending;
  if (auto* item = app.try_state<PendingAuthNavigation>()) {
    std::lock_guard guard(item->lock);
    pending = std::exchange(item->value, std::nullopt);
  }
  if (pending) return *pending;
  if (auto* client = app.try_state<ClientAppUrl>()) return client->value;
  return client_app_url();
}

void attempt_remote_navigation(const weft::AppHandle& app) {
  auto* started = app.try_state<BootFlowStarted>();
  if (!started) return;
  bool expected = false;
  if (!started->value.compare_exchange_strong(expected, true)) return;
  auto window = app.get_window(MAIN_WINDOW_LABEL);
  if (!window) return;
  std::string target = resolve_boot_target(app);
  (void)window->set_focus();  // to the front before the check blocks
  const bool reachable = is_reachable(weft::net::of(app), target);
  weft::boot_mark("reachability-known");
  if (reachable) {
    append_log_line(app, "attempt_remote_navigation: navigating -> " + target);
    navigate_window(*window, target);
    return;
  }
  append_log_line(app, "attempt_remote_navigation: offline, showing bundled screen (intended " + target + ")");
  // Relative to the splash page, i.e. at the local origin; replace() leaves no history entry.
  (void)window->eval("window.location.replace('" + escape_single_quoted(OFFLINE_PAGE) + "');");
}

void handle_page_load(const weft::Webview& webview, const weft::PageLoadPayload& payload) {
  if (webview.label() != MAIN_WINDOW_LABEL) return;
  if (payload.event != weft::PageLoadPayload::Event::Finished) return;
  std::string_view path = payload.url.path();
  if (!path.ends_with(SPLASH_PAGE) && !path.ends_with(FIRST_PAGE)) return;
  attempt_remote_navigation(webview.app_handle());
}

bool retry_connect(const weft::AppHandle& app) {
  std::string target = resolve_boot_target(app);
  if (!is_reachable(weft::net::of(app), target)) return false;
  auto window = app.get_window(MAIN_WINDOW_LABEL);
  if (!window) return false;
  if (auto* started = app.try_state<BootFlowStarted>()) started->value.store(true);
  (void)window->set_focus();
  navigate_window(*window, target);
  return true;
}

bool dispatch_page_command(const weft::Invoke& call) {
  if (call.command() != RETRY_CONNECT_COMMAND) return false;
  auto app = call.app_param();
  if (!app) {
    call.reject(app.error().message);
    return true;
  }
  call.resolve(retry_connect(*app));
  return true;
}

// ==== navigation policy ==========================================================================

namespace {

// `host` is `parent` or a subdomain of it at any depth.
bool is_host_or_subdomain(std::string_view host, std::string_view parent) {
  return host == parent ||
         (host.size() > parent.size() && host.ends_with(parent) && host[host.size() - parent.size() - 1] == '.');
}

// Names of this machine; a loopback URL belongs to an application served on loopback.
constexpr std::array<std::string_view, 4> LOOPBACK_HOSTS = {"::1", "[::1]", "localhost", "127.0.0.1"};

bool is_loopback_host(std::string_view host) {
  return std::find(LOOPBACK_HOSTS.begin(), LOOPBACK_HOSTS.end(), host) != LOOPBACK_HOSTS.end();
}

bool is_web_scheme(std::string_view scheme) { return scheme == "https" || scheme == "http"; }

// The local asset host names content of this application only where the runtime serves it there;
// elsewhere it names whatever listens on this machine.
bool is_application_site(std::string_view host, std::string_view application_host, bool local_asset_host_served) {
  return host_matches(host, application_host) || (local_asset_host_served && is_local_asset_host(host));
}

bool is_application_web_page(const weft::Url& url, std::string_view application_host, bool local_asset_host_served) {
  return is_web_scheme(url.scheme()) && url.has_host() &&
         is_application_site(url.host_str(), application_host, local_asset_host_served);
}

// The application's own pages and the built-in ones.
bool is_application_page(const weft::Url& url, std::string_view application_host, bool local_asset_host_served) {
  return url.scheme() == weft::LOCAL_SCHEME || is_application_web_page(url, application_host, local_asset_host_served);
}

// A blob URL names the origin of the document that made it ("blob:https://host/uuid"); its content
// is that document's, so it is the application's only when the origin is. An opaque origin
// ("blob:null/uuid") belongs to nobody.
bool is_application_blob(const weft::Url& url, std::string_view application_host, bool local_asset_host_served) {
  auto origin = weft::parse_url(url.path());
  return origin && is_application_page(*origin, application_host, local_asset_host_served);
}

bool ends_with_built_in_page_name(std::string_view path) {
  return std::any_of(BUILT_IN_PAGE_NAMES.begin(), BUILT_IN_PAGE_NAMES.end(),
                     [path](std::string_view name) { return path.ends_with(name); });
}

// Local content or a built-in page's name: what only the shell, or a built-in page itself, puts into
// the main window. Anyone else would leave the window on the splash page for good, or drop the
// application for the offline page.
bool is_built_in_page(const weft::Url& url) {
  return url.scheme() == weft::LOCAL_SCHEME || ends_with_built_in_page_name(url.path());
}

}  // namespace

bool host_matches(std::string_view host, std::string_view application_host) {
  if (is_host_or_subdomain(host, application_host)) return true;
  return is_loopback_host(host) && is_loopback_host(application_host);
}

bool is_local_asset_host(std::string_view host) { return is_host_or_subdomain(host, weft::LOCAL_ASSET_HOST); }

bool is_in_app_url(const weft::Url& url, std::string_view application_host, bool local_asset_host_served) {
  // A built-in page's name in the path counts for nothing by itself: any site can end a path with
  // it. The pages are served only on the local scheme (and the local asset host where the runtime
  // serves that). An about:blank or about:srcdoc document in the main window would leave the
  // frameless window without its title bar and the user without a way back; frames still load them.
  if (is_application_page(url, application_host, local_asset_host_served)) return true;
  return url.scheme() == "blob" && is_application_blob(url, application_host, local_asset_host_served);
}

void open_externally(const weft::AppHandle& app, const weft::Url& url, std::string_view application_host,
                     const weft::HandOffPermit& hand_off) {
  std::string_view scheme = url.scheme();
  // The local asset host is this machine: the system's browser would not show the application there.
  bool other_site = is_web_scheme(scheme) && url.has_host() && !host_matches(url.host_str(), application_host) &&
                    !is_local_asset_host(url.host_str());
  if (!other_site && scheme != "tel" && scheme != "mailto") return;
  const weft::HandOff answer = hand_off ? hand_off() : weft::HandOff::Refused;
  if (answer == weft::HandOff::Refused)
    append_log_line(app, "open_externally: refused without the user's input: " + url.serialization());
  if (answer != weft::HandOff::Allowed) return;
  // The system's handler may be missing or refuse; the page stays where it is either way.
  (void)weft::opener::of(app).open_url(url.serialization());
}

bool decide_navigation(const NavigationContext& context, const weft::Url& url, const weft::NavigationRequest& request) {
  if (!is_in_app_url(url, context.application_host, context.local_asset_host_served)) {
    open_externally(context.app, url, context.application_host, request.hand_off);
    return false;
  }
  // The hand-over's own move from the splash page to the offline page comes from the splash page.
  if (is_built_in_page(url)) return request.owner_asked || (request.from && is_built_in_page(*request.from));
  return true;
}

weft::NewWindowResponse decide_new_window(const NavigationContext& context, const weft::Url& url,
                                          weft::NewWindowFeatures features) {
  // Any frame may call window.open, a foreign one included, without the user doing anything; like a
  // browser's popup blocker, such a request gets nothing at all. What the user asked for moves the
  // main window only to a web page of the application's own site: a built-in page would stall or
  // drop the application, the local asset host is local content, and an about or blob document would
  // leave the frameless window without its title bar, or show content that is not the application's.
  if (!features.user_initiated) return weft::NewWindowResponse::Deny;
  if (is_application_web_page(url, context.application_host, context.local_asset_host_served) &&
      !is_built_in_page(url)) {
    if (auto window = context.app.get_window(MAIN_WINDOW_LABEL)) navigate_window(*window, url.serialization());
  } else {
    open_externally(context.app, url, context.application_host, features.hand_off);
  }
  // No window is ever opened, so the size and position asked for go unused.
  return weft::NewWindowResponse::Deny;
}

// ==== main window and bootstrap script ==========================================================

namespace {

std::string fill_bootstrap_template(std::string_view os, std::string_view distribution, std::string_view version) {
  std::string script;
  script += "window.__QUILLMAR_NATIVE__ = { platform: \"desktop\", os: \"";
  script += os;
  script += "\", distribution: \"";
  script += distribution;
  script += "\", version: \"";
  script += version;
  script += "\" };\n";
  script += "if (document.documentElement) {\n";
  script += "  document.documentElement.dataset.nativeDesktop = \"";
  script += os;
  script += "\";\n";
  script += "}";
  return script;
}

}  // namespace

std::string bootstrap_script(std::string_view version) {
  return fill_bootstrap_template(NATIVE_OS, NATIVE_DISTRIBUTION, version);
}

std::string application_host(std::string_view client_url) {
  auto parsed = weft::parse_url(client_url);
  // A file URL's empty host counts as none.
  if (parsed && parsed->has_host() && !parsed->host_str().empty()) return std::string(parsed->host_str());
  return std::string(SERVICE_APP_HOST);
}

weft::Result<weft::Window> create_main_window(const weft::AppHandle& app) {
  std::string script = bootstrap_script(app.context().package_info.version.to_string());

  weft::WindowBuilder builder(app, std::string(MAIN_WINDOW_LABEL), weft::WebviewUrl::app(std::string(FIRST_PAGE)));
  builder.initialization_script_for_main_only(std::move(script), true);
  builder.disable_drag_drop_handler();
  NavigationContext navigation{app, application_host(client_app_url()), app.serves_local_asset_host()};
  builder.on_navigation([navigation](const weft::Url& url, const weft::NavigationRequest& request) {
    return decide_navigation(navigation, url, request);
  });
  builder.on_new_window([navigation](const weft::Url& url, weft::NewWindowFeatures features) {
    return decide_new_window(navigation, url, std::move(features));
  });
  builder.title(std::string(WINDOW_TITLE)).inner_size(1280, 800).min_inner_size(800, 600).center();
  auto surface = weft::parse_color(SURFACE_PAGE_HEX);
  if (!surface) return weft::make_error("SURFACE_PAGE_HEX must be a valid color: " + surface.error().message);
  builder.background_color(*surface);
  builder.decorations(false).focused(true);
  return builder.build();
}

// ==== web view hooks =============================================================================

bool is_bundled_screen(std::string_view address) {
  auto url = weft::parse_url(address);
  if (url) return ends_with_built_in_page_name(url->path());
  // A text that is no URL names a built-in page only by one of the two names the shell itself uses.
  return address.ends_with(OFFLINE_PAGE) || address.ends_with(FIRST_PAGE);
}

bool is_network_status(weft::COREWEBVIEW2_WEB_ERROR_STATUS status) {
  switch (status) {
    case weft::COREWEBVIEW2_WEB_ERROR_STATUS_SERVER_UNREACHABLE:
    case weft::COREWEBVIEW2_WEB_ERROR_STATUS_TIMEOUT:
    case weft::COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED:
    case weft::COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_RESET:
    case weft::COREWEBVIEW2_WEB_ERROR_STATUS_DISCONNECTED:
    case weft::COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT:
    case weft::COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED:
      return true;
    default:
      return false;
  }
}

std::string offline_page_url() { return std::string(weft::LOCAL_ORIGIN) + "/" + std::string(OFFLINE_PAGE); }

bool is_application_origin(std::string_view origin, std::string_view application_host) {
  auto url = weft::parse_url(origin);
  if (!url || !url->has_host()) return false;
  std::string_view scheme = url->scheme();
  std::string_view host = url->host_str();
  if (scheme == weft::LOCAL_SCHEME) return host == weft::LOCAL_PAGE_HOST && !url->port_number();
  if (scheme == "https") return host_matches(host, application_host);
  // Plain HTTP only for an application served from this machine.
  if (scheme == "http") return is_loopback_host(application_host) && host_matches(host, application_host);
  return false;
}

void install_permission_handler(weft::CoreWebViewController& controller, std::string application_host) {
  weft::CoreWebView* core = nullptr;
  if (weft::hr_failed(controller.get_CoreWebView2(&core)) || !core) return;
  weft::EventRegistrationToken token;
  (void)core->add_PermissionRequested(
      [host = std::move(application_host)](weft::CoreWebView* sender, weft::PermissionRequestedEventArgs* args) {
        return on_permission_requested(host, sender, args);
      },
      &token);
}

void install_offline_fallback(const weft::Window& window) {
  auto latest = std::make_shared<LatestNavigation>(0);
  (void)window.with_webview([window, offline = offline_page_url(), latest](weft::CoreWebViewController& controller) {
    install_offline_fallback_handlers(controller, window, offline, latest);
  });
}

void install_offline_fallback_handlers(weft::CoreWebViewController& controller, const weft::Window& window,
                                       const std::string& offline_url,
                                       const std::shared_ptr<LatestNavigation>& latest) {
  weft::CoreWebView* core = nullptr;
  if (weft::hr_failed(controller.get_CoreWebView2(&core)) || !core) return;
  // The tokens are not kept: the handlers stay for the web view's life.
  weft::EventRegistrationToken token;
  (void)core->add_NavigationStarting(
      [latest](weft::CoreWebView* sender, weft::NavigationStartingEventArgs* args) {
        return on_navigation_starting(*latest, sender, args);
      },
      &token);
  (void)core->add_NavigationCompleted(
      [window, offline_url, latest](weft::CoreWebView* sender, weft::NavigationCompletedEventArgs* args) {
        return on_navigation_completed(window, offline_url, *latest, sender, args);
      },
      &token);
}

weft::HRESULT on_navigation_starting(LatestNavigation& latest, weft::CoreWebView*,
                                     weft::NavigationStartingEventArgs* args) {
  if (!args) return weft::S_OK;
  std::uint64_t id = 0;
  if (!weft::hr_failed(args->get_NavigationId(&id))) latest.exchange(id, std::memory_order_seq_cst);
  return weft::S_OK;
}

weft::HRESULT on_navigation_completed(const weft::Window& window, const std::string& offline_url,
                                      const LatestNavigation& latest, weft::CoreWebView* sender,
                                      weft::NavigationCompletedEventArgs* args) {
  if (!args) return weft::S_OK;
  bool success = false;
  if (weft::hr_failed(args->get_IsSuccess(&success)) || success) return weft::S_OK;
  // A navigation whose id cannot be read counts as the newest.
  std::uint64_t id = 0;
  if (!weft::hr_failed(args->get_NavigationId(&id)) && id != latest.load(std::memory_order_seq_cst))
    return weft::S_OK;
  weft::COREWEBVIEW2_WEB_ERROR_STATUS status{};
  if (weft::hr_failed(args->get_WebErrorStatus(&status)) || !is_network_status(status)) return weft::S_OK;
  // A built-in page that fails stays where it is, so a failing offline page never loops.
  if (sender) {
    std::string source;
    if (!weft::hr_failed(sender->get_Source(&source)) && is_bundled_screen(source)) return weft::S_OK;
  }
  append_log_line(window.app_handle(), "offline fallback: redirecting -> " + offline_url);
  navigate_window(window, offline_url);
  return weft::S_OK;
}

weft::HRESULT on_permission_requested(std::string_view application_host, weft::CoreWebView*,
                                      weft::PermissionRequestedEventArgs* args) {
  if (!args) return weft::S_OK;
  weft::COREWEBVIEW2_PERMISSION_KIND kind{};
  if (weft::HRESULT hr = args->get_PermissionKind(&kind); weft::hr_failed(hr)) return hr;
  if (kind != weft::COREWEBVIEW2_PERMISSION_KIND_MICROPHONE && kind != weft::COREWEBVIEW2_PERMISSION_KIND_CAMERA)
    return weft::S_OK;
  // Only the application's own pages get the devices without a prompt; any other page, framed ones
  // included, is left to the web view, which asks the user.
  std::string origin;
  if (weft::HRESULT hr = args->get_Uri(&origin); weft::hr_failed(hr)) return hr;
  if (!is_application_origin(origin, application_host)) return weft::S_OK;
  if (weft::HRESULT hr = args->put_State(weft::COREWEBVIEW2_PERMISSION_STATE_ALLOW); weft::hr_failed(hr)) return hr;
  return weft::S_OK;
}

// ==== sign-in links and second instance ==========================================================

std::vector<std::string> pick_candidates(const std::vector<std::string>& items) {
  std::vector<std::string> candidates;
  for (const auto& item : items) {
    std::string_view text = weft::trim_unicode_white_space(item);
    if (text.empty()) continue;
    if (text.starts_with(LINK_SCHEME_PREFIX)) {
      candidates.emplace_back(text);
    } else if (auto url = weft::parse_url(text)) {
      if (url->scheme() == LINK_SCHEME || url->path().starts_with(SIGN_IN_CALLBACK_PATH)) candidates.emplace_back(text);
    } else if (auto at = text.find(LINK_MARKER); at != std::string_view::npos) {
      std::string_view link = text.substr(at);
      candidates.emplace_back(link.substr(0, link.find(LINK_END_MARK)));
    }
  }
  return candidates;
}

std::optional<std::string> deep_link_target(std::string_view base, std::string_view link) {
  while (base.ends_with('/')) base.remove_suffix(1);
  auto url = weft::parse_url(link);
  if (!url) return std::nullopt;
  std::string_view path = url->path();
  std::string_view path_part;
  if (url->scheme() == LINK_SCHEME) {
    if (url->has_host() && url->host_str() == "auth" && (path.empty() || path == "/callback"))
      path_part = SIGN_IN_CALLBACK_PATH;
    // Only a path that starts with "/": "quillmar:.evil.example/auth/callback" would otherwise
    // carry the base's host into another name.
    else if (path.starts_with('/') && path.ends_with(SIGN_IN_CALLBACK_PATH))
      path_part = path;
    else
      return std::nullopt;
  } else if (path.starts_with(SIGN_IN_CALLBACK_PATH)) {
    path_part = path;
  } else {
    return std::nullopt;
  }
  std::string target(base);
  target += path_part;
  if (auto query = url->query()) {
    target += '?';
    target += *query;
  }
  return target;
}

void handle_incoming_urls(const weft::AppHandle& app, std::string_view base, const std::vector<std::string>& items,
                          std::chrono::steady_clock::time_point now) {
  for (const auto& candidate : pick_candidates(items)) {
    auto target = deep_link_target(base, candidate);
    if (!target) continue;
    if (auto* last = app.try_state<LastDeepLink>()) {
      std::lock_guard guard(last->lock);
      if (last->value && last->value->first == *target &&
          std::chrono::floor<std::chrono::seconds>(now - last->value->second) < DUPLICATE_WINDOW) {
        // Logged under the lock, so a racing copy of the same link cannot log between test and line.
        append_log_line(app, "handle_incoming_urls: dropped duplicate -> " + *target);
        continue;
      }
      last->value.emplace(*target, now);
    }
    append_log_line(app, "handle_incoming_urls: handling target -> " + *target);
    focus_and_navigate(app, *target);
  }
}

void handle_incoming_urls(const weft::AppHandle& app, std::string_view base, const std::vector<weft::Url>& urls) {
  std::vector<std::string> texts;
  texts.reserve(urls.size());
  for (const auto& url : urls) texts.push_back(url.serialization());
  handle_incoming_urls(app, base, texts);
}

void handle_incoming_urls(const weft::AppHandle& app, std::string_view base, const ProcessArguments& args) {
  handle_incoming_urls(app, base, args.args);
}

void focus_and_navigate(const weft::AppHandle& app, const std::string& target) {
  if (auto* pending = app.try_state<PendingAuthNavigation>()) {
    std::lock_guard guard(pending->lock);
    pending->value = target;
  }
  if (auto window = app.get_window(MAIN_WINDOW_LABEL)) (void)window->set_focus();
  auto* started = app.try_state<BootFlowStarted>();
  if (!started || !started->value.load()) {
    append_log_line(app, "focus_and_navigate: cold start, deferring to boot flow -> " + target);
    return;
  }
  // The hand-over has begun: whoever takes the pending target first navigates to it.
  std::optional<std::string> value;
  if (auto* pending = app.try_state<PendingAuthNavigation>()) {
    std::lock_guard guard(pending->lock);
    value = std::exchange(pending->value, std::nullopt);
  }
  auto window = app.get_window(MAIN_WINDOW_LABEL);
  if (!value || !window) return;
  append_log_line(app, "focus_and_navigate: navigating live webview -> " + *value);
  navigate_window(*window, *value);
}

std::optional<std::vector<std::string>> read_link_payload(std::string_view payload) {
  // The JSON reader allows only blanks, tabs, carriage returns and line feeds around the value.
  auto json = nlohmann::json::parse(payload, nullptr, /*allow_exceptions=*/false);
  if (json.is_discarded() || !json.is_array()) return std::nullopt;
  std::vector<std::string> texts;
  for (const auto& element : json) {
    if (!element.is_string()) return std::nullopt;
    texts.push_back(element.get<std::string>());
  }
  return texts;
}

void on_deep_link_event(const weft::AppHandle& app, const std::string& client_url, std::string_view payload) {
  if (auto texts = read_link_payload(payload)) handle_incoming_urls(app, client_url, *texts);
}

void on_opened_urls(const weft::AppHandle& app, const std::string& client_url, const std::vector<weft::Url>& urls) {
  // Each URL by its text form, in order: what the URL-list form does.
  handle_incoming_urls(app, client_url, urls);
}

weft::Result<void> register_deep_link_listeners(const weft::AppHandle& app, std::string client_url) {
  auto* deep_link = app.plugin<weft::DeepLinkPlugin>();
  if (!deep_link) return weft::make_error("the deep-link plug-in's state is missing: the plug-in is not registered");
  deep_link->on_open_url(
      [app, client_url](const std::vector<weft::Url>& urls) { on_opened_urls(app, client_url, urls); });
  app.listen(std::string(DEEP_LINK_EVENT_NAME),
             [app, client_url](const weft::Event& event) { on_deep_link_event(app, client_url, event.payload); });
  return {};
}

namespace {

// Characters that an argument list writes escaped: controls, separators and invisible formatting.
bool is_printable(char32_t c) {
  if (c < 0x20 || (c >= 0x7f && c <= 0x9f)) return false;
  if (c == 0xad || c == 0x61c || c == 0x180e || c == 0x2028 || c == 0x2029 || c == 0xfeff) return false;
  if ((c >= 0x200b && c <= 0x200f) || (c >= 0x202a && c <= 0x202e) || (c >= 0x2060 && c <= 0x206f)) return false;
  if ((c >= 0xfff9 && c <= 0xfffb) || (c & 0xfffe) == 0xfffe) return false;  // noncharacters too
  return true;
}

}  // namespace

std::string argument_list_text(const std::vector<std::string>& args) {
  std::string out = "[";
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i) out += ", ";
    out += '"';
    weft::for_each_code_point(args[i], [&](char32_t c, std::string_view bytes) {
      switch (c) {
        case '\\': out += "\\\\"; return;
        case '"': out += "\\\""; return;
        case '\t': out += "\\t"; return;
        case '\r': out += "\\r"; return;
        case '\n': out += "\\n"; return;
        case '\0': out += "\\0"; return;
        default: break;
      }
      if (c == U'\uFFFD' && bytes.size() == 1) {
        out += "\xEF\xBF\xBD";  // a byte that is no UTF-8 reads as the replacement character
      } else if (is_printable(c)) {
        out.append(bytes);
      } else {
        char hex[16];
        std::snprintf(hex, sizeof hex, "\\u{%x}", unsigned(c));
        out += hex;
      }
    });
    out += '"';
  }
  out += ']';
  return out;
}

void handle_second_instance(const weft::AppHandle& app, const std::vector<std::string>& args, const std::string& cwd) {
  (void)cwd;
  // A lone link makes the plug-in emit "deep-link://new-url", which reaches both listeners.
  if (auto* deep_link = app.plugin<weft::DeepLinkPlugin>()) deep_link->handle_cli_arguments(args);
  append_log_line(app, "single-instance: argv=" + argument_list_text(args));
  handle_incoming_urls(app, client_app_url(), args);
}

}  // namespace quillmar
