#include "lib.hpp"

#include <functional>

#include "weft/color.hpp"
#include "weft/context.hpp"
#include "weft/env.hpp"
#include "weft/fatal.hpp"
#include "weft/thread.hpp"
#include "weft/url.hpp"

namespace quillmar {

// ==== start-up and application state ============================================================

[[noreturn]] void run() {
  weft::Builder builder;
  builder.setup(setup_application);

  // The manifest is large; it is built on a thread of its own with a generous stack.
  weft::EmbeddedAssets assets = weft::generated_embedded_assets();
  auto manifest_thread = weft::spawn_named<weft::Context>(
      std::string(MANIFEST_THREAD_NAME), MANIFEST_THREAD_STACK,
      std::function<weft::Context()>([assets] { return weft::build_application_context(assets); }));
  if (!manifest_thread) weft::fatal("unable to create thread with 8MiB stack", manifest_thread.error().message);
  std::optional<weft::Context> context = manifest_thread->join();
  if (!context) weft::fatal_line(MANIFEST_FAILURE_MESSAGE);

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
  return {};
}

std::string client_app_url() {
  auto value = weft::env_var(CLIENT_APP_URL_ENV.data());
  if (!value || weft::trim_unicode_white_space(*value).empty()) return std::string(SERVICE_APP_ORIGIN);
  return *value;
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

std::string bootstrap_script() { return fill_bootstrap_template(NATIVE_OS, NATIVE_DISTRIBUTION, SHELL_VERSION); }

std::string application_host(std::string_view client_url) {
  auto parsed = weft::parse_url(client_url);
  if (parsed && parsed->has_host()) return std::string(parsed->host_str());
  return std::string(SERVICE_APP_HOST);
}

weft::Result<weft::Window> create_main_window(const weft::AppHandle& app) {
  std::string script = bootstrap_script();

  weft::WindowBuilder builder(app, std::string(MAIN_WINDOW_LABEL), weft::WebviewUrl::app(std::string(FIRST_PAGE)));
  builder.initialization_script_for_main_only(std::move(script), true);
  builder.disable_drag_drop_handler();
  builder.title(std::string(WINDOW_TITLE)).inner_size(1280, 800).min_inner_size(800, 600).center();
  auto surface = weft::parse_color(SURFACE_PAGE_HEX);
  if (!surface) weft::fatal("SURFACE_PAGE_HEX must be a valid color", surface.error().message);
  builder.background_color(*surface);
  builder.decorations(false).focused(true);
  return builder.build();
}

}  // namespace quillmar
