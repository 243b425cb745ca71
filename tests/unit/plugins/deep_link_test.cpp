// The deep-link plug-in: schemes from its configuration, the start's current link, recognition of a
// later start's link and the open-URL subscription.
#include <gmock/gmock.h>

#include "weft/context.hpp"
#include "weft/deep_link.hpp"
#include "weft/headless.hpp"

namespace weft {
namespace {

using ::testing::ElementsAre;

// Builds an application that has only the deep-link plug-in, the given command line and the given
// plug-in configuration. It throws on a build error so that the test fails with the builder's
// message, and it makes the calling thread the headless runtime's main thread before returning a
// copy.
App app_with(std::vector<std::string> args, nlohmann::json config) {
  Context context = build_application_context(generated_embedded_assets());
  context.config.plugins["deep-link"] = std::move(config);
  Builder builder;
  builder.plugin(std::make_unique<DeepLinkPlugin>());
  builder.args(std::move(args));
  auto app = builder.build(std::move(context));
  if (!app) throw std::runtime_error(app.error().message);
  headless::runtime_of(*app).adopt_main_thread();
  return *app;
}

// Declares a single scheme under desktop.schemes; any argument of another scheme is ignored.
const nlohmann::json QUILLMAR = {{"desktop", {{"schemes", {"quillmar"}}}}};

// An absent list gives an empty vector, so a missing value never matches an expected link.
std::vector<std::string> texts(const std::optional<std::vector<Url>>& urls) {
  std::vector<std::string> out;
  if (urls)
    for (const auto& u : *urls) out.push_back(u.serialization());
  return out;
}

struct ArgsCase {
  const char* name;
  std::vector<std::string> args;
  // nullopt means no current link is expected for these arguments.
  std::optional<std::string> link;
};

class CurrentLinkTest : public ::testing::TestWithParam<ArgsCase> {};

// get_current has two layers: the outer value must be present, and the inner optional is empty
// when the start gave no link.
TEST_P(CurrentLinkTest, IsTheOneArgumentOfADeclaredScheme) {
  App app = app_with(GetParam().args, QUILLMAR);
  auto current = app.plugin<DeepLinkPlugin>()->get_current();
  ASSERT_TRUE(current);
  if (GetParam().link)
    EXPECT_THAT(texts(*current), ElementsAre(*GetParam().link));
  else
    EXPECT_FALSE(current->has_value());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CurrentLinkTest,
    ::testing::Values(ArgsCase{"one_link", {"/q", "quillmar://auth/callback?code=1"}, "quillmar://auth/callback?code=1"},
                      ArgsCase{"upper_case_scheme", {"/q", "QUILLMAR://auth"}, "quillmar://auth"},
                      ArgsCase{"no_argument", {"/q"}, std::nullopt},
                      ArgsCase{"two_arguments", {"/q", "quillmar://auth", "quillmar://auth"}, std::nullopt},
                      ArgsCase{"other_scheme", {"/q", "https://app.quillmar.app/auth/callback"}, std::nullopt},
                      ArgsCase{"no_url", {"/q", "quillmar"}, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DeepLinkPlugin, ALaterStartsLinkBecomesCurrentAndIsEmittedToBothKindsOfListener) {
  App app = app_with({"/q"}, QUILLMAR);
  auto* plugin = app.plugin<DeepLinkPlugin>();
  std::vector<std::string> payloads;
  std::vector<std::string> opened;
  app.listen(DEEP_LINK_EVENT, [&](const Event& e) { payloads.push_back(e.payload); });
  plugin->on_open_url([&](const std::vector<Url>& urls) {
    for (const auto& u : urls) opened.push_back(u.serialization());
  });
  // Arguments without a link emit nothing, so only the second call shows up below, once in each
  // listener.
  plugin->handle_cli_arguments({"/q", "--flag"});
  plugin->handle_cli_arguments({"/q", "quillmar://auth?code=2#f"});
  // The event payload is the JSON text of an array of serialized links.
  EXPECT_THAT(payloads, ElementsAre(R"(["quillmar://auth?code=2#f"])"));
  EXPECT_THAT(opened, ElementsAre("quillmar://auth?code=2#f"));
  EXPECT_THAT(texts(*plugin->get_current()), ElementsAre("quillmar://auth?code=2#f"));
}

// A payload reaches on_open_url only when it is an array whose every element is a string that
// parses as a URL. A non-URL string, a number or a plain string payload is dropped as a whole.
TEST(DeepLinkPlugin, APayloadWithAnElementThatIsNoUrlGivesNoOpenUrlCall) {
  App app = app_with({"/q"}, QUILLMAR);
  int calls = 0;
  app.plugin<DeepLinkPlugin>()->on_open_url([&](const std::vector<Url>&) { ++calls; });
  app.emit(DEEP_LINK_EVENT, nlohmann::json::array({"quillmar://auth", "no url"}));
  app.emit(DEEP_LINK_EVENT, nlohmann::json::array({"quillmar://auth", 1}));
  app.emit(DEEP_LINK_EVENT, "quillmar://auth");
  EXPECT_EQ(calls, 0);
  app.emit(DEEP_LINK_EVENT, nlohmann::json::array({"quillmar://auth", "https://x.example/"}));
  EXPECT_EQ(calls, 1);
}

// The command as an admitted call reaches it; whether a page is admitted is the permission set's
// business.
nlohmann::json get_current_answer(App& app) {
  // The start value shows a callback that never ran. Failures are wrapped in {"error": ...} so
  // that they can never equal a success value.
  nlohmann::json answer = "unanswered";
  Invoke call(app.inner(), "plugin:deep-link|get_current", nlohmann::json::object(), headless::local_caller("main"),
              acl::Admission{}, [&](bool ok, nlohmann::json value) { answer = ok ? value : nlohmann::json{{"error", value}}; });
  // handle_command returns whether the plug-in took the command; the answer itself arrives through
  // the callback.
  EXPECT_TRUE(app.plugin<DeepLinkPlugin>()->handle_command("get_current", call));
  return answer;
}

TEST(DeepLinkPlugin, GetCurrentAnswersTheLinksOrNull) {
  App with_link = app_with({"/q", "quillmar://auth?code=3"}, QUILLMAR);
  EXPECT_EQ(get_current_answer(with_link), nlohmann::json::array({"quillmar://auth?code=3"}));
  App without = app_with({"/q"}, QUILLMAR);
  // With no link from the start, the answer is JSON null rather than an empty array.
  EXPECT_EQ(get_current_answer(without), nullptr);
}

// A single string where a list of scheme names belongs makes the build fail. The message names the
// plug-in and the key path.
TEST(DeepLinkPlugin, SchemesThatAreNoListOfNamesFailTheBuild) {
  Context context = build_application_context(generated_embedded_assets());
  context.config.plugins["deep-link"] = {{"desktop", {{"schemes", "quillmar"}}}};
  Builder builder;
  builder.plugin(std::make_unique<DeepLinkPlugin>());
  auto app = builder.build(std::move(context));
  ASSERT_FALSE(app);
  EXPECT_THAT(app.error().message, ::testing::HasSubstr("plug-in deep-link: desktop.schemes"));
}

}  // namespace
}  // namespace weft
