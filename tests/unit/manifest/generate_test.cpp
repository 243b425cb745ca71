// The generator end to end on inputs the tests make: what it writes and when it refuses.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "codegen.hpp"
#include "siphash.hpp"

namespace {

namespace fs = std::filesystem;

// Inputs are read from the source tree named by QUILLMAR_SOURCE_DIR, not from a copy, so only what
// SetUp copies into the temporary folder may be changed by a test.
fs::path source(const std::string& relative) { return fs::path(QUILLMAR_SOURCE_DIR) / relative; }

// Parses the whole stream as one JSON document; a missing file or malformed text makes
// nlohmann::json throw, which fails the test rather than returning an empty value.
nlohmann::json read_json(const fs::path& p) {
  std::ifstream in(p);
  return nlohmann::json::parse(in);
}

// Binary mode keeps the bytes as written, so generated text is compared exactly, carriage returns
// included.
std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Quillmar's own manifest inputs, copied so that a test may change one of them.
class Generate : public ::testing::Test {
 public:
  // Each test gets its own temporary folder holding the configuration and capabilities; the
  // permission folders and page scripts still point into the source tree and are only read.
  void SetUp() override {
    std::string templ = (fs::temp_directory_path() / "weft-generate-test-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in the buffer of templ in place and creates that folder, which
    // is why a mutable buffer is passed.
    dir = mkdtemp(templ.data());
    config = read_json(source("manifest/weft.conf.json"));
    // Paths are relative to the configuration file, which now lives elsewhere.
    config["build"]["frontendDist"] = source("static").string();
    // The loop variable is a reference into the JSON array, so each icon entry is rewritten to an
    // absolute path under the source manifest folder.
    for (auto& icon : config["bundle"]["icon"]) icon = (source("manifest") / icon.get<std::string>()).string();
    // The capabilities are copied because several cases rewrite capabilities/main.json, and the
    // copy keeps those edits away from the source tree.
    fs::copy(source("manifest/capabilities"), dir / "capabilities");
    // The generator reads this path, which only exists once run() has written it.
    options.config = dir / "weft.conf.json";
    options.out_dir = dir / "out";
    options.platform_permissions = source("weft/permissions");
    options.capabilities = dir / "capabilities";
    options.app_permissions = source("manifest/permissions");
    options.page_scripts = {source("weft/js/api.js"), source("weft/js/deep-link.js"), source("weft/js/opener.js")};
  }
  // Removing the whole folder also removes out/ and any files a case wrote, such as expected.json.
  void TearDown() override { fs::remove_all(dir); }

  // Writes the current config before each generation, so changes a test makes to config after
  // SetUp take effect; the file is rewritten on every call.
  weft::codegen::Expected<void> run() {
    std::ofstream(dir / "weft.conf.json") << config.dump(2);
    return weft::codegen::generate(options);
  }
  // An empty string means success, so a case that expects a message fails its substring search
  // when generation wrongly succeeds.
  std::string error() {
    auto r = run();
    return r ? std::string() : r.error();
  }

  fs::path dir;
  nlohmann::json config;
  weft::codegen::GenerateOptions options;
};

TEST_F(Generate, WritesTheAssetTableAndTheConstruction) {
  auto r = run();
  ASSERT_TRUE(r) << r.error();
  // Both generated sources are written under out/ in the temporary folder.
  std::string assets = read_text(dir / "out/assets.gen.cpp");
  std::string context = read_text(dir / "out/context.gen.cpp");
  EXPECT_NE(assets.find("EmbeddedAssets generated_embedded_assets()"), std::string::npos);
  // The splash page from the frontend folder shows up as a quoted key that starts with a slash.
  EXPECT_NE(assets.find("\"/splash-windows.html\""), std::string::npos);
  EXPECT_NE(context.find("Context build_application_context(EmbeddedAssets assets)"), std::string::npos);
  EXPECT_NE(context.find("parse_semver"), std::string::npos);
  // A second run with the same inputs writes the same text.
  auto first = context;
  // Running again overwrites the same output files, and the comparison shows that generation
  // depends only on its inputs.
  ASSERT_TRUE(run());
  EXPECT_EQ(read_text(dir / "out/context.gen.cpp"), first);
}

TEST_F(Generate, RefusesWhatTheConstructionCouldNotBuild) {
  struct Case {
    const char* what;
    std::function<void(Generate&)> change;
    const char* message;
  };
  // Each case makes one change to fresh inputs; message is a substring that the error must
  // contain, not the whole text.
  const Case cases[] = {
      {"version that is no semantic version", [](Generate& g) { g.config["version"] = "1.1"; }, "MAJOR.MINOR.PATCH"},
      {"no version", [](Generate& g) { g.config.erase("version"); }, "version"},
      {"unknown setting", [](Generate& g) { g.config["app"]["withGlobalAPI"] = true; }, "unknown key \"withGlobalAPI\""},
      {"setting of the wrong type", [](Generate& g) { g.config["bundle"]["active"] = "yes"; }, "bundle.active"},
      {"no identifier", [](Generate& g) { g.config.erase("identifier"); }, "identifier"},
      {"no Windows icon in the icon list",
       [](Generate& g) { g.config["bundle"]["icon"] = nlohmann::json::array({g.config["bundle"]["icon"][0]}); },
       "no .ico file"},
      {"missing Windows icon",
       [](Generate& g) { g.config["bundle"]["icon"][4] = (g.dir / "icons/icon.ico").string(); }, "does not exist"},
      {"missing Frontend folder",
       [](Generate& g) { g.config["build"]["frontendDist"] = (g.dir / "nowhere").string(); }, "Frontend folder"},
      {"remote URL pattern that does not compile",
       [](Generate& g) {
         // Reads and rewrites the copied capability so the change reaches the generator; the first
         // URL stays valid and only the second fails to compile.
         auto cap = read_json(g.dir / "capabilities/main.json");
         cap["remote"]["urls"] = {"https://app.quillmar.app", "https://(unclosed"};
         std::ofstream(g.dir / "capabilities/main.json") << cap.dump();
       },
       "\"https://(unclosed\" does not compile"},
      {"permission that does not exist",
       [](Generate& g) {
         auto cap = read_json(g.dir / "capabilities/main.json");
         // The permission name is not defined in any of the permission folders, so resolving the
         // capability fails and names it.
         cap["permissions"].push_back("core:window:allow-teleport");
         std::ofstream(g.dir / "capabilities/main.json") << cap.dump();
       },
       "allow-teleport"},
      {"page script that does not exist", [](Generate& g) { g.options.page_scripts.push_back(g.dir / "none.js"); },
       "none.js"},
  };
  // Cases share one fixture, so each must start from untouched inputs.
  for (const auto& c : cases) {
    // A fresh copy for each case; the test's own tear-down removes the last one.
    TearDown();
    // SetUp runs again after TearDown has removed the previous folder, which gives a new folder
    // and reloads config and options.
    SetUp();
    c.change(*this);
    std::string message = error();
    // On failure the case description and the whole actual message are printed.
    EXPECT_NE(message.find(c.message), std::string::npos) << c.what << ": \"" << message << "\"";
  }
}

// The expectations file stops the build when the permission data come out otherwise.
TEST_F(Generate, ChecksThePermissionDataAgainstTheirExpectations) {
  // Setting expected_permissions turns on the comparison of the resolved permission data with this
  // file.
  options.expected_permissions = dir / "expected.json";
  auto write_expected = [&](const nlohmann::json& doc) { std::ofstream(dir / "expected.json") << doc.dump(); };
  const nlohmann::json expected = read_json(source("manifest/permission-set.expected.json"));
  // The baseline must pass first, so every later failure comes from the one change its case makes.
  write_expected(expected);
  auto r = run();
  ASSERT_TRUE(r) << r.error();

  // Read, edit and write back the copied capability, so a case only states the edit.
  auto edit_capability = [](Generate& g, const std::function<void(nlohmann::json&)>& f) {
    auto cap = read_json(g.dir / "capabilities/main.json");
    f(cap);
    std::ofstream(g.dir / "capabilities/main.json") << cap.dump();
  };
  struct Case {
    const char* what;
    std::function<void(Generate&)> change;
    const char* message;
  };
  const Case cases[] = {
      {"a permission more",
       [&](Generate& g) { edit_capability(g, [](auto& c) { c["permissions"].push_back("core:window:allow-set-title"); }); },
       "is \"plugin:window|set_title\", expected \"plugin:window|start_dragging\""},
      {"a default set less",
       [&](Generate& g) {
         edit_capability(g, [](auto& c) { c["permissions"].erase(1); });  // "opener:default"
       },
       "expected \"plugin:opener|open_url\""},
      {"remote patterns in another order",
       [&](Generate& g) {
         // Swapping the first two remote URL patterns changes the order of entries in the resolved
         // data, and the error names the first entry that differs.
         edit_capability(g, [](auto& c) { std::swap(c["remote"]["urls"][0], c["remote"]["urls"][1]); });
       },
       "entry 2 of \"plugin:app|bundle_type\": context \"http://127.0.0.1:*\", expected \"http://localhost:*\""},
      {"one more remote pattern",
       [&](Generate& g) { edit_capability(g, [](auto& c) { c["remote"]["urls"].push_back("https://x.example"); }); },
       "entries of \"plugin:app|bundle_type\": 15, expected 14"},
      {"another window",
       [&](Generate& g) { edit_capability(g, [](auto& c) { c["windows"].push_back("aux"); }); },
       "window label patterns [\"main\", \"aux\"], expected [\"main\"]"},
      {"a default set in another order",
       [&](Generate& g) {
         // Here the expectations are changed instead of the inputs, by swapping two items of the
         // second catalogue entry's default set; the check is sensitive to that stored order.
         auto e = expected;
         std::swap(e["catalogue"][1]["default"][0], e["catalogue"][1]["default"][1]);
         std::ofstream(g.dir / "expected.json") << e.dump();
       },
       "default permission set of \"core\" (stored order): item 1 is \"core:path:default\", expected "
       "\"core:event:default\""},
      {"another count of compiled patterns",
       [&](Generate& g) {
         auto e = expected;
         // Only the expected count changes; the generator still reports its own count, and the
         // message quotes both numbers.
         e["compiledPatterns"]["remoteUrls"] = 1338;
         std::ofstream(g.dir / "expected.json") << e.dump();
       },
       "Remote URL patterns compiled at start-up: 1339, expected 1338"},
  };
  for (const auto& c : cases) {
    TearDown();
    SetUp();
    // SetUp rebuilt options and the folder, so the expectations path and the file must be set up
    // again before the change.
    options.expected_permissions = dir / "expected.json";
    write_expected(expected);
    c.change(*this);
    std::string message = error();
    EXPECT_NE(message.find(c.message), std::string::npos) << c.what << ": \"" << message << "\"";
    // Every mismatch is also reported against the expectations file, whatever the detail.
    EXPECT_NE(message.find("expected.json: the permission data differ"), std::string::npos) << message;
  }
}

TEST(PhfLayout, EveryKeyGetsASlotOfItsOwn) {
  // Sizes from one key to several hundred check the layout, including sizes that are not multiples
  // of five.
  for (std::size_t n : {1u, 2u, 7u, 40u, 300u}) {
    std::vector<std::string> keys;
    // Multiplying i keeps every key distinct, so a layout must exist for each size.
    for (std::size_t i = 0; i < n; ++i) keys.push_back("/file-" + std::to_string(i * 7919) + ".html");
    auto layout = weft::codegen::find_phf_layout(keys);
    ASSERT_TRUE(layout) << n;
    // One displacement pair per five keys, rounded up: n = 7 gives (7 + 4) / 5 = 2 pairs, n = 300
    // gives 60.
    EXPECT_EQ(layout->disps.size(), (n + 4) / 5);
    // order maps each slot to the index of the key stored there, one slot per key.
    ASSERT_EQ(layout->order.size(), n);
    for (std::size_t slot = 0; slot < n; ++slot) {
      // What the run-time look-up computes for the key placed in this slot.
      const auto& key = keys[layout->order[slot]];
      auto h = weft::detail::phf_hashes(layout->hash_key, key);
      // The run-time look-up picks a displacement pair from the key's g hash modulo the number of
      // pairs.
      const auto& [d1, d2] = layout->disps[h.g % layout->disps.size()];
      // The table size passed is n, so each key must land back on exactly the slot where order put
      // it.
      EXPECT_EQ(weft::detail::phf_displace(h, d1, d2, static_cast<std::uint32_t>(n)), slot) << key;
    }
  }
  // Two equal keys can never get separate slots, so no layout is found.
  EXPECT_FALSE(weft::codegen::find_phf_layout({"/a", "/a"}));
  // With no keys a layout still exists, and it has no displacement pairs.
  auto empty = weft::codegen::find_phf_layout({});
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->disps.empty());
}

TEST(ScriptHash, TakenAfterCrlfBecomesLf) {
  // Turns text into the byte vector that script_hash_source takes.
  auto bytes = [](std::string_view s) { return std::vector<std::uint8_t>(s.begin(), s.end()); };
  // SHA-256 of "a\nb\n" and of "" (known values).
  EXPECT_EQ(weft::codegen::script_hash_source(bytes("a\r\nb\r\n")), "'sha256-" "kRFp3arxRq/1OfWMJsSJrzuJLf8P4oPBwmTGWuWqWaI=" "'");
  // CRLF and LF versions of the same text give the same hash, because CRLF becomes LF before
  // hashing.
  EXPECT_EQ(weft::codegen::script_hash_source(bytes("a\nb\n")), weft::codegen::script_hash_source(bytes("a\r\nb\r\n")));
  // Empty input still gives a hash source in the same quoted sha256 form.
  EXPECT_EQ(weft::codegen::script_hash_source(bytes("")), "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
  // A lone carriage return stays.
  EXPECT_NE(weft::codegen::script_hash_source(bytes("a\rb")), weft::codegen::script_hash_source(bytes("ab")));
}

}  // namespace
