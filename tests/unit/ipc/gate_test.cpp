// The order of the page-command checks, the bounds as a page meets them, and which document an event
// listener belongs to; on the headless runtime with an authority of the test's own.
#include <gtest/gtest.h>

#include <string>

#include "weft/app.hpp"
#include "weft/assets.hpp"
#include "weft/headless.hpp"
#include "weft/runtime.hpp"

namespace {

using weft::headless::CallResult;

class NoAssets final : public weft::Assets {
 public:
  std::optional<std::vector<std::uint8_t>> get(std::string_view) const override { return std::nullopt; }
  std::vector<std::pair<std::string_view, weft::AssetStream>> iter() const override { return {}; }
  std::vector<weft::CspHash> csp_hashes(std::string_view) const override { return {}; }
};

// Built-in pages and loopback pages on 127.0.0.1 in window "main" may call these keys.
std::shared_ptr<const weft::acl::Authority> test_authority() {
  using namespace weft::acl;
  auto main = weft::WildcardPattern::compile("main");
  auto loopback = compile_remote_url("http://127.0.0.1:*");
  if (!main || !loopback) throw std::runtime_error("test patterns do not compile");
  // Both entries grant window "main", no web view patterns and no scope. The local entry admits
  // built-in pages. The remote entry admits any URL the loopback pattern accepts, whatever its
  // port.
  ResolvedCommand local{LocalContext{}, {*main}, {}, std::nullopt};
  ResolvedCommand remote{RemoteContext{*loopback}, {*main}, {}, std::nullopt};
  Resolved resolved;
  // With the flag set, application commands such as echo and deep_answer are checked against the
  // table just like plug-in commands. Cleared, any undeclared application command would be
  // admitted from any page.
  resolved.has_app_acl = true;
  for (const char* key : {"echo", "deep_answer", "plugin:app|version", "plugin:event|listen", "plugin:event|unlisten",
                          "plugin:event|emit"})
    resolved.allowed_commands[key] = {local, remote};
  // The catalogue is empty, so only the resolved table above decides what a page may call.
  return std::make_shared<Authority>(Catalogue{}, std::move(resolved));
}

class Gate : public ::testing::Test {
 protected:
  void SetUp() override {
    weft::Context ctx;
    ctx.config.identifier = "dev.weft.gate-test";
    // plugin:app|version answers with this value, as the test of admitted pages checks.
    ctx.config.version = "1.1.3";
    ctx.authority = test_authority();
    ctx.assets = std::make_unique<NoAssets>();
    weft::Builder builder;
    // The handler answers echo and deep_answer and returns false for every other key.
    builder.invoke_handler([](const weft::Invoke& call) {
      if (call.command() == "echo") {
        call.resolve(call.args());
        return true;
      }
      if (call.command() == "deep_answer") {
        nlohmann::json value = 1;
        // levels defaults to 1 when absent. Each pass wraps the value in one more array, so levels
        // 128 gives 1 inside 128 nested arrays.
        for (int i = 0; i < call.args().value("levels", 1); ++i) {
          // Moved in, not copied: a copy recurses once per level.
          nlohmann::json outer = nlohmann::json::array();
          outer.push_back(std::move(value));
          value = std::move(outer);
        }
        call.resolve(std::move(value));
        return true;
      }
      return false;
    });
    auto built = builder.build(std::move(ctx));
    ASSERT_TRUE(built) << built.error().message;
    app_.emplace(std::move(*built));
    weft::headless::runtime_of(*app_).adopt_main_thread();
    auto window = weft::WindowBuilder(app_->handle(), "main", weft::WebviewUrl::app("index.html")).build();
    ASSERT_TRUE(window) << window.error().message;
  }

  // A call with its arguments as the Qt transport hands them over: percent-encoded text, read from
  // the runtime on demand. `args_read` tells whether they were.
  CallResult raw_call(const std::string& key, std::string encoded_args, weft::CallerInfo caller) {
    auto result = std::make_shared<CallResult>();
    // args_encoded is true and the argument slot is empty, so the runtime gets its arguments only
    // through read_args, as the encoded text.
    weft::runtime::IpcRequest request{key, {}, std::move(caller), /*args_encoded=*/true, {}};
    // This is reset on every call, so each call in a loop is checked on its own.
    args_read = false;
    // The lambda owns the text. Its flag shows whether the runtime fetched the arguments before
    // answering.
    request.read_args = [this, text = std::move(encoded_args)] {
      args_read = true;
      return text;
    };
    // The callback holds its own reference to result, so result stays valid wherever the host
    // keeps the callback.
    weft::runtime::host_of(*app_).ipc(std::move(request), [result](bool ok, const nlohmann::json& value) {
      result->ok = ok;
      result->value = value;
      result->answered = true;
    });
    // The answer is read only after drain. A call still unanswered then leaves answered false,
    // which the tests assert against.
    weft::headless::runtime_of(*app_).drain();
    return *result;
  }

  CallResult call(const std::string& key, const nlohmann::json& args, weft::CallerInfo caller) {
    return weft::headless::invoke(*app_, key, args, std::move(caller));
  }

  std::vector<std::string>& scripts() { return weft::headless::runtime_of(*app_).window("main")->scripts; }

  std::optional<weft::App> app_;
  bool args_read = false;
};

// This origin matches the loopback pattern of test_authority.
const std::string LOOPBACK = "http://127.0.0.1:5173";
// This origin differs only in the last address byte and matches no entry.
const std::string FOREIGN = "http://127.0.0.2:5173";

TEST_F(Gate, ARefusedPageHearsOfThePermissionWhateverItsArguments) {
  // 100,000 nested brackets and 3 MiB + 1 bytes both exceed the bounds an admitted page meets (128
  // levels and 1048576 bytes). If either bound were applied before the permission check, this
  // refusal would carry a bound's message.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  const std::string huge(3 * 1024 * 1024 + 1, 'x');
  for (const std::string* args : {&deep, &huge}) {
    auto refused = raw_call("echo", *args, weft::headless::remote_caller("main", FOREIGN));
    ASSERT_TRUE(refused.answered);
    EXPECT_FALSE(refused.ok);
    const std::string message = refused.value.get<std::string>();
    // No "too" in the message means neither the "too deeply" nor the "too large" message was
    // produced.
    EXPECT_EQ(message.find("too"), std::string::npos) << message;
    EXPECT_NE(message.find("echo"), std::string::npos) << message;
    // The refusal must come before read_args is ever invoked.
    EXPECT_FALSE(args_read) << "a refused call's arguments are not even fetched";
  }
}

TEST_F(Gate, AnAdmittedPageGetsAClearErrorForHugeOrDeepArgumentsAndTheNextCallStillWorks) {
  struct Case {
    const char* name;
    std::string args;
    std::string message;
  } cases[] = {
      {"100,000 levels", std::string(100000, '[') + std::string(100000, ']'),
       "the arguments of command echo are nested too deeply: more than 128 levels of arrays and objects"},
      {"10 MB", std::string(10 * 1000 * 1000, 'x'), "the arguments of command echo are too large: more than 1048576 bytes"},
  };
  for (const auto& c : cases) {
    auto r = raw_call("echo", c.args, weft::headless::remote_caller("main", LOOPBACK));
    ASSERT_TRUE(r.answered) << c.name;
    EXPECT_FALSE(r.ok) << c.name;
    EXPECT_EQ(r.value, c.message) << c.name;
    // An admitted page's arguments are fetched, and only then is the bound applied.
    EXPECT_TRUE(args_read) << c.name;
  }
  // A plain call after both failures shows the runtime still answers normally.
  auto version = call("plugin:app|version", {}, weft::headless::remote_caller("main", LOOPBACK));
  EXPECT_TRUE(version.ok);
  EXPECT_EQ(version.value, "1.1.3");
  // The text is percent-encoded, as the Qt transport delivers it. The check below expects it to
  // decode to the echoed object.
  auto echoed = raw_call("echo", "%7B%22a%22%3A%5B1%5D%7D", weft::headless::remote_caller("main", LOOPBACK));
  EXPECT_TRUE(echoed.ok);
  EXPECT_EQ(echoed.value, nlohmann::json({{"a", {1}}}));
}

TEST_F(Gate, ACommandsAnswerIsBoundedToo) {
  // 128 levels is the most an answer may have. 100000 exceeds it, and the handler's successful
  // resolve is turned into an error that names the answer.
  auto fine = call("deep_answer", {{"levels", 128}}, weft::headless::local_caller("main"));
  EXPECT_TRUE(fine.ok) << fine.value;
  auto deep = call("deep_answer", {{"levels", 100000}}, weft::headless::local_caller("main"));
  EXPECT_FALSE(deep.ok);
  EXPECT_EQ(deep.value, "the answer of command deep_answer is nested too deeply: more than 128 levels of arrays and objects");
}

TEST_F(Gate, OnlyDocumentsOfTheTopDocumentsOriginListen) {
  weft::CallerInfo framed = weft::headless::remote_caller("main", LOOPBACK);
  // This is the same page, but reported as a frame whose origin differs from the top document's.
  framed.top_origin = false;
  auto refused = call("plugin:event|listen", {{"event", "probe"}, {"handler", 7}}, framed);
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.value,
            "plugin:event|listen refused: a frame whose origin is not the top document's cannot listen to events");

  auto top = call("plugin:event|listen", {{"event", "probe"}, {"handler", 8}}, weft::headless::remote_caller("main", LOOPBACK));
  ASSERT_TRUE(top.ok) << top.value;
  // The scripts are cleared so that only the delivery from the emit below is counted.
  scripts().clear();
  ASSERT_TRUE(call("plugin:event|emit", {{"event", "probe"}, {"payload", "secret"}}, weft::headless::local_caller("main")).ok);
  // One delivery, for the listener of handler 8 only, addressed to its origin.
  ASSERT_EQ(scripts().size(), 1u);
  // Handler 7's refused listen left nothing behind, so the single script belongs to handler 8 at
  // the loopback origin.
  EXPECT_NE(scripts()[0].find("var origin = \"http://127.0.0.1:5173\";"), std::string::npos) << scripts()[0];
  EXPECT_NE(scripts()[0].find("var id = 8;"), std::string::npos) << scripts()[0];
}

TEST_F(Gate, OnlyTheListenersOriginTakesItAway) {
  auto listening = call("plugin:event|listen", {{"event", "probe"}, {"handler", 9}}, weft::headless::local_caller("main"));
  ASSERT_TRUE(listening.ok);
  // Event ids are counted: another origin in the same web view can name it.
  ASSERT_TRUE(call("plugin:event|unlisten", {{"event", "probe"}, {"eventId", listening.value}},
                   weft::headless::remote_caller("main", LOOPBACK)).ok);
  scripts().clear();
  ASSERT_TRUE(call("plugin:event|emit", {{"event", "probe"}}, weft::headless::local_caller("main")).ok);
  ASSERT_EQ(scripts().size(), 1u);
  EXPECT_NE(scripts()[0].find("var origin = \"weft://localhost\";"), std::string::npos) << scripts()[0];

  // The same event id is sent again, now from the listener's own origin.
  ASSERT_TRUE(call("plugin:event|unlisten", {{"event", "probe"}, {"eventId", listening.value}},
                   weft::headless::local_caller("main")).ok);
  scripts().clear();
  ASSERT_TRUE(call("plugin:event|emit", {{"event", "probe"}}, weft::headless::local_caller("main")).ok);
  // No script at all means the listener is gone.
  EXPECT_TRUE(scripts().empty());
}

TEST(DocumentOrigin, SerializesAsTheEngineDoes) {
  struct Case {
    const char* url;
    const char* origin;
  } cases[] = {
      {"weft://localhost", "weft://localhost"},
      {"weft://localhost/offline-windows.html?x#y", "weft://localhost"},
      {"http://127.0.0.1:5173/", "http://127.0.0.1:5173"},
      {"https://app.quillmar.app:443/a", "https://app.quillmar.app"},
      {"http://[::1]:80/", "http://[::1]"},
      {"file:///etc/passwd", "null"},
      {"data:text/html,hi", "null"},
      {"", "null"},
      {"not a url", "null"},
  };
  // Path, query and fragment are dropped, and so are default ports (443 for https, 80 for http).
  // Schemes without a network origin, empty text and unparsable text all give "null".
  for (const auto& c : cases) EXPECT_EQ(weft::document_origin(c.url), c.origin) << c.url;
}

}  // namespace
