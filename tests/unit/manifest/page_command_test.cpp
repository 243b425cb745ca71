// The page-command check as the platform runs it, on the real manifest and the headless runtime: a
// call the set does not admit never reaches its command, and an admitted plug-in command reads its
// plug-in's global scope through the call.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "weft/app.hpp"
#include "weft/context.hpp"
#include "weft/headless.hpp"
#include "weft/ipc.hpp"
#include "weft/plugin.hpp"

namespace {

using weft::headless::invoke;
using weft::headless::local_caller;
using weft::headless::remote_caller;

// Stands in for a plug-in and records what reached it.
struct Probe final : weft::Plugin {
  // Keeps a reference to the fixture's log, so the map must outlive the plug-in. Every Probe
  // writes under its own name as the key, which lets one map record several plug-ins.
  explicit Probe(std::string n, std::map<std::string, std::vector<std::string>>& log) : name_(std::move(n)), log_(log) {}
  std::string_view name() const override { return name_; }
  // Logs the bare command name, then answers with the global scope's allow and deny lists and the
  // number of command scopes the call carries. A test can then see exactly what the check handed
  // over. Returning true reports the command as handled.
  bool handle_command(std::string_view command, const weft::Invoke& call) override {
    log_[name_].push_back(std::string(command));
    call.resolve({{"global", nlohmann::json(call.global_scope().allow)},
                  {"global_deny", nlohmann::json(call.global_scope().deny)},
                  {"command_scopes", call.command_scopes().size()}});
    return true;
  }
  std::string name_;
  std::map<std::string, std::vector<std::string>>& log_;
};

class PageCommands : public ::testing::Test {
 protected:
  // Registers two probes and an application handler that all write into reached_, then builds the
  // app from the generated context. Adopting the main thread lets invoke run calls synchronously,
  // so an empty reached_ after a call means no command body ran.
  void SetUp() override {
    weft::Builder builder;
    builder.plugin(std::make_unique<Probe>("opener", reached_));
    builder.plugin(std::make_unique<Probe>("deep-link", reached_));
    builder.invoke_handler([this](const weft::Invoke& call) {
      reached_["application"].push_back(call.command());
      call.resolve(true);
      return true;
    });
    auto app = builder.build(weft::build_application_context(weft::generated_embedded_assets()));
    // An assertion in SetUp stops the test before app_ is used; the build's error message is
    // printed with it.
    ASSERT_TRUE(app) << app.error().message;
    app_.emplace(std::move(*app));
    weft::headless::runtime_of(*app_).adopt_main_thread();
  }
  // Lists the keys of the resolved allowed-commands table in its iteration order. This is the
  // whole set of commands the manifest admits for some caller, and the tests call every one of
  // them.
  std::vector<std::string> keys() const {
    std::vector<std::string> k;
    for (const auto& [key, _] : app_->handle().context().authority->resolved().allowed_commands) k.push_back(key);
    return k;
  }

  std::map<std::string, std::vector<std::string>> reached_;
  std::optional<weft::App> app_;
};

// A refusal is an answered, failed call whose value is a string containing "is not allowed". Any
// other failure, such as a command failing for lack of a window, does not count as one.
bool is_refusal(const weft::headless::CallResult& r) {
  return r.answered && !r.ok && r.value.is_string() && r.value.get<std::string>().find("is not allowed") != std::string::npos;
}

TEST_F(PageCommands, RefusedCallsNeverReachTheirCommand) {
  // Each caller is refused for every key: a local page in a window other than main, remote pages
  // in main at origins outside the granted ones, and the admitted https origin loaded in a
  // different window.
  const std::vector<weft::CallerInfo> refused = {
      local_caller("other"),
      remote_caller("main", "http://127.0.0.2:8080/"),
      remote_caller("main", "http://10.example.com/"),
      remote_caller("main", "http://app.quillmar.app/"),
      remote_caller("other", "https://app.quillmar.app/"),
  };
  const auto all = keys();
  // The count matches the 102 keys the resolution test derives from the main window's grants, so a
  // change to the grants shows up in both places.
  ASSERT_EQ(all.size(), 102u);
  for (const auto& caller : refused)
    for (const auto& key : all) {
      auto r = invoke(*app_, key, nlohmann::json::object(), caller);
      EXPECT_TRUE(is_refusal(r)) << key << " from " << caller.origin.url << " in " << caller.window_label << ": "
                                 << r.value.dump();
    }
  // Keys that are not in the table at all are refused too, even when the caller itself would be
  // admitted.
  for (const char* key : {"plugin:opener|open_path", "plugin:deep-link|register", "plugin:window|set_title"}) {
    auto r = invoke(*app_, key, nlohmann::json::object(), remote_caller("main", "https://app.quillmar.app/"));
    EXPECT_TRUE(is_refusal(r)) << key;
  }
  // Every probe and the application handler log on entry, so an empty map proves that no refused
  // call ran a command.
  EXPECT_TRUE(reached_.empty()) << nlohmann::json(reached_).dump();
}

TEST_F(PageCommands, AdmittedCallsReachTheirCommand) {
  // Three admitted callers, all in main: a local page, a remote page whose URL carries a path,
  // query and fragment, and a remote page on a private address with a port.
  for (const auto& caller : {local_caller("main"), remote_caller("main", "https://app.quillmar.app/n?q#f"),
                             remote_caller("main", "http://10.1.2.3:8080/")}) {
    // Cleared for each caller so that the expectations below count only this caller's calls.
    reached_.clear();
    for (const auto& key : keys()) {
      auto r = invoke(*app_, key, nlohmann::json::object(), caller);
      // The command itself may fail (no window exists here, some groups are not supported), but
      // never with the refusal.
      EXPECT_TRUE(r.answered) << key;
      EXPECT_FALSE(is_refusal(r)) << key << " from " << caller.origin.url << ": " << r.value.dump();
    }
    // Each probe logs in the order keys() lists the commands, so the expected vectors are in table
    // order. Only these four commands reach a probe or the handler; all other keys go to platform
    // groups.
    EXPECT_EQ(reached_["opener"], (std::vector<std::string>{"open_url", "reveal_item_in_dir"}));
    EXPECT_EQ(reached_["deep-link"], (std::vector<std::string>{"get_current"}));
    EXPECT_EQ(reached_["application"], (std::vector<std::string>{"retry_connect"}));
  }
}

// The opener's global scope arrives through the call, and no command scopes come with it. Its
// allow list is the same four URL patterns the resolution test reads from opener's
// allow-default-urls.
TEST_F(PageCommands, TheOpenerReadsItsGlobalScopeThroughTheCall) {
  auto r = invoke(*app_, "plugin:opener|open_url", {{"url", "https://example.com/"}},
                  remote_caller("main", "https://app.quillmar.app/"));
  ASSERT_TRUE(r.ok) << r.value.dump();
  EXPECT_EQ(r.value.at("global").dump(),
            R"([{"url":"mailto:*"},{"url":"tel:*"},{"url":"http://*"},{"url":"https://*"}])");
  EXPECT_EQ(r.value.at("global_deny"), nlohmann::json::array());
  EXPECT_EQ(r.value.at("command_scopes"), 0);
  // The deep-link plug-in has no global scope.
  auto d = invoke(*app_, "plugin:deep-link|get_current", {}, local_caller("main"));
  ASSERT_TRUE(d.ok) << d.value.dump();
  EXPECT_EQ(d.value.at("global"), nlohmann::json::array());
}

}  // namespace
