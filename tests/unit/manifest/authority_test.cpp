// The permission authority: the compiled-in catalogue and tables, and the matching rule.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "weft/acl.hpp"
#include "weft/context.hpp"

namespace {

using weft::acl::Admission;
using weft::acl::Authority;
using weft::acl::CallOrigin;

// The first field marks the caller as a built-in page. Only local entries can admit it, whatever
// its URL.
const CallOrigin BUILT_IN{true, "weft://localhost/offline-windows.html"};

// The 102 command keys the main window's pages may call, in ascending byte order.
const char* const ALLOWED_KEYS[] = {
    "plugin:app|bundle_type", "plugin:app|identifier", "plugin:app|name", "plugin:app|register_listener",
    "plugin:app|remove_listener", "plugin:app|supports_multiple_windows", "plugin:app|version",
    "plugin:app|weft_version", "plugin:deep-link|get_current", "plugin:event|emit", "plugin:event|emit_to",
    "plugin:event|listen", "plugin:event|unlisten", "plugin:image|from_bytes", "plugin:image|from_path",
    "plugin:image|new", "plugin:image|rgba", "plugin:image|size", "plugin:menu|append", "plugin:menu|create_default",
    "plugin:menu|get", "plugin:menu|insert", "plugin:menu|is_checked", "plugin:menu|is_enabled", "plugin:menu|items",
    "plugin:menu|new", "plugin:menu|popup", "plugin:menu|prepend", "plugin:menu|remove", "plugin:menu|remove_at",
    "plugin:menu|set_accelerator", "plugin:menu|set_as_app_menu", "plugin:menu|set_as_help_menu_for_nsapp",
    "plugin:menu|set_as_window_menu", "plugin:menu|set_as_windows_menu_for_nsapp", "plugin:menu|set_checked",
    "plugin:menu|set_enabled", "plugin:menu|set_icon", "plugin:menu|set_text", "plugin:menu|text",
    "plugin:opener|open_url", "plugin:opener|reveal_item_in_dir", "plugin:path|basename", "plugin:path|dirname",
    "plugin:path|extname", "plugin:path|is_absolute", "plugin:path|join", "plugin:path|normalize",
    "plugin:path|resolve", "plugin:path|resolve_directory", "plugin:resources|close", "plugin:tray|get_by_id",
    "plugin:tray|new", "plugin:tray|remove_by_id", "plugin:tray|set_icon", "plugin:tray|set_icon_as_template",
    "plugin:tray|set_icon_with_as_template", "plugin:tray|set_menu", "plugin:tray|set_show_menu_on_left_click",
    "plugin:tray|set_temp_dir_path", "plugin:tray|set_title", "plugin:tray|set_tooltip", "plugin:tray|set_visible",
    "plugin:webview|get_all_webviews", "plugin:webview|internal_toggle_devtools", "plugin:webview|webview_position",
    "plugin:webview|webview_size", "plugin:window|activity_name", "plugin:window|available_monitors",
    "plugin:window|close", "plugin:window|current_monitor", "plugin:window|cursor_position",
    "plugin:window|get_all_windows", "plugin:window|inner_position", "plugin:window|inner_size",
    "plugin:window|internal_toggle_maximize", "plugin:window|is_always_on_top", "plugin:window|is_closable",
    "plugin:window|is_decorated", "plugin:window|is_enabled", "plugin:window|is_focused",
    "plugin:window|is_fullscreen", "plugin:window|is_maximizable", "plugin:window|is_maximized",
    "plugin:window|is_minimizable", "plugin:window|is_minimized", "plugin:window|is_resizable",
    "plugin:window|is_visible", "plugin:window|maximize", "plugin:window|minimize", "plugin:window|monitor_from_point",
    "plugin:window|outer_position", "plugin:window|outer_size", "plugin:window|primary_monitor",
    "plugin:window|scale_factor", "plugin:window|scene_identifier", "plugin:window|start_dragging",
    "plugin:window|theme", "plugin:window|title", "plugin:window|toggle_maximize", "plugin:window|unmaximize",
    "retry_connect",
};

// The 13 remote contexts of every key, in stored order.
const char* const REMOTE_PATTERNS[] = {
    "http://localhost:*",  "http://127.0.0.1:*",  "https://localhost:*",     "https://127.0.0.1:*",
    "http://10.*:*",       "https://10.*:*",      "http://192.168.*:*",      "https://192.168.*:*",
    "http://172.16.*:*",   "https://172.16.*:*",  "https://app.quillmar.app", "https://api.quillmar.app",
    "https://*.quillmar.app",
};

// A representative page for each remote pattern, with how many of the 14 contexts of one group admit it
// (the service's two hosts are also subdomains of its domain).
struct Page {
  // A sample page URL with path, query or fragment, to show that these do not affect matching.
  const char* url;
  // The number of remote entries in one 14-entry group that accept the page; the admitted call's
  // scope keys must number this times the key's groups.
  std::size_t contexts;
};
// The two named service hosts count 2 because the wildcard subdomain pattern also accepts them. A
// deeper subdomain matches the wildcard alone.
const Page ADMITTED_PAGES[] = {
    {"http://localhost:5173/editor?doc=1#top", 1},
    {"http://127.0.0.1:41234/", 1},
    {"https://localhost/settings", 1},
    {"https://127.0.0.1:8443/any/path?q=1", 1},
    {"http://10.1.2.3:8080/", 1},
    {"https://10.200.0.9/dev#x", 1},
    {"http://192.168.0.7/", 1},
    {"https://192.168.0.7:3000/a/b?c", 1},
    {"http://172.16.4.4:5173/", 1},
    {"https://172.16.4.4/", 1},
    {"https://app.quillmar.app/notes/42?view=full#para-3", 2},
    {"https://api.quillmar.app/v1/session?x=1", 2},
    {"https://eu.edge.cdn.quillmar.app/deep/path?q#f", 1},
};

// Pages of window "main" that no context admits.
const char* const REFUSED_PAGES[] = {
    "http://app.quillmar.app/",          "http://api.quillmar.app/v1",        "http://eu.quillmar.app/",
    "https://quillmar.app.evil.example/", "https://app.quillmar.app.evil.example/", "https://evilquillmar.app/",
    "https://quillmar.app.example/",     "https://quillmar.app/",             "http://11.1.2.3:8080/",             "https://172.20.0.5/",
    "http://172.31.0.1/",                "http://127.0.0.2:8080/",            "ftp://localhost/",
    // Domain names that begin like the private address prefixes: anyone can register them.
    "http://10.example.com/",            "https://10.1.2.3.example/",         "https://192.168.evil.example/",
    "http://192.168.0.7.evil.example:8080/", "https://172.16.evil.example/",  "http://[::ffff:10.1.2.3]/",
    "file:///etc/passwd",                "weft://localhost/offline-windows.html", "not a url",
    "",
};

// Commands of the catalogue that the main window is not granted.
const char* const NOT_GRANTED[] = {
    "plugin:window|set_title", "plugin:webview|create_webview_window", "plugin:deep-link|register",
    "plugin:opener|open_path", "plugin:window|set_size",  "plugin:webview|webview_close",
    "plugin:app|app_hide",     "plugin:window|",          "window|close",
    "",                        "retry_connect ",          "RETRY_CONNECT",
};

// Tests of the authority built from the generated tables; the whole suite shares one application
// context.
class GeneratedAuthority : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The context is built once for the suite and held by a static raw pointer, freed in
    // TearDownTestSuite.
    context_ = new weft::Context(weft::build_application_context(weft::generated_embedded_assets()));
  }
  static void TearDownTestSuite() {
    delete context_;
    context_ = nullptr;
  }
  static const Authority& authority() { return *context_->authority; }
  // is_maximized is the one key granted through two groups, so its table holds 28 entries and each
  // admitted call yields twice the scope keys. Every other key has one group of 14.
  static std::size_t groups(std::string_view key) { return key == "plugin:window|is_maximized" ? 2 : 1; }

 private:
  static inline weft::Context* context_ = nullptr;
};

TEST_F(GeneratedAuthority, TableOfCallsForEveryKey) {
  // Failures are counted and not asserted, so every cell is checked and reported with its own
  // message. The totals are printed at the end.
  std::size_t cells = 0;
  std::size_t wrong = 0;
  auto cell = [&](bool ok, const std::string& what) {
    ++cells;
    if (!ok) {
      ++wrong;
      ADD_FAILURE() << what;
    }
  };
  for (const char* key : ALLOWED_KEYS) {
    // Built-in pages of window "main": one local entry per group.
    auto local = authority().resolve_access(key, "main", "main", BUILT_IN);
    // A built-in page is admitted through the local entry alone, so it gets one scope key per
    // group.
    cell(local && local->scope_keys.size() == groups(key), std::string(key) + " from a built-in page");
    for (const Page& page : ADMITTED_PAGES) {
      auto admitted = authority().resolve_access(key, "main", "main", CallOrigin{false, page.url});
      // For example, the app host calling plugin:window|is_maximized matches 2 remote entries in
      // each of 2 groups, giving 4 scope keys.
      cell(admitted && admitted->scope_keys.size() == page.contexts * groups(key),
           std::string(key) + " from " + page.url);
      // No generated entry has a scope id, so every scope key must be empty.
      for (const auto& scope : admitted ? admitted->scope_keys : std::vector<std::optional<std::uint64_t>>{})
        cell(!scope, std::string(key) + " from " + page.url + " carries no scope key");
    }
    // The same callers in any other window.
    for (const char* window : {"other", "Main", "main2", ""}) {
      // Window labels are compared whole and with case kept, so "Main", "main2", "other" and the
      // empty label are all refused.
      cell(!authority().resolve_access(key, window, window, BUILT_IN),
           std::string(key) + " from a built-in page in window \"" + window + "\"");
      for (const Page& page : ADMITTED_PAGES)
        cell(!authority().resolve_access(key, window, window, CallOrigin{false, page.url}),
             std::string(key) + " from " + page.url + " in window \"" + window + "\"");
    }
    for (const char* url : REFUSED_PAGES)
      cell(!authority().resolve_access(key, "main", "main", CallOrigin{false, url}), std::string(key) + " from " + url);
  }
  for (const char* key : NOT_GRANTED) {
    // The malformed keys in NOT_GRANTED (trailing space, upper case, empty, a missing plug-in or
    // command part) show that key look-up is exact.
    cell(!authority().resolve_access(key, "main", "main", BUILT_IN), std::string("\"") + key + "\" from a built-in page");
    for (const Page& page : ADMITTED_PAGES)
      cell(!authority().resolve_access(key, "main", "main", CallOrigin{false, page.url}),
           std::string("\"") + key + "\" from " + page.url);
  }
  // The summary line is printed in the gtest output style, with the number of cells and failures.
  std::printf("[          ] %zu cells checked, %zu wrong\n", cells, wrong);
  EXPECT_EQ(wrong, 0u);
}

TEST_F(GeneratedAuthority, TheTableHoldsExactlyTheGrantedCommandsWithTheStandardEntries) {
  const auto& table = authority().resolved().allowed_commands;
  std::vector<std::string> keys;
  std::set<const weft::acl::CompiledUrlPattern*> compiled;
  std::size_t label_patterns = 0, url_patterns = 0;
  for (const auto& [key, entries] : table) {
    keys.push_back(key);
    // Each group is one local entry followed by 13 remote entries in REMOTE_PATTERNS order; i % 14
    // gives the position within the group.
    ASSERT_EQ(entries.size(), 14 * groups(key)) << key;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const auto& e = entries[i];
      const std::size_t context = i % 14;
      if (context == 0) {
        EXPECT_TRUE(std::holds_alternative<weft::acl::LocalContext>(e.context)) << key << " #" << i;
      } else {
        const auto* remote = std::get_if<weft::acl::RemoteContext>(&e.context);
        ASSERT_NE(remote, nullptr) << key << " #" << i;
        EXPECT_EQ(remote->url.text, REMOTE_PATTERNS[context - 1]) << key << " #" << i;
        ASSERT_TRUE(remote->url.compiled) << key << " #" << i;
        // The compiled pointers are collected to show below that no two entries share one.
        compiled.insert(remote->url.compiled.get());
        ++url_patterns;
      }
      ASSERT_EQ(e.windows.size(), 1u) << key;
      EXPECT_EQ(e.windows[0].text(), "main") << key;
      label_patterns += e.windows.size();
      EXPECT_TRUE(e.webviews.empty()) << key;
      // No generated entry carries a scope id, matching the empty command_scopes checked below.
      EXPECT_FALSE(e.scope_id) << key;
    }
  }
  // The table's keys in its own order must equal ALLOWED_KEYS, which is in ascending byte order.
  EXPECT_EQ(keys, std::vector<std::string>(std::begin(ALLOWED_KEYS), std::end(ALLOWED_KEYS)));
  // Every entry compiled patterns of its own at start-up.
  EXPECT_EQ(label_patterns, 1442u);
  EXPECT_EQ(url_patterns, 1339u);
  // 1339 distinct pointers for 1339 URL patterns means no two entries share a compiled pattern.
  EXPECT_EQ(compiled.size(), 1339u);
  EXPECT_TRUE(authority().resolved().denied_commands.empty());
  EXPECT_TRUE(authority().resolved().command_scopes.empty());
  EXPECT_TRUE(authority().resolved().has_app_acl);
}

TEST_F(GeneratedAuthority, TheUrlOpenerReadsItsGlobalScope) {
  const auto& scopes = authority().resolved().global_scopes;
  // The opener holds the only global scope.
  ASSERT_EQ(scopes.size(), 1u);
  const auto* opener = authority().global_scope("opener");
  ASSERT_NE(opener, nullptr);
  // The four URL entries must come out in their stored order.
  EXPECT_EQ(nlohmann::json(opener->allow).dump(),
            R"([{"url":"mailto:*"},{"url":"tel:*"},{"url":"http://*"},{"url":"https://*"}])");
  EXPECT_TRUE(opener->deny.empty());
  EXPECT_EQ(authority().global_scope("deep-link"), nullptr);
  EXPECT_EQ(authority().global_scope("window"), nullptr);
}

TEST_F(GeneratedAuthority, CatalogueHoldsTheApplicationManifestFirst) {
  const auto& catalogue = authority().catalogue();
  ASSERT_FALSE(catalogue.empty());
  // "__app-acl__" sorts first because '_' (0x5F) precedes every lowercase letter that begins the
  // other names.
  EXPECT_EQ(catalogue.begin()->first, "__app-acl__");
  const auto& app = catalogue.begin()->second;
  EXPECT_FALSE(app.default_permission);
  EXPECT_TRUE(app.permission_sets.empty());
  EXPECT_FALSE(app.global_scope_schema);
  ASSERT_EQ(app.permissions.size(), 1u);
  // at throws on a missing identifier, which fails the test.
  const auto& p = app.permissions.at("allow-retry-connect");
  EXPECT_EQ(p.identifier, "allow-retry-connect");
  EXPECT_EQ(p.commands.allow, std::vector<std::string>{"retry_connect"});
  EXPECT_TRUE(p.commands.deny.empty());
  EXPECT_FALSE(p.description);
  // The application permission allows one command and carries no scope, description, platforms or
  // version.
  EXPECT_FALSE(p.scope.allow);
  EXPECT_FALSE(p.scope.deny);
  EXPECT_FALSE(p.platforms);
  EXPECT_FALSE(p.version);
}

TEST_F(GeneratedAuthority, CatalogueManifestsFollowThePairRule) {
  const auto& catalogue = authority().catalogue();
  const auto& event = catalogue.at("core:event");
  std::vector<std::string> ids;
  for (const auto& [id, _] : event.permissions) ids.push_back(id);
  // The identifiers are in byte order, so all allow- permissions precede all deny- ones, and each
  // command has one of each.
  EXPECT_EQ(ids, (std::vector<std::string>{"allow-emit", "allow-emit-to", "allow-listen", "allow-unlisten", "deny-emit",
                                           "deny-emit-to", "deny-listen", "deny-unlisten"}));
  EXPECT_EQ(event.permissions.at("allow-emit-to").commands.allow, std::vector<std::string>{"emit_to"});
  EXPECT_EQ(event.permissions.at("deny-emit-to").commands.deny, std::vector<std::string>{"emit_to"});
  // The deny- half of the pair denies its command and allows none.
  EXPECT_TRUE(event.permissions.at("deny-emit-to").commands.allow.empty());
  ASSERT_TRUE(event.default_permission);
  EXPECT_EQ(event.default_permission->identifier, "default");
  // The description is present as empty text.
  EXPECT_EQ(event.default_permission->description, "");
  // Default set members keep their stored order, not byte order: allow-listen comes before
  // allow-emit.
  EXPECT_EQ(event.default_permission->permissions,
            (std::vector<std::string>{"allow-listen", "allow-unlisten", "allow-emit", "allow-emit-to"}));

  const auto& window = catalogue.at("core:window");
  EXPECT_EQ(window.permissions.size(), 156u);
  EXPECT_EQ(window.permissions.at("allow-start-dragging").commands.allow, std::vector<std::string>{"start_dragging"});
  ASSERT_TRUE(window.default_permission);
  EXPECT_EQ(window.default_permission->permissions.size(), 28u);
  // Byte order: every allow- before every deny-, and a prefix before its extensions.
  auto icon = window.permissions.find("allow-set-icon");
  ASSERT_NE(icon, window.permissions.end());
  // After "allow-set-i", 'c' sorts before 'g', so allow-set-icon directly precedes
  // allow-set-ignore-cursor-events.
  EXPECT_EQ(std::next(icon)->first, "allow-set-ignore-cursor-events");
  bool seen_deny = false;
  for (const auto& [id, _] : window.permissions) {
    // Once any deny- identifier appears, no allow- identifier may follow.
    if (id.rfind("deny-", 0) == 0) seen_deny = true;
    EXPECT_FALSE(seen_deny && id.rfind("allow-", 0) == 0) << id << " after a deny- permission";
  }
}

// The catalogue as the construction rebuilt it: its order, and the cases where a name alone misleads.
TEST_F(GeneratedAuthority, CatalogueOrdersAndEdgeCases) {
  const auto& catalogue = authority().catalogue();
  std::vector<std::string> names;
  for (const auto& [name, _] : catalogue) names.push_back(name);
  // "core" precedes "core:app" as its prefix, and the plain plug-in names follow every "core" name
  // in byte order.
  EXPECT_EQ(names, (std::vector<std::string>{"__app-acl__", "core", "core:app", "core:event", "core:image", "core:menu",
                                             "core:path", "core:resources", "core:tray", "core:webview",
                                             "core:window", "deep-link", "opener"}));
  std::size_t platform_permissions = 0;
  for (const auto& [name, m] : catalogue) {
    // The application manifest is left out, so 341 counts only the platform manifests'
    // permissions.
    if (name != "__app-acl__") platform_permissions += m.permissions.size();
    EXPECT_TRUE(m.permission_sets.empty()) << name;
    EXPECT_FALSE(m.global_scope_schema) << name;
    if (m.default_permission) {
      EXPECT_EQ(m.default_permission->identifier, "default") << name;
      EXPECT_EQ(m.default_permission->description, "") << name;
      for (const auto& member : m.default_permission->permissions)
        EXPECT_FALSE(member.starts_with("deny-")) << name << ": " << member;
    }
    for (const auto& [id, p] : m.permissions) {
      EXPECT_EQ(id, p.identifier);
      EXPECT_FALSE(p.description || p.platforms || p.version) << name << ":" << id;
      // Only the opener's allow-default-urls carries an allow scope, and no permission carries a
      // deny scope.
      EXPECT_EQ(p.scope.allow.has_value(), name == "opener" && id == "allow-default-urls") << name << ":" << id;
      EXPECT_FALSE(p.scope.deny) << name << ":" << id;
    }
  }
  EXPECT_EQ(platform_permissions, 341u);

  // "core" has a default set but no Permissions; its members are other manifests' default sets, in
  // stored order.
  const auto& core = catalogue.at("core");
  EXPECT_TRUE(core.permissions.empty());
  ASSERT_TRUE(core.default_permission);
  EXPECT_EQ(core.default_permission->permissions,
            (std::vector<std::string>{"core:path:default", "core:event:default", "core:window:default",
                                      "core:webview:default", "core:app:default", "core:image:default",
                                      "core:resources:default", "core:menu:default", "core:tray:default"}));

  // One identifier in several manifests names a different command in each.
  EXPECT_EQ(catalogue.at("core:resources").permissions.at("allow-close").commands.allow,
            std::vector<std::string>{"close"});
  // The same identifier names the command "close" in both manifests. The command keys differ by
  // plug-in prefix, so both plugin:resources|close and plugin:window|close are admitted.
  EXPECT_EQ(catalogue.at("core:window").permissions.at("allow-close").commands.allow,
            std::vector<std::string>{"close"});
  EXPECT_TRUE(authority().resolve_access("plugin:resources|close", "main", "main", BUILT_IN));
  EXPECT_TRUE(authority().resolve_access("plugin:window|close", "main", "main", BUILT_IN));
  // allow-new names the command new in each of the three manifests.
  for (const char* m : {"core:image", "core:menu", "core:tray"})
    EXPECT_EQ(catalogue.at(m).permissions.at("allow-new").commands.allow, std::vector<std::string>{"new"}) << m;
  for (const char* m : {"core:menu", "core:tray", "core:window"})
    EXPECT_TRUE(catalogue.at(m).permissions.count("allow-set-icon")) << m;
  // Granted through the menu and tray default sets, not through the window's.
  EXPECT_TRUE(authority().resolve_access("plugin:menu|set_icon", "main", "main", BUILT_IN));
  // core:window has allow-set-icon, but its default set leaves it out, so the window key is
  // refused while the menu key is granted.
  EXPECT_FALSE(authority().resolve_access("plugin:window|set_icon", "main", "main", BUILT_IN));
  EXPECT_TRUE(authority().resolve_access("plugin:menu|is_enabled", "main", "main", BUILT_IN));
  // is_enabled is granted for both the menu and the window.
  EXPECT_TRUE(authority().resolve_access("plugin:window|is_enabled", "main", "main", BUILT_IN));

  // Byte order inside a manifest: a prefix before its extensions, "allow-" before "deny-".
  const auto& window = catalogue.at("core:window");
  auto icon = window.permissions.find("allow-set-icon");
  ASSERT_NE(icon, window.permissions.end());
  // allow-set-icon comes before deny-close because 'a' precedes 'd', whatever follows the prefix.
  EXPECT_LT(std::distance(window.permissions.begin(), icon),
            std::distance(window.permissions.begin(), window.permissions.find("deny-close")));

  // "allow-default-urls" allows and denies no command; it carries the opener's four URL entries.
  const auto& urls = catalogue.at("opener").permissions.at("allow-default-urls");
  // This permission allows and denies no command; its content is its URL scope alone.
  EXPECT_TRUE(urls.commands.allow.empty());
  EXPECT_TRUE(urls.commands.deny.empty());
  // Its allow scope equals the opener's global scope, compared as JSON.
  EXPECT_EQ(nlohmann::json(*urls.scope.allow), nlohmann::json(authority().global_scope("opener")->allow));
  EXPECT_EQ(catalogue.at("opener").default_permission->permissions,
            (std::vector<std::string>{"allow-open-url", "allow-reveal-item-in-dir", "allow-default-urls"}));
  // Default sets may cover part of a manifest: "open_path" is not in the opener's.
  EXPECT_EQ(catalogue.at("core:webview").default_permission->permissions.size(), 4u);
  EXPECT_EQ(catalogue.at("deep-link").default_permission->permissions, std::vector<std::string>{"allow-get-current"});
}

}  // namespace

// The matching rule on tables built by hand.
namespace {

using weft::WildcardPattern;
using weft::acl::ResolvedCommand;

// Unwraps compile for the fixed label patterns of the hand-built tables.
WildcardPattern pattern(std::string_view text) { return *WildcardPattern::compile(text); }

// A remote pattern that accepts URLs with a given prefix; enough to exercise the rule.
struct PrefixPattern : weft::acl::CompiledUrlPattern {
  std::string prefix;
  explicit PrefixPattern(std::string p) : prefix(std::move(p)) {}
  // Accepts any URL that begins with prefix, without parsing scheme or host.
  bool matches(std::string_view url) const override { return url.substr(0, prefix.size()) == prefix; }
};

// A local entry with no web view patterns and no scope unless given.
ResolvedCommand local(std::vector<WildcardPattern> windows, std::vector<WildcardPattern> webviews = {},
                      std::optional<std::uint64_t> scope = std::nullopt) {
  return ResolvedCommand{weft::acl::LocalContext{}, std::move(windows), std::move(webviews), scope};
}

ResolvedCommand remote(std::string prefix, std::vector<WildcardPattern> windows,
                       std::optional<std::uint64_t> scope = std::nullopt) {
  // The text gets a trailing "*" for display only. Matching goes through the compiled prefix test.
  weft::acl::RemoteUrlPattern url{prefix + "*", std::make_shared<PrefixPattern>(prefix)};
  return ResolvedCommand{weft::acl::RemoteContext{std::move(url)}, std::move(windows), {}, scope};
}

class MatchingRule : public ::testing::Test {
 protected:
  void SetUp() override {
    weft::acl::Resolved r;
    // The close key has a local entry for window main, and a remote entry for app.example that
    // carries scope 7.
    r.allowed_commands["plugin:window|close"] = {local({pattern("main")}), remote("https://app.example/", {pattern("main")}, 7)};
    // The title key is admitted either by window pattern tool-* or by web view pattern panel.
    r.allowed_commands["plugin:window|title"] = {local({pattern("tool-*")}), local({}, {pattern("panel")})};
    // The emit key has two local entries, with scopes 1 and 2, that both match window main. The
    // denied table below blocks the window labelled blocked.
    r.allowed_commands["plugin:event|emit"] = {local({pattern("*")}, {}, 1), local({pattern("main")}, {}, 2)};
    r.allowed_commands["own_command"] = {local({pattern("main")})};
    r.denied_commands["plugin:event|emit"] = {local({pattern("blocked")})};
    r.global_scopes["opener"] = weft::acl::ResolvedScope{{nlohmann::json{{"url", "https://*"}}}, {}};
    // Scope 7 is the one the remote close entry names; command_scope looks it up by that id.
    r.command_scopes[7] = weft::acl::ResolvedScope{{nlohmann::json("seven")}, {}};
    resolved = r;
  }
  Authority make(bool app_acl) {
    // Each test works on a copy, with the application flag set as it asks.
    auto r = resolved;
    r.has_app_acl = app_acl;
    return Authority({}, std::move(r));
  }
  weft::acl::Resolved resolved;
};

TEST_F(MatchingRule, ExecutionContextIsTestedBeforeLabels) {
  Authority a = make(true);
  // Local entry: only built-in pages.
  EXPECT_TRUE(a.resolve_access("plugin:window|close", "main", "main", CallOrigin{true, ""}));
  // Remote entry: a page that is not built in and whose URL the pattern accepts.
  auto from_app = a.resolve_access("plugin:window|close", "main", "main", CallOrigin{false, "https://app.example/x"});
  ASSERT_TRUE(from_app);
  // Only the remote entry matched, giving its scope key 7.
  EXPECT_EQ(from_app->scope_keys, (std::vector<std::optional<std::uint64_t>>{7}));
  EXPECT_FALSE(a.resolve_access("plugin:window|close", "main", "main", CallOrigin{false, "https://evil.example/"}));
  // A built-in page never counts as remote, even with a URL the remote pattern would accept.
  auto local_with_url = a.resolve_access("plugin:window|close", "main", "main", CallOrigin{true, "https://app.example/"});
  ASSERT_TRUE(local_with_url);
  // One empty key: only the local entry matched, though the remote prefix would accept the URL.
  EXPECT_EQ(local_with_url->scope_keys, (std::vector<std::optional<std::uint64_t>>{std::nullopt}));
  ASSERT_NE(a.command_scope(7), nullptr);
  EXPECT_EQ(a.command_scope(7)->allow.at(0), "seven");
  // An id that no entry uses gives null.
  EXPECT_EQ(a.command_scope(8), nullptr);
}

TEST_F(MatchingRule, WebViewLabelOrWindowLabel) {
  Authority a = make(true);
  const CallOrigin here{true, ""};
  EXPECT_TRUE(a.resolve_access("plugin:window|title", "tool-palette", "x", here));
  // The "*" also matches an empty remainder.
  EXPECT_TRUE(a.resolve_access("plugin:window|title", "tool-", "x", here));
  // Window "other" matches no window pattern, but web view "panel" matches the second entry.
  EXPECT_TRUE(a.resolve_access("plugin:window|title", "other", "panel", here));
  // The label is matched whole, so "panel-2" is refused.
  EXPECT_FALSE(a.resolve_access("plugin:window|title", "other", "panel-2", here));
  EXPECT_FALSE(a.resolve_access("plugin:window|title", "tool", "x", here));
}

TEST_F(MatchingRule, EveryMatchingEntryIsPassedOn) {
  Authority a = make(true);
  auto both = a.resolve_access("plugin:event|emit", "main", "main", CallOrigin{true, ""});
  ASSERT_TRUE(both);
  // Both entries match main, and the keys follow entry order: 1, then 2.
  EXPECT_EQ(both->scope_keys, (std::vector<std::optional<std::uint64_t>>{1, 2}));
  auto one = a.resolve_access("plugin:event|emit", "aside", "aside", CallOrigin{true, ""});
  ASSERT_TRUE(one);
  // "aside" matches only the "*" entry.
  EXPECT_EQ(one->scope_keys, (std::vector<std::optional<std::uint64_t>>{1}));
}

TEST_F(MatchingRule, DeniedTableIsConsultedFirst) {
  // The denied table holds only the blocked window's entry, so a call from any other window falls
  // through to the allowed entries.
  Authority a = make(true);
  // "*" in the allowed entry would admit it; the denial wins.
  EXPECT_FALSE(a.resolve_access("plugin:event|emit", "blocked", "blocked", CallOrigin{true, ""}));
  // The denial only covers its own context.
  EXPECT_TRUE(a.resolve_access("plugin:event|emit", "unblocked", "unblocked", CallOrigin{true, ""}));
}

TEST_F(MatchingRule, ApplicationCommandsAreCheckedOnlyWithTheApplicationPermissionsFlag) {
  Authority checked = make(true);
  EXPECT_TRUE(checked.resolve_access("own_command", "main", "main", CallOrigin{true, ""}));
  EXPECT_FALSE(checked.resolve_access("own_command", "other", "other", CallOrigin{true, ""}));
  // With the flag set, a key absent from the table is refused even from a built-in page in main.
  EXPECT_FALSE(checked.resolve_access("undeclared", "main", "main", CallOrigin{true, ""}));

  Authority unchecked = make(false);
  // With the flag cleared, an undeclared application command is admitted from any window and any
  // remote origin, with no scope keys.
  auto any = unchecked.resolve_access("undeclared", "other", "other", CallOrigin{false, "https://x.example/"});
  ASSERT_TRUE(any);
  EXPECT_TRUE(any->scope_keys.empty());
  // Plug-in commands are checked all the same.
  EXPECT_FALSE(unchecked.resolve_access("plugin:window|close", "other", "other", CallOrigin{true, ""}));
}

TEST_F(MatchingRule, GlobalScopeByPluginKey) {
  Authority a = make(true);
  ASSERT_NE(a.global_scope("opener"), nullptr);
  EXPECT_EQ(a.global_scope("opener")->allow.at(0).at("url"), "https://*");
  EXPECT_EQ(a.global_scope("deep-link"), nullptr);
  // The empty plug-in key finds no scope.
  EXPECT_EQ(a.global_scope(""), nullptr);
}

// The main window's contexts with the platform's own Remote URL patterns.
class RemoteContexts : public ::testing::Test {
 protected:
  void SetUp() override {
    // These are the thirteen patterns of the generated table, compiled by the real
    // compile_remote_url.
    const char* patterns[] = {"http://localhost:*",   "http://127.0.0.1:*",   "https://localhost:*",
                              "https://127.0.0.1:*",  "http://10.*:*",        "https://10.*:*",
                              "http://192.168.*:*",   "https://192.168.*:*",  "http://172.16.*:*",
                              "https://172.16.*:*",   "https://app.quillmar.app", "https://api.quillmar.app",
                              "https://*.quillmar.app"};
    // The local entry comes first, then one remote entry per pattern.
    std::vector<ResolvedCommand> entries{local({pattern("main")})};
    for (const char* text : patterns) {
      auto url = weft::acl::compile_remote_url(text);
      ASSERT_TRUE(url) << text << ": " << url.error().message;
      // The compiled result keeps its source text verbatim.
      EXPECT_EQ(url->text, text);
      entries.push_back(ResolvedCommand{weft::acl::RemoteContext{std::move(*url)}, {pattern("main")}, {}, std::nullopt});
    }
    weft::acl::Resolved r;
    r.allowed_commands["retry_connect"] = entries;
    r.has_app_acl = true;
    authority = Authority({}, std::move(r));
  }
  bool admits(std::string url, std::string window = "main") const {
    // The same label is passed as window and web view, so only the window pattern "main" can
    // match.
    return authority.resolve_access("retry_connect", window, window, CallOrigin{false, std::move(url)}).has_value();
  }
  Authority authority;
};

TEST_F(RemoteContexts, AdmittedPages) {
  for (const char* url : {"https://app.quillmar.app/", "https://app.quillmar.app/any/path?q=1#frag",
                          "https://api.quillmar.app/v1", "https://eu.quillmar.app/", "https://a.b.quillmar.app/x",
                          "http://localhost:5173/", "http://localhost/", "https://127.0.0.1:8443/any/path",
                          "http://10.1.2.3:8080/", "https://192.168.0.7/", "http://172.16.4.2:3000/"})
    EXPECT_TRUE(admits(url)) << url;
}

TEST_F(RemoteContexts, RefusedPages) {
  // Refused are the named hosts over http, host names that merely contain the service domain,
  // 172.20 outside the 172.16 prefix, domain names that begin with "10." or "192.168.", other
  // schemes and unparsable text.
  for (const char* url : {"http://app.quillmar.app/", "http://api.quillmar.app/", "https://quillmar.app.evil.test/",
                          "https://app.quillmar.app.evil.test/", "http://11.1.2.3:8080/", "http://172.20.0.5/",
                          "http://10.example.test:1/", "https://192.168.evil.example/",
                          "ftp://localhost/", "file:///etc/passwd", "not a url", ""})
    EXPECT_FALSE(admits(url)) << url;
  // The URL is admitted, but window "settings" matches no entry.
  EXPECT_FALSE(admits("https://app.quillmar.app/", "settings"));
}

TEST_F(RemoteContexts, CopiesShareTheCompiledPattern) {
  const auto& entries = authority.resolved().allowed_commands.at("retry_connect");
  ResolvedCommand copy = entries[1];
  const auto& a = std::get<weft::acl::RemoteContext>(entries[1].context).url;
  const auto& b = std::get<weft::acl::RemoteContext>(copy.context).url;
  // The copy holds the same compiled object, not a recompiled one.
  EXPECT_EQ(a.compiled.get(), b.compiled.get());
  // An unbalanced parenthesis makes compilation fail with an error.
  EXPECT_FALSE(weft::acl::compile_remote_url("https://(unclosed"));
}

TEST(EmptyAuthority, AdmitsNoPluginCommand) {
  // A default-constructed authority has no table, so a plug-in command is refused.
  Authority a;
  EXPECT_FALSE(a.resolve_access("plugin:window|close", "main", "main", CallOrigin{true, ""}));
}

TEST(AuthorityFromData, PatternsAndScopesAreRebuiltFromTheTables) {
  using namespace weft::acl::data;
  // Entries name labels by their index in this table: 0 is "main" and 1 is "aux-*".
  static constexpr std::string_view LABELS[] = {"main", "aux-*"};
  static constexpr std::uint16_t MAIN[] = {0};
  static constexpr std::uint16_t AUX[] = {1};
  // The first entry is local with window label 0 and no scope. The second is local with web view
  // label 1 and scope 3.
  static constexpr EntryData ENTRIES[] = {{LOCAL, MAIN, {}, NO_SCOPE}, {LOCAL, {}, AUX, 3}};
  static constexpr CommandData ALLOWED[] = {{"plugin:window|close", ENTRIES}};
  // Command scope 3 holds its allow list and its deny list as JSON text.
  static constexpr CommandScopeData SCOPES[] = {{3, R"([{"path":"$HOME/*"}])", "[]"}};
  static constexpr GlobalScopeData GLOBAL[] = {{"opener", R"([{"url":"mailto:*"},{"url":"tel:*"}])", ""}};
  static constexpr std::string_view ALLOW_CLOSE[] = {"close"};
  static constexpr PermissionData PERMISSIONS[] = {{"allow-close", ALLOW_CLOSE, {}, "", ""}};
  static constexpr std::string_view DEFAULT[] = {"allow-close"};
  static constexpr ManifestData MANIFESTS[] = {{"core:window", true, DEFAULT, PERMISSIONS, {}}};
  AuthorityData data{MANIFESTS, LABELS, {}, ALLOWED, {}, SCOPES, GLOBAL, true};

  auto a = build_authority(data);
  ASSERT_TRUE(a) << a.error().message;
  // Window "main" matches the first entry; web view "x" plays no part.
  EXPECT_TRUE(a->resolve_access("plugin:window|close", "main", "x", CallOrigin{true, ""}));
  // Window "z" matches no window pattern, but web view "aux-1" matches aux-*, giving scope key 3.
  auto aux = a->resolve_access("plugin:window|close", "z", "aux-1", CallOrigin{true, ""});
  ASSERT_TRUE(aux);
  EXPECT_EQ(aux->scope_keys, (std::vector<std::optional<std::uint64_t>>{3}));
  EXPECT_EQ(a->command_scope(3)->allow.at(0).at("path"), "$HOME/*");
  ASSERT_NE(a->global_scope("opener"), nullptr);
  EXPECT_EQ(a->global_scope("opener")->allow.size(), 2u);
  EXPECT_TRUE(a->global_scope("opener")->deny.empty());
  EXPECT_EQ(a->catalogue().at("core:window").permissions.at("allow-close").commands.allow,
            std::vector<std::string>{"close"});
}

TEST(AuthorityFromData, BadTablesEndTheConstructionWithAnError) {
  using namespace weft::acl::data;
  static constexpr std::string_view LABELS[] = {"main"};
  // Index 5 points past a one-label table.
  static constexpr std::uint16_t OUT_OF_RANGE[] = {5};
  static constexpr EntryData BAD_LABEL[] = {{LOCAL, OUT_OF_RANGE, {}, NO_SCOPE}};
  static constexpr CommandData BAD_LABEL_TABLE[] = {{"x", BAD_LABEL}};
  // A bad label index ends the construction with an error, not an authority.
  EXPECT_FALSE(build_authority(AuthorityData{{}, LABELS, {}, BAD_LABEL_TABLE, {}, {}, {}, true}));

  // Global scope text that is not valid JSON fails the construction.
  static constexpr GlobalScopeData BAD_SCOPE[] = {{"opener", "{not json", ""}};
  EXPECT_FALSE(build_authority(AuthorityData{{}, LABELS, {}, {}, {}, {}, BAD_SCOPE, true}));
  // A JSON object where a list is expected fails as well.
  static constexpr GlobalScopeData NOT_A_LIST[] = {{"opener", R"({"url":"x"})", ""}};
  EXPECT_FALSE(build_authority(AuthorityData{{}, LABELS, {}, {}, {}, {}, NOT_A_LIST, true}));
}

}  // namespace
