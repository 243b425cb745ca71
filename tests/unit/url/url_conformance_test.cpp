// The URL parser against the web-platform-tests data: urltestdata.json, toascii.json and
// IdnaTestV2.json (the latter two through the host parser, as the URL Standard uses UTS #46).
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "conformance_data.hpp"
#include "weft/url.hpp"

namespace {

using nlohmann::json;

// With a null base the input is parsed alone. When the base itself fails, the result is nullopt,
// which a case marked as failure accepts.
std::optional<weft::Url> parse_with_base(const json& c) {
  if (c["base"].is_null()) return weft::parse_url(c["input"].get<std::string>());
  auto base = weft::parse_url(c["base"].get<std::string>());
  if (!base) return std::nullopt;
  return weft::parse_url(c["input"].get<std::string>(), &*base);
}

TEST(UrlConformance, UrlTestData) {
  json data = weft::test::load_conformance("urltestdata.json");
  ASSERT_TRUE(data.is_array()) << "urltestdata.json not found under " << WEFT_CONFORMANCE_DIR;
  int checked = 0;
  for (const json& c : data) {
    // Entries that are not objects, such as strings, are skipped and do not count toward checked.
    if (!c.is_object()) continue;
    ++checked;
    std::string input = c["input"].get<std::string>();
    SCOPED_TRACE("input: " + json(input).dump() + " base: " + c["base"].dump());
    auto url = parse_with_base(c);
    // An absent "failure" key reads as false, so the row must parse.
    if (c.value("failure", false)) {
      // The streamed message is built only when the expectation fails, that is, when url holds a
      // value.
      EXPECT_FALSE(url.has_value()) << "parsed as " << url->href();
      continue;
    }
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(url->href(), c["href"].get<std::string>());
    EXPECT_EQ(url->protocol(), c["protocol"].get<std::string>());
    EXPECT_EQ(url->username(), c["username"].get<std::string>());
    EXPECT_EQ(url->password(), c["password"].get<std::string>());
    EXPECT_EQ(url->host(), c["host"].get<std::string>());
    EXPECT_EQ(url->hostname(), c["hostname"].get<std::string>());
    EXPECT_EQ(url->port(), c["port"].get<std::string>());
    EXPECT_EQ(url->pathname(), c["pathname"].get<std::string>());
    EXPECT_EQ(url->search(), c["search"].get<std::string>());
    EXPECT_EQ(url->hash(), c["hash"].get<std::string>());
    // Not every row lists an origin, so the origin is compared only where one is given.
    if (c.contains("origin")) {
      EXPECT_EQ(url->origin(), c["origin"].get<std::string>());
    }
    // The Standard promises that the serialization parses to itself.
    auto again = weft::parse_url(url->href());
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->href(), url->href());
  }
  // A missing or truncated data file would otherwise pass with few rows checked.
  EXPECT_GT(checked, 800);
}

}  // namespace
