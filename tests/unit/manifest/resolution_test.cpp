// The generator's reading of the stock permission manifests and its resolution of capabilities.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <set>

#include "codegen.hpp"

namespace {

namespace fs = std::filesystem;
using weft::codegen::ResolvedOut;

// Joins a relative path onto the source directory, which the build passes in as a macro.
fs::path source(const std::string& relative) { return fs::path(QUILLMAR_SOURCE_DIR) / relative; }

// Makes a fresh directory for each instance and removes it with all its contents when the object
// goes out of scope. Because of this, each resolve call sees only its own capability files.
class TempDir {
 public:
  TempDir() {
    std::string templ = (fs::temp_directory_path() / "weft-codegen-test-XXXXXX").string();
    // mkdtemp replaces the trailing XXXXXX in place in the buffer, so the template must be a
    // writable string.
    path_ = mkdtemp(templ.data());
  }
  ~TempDir() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }
  // Writes the JSON pretty-printed with a two-space indent. The temporary ofstream flushes and
  // closes at the end of the statement, before anything reads the file.
  void write(const std::string& name, const nlohmann::json& doc) const { std::ofstream(path_ / name) << doc.dump(2); }

 private:
  fs::path path_;
};

class Catalogue : public ::testing::Test {
 protected:
  // Reads the platform's permission manifests together with the application's own manifests once
  // for the whole suite. A failure stops the suite with the reader's message.
  static void SetUpTestSuite() {
    auto c = weft::codegen::read_catalogue(source("weft/permissions"), source("manifest/permissions"));
    ASSERT_TRUE(c) << c.error();
    catalogue_ = new weft::acl::Catalogue(std::move(*c));
  }
  static void TearDownTestSuite() {
    delete catalogue_;
    catalogue_ = nullptr;
  }
  static const weft::acl::Catalogue& catalogue() { return *catalogue_; }

  // Writes each capability as cap0.json, cap1.json and so on into a fresh directory, then resolves
  // them against the shared catalogue with an empty declared list. On failure it records a test
  // failure and returns an empty ResolvedOut, so later checks fail instead of crashing.
  static ResolvedOut resolve(const std::vector<nlohmann::json>& capabilities) {
    TempDir dir;
    for (std::size_t i = 0; i < capabilities.size(); ++i) dir.write("cap" + std::to_string(i) + ".json", capabilities[i]);
    auto r = weft::codegen::resolve_capabilities(catalogue(), dir.path(), {});
    EXPECT_TRUE(r) << r.error();
    return r ? *r : ResolvedOut{};
  }
  // Returns the error text, or an empty string when resolution succeeds.
  static std::string resolve_error(const nlohmann::json& capability) {
    TempDir dir;
    dir.write("cap.json", capability);
    auto r = weft::codegen::resolve_capabilities(catalogue(), dir.path(), {});
    return r ? std::string() : r.error();
  }

 private:
  static inline weft::acl::Catalogue* catalogue_ = nullptr;
};

// Builds a local capability named test for the main window. Tests edit the returned JSON to vary
// labels, remote URLs or the identifier.
nlohmann::json capability(std::vector<std::string> permissions) {
  return {{"identifier", "test"}, {"windows", {"main"}}, {"local", true}, {"permissions", std::move(permissions)}};
}

// The main window's grants with local pages only.
const std::vector<std::string> MAIN_WINDOW_PERMISSIONS = {
    "core:default",          "opener:default",          "deep-link:default",
    "core:window:allow-close", "core:window:allow-minimize", "core:window:allow-maximize",
    "core:window:allow-unmaximize", "core:window:allow-toggle-maximize", "core:window:allow-is-maximized",
    "core:window:allow-start-dragging", "allow-retry-connect"};

TEST_F(Catalogue, ManifestsInByteOrderWithTheirSizes) {
  struct Row {
    const char* name;
    std::size_t permissions;
    std::size_t default_members;
  };
  // Each row gives the manifest name, its permission count and the size of its default set, in the
  // catalogue's iteration order. __app-acl__ has one permission and no default set; core has no
  // permissions of its own and nine default members.
  const Row rows[] = {
      {"__app-acl__", 1, 0},     {"core", 0, 9},        {"core:app", 30, 8},     {"core:event", 8, 4},
      {"core:image", 10, 5},     {"core:menu", 44, 22}, {"core:path", 16, 8},    {"core:resources", 2, 1},
      {"core:tray", 24, 12},     {"core:webview", 36, 4}, {"core:window", 156, 28}, {"deep-link", 8, 1},
      {"opener", 7, 3},
  };
  ASSERT_EQ(catalogue().size(), std::size(rows));
  std::size_t i = 0, total = 0;
  for (const auto& [name, m] : catalogue()) {
    const Row& row = rows[i++];
    EXPECT_EQ(name, row.name);
    EXPECT_EQ(m.permissions.size(), row.permissions) << name;
    EXPECT_EQ(m.default_permission ? m.default_permission->permissions.size() : 0, row.default_members) << name;
    // __app-acl__ is the only manifest without a default set.
    EXPECT_EQ(m.default_permission.has_value(), name != "__app-acl__") << name;
    EXPECT_TRUE(m.permission_sets.empty()) << name;
    if (name != "__app-acl__") total += m.permissions.size();
  }
  // The sum over every manifest except __app-acl__: 0+30+8+10+44+16+2+24+36+156+8+7 = 341.
  EXPECT_EQ(total, 341u);
}

TEST_F(Catalogue, PlatformVersionCommandFollowsTheNamingRule) {
  const auto& app = catalogue().at("core:app");
  // allow-weft-version admits the single command weft_version and sits at index 2 of core:app's
  // default set.
  EXPECT_EQ(app.permissions.at("allow-weft-version").commands.allow, std::vector<std::string>{"weft_version"});
  const auto& members = app.default_permission->permissions;
  EXPECT_EQ(members[2], "allow-weft-version");
}

TEST_F(Catalogue, SameIdentifierInTwoManifestsNamesTwoPermissions) {
  EXPECT_EQ(catalogue().at("core:resources").permissions.at("allow-close").commands.allow, std::vector<std::string>{"close"});
  // command_key drops the core: prefix and builds plugin:<group>|<command>. So the same
  // allow-close in two manifests yields two distinct keys.
  EXPECT_EQ(weft::codegen::command_key("core:resources", "close"), "plugin:resources|close");
  EXPECT_EQ(weft::codegen::command_key("core:window", "close"), "plugin:window|close");
  for (const char* m : {"core:image", "core:menu", "core:tray"}) EXPECT_TRUE(catalogue().at(m).permissions.count("allow-new")) << m;
}

TEST_F(Catalogue, CoreDefaultSetGathersTheGroupsDefaultsInStoredOrder) {
  const auto& core = catalogue().at("core");
  EXPECT_TRUE(core.permissions.empty());
  // core's default set holds only references to the groups' defaults, kept in stored order rather
  // than sorted.
  EXPECT_EQ(core.default_permission->permissions,
            (std::vector<std::string>{"core:path:default", "core:event:default", "core:window:default",
                                      "core:webview:default", "core:app:default", "core:image:default",
                                      "core:resources:default", "core:menu:default", "core:tray:default"}));
}

TEST_F(Catalogue, OpenerDefaultUrlsCarryOnlyAScope) {
  // allow-default-urls admits no command. It contributes only an allow scope, which resolution
  // files as opener's global scope.
  const auto& p = catalogue().at("opener").permissions.at("allow-default-urls");
  EXPECT_TRUE(p.commands.allow.empty());
  EXPECT_TRUE(p.commands.deny.empty());
  ASSERT_TRUE(p.scope.allow);
  EXPECT_FALSE(p.scope.deny);
  EXPECT_EQ(nlohmann::json(*p.scope.allow).dump(),
            R"([{"url":"mailto:*"},{"url":"tel:*"},{"url":"http://*"},{"url":"https://*"}])");
}

TEST_F(Catalogue, CommandKeys) {
  const std::pair<std::pair<const char*, const char*>, const char*> cases[] = {
      {{"core:window", "start_dragging"}, "plugin:window|start_dragging"},
      {{"opener", "open_url"}, "plugin:opener|open_url"},
      {{"deep-link", "get_current"}, "plugin:deep-link|get_current"},
      {{"__app-acl__", "retry_connect"}, "retry_connect"},
  };
  // For __app-acl__ the key is just the command name, without the plugin: prefix or a group.
  for (const auto& [in, key] : cases) EXPECT_EQ(weft::codegen::command_key(in.first, in.second), key);
}

TEST_F(Catalogue, MainWindowGrantsResolveTo102Commands) {
  ResolvedOut r = resolve({capability(MAIN_WINDOW_PERMISSIONS)});
  // The per-group counts below add up to the same total: 8+1+4+5+22+2+8+1+12+4+34+1 = 102.
  EXPECT_EQ(r.allowed.size(), 102u);
  std::map<std::string, std::size_t> per_group;
  for (const auto& [key, entries] : r.allowed) {
    // A key starting with plugin: is grouped by the text between the seven-character prefix and
    // the bar, so plugin:window|close gives window. Any other key, such as retry_connect, forms
    // its own group.
    std::string group = key.rfind("plugin:", 0) == 0 ? key.substr(7, key.find('|') - 7) : key;
    ++per_group[group];
    // Each reference that reaches a key adds one entry. is_maximized is reached twice; every other
    // key is reached once.
    EXPECT_EQ(entries.size(), key == "plugin:window|is_maximized" ? 2u : 1u) << key;
  }
  EXPECT_EQ(per_group, (std::map<std::string, std::size_t>{{"app", 8}, {"deep-link", 1}, {"event", 4}, {"image", 5},
                                                           {"menu", 22}, {"opener", 2}, {"path", 8}, {"resources", 1},
                                                           {"tray", 12}, {"webview", 4}, {"window", 34},
                                                           {"retry_connect", 1}}));
  // The table is ordered by key. retry_connect is its largest key, because 'r' sorts after the 'p'
  // of every plugin: key.
  EXPECT_EQ(r.allowed.rbegin()->first, "retry_connect");
  for (const char* absent : {"plugin:window|set_title", "plugin:webview|create_webview_window",
                             "plugin:deep-link|register", "plugin:opener|open_path"})
    EXPECT_FALSE(r.allowed.count(absent)) << absent;
  EXPECT_TRUE(r.allowed.count("plugin:app|weft_version"));
  EXPECT_TRUE(r.denied.empty());
  EXPECT_TRUE(r.command_scopes.empty());
  // Only opener contributes a global scope. Its allow list equals the scope of allow-default-urls
  // and its deny list is empty.
  ASSERT_EQ(r.global_scopes.size(), 1u);
  EXPECT_EQ(nlohmann::json(r.global_scopes.at("opener").allow).dump(),
            R"([{"url":"mailto:*"},{"url":"tel:*"},{"url":"http://*"},{"url":"https://*"}])");
  EXPECT_TRUE(r.global_scopes.at("opener").deny.empty());
  EXPECT_TRUE(r.has_app_acl);
  // label_patterns is the table of window and webview labels that entries refer to by index; here
  // it holds only main.
  EXPECT_EQ(r.label_patterns, std::vector<std::string>{"main"});
}

TEST_F(Catalogue, ListingOrderOfReferencesDoesNotShowInTheTable) {
  std::vector<std::string> reversed(MAIN_WINDOW_PERMISSIONS.rbegin(), MAIN_WINDOW_PERMISSIONS.rend());
  std::vector<std::string> spelled_out = {"core:path:default", "core:event:default", "core:window:default",
                                          "core:webview:default", "core:app:default", "core:image:default",
                                          "core:resources:default", "core:menu:default", "core:tray:default"};
  // spelled_out replaces core:default, at index 0, with its nine members. begin() + 1 skips that
  // reference so it is not listed twice.
  spelled_out.insert(spelled_out.end(), MAIN_WINDOW_PERMISSIONS.begin() + 1, MAIN_WINDOW_PERMISSIONS.end());
  ResolvedOut a = resolve({capability(MAIN_WINDOW_PERMISSIONS)});
  ResolvedOut b = resolve({capability(reversed)});
  ResolvedOut c = resolve({capability(spelled_out)});
  // Reversing the list, or expanding the default set in place, leaves the allowed table unchanged.
  EXPECT_EQ(a.allowed, b.allowed);
  EXPECT_EQ(a.allowed, c.allowed);
}

TEST_F(Catalogue, EntriesPerContextLocalFirstWithTheCapabilitysLabels) {
  auto cap = capability({"core:window:allow-close", "core:window:allow-close"});
  cap["windows"] = {"main", "aux-*"};
  cap["webviews"] = {"panel"};
  ResolvedOut r = resolve({cap});
  const auto& entries = r.allowed.at("plugin:window|close");
  // Two references of one permission: two groups, not merged.
  ASSERT_EQ(entries.size(), 2u);
  for (const auto& e : entries) {
    // LOCAL marks an entry for local pages. windows and webviews hold indices into label_patterns,
    // in the capability's own order.
    EXPECT_EQ(e.remote_url, weft::acl::data::LOCAL);
    ASSERT_EQ(e.windows.size(), 2u);
    EXPECT_EQ(r.label_patterns[e.windows[0]], "main");
    EXPECT_EQ(r.label_patterns[e.windows[1]], "aux-*");
    ASSERT_EQ(e.webviews.size(), 1u);
    EXPECT_EQ(r.label_patterns[e.webviews[0]], "panel");
  }
}

TEST_F(Catalogue, RemoteContextsFollowTheLocalOneInTheCapabilitysOrder) {
  auto cap = capability({"core:event:allow-listen"});
  cap["remote"] = {{"urls", {"https://app.quillmar.app", "http://localhost:*"}}};
  auto second = capability({"core:event:allow-listen"});
  second["identifier"] = "second";
  second["local"] = false;
  second["remote"] = {{"urls", {"http://localhost:*"}}};
  ResolvedOut r = resolve({cap, second});
  // Remote URL patterns are stored once each, in first-seen order, so the localhost pattern that
  // both capabilities list appears only once, at index 1.
  EXPECT_EQ(r.url_patterns, (std::vector<std::string>{"https://app.quillmar.app", "http://localhost:*"}));
  const auto& entries = r.allowed.at("plugin:event|listen");
  // The first capability gives three contexts, local and then its two URLs; the second gives only
  // its one URL. That makes four entries.
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].remote_url, weft::acl::data::LOCAL);
  EXPECT_EQ(entries[1].remote_url, 0);
  EXPECT_EQ(entries[2].remote_url, 1);
  EXPECT_EQ(entries[3].remote_url, 1);  // the second capability's only context: the stored text is shared
}

TEST_F(Catalogue, DenyPermissionsFillTheDeniedTable) {
  // The deny reference puts set_title into denied and keeps it out of allowed, while allow-title
  // still grants title.
  ResolvedOut r = resolve({capability({"core:window:deny-set-title", "core:window:allow-title"})});
  EXPECT_EQ(r.denied.size(), 1u);
  EXPECT_TRUE(r.denied.count("plugin:window|set_title"));
  EXPECT_FALSE(r.allowed.count("plugin:window|set_title"));
  EXPECT_TRUE(r.allowed.count("plugin:window|title"));
}

TEST_F(Catalogue, ReferencesThatNameNothingAreErrors) {
  const std::pair<const char*, const char*> cases[] = {
      {"core:window:allow-fly", "names no permission"},
      {"core:nowhere:allow-close", "names no permission manifest"},
      {"__app-acl__:default", "has no default permission set"},
      {"allow-unknown", "names no permission"},
  };
  // Only a substring of the error is matched, so each message can carry more detail around it.
  for (const auto& [reference, message] : cases) {
    std::string error = resolve_error(capability({reference}));
    EXPECT_NE(error.find(message), std::string::npos) << reference << ": " << error;
  }
}

TEST_F(Catalogue, CapabilitiesNeedLabelsAndTheirOwnIdentifiers) {
  // Resolution fails for a capability with no windows key, for one with the misspelled key window,
  // and for two files that share the identifier test.
  auto no_labels = capability({"allow-retry-connect"});
  no_labels.erase("windows");
  EXPECT_NE(resolve_error(no_labels), "");
  auto typo = capability({"allow-retry-connect"});
  typo["window"] = {"main"};
  EXPECT_NE(resolve_error(typo).find("unknown key"), std::string::npos);

  TempDir dir;
  dir.write("a.json", capability({"allow-retry-connect"}));
  dir.write("b.json", capability({"allow-retry-connect"}));
  EXPECT_FALSE(weft::codegen::resolve_capabilities(catalogue(), dir.path(), {}));
  TempDir one;
  one.write("a.json", capability({"allow-retry-connect"}));
  // A non-empty declared list must match the capabilities found: naming not-declared fails, while
  // naming test passes.
  EXPECT_FALSE(weft::codegen::resolve_capabilities(catalogue(), one.path(), {"not-declared"}));
  EXPECT_TRUE(weft::codegen::resolve_capabilities(catalogue(), one.path(), {"test"}));
}

TEST(CatalogueFiles, SetsThatIncludeEachOtherAreAnError) {
  TempDir platform;
  // loop's default references the set again, and again references loop:default back.
  platform.write("loop.json", {{"manifest", "loop"},
                               {"commands", {"go"}},
                               {"default", {"loop:again"}},
                               {"sets", {{{"identifier", "again"}, {"permissions", {"loop:default"}}}}}});
  // Reading the files succeeds; the cycle is only found when a capability makes resolution follow
  // it.
  auto catalogue = weft::codegen::read_catalogue(platform.path(), std::nullopt);
  ASSERT_TRUE(catalogue) << catalogue.error();
  TempDir caps;
  caps.write("cap.json", capability({"loop:default"}));
  auto r = weft::codegen::resolve_capabilities(*catalogue, caps.path(), {});
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("include each other"), std::string::npos) << r.error();
}

TEST(CatalogueFiles, DuplicatesAreAnError) {
  TempDir twice;
  // Two files that both declare manifest x are refused.
  twice.write("a.json", {{"manifest", "x"}, {"commands", {"go"}}});
  twice.write("b.json", {{"manifest", "x"}, {"commands", {"stop"}}});
  EXPECT_FALSE(weft::codegen::read_catalogue(twice.path(), std::nullopt));
  TempDir clash;
  // A single manifest that has the command go and also a permission named allow-go is refused as
  // well.
  clash.write("a.json", {{"manifest", "x"},
                         {"commands", {"go"}},
                         {"permissions", {{{"identifier", "allow-go"}, {"commands", {{"allow", {"go"}}}}}}}});
  EXPECT_FALSE(weft::codegen::read_catalogue(clash.path(), std::nullopt));
}

}  // namespace
