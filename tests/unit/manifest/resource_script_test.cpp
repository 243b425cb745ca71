// The generator's Windows resource script for configurations other than Quillmar's: where the
// version block's values come from, and what it refuses.
#include <gtest/gtest.h>

#include "codegen.hpp"

namespace {

using weft::codegen::emit_resource_script;

// The product name contains a double quote and a backslash, so every test also sees how the script
// escapes text.
weft::Config config(std::string identifier, std::optional<std::string> publisher, std::string version) {
  weft::Config c;
  c.product_name = "Say \"Hi\" \\ Co";
  c.identifier = std::move(identifier);
  c.bundle.publisher = std::move(publisher);
  c.version = std::move(version);
  return c;
}

TEST(ResourceScript, CompanyNameIsThePublisherElseTheIdentifiersOrganisation) {
  struct Case {
    std::string identifier;
    std::optional<std::string> publisher;
    std::string company;
  };
  // The publisher wins when it is set. Otherwise the company is the identifier's second
  // dot-separated part, such as example from com.example. When there is no second part, or an
  // empty one as in app..desktop, the product name is used.
  const Case cases[] = {
      {"app.quillmar.desktop", std::nullopt, "\"quillmar\""},
      {"app.quillmar.desktop", "Quillmar Ltd", "\"Quillmar Ltd\""},
      {"com.example", std::nullopt, "\"example\""},
      // No organisation part: the product name, its quotes doubled and backslash escaped.
      {"single", std::nullopt, "\"Say \"\"Hi\"\" \\\\ Co\""},
      {"app..desktop", std::nullopt, "\"Say \"\"Hi\"\" \\\\ Co\""},
  };
  for (const auto& c : cases) {
    auto rc = emit_resource_script(config(c.identifier, c.publisher, "2.10.7"), "/i/icon.ico", "/o/app.manifest");
    ASSERT_TRUE(rc) << rc.error();
    // The value must appear quoted, as a whole line that ends with a line feed.
    EXPECT_NE(rc->find("VALUE \"CompanyName\", " + c.company + "\n"), std::string::npos) << c.identifier << "\n" << *rc;
  }
}

TEST(ResourceScript, VersionNumbersAndTexts) {
  // FILEVERSION takes only the numeric parts, 2,10,7, plus a fourth zero, while the FileVersion
  // text keeps the pre-release and build suffixes. Paths are quoted, with inner quotes doubled.
  auto rc = emit_resource_script(config("a.b.c", std::nullopt, "2.10.7-beta.1+build.5"), "/i/my \"icon\".ico",
                                 "/o/app.manifest");
  ASSERT_TRUE(rc) << rc.error();
  for (const char* line : {"FILEVERSION 2,10,7,0\n", "PRODUCTVERSION 2,10,7,0\n",
                           "VALUE \"FileVersion\", \"2.10.7-beta.1+build.5\"\n",
                           "VALUE \"ProductName\", \"Say \"\"Hi\"\" \\\\ Co\"\n",
                           "32512 ICON \"/i/my \"\"icon\"\".ico\"\n", "1 24 \"/o/app.manifest\"\n"})
    EXPECT_NE(rc->find(line), std::string::npos) << line << "\n" << *rc;
}

TEST(ResourceScript, RefusesVersionsTheFixedPartCannotHold) {
  // Each fixed part holds 16 bits, so 65536 or 70000 in any part is refused, and so is text that
  // does not parse as a version. 65535 in every part is the largest version accepted.
  for (const char* version : {"65536.0.0", "1.70000.0", "1.0.65536", "not a version"}) {
    auto rc = emit_resource_script(config("a.b.c", std::nullopt, version), "/i/icon.ico", "/o/app.manifest");
    EXPECT_FALSE(rc) << version;
  }
  auto rc = emit_resource_script(config("a.b.c", std::nullopt, "65535.65535.65535"), "/i/icon.ico", "/o/app.manifest");
  ASSERT_TRUE(rc) << rc.error();
  EXPECT_NE(rc->find("FILEVERSION 65535,65535,65535,0\n"), std::string::npos);
}

}  // namespace
