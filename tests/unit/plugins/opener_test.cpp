// The URL-opening plug-in: its page command within the permission set and the URL scope, its native
// open operation, and its link-interception page script.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "weft/acl.hpp"
#include "weft/app.hpp"
#include "weft/headless.hpp"
#include "weft/opener.hpp"
#include "weft/runtime.hpp"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using weft::acl::ResolvedCommand;

// An asset store that finds nothing; the builder needs some assets, and these tests load no page
// content.
class NoAssets final : public weft::Assets {
 public:
  std::optional<std::vector<std::uint8_t>> get(std::string_view) const override { return std::nullopt; }
  std::vector<std::pair<std::string_view, weft::AssetStream>> iter() const override { return {}; }
  std::vector<weft::CspHash> csp_hashes(std::string_view) const override { return {}; }
};

// Remote pages under one URL prefix.
class PrefixPattern final : public weft::acl::CompiledUrlPattern {
 public:
  explicit PrefixPattern(std::string prefix) : prefix_(std::move(prefix)) {}
  bool matches(std::string_view url) const override { return url.starts_with(prefix_); }

 private:
  std::string prefix_;
};

// The prefix of the remote pages that the permission set admits.
const std::string ADMITTED = "https://app.example/";

// Builds scope entries in the {"url": pattern} object form that the opener scope reads.
nlohmann::json url_entries(std::initializer_list<const char*> patterns) {
  nlohmann::json list = nlohmann::json::array();
  for (const char* p : patterns) list.push_back({{"url", p}});
  return list;
}

// The defaults allow mailto, tel, http and https everywhere, deny nothing, add no command scope,
// enable the link script and register the plug-in.
struct AppSetUp {
  std::vector<nlohmann::json> allow = url_entries({"mailto:*", "tel:*", "http://*", "https://*"});
  std::vector<nlohmann::json> deny;
  std::optional<weft::acl::ResolvedScope> command_scope;  // named by the remote entry
  bool open_js_links_on_click = true;
  bool register_plugin = true;
};

// An application on the headless runtime whose window "main" may call open_url and
// reveal_item_in_dir from built-in pages and from pages under ADMITTED.
weft::App make_app(const AppSetUp& setup = {}) {
  // The window pattern "main" admits only that label, so a caller in window "other" is refused.
  auto main = weft::WildcardPattern::compile("main");
  ResolvedCommand local{weft::acl::LocalContext{}, {*main}, {}, std::nullopt};
  // Only the remote entry can name a command scope. Its id 1 must match the key stored into
  // command_scopes below, or the extra scope would never apply.
  ResolvedCommand remote{
      weft::acl::RemoteContext{weft::acl::RemoteUrlPattern{ADMITTED + "*", std::make_shared<PrefixPattern>(ADMITTED)}},
      {*main},
      {},
      setup.command_scope ? std::optional<std::uint64_t>(1) : std::nullopt};
  weft::acl::Resolved resolved;
  // Only these two opener commands are listed, so any other opener command, such as open_path, is
  // refused by the authority before the plug-in sees it.
  resolved.allowed_commands["plugin:opener|open_url"] = {local, remote};
  resolved.allowed_commands["plugin:opener|reveal_item_in_dir"] = {local, remote};
  // The global "opener" scope applies to every admitted caller, whether the page is local or
  // remote.
  resolved.global_scopes["opener"] = weft::acl::ResolvedScope{setup.allow, setup.deny};
  if (setup.command_scope) resolved.command_scopes[1] = *setup.command_scope;

  weft::Context ctx;
  ctx.config.identifier = "dev.weft.opener-test";
  ctx.authority = std::make_shared<weft::acl::Authority>(weft::acl::Catalogue{}, std::move(resolved));
  ctx.assets = std::make_unique<NoAssets>();
  weft::Builder builder;
  if (setup.register_plugin) builder.plugin(weft::opener::plugin({.open_js_links_on_click = setup.open_js_links_on_click}));
  auto app = builder.build(std::move(ctx));
  if (!app) throw std::runtime_error(app.error().message);
  auto& runtime = weft::headless::runtime_of(*app);
  // The calling thread becomes the runtime's main thread before the window is created below.
  runtime.adopt_main_thread();
  auto window = weft::WindowBuilder(*app, "main", weft::WebviewUrl::app("index.html")).build();
  if (!window) throw std::runtime_error(window.error().message);
  return *app;
}

// The default caller is a page at ADMITTED + "board" in window "main", which the remote entry
// admits.
weft::headless::CallResult open_url(const weft::App& app, const nlohmann::json& args,
                                    const weft::CallerInfo& caller = weft::headless::remote_caller("main", ADMITTED + "board")) {
  return weft::headless::invoke(app, "plugin:opener|open_url", args, caller);
}

struct ScopeCase {
  const char* name;
  std::string url;
  bool opened;
  // Empty when the call is expected to be refused.
  std::string handed_over;  // the serialization given to the system's handler
};

class OpenUrlScope : public ::testing::TestWithParam<ScopeCase> {};

TEST_P(OpenUrlScope, OpensWhatTheDefaultScopeAllows) {
  const ScopeCase& c = GetParam();
  weft::App app = make_app();
  auto result = open_url(app, {{"url", c.url}});
  // Checks first that the call was answered at all, so a missing answer is not mistaken for a
  // refusal.
  ASSERT_TRUE(result.answered);
  EXPECT_EQ(result.ok, c.opened) << result.value.dump();
  auto& runtime = weft::headless::runtime_of(app);
  // The headless runtime records each URL handed to the system handler, so a refused call must
  // leave the list empty.
  if (c.opened)
    EXPECT_THAT(runtime.opened_urls(), ElementsAre(c.handed_over));
  else
    EXPECT_THAT(runtime.opened_urls(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OpenUrlScope,
    ::testing::Values(ScopeCase{"https_any_host", "https://example.com/a?b#c", true, "https://example.com/a?b#c"},
                      ScopeCase{"http_in_capitals_normalized", "HTTP://Example.COM", true, "http://example.com/"},
                      ScopeCase{"mailto", "mailto:help@example.com?subject=Hi", true,
                                "mailto:help@example.com?subject=Hi"},
                      ScopeCase{"tel", "tel:+4930123456", true, "tel:+4930123456"},
                      // What the page wrote is parsed first: the handler gets the serialization.
                      ScopeCase{"leading_blanks", "  https://example.com/x  ", true, "https://example.com/x"},
                      ScopeCase{"ftp", "ftp://127.0.0.3/file", false, ""},
                      ScopeCase{"file", "file:///etc/passwd", false, ""},
                      ScopeCase{"javascript", "javascript:alert(1)", false, ""},
                      ScopeCase{"deep_link_scheme", "quillmar://auth?code=1", false, ""},
                      ScopeCase{"not_a_url", "not a url", false, ""},
                      ScopeCase{"option_like_text", "--help", false, ""},
                      ScopeCase{"empty", "", false, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OpenUrl, DenyEntriesWinAndCommandScopesAddToTheGlobalOne) {
  AppSetUp setup;
  setup.allow = url_entries({"https://*"});
  setup.deny = url_entries({"https://blocked.example/*"});
  setup.command_scope = weft::acl::ResolvedScope{{url_entries({"mailto:*"})[0]}, {}};
  weft::App app = make_app(setup);
  EXPECT_TRUE(open_url(app, {{"url", "https://ok.example/"}}).ok);
  auto denied = open_url(app, {{"url", "https://blocked.example/x"}});
  EXPECT_FALSE(denied.ok);
  EXPECT_THAT(denied.value.get<std::string>(), HasSubstr("denies"));
  // The remote entry names the command scope; a built-in page's entry does not.
  EXPECT_TRUE(open_url(app, {{"url", "mailto:a@b.example"}}).ok);
  EXPECT_FALSE(open_url(app, {{"url", "mailto:a@b.example"}}, weft::headless::local_caller("main")).ok);
  EXPECT_THAT(weft::headless::runtime_of(app).opened_urls(),
              ElementsAre("https://ok.example/", "mailto:a@b.example"));
}

TEST(OpenUrl, ABrokenScopeEntryRefuses) {
  AppSetUp setup;
  // A bare string where an object is expected makes the whole check refuse, even though the URL
  // itself would be allowed.
  setup.deny = {nlohmann::json("https://*")};  // not an object with "url"
  weft::App app = make_app(setup);
  auto result = open_url(app, {{"url", "https://example.com/"}});
  EXPECT_FALSE(result.ok);
  EXPECT_THAT(result.value.get<std::string>(), HasSubstr("invalid scope entry"));
  EXPECT_THAT(weft::headless::runtime_of(app).opened_urls(), IsEmpty());
}

// None of the refusals below may reach the handler, which the empty list of opened URLs confirms.
TEST(OpenUrl, RefusedCallsOpenNothing) {
  weft::App app = make_app();
  // A page that the permission set does not admit.
  auto foreign = open_url(app, {{"url", "https://example.com/"}},
                          weft::headless::remote_caller("main", "http://127.0.0.2:8080/"));
  EXPECT_FALSE(foreign.ok);
  // Another window.
  EXPECT_FALSE(open_url(app, {{"url", "https://example.com/"}},
                        weft::headless::remote_caller("other", ADMITTED)).ok);
  // No program may be named by a page, and the URL must be text.
  auto with = open_url(app, {{"url", "https://example.com/"}, {"with", "/bin/sh"}});
  // A non-null "with" is refused as not supported, and so are a numeric url and a missing url.
  EXPECT_FALSE(with.ok);
  EXPECT_THAT(with.value.get<std::string>(), HasSubstr("not supported"));
  EXPECT_FALSE(open_url(app, {{"url", 42}}).ok);
  EXPECT_FALSE(open_url(app, nlohmann::json::object()).ok);
  EXPECT_THAT(weft::headless::runtime_of(app).opened_urls(), IsEmpty());
  // A null "with" is the page-side API's default.
  EXPECT_TRUE(open_url(app, {{"url", "https://example.com/"}, {"with", nullptr}}).ok);
}

TEST(OpenUrl, AFailingHandlerFailsTheCall) {
  weft::App app = make_app();
  // Makes the headless handler fail. Its text becomes the call's error value unchanged.
  weft::headless::runtime_of(app).open_url_error = "xdg-open is missing";
  auto result = open_url(app, {{"url", "https://example.com/"}});
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.value, "xdg-open is missing");
}

// reveal_item_in_dir passes the permission set, and the plug-in itself then answers that it is not
// supported.
TEST(OpenUrl, PathsAreNotSupported) {
  weft::App app = make_app();
  auto reveal = weft::headless::invoke(app, "plugin:opener|reveal_item_in_dir", {{"path", "/tmp"}},
                                       weft::headless::local_caller("main"));
  EXPECT_FALSE(reveal.ok);
  EXPECT_EQ(reveal.value, "not supported: plugin:opener|reveal_item_in_dir");
  // open_path is not in the set at all: refused before the plug-in sees it.
  EXPECT_FALSE(weft::headless::invoke(app, "plugin:opener|open_path", {{"path", "/tmp"}},
                                      weft::headless::local_caller("main")).ok);
}

// The native handle skips the page scope, so ftp opens here, yet it still needs text that parses
// as a URL.
TEST(NativeOpen, OpensAnyUrlTextThatParsesAndNoOtherText) {
  weft::App app = make_app();
  const auto& opener = weft::opener::of(app);
  EXPECT_TRUE(opener.open_url("ftp://127.0.0.3/file"));  // native callers are not held to the page scope
  EXPECT_FALSE(opener.open_url("no url"));
  EXPECT_THAT(weft::headless::runtime_of(app).opened_urls(), ElementsAre("ftp://127.0.0.3/file"));
}

TEST(NativeOpenDeathTest, AMissingPluginEndsTheProcess) {
  AppSetUp setup;
  setup.register_plugin = false;
  weft::App app = make_app(setup);
  // Without the plug-in, opener::of ends the process with exit code 101 and a message containing
  // "state not managed". EXPECT_EXIT runs it in a child process.
  EXPECT_EXIT((void)weft::opener::of(app), ::testing::ExitedWithCode(101), "state not managed");
}

// The plug-in adds exactly one page script when open_js_links_on_click is on and none when it is
// off. The script calls the open_url command and uses composedPath.
TEST(LinkInterception, ThePageScriptComesWithTheSwitch) {
  AppSetUp on;
  weft::App with = make_app(on);
  AppSetUp off;
  off.open_js_links_on_click = false;
  weft::App without = make_app(off);
  auto scripts = weft::runtime::host_of(with).page_scripts();
  ASSERT_EQ(scripts.size(), 1u);
  EXPECT_THAT(scripts[0], HasSubstr("plugin:opener|open_url"));
  EXPECT_THAT(scripts[0], HasSubstr("composedPath"));
  EXPECT_THAT(weft::runtime::host_of(without).page_scripts(), IsEmpty());
}

}  // namespace
