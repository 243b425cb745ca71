#pragma once
// Windows, their single web view, and the window builder.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "weft/color.hpp"
#include "weft/core_webview.hpp"
#include "weft/error.hpp"
#include "weft/image.hpp"
#include "weft/url.hpp"

namespace weft {

class AppHandle;
namespace detail {
struct AppInner;
struct WindowInner;
}  // namespace detail

struct LogicalSize {
  double width = 0;
  double height = 0;
};

// The first page of a window: application content served at the local origin, or an outside URL.
struct WebviewUrl {
  enum class Kind { App, External };
  Kind kind = Kind::App;
  std::string app_path;  // e.g. "splash-windows.html"
  std::optional<Url> external;
  static WebviewUrl app(std::string path) { return WebviewUrl{Kind::App, std::move(path), std::nullopt}; }
  static WebviewUrl external_url(Url url) { return WebviewUrl{Kind::External, {}, std::move(url)}; }
};

struct InitializationScript {
  std::string source;
  bool main_frame_only = false;  // accepted; scripts run in every frame regardless
};

enum class NewWindowResponse { Allow, Create, Deny };

// Whether the address that a page's navigation or new-window request leads to may go to the system's
// handler now. A page may cause that only as often as the user's input allows, and the runtime counts:
// each mouse press, and each press of Enter or Space, in the window's view allows one hand-off within
// the next 5 s, and a page that the application itself navigated to allows one more while it is
// shown. Navigations that the application asked for, and their redirects, are not limited.
enum class HandOff {
  Allowed,       // this used one up
  Refused,       // the first refusal since the last hand-off or input
  RefusedAgain,  // one more of the same burst
};
// Asked only when the decision would hand the address over. An empty one refuses.
using HandOffPermit = std::function<HandOff()>;

// What comes with a request for a new window: where the page asked for it with window.open, and
// whether the user asked.
struct NewWindowFeatures {
  std::optional<double> x, y, width, height;
  // The engine saw the request come from the user's own click or key press, not from a script
  // acting alone. Unknown counts as not.
  bool user_initiated = false;
  HandOffPermit hand_off;
};

// What the runtime knows of a top-level navigation besides where it leads.
struct NavigationRequest {
  // The window's owner asked for it (navigate(), or the runtime loading a page again of its own
  // accord), or it is a redirect of such a request. Anything else is the page's own doing.
  bool owner_asked = false;
  // The top-level document that the navigation would replace; unset while the window has none yet.
  std::optional<Url> from;
  // What the decision may hand to the system's handler.
  HandOffPermit hand_off;
};

using NavigationDecision = std::function<bool(const Url&, const NavigationRequest&)>;
using NewWindowDecision = std::function<NewWindowResponse(const Url&, NewWindowFeatures)>;

struct WindowConfig {
  std::string label;
  WebviewUrl url;
  std::vector<InitializationScript> initialization_scripts;
  bool drag_drop_handler = true;
  NavigationDecision on_navigation;  // top-level navigations whose URL parses
  NewWindowDecision on_new_window;   // new-window requests whose URL parses
  std::string title;
  std::optional<LogicalSize> inner_size;
  std::optional<LogicalSize> min_inner_size;
  bool center = false;
  std::optional<Color> background_color;  // window and web view
  bool decorations = true;
  std::optional<bool> focused;  // unset: the platform's default, focused
  std::optional<Image> icon;  // the application's default window icon when unset
};

// A cheap, copyable handle of a window (and its one web view, which carries the same label).
class Window {
 public:
  const std::string& label() const;
  AppHandle app_handle() const;
  // Navigate, evaluate and focus run at once on the main thread; from another thread they are posted
  // to the main thread's event loop and report success when posted.
  Result<void> navigate(const Url& url) const;
  Result<void> eval(std::string script) const;
  Result<void> set_focus() const;
  // Runs `routine` with the native web view on the main thread (at once when called there).
  Result<void> with_webview(std::function<void(CoreWebViewController&)> routine) const;
  // A window-group page command ("minimize", "is_maximized", ...), carried out by the runtime.
  Result<nlohmann::json> window_command(std::string_view command, const nlohmann::json& args) const;

  explicit Window(std::shared_ptr<detail::WindowInner> inner) : inner_(std::move(inner)) {}
  const std::shared_ptr<detail::WindowInner>& inner() const { return inner_; }

 private:
  std::shared_ptr<detail::WindowInner> inner_;
};

// The web view that a page-load event comes from.
class Webview {
 public:
  explicit Webview(Window window) : window_(std::move(window)) {}
  const std::string& label() const { return window_.label(); }
  const Window& window() const { return window_; }
  AppHandle app_handle() const;

 private:
  Window window_;
};

class WindowBuilder {
 public:
  WindowBuilder(const AppHandle& app, std::string label, WebviewUrl url);
  WindowBuilder& initialization_script(std::string source);
  WindowBuilder& initialization_script_for_main_only(std::string source, bool main_frame_only);
  WindowBuilder& disable_drag_drop_handler();
  WindowBuilder& on_navigation(NavigationDecision decision);
  WindowBuilder& on_new_window(NewWindowDecision decision);
  WindowBuilder& title(std::string title);
  WindowBuilder& inner_size(double width, double height);
  WindowBuilder& min_inner_size(double width, double height);
  WindowBuilder& center();
  WindowBuilder& background_color(Color color);
  WindowBuilder& decorations(bool on);
  WindowBuilder& focused(bool on);
  const WindowConfig& config() const { return config_; }
  // Creates the window and its web view (main thread only).
  Result<Window> build();

 private:
  std::shared_ptr<detail::AppInner> app_;
  WindowConfig config_;
};

}  // namespace weft
