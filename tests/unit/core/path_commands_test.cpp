// The path group: lexical path operations and the application's folders, as pages call them.
#include "path_commands.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <functional>

#include "scoped_env.hpp"
#include "weft/acl.hpp"
#include "weft/headless.hpp"
#include "weft/wildcard.hpp"

namespace weft::detail {
namespace {

struct PathCase {
  const char* name;
  std::function<Result<std::string>()> run;
  std::optional<std::string> expected;  // nothing: the operation fails
};

void PrintTo(const PathCase& c, std::ostream* os) { *os << c.name; }

class PathTest : public ::testing::TestWithParam<PathCase> {};

TEST_P(PathTest, GivesTheLexicalAnswer) {
  auto result = GetParam().run();
  if (GetParam().expected) {
    ASSERT_TRUE(result.has_value()) << result.error().message;
    EXPECT_EQ(*result, *GetParam().expected);
  } else {
    EXPECT_FALSE(result.has_value()) << *result;
  }
}

Result<std::string> ok(std::string s) { return s; }
PathCase normalize(const char* name, std::string in, std::string out) {
  return {name, [in] { return ok(normalize_path(in)); }, out};
}
PathCase join(const char* name, std::vector<std::string> in, std::string out) {
  return {name, [in] { return ok(join_paths(in)); }, out};
}
PathCase resolve(const char* name, std::vector<std::string> in, std::string out) {
  return {name, [in] { return ok(resolve_paths(in, "/work/cwd")); }, out};
}
PathCase absolute(const char* name, std::string in, bool out) {
  return {name, [in] { return ok(is_absolute_path(in) ? "true" : "false"); }, out ? "true" : "false"};
}
PathCase base(const char* name, std::string in, std::optional<std::string> out, std::optional<std::string> ext = {}) {
  return {name, [in, ext] { return path_basename(in, ext); }, out};
}
PathCase dir(const char* name, std::string in, std::optional<std::string> out) {
  return {name, [in] { return path_dirname(in); }, out};
}
PathCase ext(const char* name, std::string in, std::optional<std::string> out) {
  return {name, [in] { return path_extname(in); }, out};
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PathTest,
    ::testing::Values(
        normalize("normalize_empty", "", "."), normalize("normalize_root", "/", "/"),
        normalize("normalize_repeated_separators", "a//b///c", "a/b/c"),
        normalize("normalize_leading_double_separator", "//a", "/a"),
        normalize("normalize_trailing_separator", "a/b/", "a/b"), normalize("normalize_dots", "./a/./b/.", "a/b"),
        normalize("normalize_dot_dot", "a/b/../c", "a/c"), normalize("normalize_to_current", "a/..", "."),
        normalize("normalize_relative_keeps_leading_dot_dots", "a/../../b", "../b"),
        normalize("normalize_only_dot_dots", "../../a", "../../a"),
        normalize("normalize_dot_dot_above_root", "/a/../../..", "/"), normalize("normalize_root_dot_dot", "/../a", "/a"),
        normalize("normalize_dot_dot_inside_a_name", "a/..b/c..", "a/..b/c.."),
        normalize("normalize_unicode", "Dokumente/\xc3\x9c" "bersicht/../\xc3\x84rger.txt", "Dokumente/\xc3\x84rger.txt"),
        normalize("normalize_cjk", "\xe6\x97\xa5\xe6\x9c\xac/./\xe8\xaa\x9e/", "\xe6\x97\xa5\xe6\x9c\xac/\xe8\xaa\x9e"),
        normalize("normalize_backslash_is_no_separator", "a\\b/../c", "c"),

        join("join_nothing", {}, "."), join("join_three", {"a", "b", "c"}, "a/b/c"),
        join("join_separators_at_the_seams", {"a/", "/b"}, "a/b"), join("join_empty_parts", {"", "a", ""}, "a"),
        join("join_dot_dot", {"/usr", "..", "lib"}, "/lib"), join("join_climbs_out", {"a", "../../b"}, "../b"),
        join("join_absolute_first", {"/x", "y/"}, "/x/y"),

        resolve("resolve_relative_on_cwd", {"a", "b"}, "/work/cwd/a/b"), resolve("resolve_nothing", {}, "/work/cwd"),
        resolve("resolve_empty_parts", {"", ""}, "/work/cwd"), resolve("resolve_absolute", {"/x", "y"}, "/x/y"),
        resolve("resolve_last_absolute_restarts", {"/x", "/y", "z"}, "/y/z"),
        resolve("resolve_above_root", {"..", "..", "..", ".."}, "/"),
        resolve("resolve_unicode", {"/x/", "../\xc3\xbc"}, "/\xc3\xbc"),

        absolute("absolute_root_path", "/a", true), absolute("absolute_relative", "a", false),
        absolute("absolute_empty", "", false), absolute("absolute_dot", "./a", false),
        absolute("absolute_double_separator", "//", true),

        base("basename_file", "/a/b.txt", "b.txt"), base("basename_trailing_separators", "a//b//", "b"),
        base("basename_bare_name", "b", "b"), base("basename_root", "/", std::nullopt),
        base("basename_empty", "", std::nullopt), base("basename_dot_dot", "a/..", std::nullopt),
        base("basename_dot", "a/.", std::nullopt), base("basename_strips_ext", "/a/b.txt", "b", ".txt"),
        base("basename_keeps_a_name_that_is_the_ext", "/a/.txt", ".txt", ".txt"),
        base("basename_ext_that_does_not_end_it", "/a/b.txt", "b.txt", ".md"),
        base("basename_unicode", "/d/\xc3\x9c" "bersicht.pdf", "\xc3\x9c" "bersicht", ".pdf"),

        dir("dirname_file", "/a/b", "/a"), dir("dirname_in_root", "/a", "/"), dir("dirname_bare_name", "a", "."),
        dir("dirname_trailing_separator", "a/b/", "a"), dir("dirname_repeated_separator", "a//b", "a"),
        dir("dirname_double_root", "//a", "/"), dir("dirname_root", "/", std::nullopt),
        dir("dirname_empty", "", std::nullopt),
        dir("dirname_unicode", "\xe6\x97\xa5\xe6\x9c\xac/\xe8\xaa\x9e.txt", "\xe6\x97\xa5\xe6\x9c\xac"),

        ext("extname_simple", "a/b.txt", "txt"), ext("extname_last_dot", "archive.tar.gz", "gz"),
        ext("extname_leading_dot_only", "/home/u/.bashrc", std::nullopt), ext("extname_trailing_dot", "a.", ""),
        ext("extname_none", "a", std::nullopt), ext("extname_dot_in_a_folder_only", "dir.d/file", std::nullopt),
        ext("extname_root", "/", std::nullopt), ext("extname_unicode", "\xc3\xbc.\xc3\xb6", "\xc3\xb6")),
    [](const auto& info) { return std::string(info.param.name); });

// ---- as page commands -------------------------------------------------------------------------

using test_support::ScopedEnv;

// An application whose built-in pages in window "main" may call every command of the path group and
// one of the image group.
App path_app() {
  using namespace acl;
  auto main = WildcardPattern::compile("main");
  ResolvedCommand local{LocalContext{}, {*main}, {}, std::nullopt};
  Resolved resolved;
  for (const char* command : {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
                              "resolve_directory"})
    resolved.allowed_commands[std::string("plugin:path|") + command] = {local};
  resolved.allowed_commands["plugin:image|new"] = {local};
  Context ctx;
  ctx.config.identifier = "dev.weft.paths";
  ctx.authority = std::make_shared<Authority>(Catalogue{}, std::move(resolved));
  ctx.assets = std::make_unique<EmbeddedAssetTable>(EmbeddedAssets{});
  auto app = Builder().build(std::move(ctx));
  if (!app) throw std::runtime_error(app.error().message);
  headless::runtime_of(*app).adopt_main_thread();
  return *app;
}

struct CommandCase {
  const char* name;
  std::string key;
  nlohmann::json args;
  bool ok;
  nlohmann::json value;  // the answer, or the error message
};

void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.name; }

class PathCommandTest : public ::testing::TestWithParam<CommandCase> {};

TEST_P(PathCommandTest, AnswersThePage) {
  ScopedEnv data("XDG_DATA_HOME", "/data/home");
  ScopedEnv home("HOME", "/home/someone");
  ScopedEnv tmp("TMPDIR", "/var/tmp/weft");
  App app = path_app();
  auto r = headless::invoke(app, GetParam().key, GetParam().args, headless::local_caller("main"));
  ASSERT_TRUE(r.answered);
  EXPECT_EQ(r.ok, GetParam().ok) << r.value;
  EXPECT_EQ(r.value, GetParam().value);
}

using J = nlohmann::json;
INSTANTIATE_TEST_SUITE_P(
    Cases, PathCommandTest,
    ::testing::Values(
        CommandCase{"app_log", "plugin:path|resolve_directory", {{"directory", "appLog"}}, true,
                    "/data/home/dev.weft.paths/logs"},
        CommandCase{"app_data_with_a_path", "plugin:path|resolve_directory",
                    {{"directory", "appData"}, {"path", "profile/../cache//x"}}, true, "/data/home/dev.weft.paths/cache/x"},
        CommandCase{"app_local_data", "plugin:path|resolve_directory", {{"directory", "appLocalData"}}, true,
                    "/data/home/dev.weft.paths"},
        CommandCase{"local_data", "plugin:path|resolve_directory", {{"directory", "localData"}}, true, "/data/home"},
        CommandCase{"temp", "plugin:path|resolve_directory", {{"directory", "temp"}}, true, "/var/tmp/weft"},
        CommandCase{"home", "plugin:path|resolve_directory", {{"directory", "home"}, {"path", nullptr}}, true,
                    "/home/someone"},
        CommandCase{"a_folder_not_built", "plugin:path|resolve_directory", {{"directory", "video"}}, false,
                    "not supported: plugin:path|resolve_directory for the folder \"video\""},
        CommandCase{"no_folder", "plugin:path|resolve_directory", J::object(), false,
                    "invalid args: directory must be a text"},
        CommandCase{"join", "plugin:path|join", {{"paths", {"a", "b/../c"}}}, true, "a/c"},
        CommandCase{"join_not_a_list", "plugin:path|join", {{"paths", "a/b"}}, false,
                    "invalid args: paths must be a list of texts"},
        CommandCase{"join_a_number", "plugin:path|join", {{"paths", {"a", 1}}}, false,
                    "invalid args: paths must be a text"},
        CommandCase{"nul_character", "plugin:path|normalize", {{"path", std::string("a\0b", 3)}}, false,
                    "invalid args: path holds a NUL character"},
        CommandCase{"basename_with_ext", "plugin:path|basename", {{"path", "/a/b.txt"}, {"ext", ".txt"}}, true, "b"},
        CommandCase{"basename_of_the_root", "plugin:path|basename", {{"path", "/"}}, false,
                    "the path \"/\" has no final name"},
        CommandCase{"dirname", "plugin:path|dirname", {{"path", "/a/b"}}, true, "/a"},
        CommandCase{"extname", "plugin:path|extname", {{"path", "a.tar.gz"}}, true, "gz"},
        CommandCase{"is_absolute", "plugin:path|is_absolute", {{"path", "/a"}}, true, true},
        CommandCase{"no_path", "plugin:path|is_absolute", J::object(), false, "invalid args: path must be a text"},
        CommandCase{"resolve_absolute", "plugin:path|resolve", {{"paths", {"/a", "b", ".."}}}, true, "/a"},
        // A group whose native side is not built keeps answering its clear error.
        CommandCase{"image_not_supported", "plugin:image|new", J::object(), false, "not supported: plugin:image|new"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PathCommand, ResolveWithoutAnAbsolutePartStandsOnTheCurrentFolder) {
  App app = path_app();
  auto r = headless::invoke(app, "plugin:path|resolve", {{"paths", {"x", "y"}}}, headless::local_caller("main"));
  ASSERT_TRUE(r.ok) << r.value;
  EXPECT_EQ(r.value, (std::filesystem::current_path() / "x" / "y").string());
}

}  // namespace
}  // namespace weft::detail
