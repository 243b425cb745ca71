// A small Weft application on the Qt runtime, for end-to-end tests of the runtime alone.
//
// It builds an application from a hand-made manifest record (files served from a folder, Weft's
// page-side scripts, a permission authority of its own) and opens one window. What happens is
// written to standard output, one event a line; commands arrive on standard input, one a line.
//
//   weft-harness --assets DIR --js DIR [--page FILE | --url URL] [--init-script FILE]...
//                [--deny-navigation TEXT] [--navigate-at-start URL] [--label LABEL] [--title TITLE]
//                [--size WxH]
//
// Output lines:  ready | page-load started|finished URL | navigation-starting ID URL |
//   navigation-completed ID 0|1 STATUS | decide-navigation URL | decide-new-window URL |
//   navigated URL | permission KIND | report JSON | command-result JSON | error TEXT
// Input lines:   navigate URL... (one after the other, in one go) | navigate-off-main URL (from the
//   input thread, not the main thread) | eval SCRIPT | command NAME | focus
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "weft/app.hpp"
#include "weft/runtime.hpp"
#include "weft/url.hpp"

namespace {

// Serializes whole output lines from the main thread, the input thread and the web view callbacks,
// so two events never interleave on one line.
std::mutex out_mutex;

// Flushes after every line so that a test reading the pipe sees each event at once rather than
// when the stdio buffer fills.
void emit_line(const std::string& line) {
  std::lock_guard guard(out_mutex);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// Reads the whole file as bytes; nothing when the file cannot be opened.
std::optional<std::string> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Built-in files from a folder: "/name" is DIR/name. Only keys of the shape the generated asset
// table holds are served ("/" and segments that are neither empty, "." nor ".."), and only files
// that still lie inside the folder once links are resolved: an absolute key ("//etc/passwd"), a
// climb out or a link out of the folder reaches nothing.
class FolderAssets final : public weft::Assets {
 public:
  // The root is resolved once, links included, so every later containment test compares against
  // its canonical form.
  explicit FolderAssets(const std::filesystem::path& root) {
    std::error_code error;
    root_ = std::filesystem::canonical(root, error);
    if (error) root_.clear();  // serves nothing
  }
  // Nothing for a key that file_for refuses or a file that cannot be opened; otherwise the file's
  // bytes as they are.
  std::optional<std::vector<std::uint8_t>> get(std::string_view key) const override {
    auto file = file_for(key);
    if (!file) return std::nullopt;
    auto text = read_file(*file);
    if (!text) return std::nullopt;
    return std::vector<std::uint8_t>(text->begin(), text->end());
  }
  // The folder is never listed and no CSP hashes are offered; built-in files are reached only one
  // key at a time through get.
  std::vector<std::pair<std::string_view, weft::AssetStream>> iter() const override { return {}; }
  std::vector<weft::CspHash> csp_hashes(std::string_view) const override { return {}; }

 private:
  // Refuses an empty root, "" and "/" (shorter than two characters), keys without a leading slash,
  // and any embedded NUL before touching the file system.
  std::optional<std::filesystem::path> file_for(std::string_view key) const {
    if (root_.empty() || key.size() < 2 || !key.starts_with('/') || key.find('\0') != std::string_view::npos)
      return std::nullopt;
    std::filesystem::path relative;
    // Splits the key at each "/" after the first. "/css/app.css" gives "css" then "app.css".
    // Running up to start == size also checks the piece after a trailing slash, so "/css/" yields
    // an empty last segment and is refused, as is "//etc/passwd".
    for (std::size_t start = 1; start <= key.size();) {
      std::size_t end = std::min(key.find('/', start), key.size());
      std::string_view segment = key.substr(start, end - start);
      if (segment.empty() || segment == "." || segment == "..") return std::nullopt;
      relative /= segment;
      start = end + 1;
    }
    std::error_code error;
    // canonical fails for a missing file and resolves links and ".." in the folder itself;
    // is_regular_file then refuses directories.
    std::filesystem::path file = std::filesystem::canonical(root_ / relative, error);
    if (error || !std::filesystem::is_regular_file(file, error)) return std::nullopt;
    // Compares whole path components, so the root must be a component-wise prefix of the file.
    // "/srv/assets2/x" does not count as inside "/srv/assets", and a file path shorter than the
    // root leaves in_root short of the end.
    auto [in_root, in_file] = std::mismatch(root_.begin(), root_.end(), file.begin(), file.end());
    if (in_root != root_.end()) return std::nullopt;
    return file;
  }

  std::filesystem::path root_;
};

// Remote pages of the loopback test servers.
class LoopbackPattern final : public weft::acl::CompiledUrlPattern {
 public:
  bool matches(std::string_view url) const override { return url.rfind("http://127.0.0.1:", 0) == 0; }
};

// The window pattern comes from the --label value; a label that does not compile as a wildcard
// pattern ends the process with status 2 before anything is built.
std::shared_ptr<const weft::acl::Authority> make_authority(const std::string& label) {
  using namespace weft::acl;
  auto window = weft::WildcardPattern::compile(label);
  if (!window) {
    std::fprintf(stderr, "bad label pattern: %s\n", window.error().message.c_str());
    std::exit(2);
  }
  // Local content in windows matching the label; remote is the same but for pages of the loopback
  // servers.
  ResolvedCommand local{LocalContext{}, {*window}, {}, std::nullopt};
  ResolvedCommand remote{RemoteContext{RemoteUrlPattern{"http://127.0.0.1:*", std::make_shared<LoopbackPattern>()}},
                         {*window},
                         {},
                         std::nullopt};
  Resolved resolved;
  resolved.has_app_acl = true;
  const char* local_only[] = {
      "echo", "harness_navigate", "plugin:app|version", "plugin:event|emit", "plugin:event|listen",
      "plugin:event|unlisten", "plugin:window|close", "plugin:window|inner_position", "plugin:window|inner_size",
      "plugin:window|internal_toggle_maximize", "plugin:window|is_decorated", "plugin:window|is_focused",
      "plugin:window|is_fullscreen", "plugin:window|is_maximized", "plugin:window|is_minimized",
      "plugin:window|is_resizable", "plugin:window|is_visible", "plugin:window|maximize", "plugin:window|minimize",
      "plugin:window|outer_position", "plugin:window|outer_size", "plugin:window|scale_factor",
      "plugin:window|start_dragging", "plugin:window|title", "plugin:window|toggle_maximize",
      "plugin:window|unmaximize", "plugin:window|set_title"};
  // Each of these commands is allowed only from local content, so a loopback page calling them is
  // refused by the authority.
  for (const char* key : local_only) resolved.allowed_commands[key] = {local};
  // Both kinds of page may report, so that a remote page can tell what it saw.
  resolved.allowed_commands["harness_report"] = {local, remote};
  // The catalogue is empty; every permission lives in the resolved command table above.
  return std::make_shared<Authority>(Catalogue{}, std::move(resolved));
}

// Without --url the window opens the built-in page named by page; a non-empty url replaces it.
struct Options {
  std::filesystem::path assets;
  std::filesystem::path js;
  std::string page = "index.html";
  std::string url;
  std::vector<std::filesystem::path> init_scripts;
  std::vector<std::string> deny_navigation;
  std::string navigate_at_start;
  std::string label = "main";
  std::string title = "Weft Harness";
  double width = 1024, height = 700;
};

// Options that take a value read the next argument; a missing value or an unknown option ends the
// process with status 2. --init-script and --deny-navigation add up over repeats, the others keep
// the last value.
Options parse_options(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "%s needs a value\n", a.c_str());
        std::exit(2);
      }
      return argv[++i];
    };
    if (a == "--assets") o.assets = next();
    else if (a == "--js") o.js = next();
    else if (a == "--page") o.page = next();
    else if (a == "--url") o.url = next();
    else if (a == "--init-script") o.init_scripts.emplace_back(next());
    else if (a == "--deny-navigation") o.deny_navigation.push_back(next());
    else if (a == "--navigate-at-start") o.navigate_at_start = next();
    else if (a == "--label") o.label = next();
    else if (a == "--title") o.title = next();
    else if (a == "--size") {
      // "800x600" gives x = 3, width 800 and height 600. Without an "x", x is npos, the width
      // reads the whole text and x + 1 wraps to 0, so "800" sets both sides to 800.
      std::string v = next();
      auto x = v.find('x');
      o.width = std::stod(v.substr(0, x));
      o.height = std::stod(v.substr(x + 1));
    } else {
      std::fprintf(stderr, "unknown option %s\n", a.c_str());
      std::exit(2);
    }
  }
  return o;
}

// A JSON string literal, so a message with spaces, quotes or line breaks still stays on one output
// line.
std::string quote(const std::string& text) { return nlohmann::json(text).dump(); }

// Navigates and says what navigate() answered.
void navigate_and_tell(const weft::Window& window, const std::string& text) {
  // A text that does not parse is reported without any navigation attempt. On success the line
  // echoes the text as given, not the parser's serialization.
  auto url = weft::parse_url(text);
  if (!url) {
    emit_line("error the address does not parse");
    return;
  }
  auto done = window.navigate(*url);
  emit_line(done ? "navigated " + text : "error " + done.error().message);
}

// Splits at any whitespace; a blank text yields no words, so "navigate" alone does nothing.
std::vector<std::string> split_blanks(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

}  // namespace

int main(int argc, char** argv) {
  Options options = parse_options(argc, argv);

  // Page-side scripts live as long as the process: the record refers to them.
  static std::vector<std::string> script_texts;
  // All three page-side scripts must be readable; a missing one ends the run with status 2 before
  // the application is built.
  for (const char* name : {"api.js", "deep-link.js", "opener.js"}) {
    auto text = read_file(options.js / name);
    if (!text) {
      std::fprintf(stderr, "cannot read %s\n", (options.js / name).c_str());
      return 2;
    }
    script_texts.push_back(std::move(*text));
  }
  // Read before start-up so that an unreadable init script also fails early; the texts are later
  // copied into the setup hook.
  std::vector<std::string> init_scripts;
  for (auto& path : options.init_scripts) {
    auto text = read_file(path);
    if (!text) {
      std::fprintf(stderr, "cannot read %s\n", path.c_str());
      return 2;
    }
    init_scripts.push_back(std::move(*text));
  }

  weft::Context ctx;
  ctx.config.identifier = "dev.weft.harness";
  ctx.config.product_name = "Weft Harness";
  ctx.config.app.with_global_api = true;
  ctx.package_info.name = "weft-harness";
  // Command permissions are tied to the window label given on the command line.
  ctx.authority = make_authority(options.label);
  ctx.assets = std::make_unique<FolderAssets>(options.assets);
  // Engages the optional list, then adds the scripts in the order they were read.
  ctx.page_scripts.emplace();
  for (auto& s : script_texts) ctx.page_scripts->push_back(s);

  weft::Builder builder;
  // Answers the three harness commands and returns true for them; false for any other name, so the
  // call is not answered here.
  builder.invoke_handler([](const weft::Invoke& call) {
    const std::string& cmd = call.command();
    if (cmd == "harness_report") {
      // The report carries the call's arguments, whether the caller's origin is local, its URL and
      // the window label, so a test can tell which kind of page called.
      nlohmann::json line = {{"args", call.args()},
                             {"local", call.caller().origin.local},
                             {"origin", call.caller().origin.url},
                             {"window", call.caller().window_label}};
      emit_line("report " + line.dump());
      call.resolve(nullptr);
      return true;
    }
    if (cmd == "echo") {
      call.resolve(call.args());
      return true;
    }
    if (cmd == "harness_navigate") {
      auto window = call.window();
      // A call without a "url" argument gives the empty text to the parser; the call is rejected
      // when either the window or the URL is missing.
      auto url = weft::parse_url(call.args().value("url", ""));
      if (!window || !url) {
        call.reject("harness_navigate needs a window and a URL");
        return true;
      }
      auto done = window->navigate(*url);
      if (done)
        call.resolve(nullptr);
      else
        call.reject(done.error().message);
      return true;
    }
    return false;
  });
  // Reports every start and finish with the URL serialized by the parser.
  builder.on_page_load([](const weft::Webview&, const weft::PageLoadPayload& p) {
    emit_line(std::string("page-load ") + (p.event == weft::PageLoadPayload::Event::Started ? "started " : "finished ") +
              p.url.serialization());
  });
  builder.setup([options, init_scripts](weft::App& app) -> weft::Result<void> {
    // An --url that does not parse makes the set-up hook fail, which fails the build below.
    weft::WebviewUrl first = weft::WebviewUrl::app(options.page);
    if (!options.url.empty()) {
      auto url = weft::parse_url(options.url);
      if (!url) return weft::make_error("--url does not parse");
      first = weft::WebviewUrl::external_url(*url);
    }
    weft::WindowBuilder wb(app, options.label, first);
    // Init scripts are added in command-line order.
    for (auto& s : init_scripts) wb.initialization_script_for_main_only(s, true);
    auto deny = options.deny_navigation;
    wb.disable_drag_drop_handler()
        .on_navigation([deny](const weft::Url& url, const weft::NavigationRequest&) {
          emit_line("decide-navigation " + url.serialization());
          for (auto& text : deny)
            if (url.serialization().find(text) != std::string::npos) return false;
          return true;
        })
        .on_new_window([](const weft::Url& url, weft::NewWindowFeatures) {
          emit_line("decide-new-window " + url.serialization());
          return weft::NewWindowResponse::Deny;
        })
        .title(options.title)
        .inner_size(options.width, options.height)
        .min_inner_size(400, 300)
        .center()
        .background_color(weft::Color{0xfa, 0xfb, 0xfc, 0xff})
        .decorations(false)
        .focused(true);
    // A window that cannot be built fails the set-up hook with the builder's error.
    auto window = wb.build();
    if (!window) return tl::unexpected(window.error());
    // While the first page is still on its way.
    if (!options.navigate_at_start.empty()) navigate_and_tell(*window, options.navigate_at_start);
    (void)window->with_webview([](weft::CoreWebViewController& controller) {
      weft::CoreWebView* core = nullptr;
      if (weft::hr_failed(controller.get_CoreWebView2(&core)) || !core) return;
      core->add_NavigationStarting(
          [](weft::CoreWebView*, weft::NavigationStartingEventArgs* args) {
            // The getters' results are not checked, so a failed read shows as id 0 or an empty
            // URL.
            std::uint64_t id = 0;
            std::string uri;
            args->get_NavigationId(&id);
            args->get_Uri(&uri);
            emit_line("navigation-starting " + std::to_string(id) + " " + uri);
            return weft::S_OK;
          },
          nullptr);
      core->add_NavigationCompleted(
          [](weft::CoreWebView* sender, weft::NavigationCompletedEventArgs* args) {
            std::uint64_t id = 0;
            bool ok = false;
            weft::COREWEBVIEW2_WEB_ERROR_STATUS status{};
            std::string source;
            args->get_NavigationId(&id);
            args->get_IsSuccess(&ok);
            args->get_WebErrorStatus(&status);
            if (sender) sender->get_Source(&source);
            emit_line("navigation-completed " + std::to_string(id) + " " + (ok ? "1" : "0") + " " +
                      std::to_string(int(status)) + " " + source);
            return weft::S_OK;
          },
          nullptr);
      core->add_PermissionRequested(
          [](weft::CoreWebView*, weft::PermissionRequestedEventArgs* args) {
            // Every request is logged by its numeric kind. Microphone and camera are allowed for
            // any origin; other kinds are left in their default state.
            weft::COREWEBVIEW2_PERMISSION_KIND kind{};
            args->get_PermissionKind(&kind);
            emit_line("permission " + std::to_string(int(kind)));
            if (kind == weft::COREWEBVIEW2_PERMISSION_KIND_MICROPHONE || kind == weft::COREWEBVIEW2_PERMISSION_KIND_CAMERA)
              return args->put_State(weft::COREWEBVIEW2_PERMISSION_STATE_ALLOW);
            return weft::S_OK;
          },
          nullptr);
    });

    // Commands from the test, read on a thread of their own and carried out on the main thread.
    weft::AppHandle handle = app.handle();
    std::string label = options.label;
    // The reader is detached and ends at end of input. navigate-off-main runs here on the input
    // thread; every other line is carried to the main thread.
    std::thread([handle, label] {
      std::string line;
      while (std::getline(std::cin, line)) {
        if (line.starts_with("navigate-off-main ")) {
          auto window = handle.get_window(label);
          if (window)
            navigate_and_tell(*window, line.substr(line.find(' ') + 1));
          else
            emit_line("error no window");
          continue;
        }
        // The line is captured by copy because the loop overwrites it before the task runs.
        handle.run_on_main_thread([handle, label, line] {
          auto window = handle.get_window(label);
          if (!window) {
            emit_line("error no window");
            return;
          }
          // Without a space the whole line is the verb and the rest is empty.
          auto space = line.find(' ');
          std::string verb = line.substr(0, space);
          std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
          if (verb == "navigate") {
            // Several addresses are navigated one after another in a single main-thread task, each
            // answered with its own line.
            for (const std::string& text : split_blanks(rest)) navigate_and_tell(*window, text);
          } else if (verb == "eval") {
            // Success is silent; only a failure is written.
            auto done = window->eval(rest);
            if (!done) emit_line("error " + done.error().message);
          } else if (verb == "command") {
            // Runs the named window command with an empty argument object; its JSON result or its
            // quoted error is written.
            auto result = window->window_command(rest, nlohmann::json::object());
            if (result)
              emit_line("command-result " + result->dump());
            else
              emit_line("error " + quote(result.error().message));
          } else if (verb == "focus") {
            auto done = window->set_focus();
            if (!done) emit_line("error " + done.error().message);
          } else {
            emit_line("error unknown input " + quote(verb));
          }
        });
      }
    }).detach();
    // Written only once the window exists and the reader is running, so a test may send commands
    // after it.
    emit_line("ready");
    return {};
  });

  // The context is moved into the build; a failure, including one from the set-up hook, is printed
  // to standard error and ends with status 101.
  auto app = builder.build(std::move(ctx));
  if (!app) {
    std::fprintf(stderr, "cannot build the application: %s\n", app.error().message.c_str());
    return 101;
  }
  app->run();
}
