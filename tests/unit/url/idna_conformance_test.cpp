// Domain to ASCII through the host parser: toascii.json and IdnaTestV2.json, each input read as
// the host of "https://<input>/x", the way the web-platform-tests harness reads them.
#include <gtest/gtest.h>

#include <iostream>
#include <string>

#include "conformance_data.hpp"
#include "idna_known_failures.hpp"
#include "weft/url.hpp"

namespace {

using nlohmann::json;

struct Counts {
  int passed = 0;
  int known = 0;
};

// Checks every case; a case in `known` must still fail (else the list is stale).
Counts check_host_cases(const json& data, const std::map<std::string, std::string>& known) {
  Counts counts;
  for (const json& c : data) {
    if (!c.is_object()) continue;
    std::string input = c["input"].get<std::string>();
    if (input.empty()) continue;  // an empty host cannot be written into a URL
    auto url = weft::parse_url("https://" + input + "/x");
    bool ok;
    std::string got = url ? url->href() : "failure";
    if (c["output"].is_null()) {
      ok = !url.has_value();
    } else {
      std::string expected = c["output"].get<std::string>();
      ok = url && url->host() == expected && url->hostname() == expected && url->pathname() == "/x" &&
           url->href() == "https://" + expected + "/x";
    }
    auto listed = known.find(input);
    if (listed != known.end()) {
      EXPECT_FALSE(ok) << "input " << json(input).dump() << " now passes; drop it from the known list";
      ++counts.known;
      continue;
    }
    EXPECT_TRUE(ok) << "input " << json(input).dump() << " expected " << c["output"].dump() << " got " << got;
    if (ok) ++counts.passed;
  }
  return counts;
}

TEST(IdnaConformance, ToAscii) {
  json data = weft::test::load_conformance("toascii.json");
  ASSERT_TRUE(data.is_array());
  Counts counts = check_host_cases(data, weft::test::toascii_known_failures());
  std::cout << "toascii.json: " << counts.passed << " passed, " << counts.known
            << " listed as known (Unicode data newer than ICU 72)\n";
  EXPECT_EQ(counts.known, static_cast<int>(weft::test::toascii_known_failures().size()));
}

TEST(IdnaConformance, IdnaTestV2) {
  json data = weft::test::load_conformance("IdnaTestV2.json");
  ASSERT_TRUE(data.is_array());
  Counts counts = check_host_cases(data, weft::test::idna_v2_known_failures());
  std::cout << "IdnaTestV2.json: " << counts.passed << " passed, " << counts.known
            << " listed as known (Unicode data newer than ICU 72)\n";
  EXPECT_EQ(counts.known, static_cast<int>(weft::test::idna_v2_known_failures().size()));
}

// Hosts whose answer depends on how the URL Standard sets the UTS #46 flags.
TEST(IdnaFlags, FollowTheUrlStandard) {
  struct Case {
    const char* host;
    const char* expected;  // nullptr: the URL fails to parse
  } cases[] = {
      {"fa\xC3\x9F.de", "xn--fa-hia.de"},             // nontransitional: ß stays
      {"a\xE2\x80\xA0--", "xn--a---kp0a"},            // CheckHyphens off
      {"-\xE2\x80\xA0", "xn----xhn"},                 // leading hyphen allowed
      {"\xE2\x80\x8D.example", nullptr},              // CheckJoiners on: ZWJ out of context
      {"\xD9\x8A" "a", nullptr},                      // CheckBidi on
      {"x..\xC3\x9F", "x..xn--zca"},                  // empty labels allowed (VerifyDnsLength off)
      {"a=b.\xC3\xA9", "a=b.xn--9ca"},                // UseSTD3ASCIIRules off
      {"\xEF\xBC\xA1\xEF\xBC\xA2.com", "ab.com"},     // full-width letters map
      {"ab%2ecom", "ab.com"},                         // percent-decoded before mapping
      {"\xE2\x91\xA0.\xE2\x91\xA1.\xE2\x91\xA2.\xE2\x91\xA3", "1.2.3.4"},  // maps to an IPv4 address
      {"xn--tesla", "xn--tesla"},                     // ASCII labels are taken as written
      {"a%00b", nullptr},                             // forbidden domain code point after decoding
  };
  for (const Case& c : cases) {
    auto url = weft::parse_url(std::string("https://") + c.host + "/");
    if (c.expected == nullptr) {
      EXPECT_FALSE(url.has_value()) << c.host << " parsed as " << url->href();
    } else {
      ASSERT_TRUE(url.has_value()) << c.host;
      EXPECT_EQ(url->hostname(), c.expected) << c.host;
    }
  }
}

}  // namespace

namespace {

// Names longer than a kilobyte take the label-by-label route; the answers must not change.
TEST(IdnaLongNames, AnswerAsShortNamesDo) {
  std::string long_labels;
  std::string long_expected;
  for (int i = 0; i < 300; ++i) {
    long_labels += "b\xC3\xBC" "cher.";
    long_expected += "xn--bcher-kva.";
  }
  auto url = weft::parse_url("http://" + long_labels + "DE/");
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(url->hostname(), long_expected + "de");

  // In a name with a right-to-left label every label must satisfy the Bidi rule, so "1a" fails
  // there, however far it stands from the Hebrew label.
  std::string padding;
  for (int i = 0; i < 400; ++i) padding += "a.";
  EXPECT_TRUE(weft::parse_url("http://1a." + padding + "b/").has_value());
  EXPECT_FALSE(weft::parse_url("http://1a.\xD7\x90/").has_value());
  EXPECT_FALSE(weft::parse_url("http://1a." + padding + "\xD7\x90/").has_value());
  EXPECT_TRUE(weft::parse_url("http://" + padding + "\xD7\x90/").has_value());
  // The joiner rule is checked per label wherever the label stands.
  EXPECT_FALSE(weft::parse_url("http://" + padding + "a\xE2\x80\x8D" "b/").has_value());
}

}  // namespace
