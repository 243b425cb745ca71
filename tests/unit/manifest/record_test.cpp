// The manifest record as the generated construction builds it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "js_join.hpp"
#include "test_files.hpp"
#include "weft/context.hpp"

namespace {

using quillmar::test::read_bytes;
using quillmar::test::source_path;

// One context is shared by every test in the suite. It is built once in SetUpTestSuite and freed
// in TearDownTestSuite, and tests only read it through ctx().
class ManifestRecord : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { context_ = new weft::Context(weft::build_application_context(weft::generated_embedded_assets())); }
  static void TearDownTestSuite() {
    delete context_;
    context_ = nullptr;
  }
  static const weft::Context& ctx() { return *context_; }

 private:
  static inline weft::Context* context_ = nullptr;
};

TEST_F(ManifestRecord, PluginConfigurationSerializesWithKeysInByteOrder) {
  // Comparing the dumped text also checks key order: nested keys come out sorted by bytes, which
  // is why appLink comes before scheme.
  nlohmann::json plugins(ctx().config.plugins);
  EXPECT_EQ(plugins.dump(),
            R"({"deep-link":{"desktop":{"schemes":["quillmar"]},"mobile":[{"appLink":false,"scheme":["quillmar"]}]}})");
  EXPECT_EQ(ctx().config.plugins.size(), 1u);
}

TEST_F(ManifestRecord, PackageVersionIsParsedFromTheVersionText) {
  const auto& info = ctx().package_info;
  // The version text 1.1.3 splits into major 1, minor 1 and patch 3, with empty pre-release and
  // build parts. config.version keeps the original text unchanged.
  EXPECT_EQ(info.version.major, 1u);
  EXPECT_EQ(info.version.minor, 1u);
  EXPECT_EQ(info.version.patch, 3u);
  EXPECT_TRUE(info.version.pre_release.empty());
  EXPECT_TRUE(info.version.build_metadata.empty());
  EXPECT_EQ(ctx().config.version, std::optional<std::string>("1.1.3"));
  EXPECT_EQ(info.name, "Quillmar");
  EXPECT_EQ(info.authors, "Quillmar");
  EXPECT_EQ(info.description, "Quillmar desktop shell (Windows and macOS)");
  EXPECT_EQ(info.package_name, "quillmar-desktop");
}

TEST_F(ManifestRecord, IdentityAndApplicationSettings) {
  const auto& c = ctx().config;
  EXPECT_EQ(c.product_name, std::optional<std::string>("Quillmar"));
  EXPECT_EQ(c.identifier, "app.quillmar.desktop");
  // schema and main_binary_name stay unset optionals.
  EXPECT_FALSE(c.schema);
  EXPECT_FALSE(c.main_binary_name);
  // No window is declared: the set-up hook creates the main window in code.
  EXPECT_TRUE(c.app.windows.empty());
  EXPECT_FALSE(c.app.tray_icon);
  EXPECT_TRUE(c.app.with_global_api);
  EXPECT_FALSE(c.app.macos_private_api);
  EXPECT_FALSE(c.app.enable_gtk_app_id);
}

TEST_F(ManifestRecord, SecuritySettingsStayAtTheirDefaults) {
  const auto& s = ctx().config.app.security;
  EXPECT_FALSE(s.csp);
  EXPECT_FALSE(s.dev_csp);
  EXPECT_FALSE(s.headers);
  EXPECT_TRUE(s.capabilities.empty());
  // disable_csp_modification is a variant, and here it holds the boolean alternative set to false.
  // Checking the alternative first keeps std::get from throwing.
  ASSERT_TRUE(std::holds_alternative<bool>(s.disable_csp_modification));
  EXPECT_FALSE(std::get<bool>(s.disable_csp_modification));
  EXPECT_TRUE(s.asset_protocol.scope.empty());
  EXPECT_FALSE(s.asset_protocol.enable);
  EXPECT_EQ(s.pattern.kind, weft::PatternConfig::Kind::Plain);
  EXPECT_FALSE(s.freeze_prototype);
}

TEST_F(ManifestRecord, BuildAndBundleSettings) {
  const auto& b = ctx().config.build;
  // frontend_dist is kept as written, relative to the configuration.
  EXPECT_EQ(b.frontend_dist, std::optional<std::string>("../static"));
  EXPECT_FALSE(b.dev_url);
  EXPECT_FALSE(b.remove_unused_commands);
  EXPECT_TRUE(b.additional_watch_folders.empty());

  const auto& u = ctx().config.bundle;
  EXPECT_TRUE(u.active);
  EXPECT_TRUE(std::holds_alternative<std::monostate>(u.targets));  // all
  EXPECT_FALSE(u.create_updater_artifacts);
  EXPECT_EQ(u.icon, (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                              "icons/icon.icns", "icons/icon.ico"}));
  EXPECT_EQ(u.license_file, std::optional<std::string>("./nsis/license.rtf"));
  EXPECT_FALSE(u.license);
  EXPECT_FALSE(u.publisher);
  const auto& w = u.windows_settings;
  EXPECT_FALSE(w.digest_algorithm);
  EXPECT_FALSE(w.certificate_thumbprint);
  EXPECT_FALSE(w.timestamp_url);
  EXPECT_FALSE(w.tsp);
  // Webview installation uses the download bootstrapper in silent mode.
  EXPECT_EQ(w.webview_install_mode.kind, weft::WebviewInstallMode::Kind::DownloadBootstrapper);
  EXPECT_TRUE(w.webview_install_mode.silent);
  EXPECT_TRUE(w.allow_downgrades);
  EXPECT_FALSE(w.wix);
  EXPECT_FALSE(w.nsis);
  EXPECT_FALSE(w.sign_command);
}

TEST_F(ManifestRecord, LicenceFileExistsBesideTheConfiguration) {
  // license_file is resolved against the manifest source directory. The file's first six bytes
  // must be the RTF header text.
  auto rtf = read_bytes(source_path("manifest") / *ctx().config.bundle.license_file);
  ASSERT_GE(rtf.size(), 6u);
  EXPECT_EQ(std::string(rtf.begin(), rtf.begin() + 6), "{\\rtf1");
}

TEST_F(ManifestRecord, HasNoApplicationIconFile) { EXPECT_FALSE(ctx().app_icon); }

TEST_F(ManifestRecord, DefaultWindowIconIsTheDecodedFirstImageOfTheWindowsIcon) {
  ASSERT_TRUE(ctx().default_window_icon);
  const weft::Image& icon = *ctx().default_window_icon;
  EXPECT_EQ(icon.width, 32u);
  EXPECT_EQ(icon.height, 32u);
  // A 32 by 32 image at four bytes per pixel gives 32 * 32 * 4 = 4096 bytes.
  ASSERT_EQ(icon.size(), 4096u);
  ASSERT_NE(icon.rgba, nullptr);

  // Decode the ICO's first image here, independently of the generator.
  auto ico = read_bytes(source_path("manifest/icons/icon.ico"));
  // 22 bytes covers the 6-byte ICO header plus the first 16-byte directory entry.
  ASSERT_GE(ico.size(), 22u);
  // Assembles four bytes starting at 'at' in little-endian order; each byte is widened before
  // shifting so no bits are lost.
  auto le32 = [&](std::size_t at) {
    return std::uint32_t{ico[at]} | std::uint32_t{ico[at + 1]} << 8 | std::uint32_t{ico[at + 2]} << 16 |
           std::uint32_t{ico[at + 3]} << 24;
  };
  // The first directory entry begins at byte 6. The image's byte size sits 8 bytes into it and its
  // data offset 12 bytes in.
  std::uint32_t size = le32(6 + 8), offset = le32(6 + 12);
  // offset is widened to size_t before the addition, so a large offset plus size cannot wrap
  // around in 32 bits.
  ASSERT_LE(std::size_t{offset} + size, ico.size());
  auto decoded = quillmar::test::decode_png(ico.data() + offset, size);
  ASSERT_TRUE(decoded);
  ASSERT_EQ(decoded->rgba.size(), 4096u);
  // Byte-for-byte equal pixels show the context holds the first ICO image, decoded, and not some
  // other entry of the file.
  EXPECT_EQ(0, std::memcmp(decoded->rgba.data(), icon.rgba, 4096));

  // Rounded corners: almost transparent, while the middle of the mark is opaque.
  for (std::size_t pixel : {std::size_t{0}, std::size_t{31}, std::size_t{31 * 32}, std::size_t{32 * 32 - 1}}) {
    int alpha = icon.rgba[pixel * 4 + 3];
    EXPECT_GE(alpha, 1) << "corner pixel " << pixel;
    EXPECT_LE(alpha, 10) << "corner pixel " << pixel;
  }
  // (16 * 32 + 16) is the centre pixel, row 16 and column 16.
  EXPECT_EQ(icon.rgba[(16 * 32 + 16) * 4 + 3], 255);
}

TEST_F(ManifestRecord, PageScriptsAreWeftsThreeScriptsEachJoinedIntoOneLine) {
  ASSERT_TRUE(ctx().page_scripts);
  const auto& scripts = *ctx().page_scripts;
  ASSERT_EQ(scripts.size(), 3u);
  const char* files[] = {"weft/js/api.js", "weft/js/deep-link.js", "weft/js/opener.js"};
  for (std::size_t i = 0; i < 3; ++i) {
    auto bytes = read_bytes(source_path(files[i]));
    // Each source file is joined with the same join_script the generator uses, and the result is
    // compared with the stored text at the same index.
    auto joined = weft::codegen::join_script(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    ASSERT_TRUE(joined.has_value()) << joined.error();
    EXPECT_EQ(scripts[i], *joined) << files[i];
    // The first line feed sits at the last index only when the text has exactly one line feed and
    // it is the final byte.
    EXPECT_EQ(scripts[i].find('\n'), scripts[i].size() - 1) << files[i] << ": one line, one final line feed";
  }
}

TEST_F(ManifestRecord, HoldsTheAssetTableAndTheAuthority) {
  ASSERT_TRUE(ctx().assets);
  EXPECT_TRUE(ctx().assets->get("/index.html"));
  ASSERT_TRUE(ctx().authority);
  // has_app_acl records that the application's own permission manifest took part in resolution.
  EXPECT_TRUE(ctx().authority->resolved().has_app_acl);
}

TEST(ManifestConstruction, EachCallBuildsAnIndependentRecord) {
  weft::Context a = weft::build_application_context(weft::generated_embedded_assets());
  weft::Context b = weft::build_application_context(weft::generated_embedded_assets());
  // Each call owns its own asset table and authority, so the pointers differ between the two
  // contexts.
  EXPECT_NE(a.assets.get(), b.assets.get());
  EXPECT_NE(a.authority.get(), b.authority.get());
  // The icon pixels and the scripts are static data, referenced and not copied.
  EXPECT_EQ(a.default_window_icon->rgba, b.default_window_icon->rgba);
  EXPECT_EQ((*a.page_scripts)[0].data(), (*b.page_scripts)[0].data());
}

}  // namespace
