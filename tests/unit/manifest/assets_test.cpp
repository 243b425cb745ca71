// The embedded-asset table: perfect-hash slots, look-ups, listing and script hashes.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <set>

#include "test_files.hpp"
#include "weft/assets.hpp"
#include "weft/context.hpp"

namespace {

namespace fs = std::filesystem;
using quillmar::test::read_bytes;
using quillmar::test::source_path;

using Disps = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

// With this fixed hash key, two displacement pairs and 7 slots, the seven keys land on slots 0
// through 6, none shared.
TEST(PhfSlot, KnownHashKeyAndDisplacementsPlaceEachKeyInItsSlot) {
  const Disps disps{{2, 0}, {0, 5}};
  const std::pair<const char*, std::size_t> cases[] = {
      {"/splash-icon.png", 0}, {"/index.html", 1},           {"/offline.html", 2},        {"/shell-chrome.js", 3},
      {"/splash.html", 4},     {"/offline-windows.html", 5}, {"/splash-windows.html", 6},
  };
  for (const auto& [key, slot] : cases) EXPECT_EQ(weft::phf_slot(0xE207DE9EB6020399ULL, disps, 7, key), slot) << key;
}

TEST(PhfFind, EmptyDisplacementListFindsNothingWithoutComputingAPosition) {
  // Entries without displacement pairs: a look-up that computed a position would divide by zero.
  static constexpr std::uint8_t BYTES[] = {1};
  const weft::PhfEntry<weft::AssetStream> entries[] = {{"/a", weft::AssetStream(BYTES)}};
  // The map has a hash key and an entry but no displacements. The look-up must return null before
  // it reaches any modulo by the displacement count.
  weft::PhfMap<weft::AssetStream> map{0x1234, {}, entries};
  EXPECT_EQ(weft::phf_find(map, "/a"), nullptr);
  // A default-constructed map returns null as well.
  EXPECT_EQ(weft::phf_find(weft::PhfMap<weft::AssetStream>{}, "/a"), nullptr);
}

// Every file of static/, keyed as the table keys it.
std::map<std::string, std::vector<std::uint8_t>> frontend_files() {
  // Only regular files directly in static/ are read. Each key is "/" plus the file name, the form
  // the table uses, such as "/index.html".
  std::map<std::string, std::vector<std::uint8_t>> files;
  for (const auto& e : fs::directory_iterator(source_path("static")))
    if (e.is_regular_file()) files["/" + e.path().filename().string()] = read_bytes(e.path());
  return files;
}

class AssetTable : public ::testing::Test {
 protected:
  // Each test gets its own table over the generated data.
  weft::EmbeddedAssetTable table{weft::generated_embedded_assets()};
};

TEST_F(AssetTable, SplashPageComesBackExactlyAsOnDisk) {
  auto bytes = table.get("/splash-windows.html");
  ASSERT_TRUE(bytes);
  // Bytes equal to the disk file prove that decompression restores the exact content.
  EXPECT_EQ(*bytes, read_bytes(source_path("static/splash-windows.html")));
  // Stored with CRLF line breaks, and kept so.
  std::string text(bytes->begin(), bytes->end());
  // Had line endings been converted on storage, both this check and the byte comparison above
  // would fail.
  EXPECT_NE(text.find("\r\n"), std::string::npos);
}

TEST_F(AssetTable, EveryFrontendFileIsStoredAndRestoredByteForByte) {
  auto files = frontend_files();
  // The same count, with every disk key found below, means the table and the directory hold the
  // same set of files.
  EXPECT_EQ(table.iter().size(), files.size());
  for (const auto& [key, bytes] : files) {
    auto got = table.get(key);
    ASSERT_TRUE(got) << key;
    EXPECT_EQ(*got, bytes) << key;
  }
}

TEST_F(AssetTable, KeysNotInTheTableYieldNothing) {
  // Look-ups are exact. A missing leading slash, another letter case, a trailing or doubled slash,
  // a shortened extension or a directory prefix all miss.
  for (const char* key : {"", "/", "splash-windows.html", "/SPLASH-WINDOWS.HTML", "/Splash-windows.html",
                          "/splash-windows.html/", "/splash-windows.htm", "//splash-windows.html",
                          "/static/splash-windows.html", "/favicon.ico"})
    EXPECT_FALSE(table.get(key)) << '"' << key << '"';
}

TEST_F(AssetTable, ListingGivesEveryEntryInSlotOrderWithItsCompressedStream) {
  const auto& t = table.table();
  auto listed = table.iter();
  // There are seven entries, one per file of static/, as the key comparison at the end checks.
  ASSERT_EQ(listed.size(), 7u);
  std::set<std::string> keys;
  for (std::size_t slot = 0; slot < listed.size(); ++slot) {
    const auto& [key, stream] = listed[slot];
    keys.emplace(key);
    // The entry listed at index i hashes to slot i, so iter walks the slots in order.
    EXPECT_EQ(weft::phf_slot(t.files.key, t.files.disps, listed.size(), key), slot) << key;
    // The pointer equals the table's own, so the listing hands out the stored compressed stream,
    // not a new buffer.
    EXPECT_EQ(stream.data(), t.files.entries[slot].value.data());
    EXPECT_FALSE(stream.empty());
  }
  std::set<std::string> on_disk;
  for (const auto& [key, _] : frontend_files()) on_disk.insert(key);
  EXPECT_EQ(keys, on_disk);
}

TEST_F(AssetTable, EveryFileIsStoredCompressedEvenWhenThatDoesNotPay) {
  // A PNG does not shrink under Brotli; it is a Brotli stream all the same, a few bytes larger.
  auto png = read_bytes(source_path("static/splash-icon.png"));
  for (const auto& [key, stream] : table.iter()) {
    if (key != "/splash-icon.png") continue;
    // The stream is larger than the raw PNG and unlike it, so the file was compressed even though
    // it grew.
    EXPECT_GT(stream.size(), png.size());
    EXPECT_NE(std::vector<std::uint8_t>(stream.begin(), stream.end()), png);
  }
}

TEST_F(AssetTable, SplashIconDecompressesToA128PixelSquarePng) {
  auto bytes = table.get("/splash-icon.png");
  ASSERT_TRUE(bytes);
  auto png = quillmar::test::decode_png(bytes->data(), bytes->size());
  ASSERT_TRUE(png) << "libpng rejects the image";
  EXPECT_EQ(png->width, 128u);
  EXPECT_EQ(png->height, 128u);
}

std::string sha256_base64(std::string_view text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(text.data(), text.size(), digest, &n, EVP_sha256(), nullptr);
  // Base64 of n bytes takes 4×((n+2)/3) characters, plus one for the NUL that EVP_EncodeBlock
  // appends. For SHA-256, n = 32 gives 44 + 1 = 45, and the resize to the returned 44 drops the
  // NUL.
  std::string out(4 * ((n + 2) / 3) + 1, '\0');
  out.resize(static_cast<std::size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), digest, static_cast<int>(n))));
  return out;
}

TEST_F(AssetTable, CspHashesOfAnyPageAreTheOneScriptHashOfTheSharedScript) {
  auto script = read_bytes(source_path("static/shell-chrome.js"));
  std::string lf;
  for (std::size_t i = 0; i < script.size(); ++i)
    if (!(script[i] == '\r' && i + 1 < script.size() && script[i + 1] == '\n')) lf += static_cast<char>(script[i]);
  // Without CRLF on disk, the test could not show that the hash is taken over the LF form.
  ASSERT_NE(lf.size(), script.size()) << "the script on disk should have CRLF line breaks";
  const std::string expected = "'sha256-" + sha256_base64(lf) + "'";

  // Known pages, an unknown page and the empty key all get the same single script hash.
  for (const char* page : {"/splash-windows.html", "/offline.html", "/index.html", "/not-a-page.html", ""}) {
    auto hashes = table.csp_hashes(page);
    ASSERT_EQ(hashes.size(), 1u) << page;
    EXPECT_EQ(hashes[0].kind, weft::CspHash::Kind::Script);
    EXPECT_EQ(hashes[0].source, expected) << page;
  }
  // The per-page table is empty and shares the files' hash key, so no page has hashes of its own.
  EXPECT_TRUE(table.table().page_hashes.disps.empty());
  EXPECT_TRUE(table.table().page_hashes.entries.empty());
  EXPECT_EQ(table.table().page_hashes.key, table.table().files.key);
}

TEST(AssetTableStreams, DamagedStreamYieldsNothing) {
  const auto good = weft::generated_embedded_assets();
  const auto& entry = good.files.entries[0];
  // The stream is damaged three ways: its last 3 bytes cut, one extra byte after its end, or
  // replaced by 64 bytes of 0xff.
  std::vector<std::uint8_t> truncated(entry.value.begin(), entry.value.end() - 3);
  std::vector<std::uint8_t> trailing(entry.value.begin(), entry.value.end());
  trailing.push_back(0x42);
  std::vector<std::uint8_t> garbage(64, 0xff);
  for (const auto* stream : {&truncated, &trailing, &garbage}) {
    // The same key in the same slot, with a different stream.
    std::vector<weft::PhfEntry<weft::AssetStream>> entries(good.files.entries.begin(), good.files.entries.end());
    entries[0].value = weft::AssetStream(*stream);
    // The good data is copied with only entry 0's stream replaced. The key and slot stay valid, so
    // only decompression can fail.
    weft::EmbeddedAssets table = good;
    table.files.entries = entries;
    weft::EmbeddedAssetTable assets(table);
    EXPECT_FALSE(assets.get(entry.key));
    // Damage to one entry leaves the other entries readable.
    EXPECT_TRUE(assets.get(good.files.entries[1].key));
  }
}

TEST(MimeTypes, FromTheFileNameExtension) {
  // The extension comes from the last dot of the last path segment, with case ignored and any
  // query dropped. A missing, empty or unknown extension, such as "gz" in ".tar.gz", gives
  // application/octet-stream.
  const std::pair<const char*, const char*> cases[] = {
      {"/splash.html", "text/html"},
      {"/shell-chrome.js", "text/javascript"},
      {"/splash-icon.png", "image/png"},
      {"/a/b/style.CSS", "text/css"},
      {"/data.json", "application/json"},
      {"/logo.svg", "image/svg+xml"},
      {"/page.html?x=1.png", "text/html"},
      {"/archive.tar.gz", "application/octet-stream"},
      {"/README", "application/octet-stream"},
      {"/dir.d/file", "application/octet-stream"},
      {"/trailing.", "application/octet-stream"},
  };
  for (const auto& [path, type] : cases) EXPECT_EQ(weft::mime_type_for(path), type) << path;
}

}  // namespace
