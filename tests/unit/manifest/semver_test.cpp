// Semantic Versioning 2.0.0: the standard's own examples of valid and invalid versions.
#include <gtest/gtest.h>

#include "weft/semver.hpp"

namespace {

// One expected parse of a valid version: an empty pre_release or build means that part is absent.
// The text itself is also the expected output of to_string.
struct Valid {
  const char* text;
  // The parts are std::uint64_t, so the last valid case, 18446744073709551615, is the largest
  // value a part can hold.
  std::uint64_t major, minor, patch;
  const char* pre_release;
  const char* build;
};

// Each case must parse, split into exactly the listed parts and print back unchanged.
TEST(SemVer, ValidVersionsParseIntoTheirParts) {
  const Valid cases[] = {
      {"0.0.4", 0, 0, 4, "", ""},
      {"1.2.3", 1, 2, 3, "", ""},
      {"10.20.30", 10, 20, 30, "", ""},
      {"1.1.2-prerelease+meta", 1, 1, 2, "prerelease", "meta"},
      {"1.1.2+meta", 1, 1, 2, "", "meta"},
      {"1.1.2+meta-valid", 1, 1, 2, "", "meta-valid"},
      {"1.0.0-alpha", 1, 0, 0, "alpha", ""},
      {"1.0.0-beta", 1, 0, 0, "beta", ""},
      {"1.0.0-alpha.beta", 1, 0, 0, "alpha.beta", ""},
      {"1.0.0-alpha.beta.1", 1, 0, 0, "alpha.beta.1", ""},
      {"1.0.0-alpha.1", 1, 0, 0, "alpha.1", ""},
      {"1.0.0-alpha0.valid", 1, 0, 0, "alpha0.valid", ""},
      {"1.0.0-alpha.0valid", 1, 0, 0, "alpha.0valid", ""},
      {"1.0.0-alpha-a.b-c-somethinglong+build.1-aef.1-its-okay", 1, 0, 0, "alpha-a.b-c-somethinglong",
       "build.1-aef.1-its-okay"},
      {"1.0.0-rc.1+build.1", 1, 0, 0, "rc.1", "build.1"},
      {"2.0.0-rc.1+build.123", 2, 0, 0, "rc.1", "build.123"},
      {"1.2.3-beta", 1, 2, 3, "beta", ""},
      {"10.2.3-DEV-SNAPSHOT", 10, 2, 3, "DEV-SNAPSHOT", ""},
      {"1.2.3-SNAPSHOT-123", 1, 2, 3, "SNAPSHOT-123", ""},
      {"1.0.0", 1, 0, 0, "", ""},
      {"2.0.0", 2, 0, 0, "", ""},
      {"1.1.7", 1, 1, 7, "", ""},
      {"2.0.0+build.1848", 2, 0, 0, "", "build.1848"},
      {"2.0.1-alpha.1227", 2, 0, 1, "alpha.1227", ""},
      {"1.0.0-alpha+beta", 1, 0, 0, "alpha", "beta"},
      {"1.2.3----RC-SNAPSHOT.12.9.1--.12+788", 1, 2, 3, "---RC-SNAPSHOT.12.9.1--.12", "788"},
      {"1.2.3----R-S.12.9.1--.12+meta", 1, 2, 3, "---R-S.12.9.1--.12", "meta"},
      {"1.2.3----RC-SNAPSHOT.12.9.1--.12", 1, 2, 3, "---RC-SNAPSHOT.12.9.1--.12", ""},
      {"1.0.0+0.build.1-rc.10000aaa-kk-0.1", 1, 0, 0, "", "0.build.1-rc.10000aaa-kk-0.1"},
      {"1.0.0-0A.is.legal", 1, 0, 0, "0A.is.legal", ""},
      // From the standard's text.
      {"1.0.0-0.3.7", 1, 0, 0, "0.3.7", ""},
      {"1.0.0-x.7.z.92", 1, 0, 0, "x.7.z.92", ""},
      {"1.0.0-x-y-z.--", 1, 0, 0, "x-y-z.--", ""},
      {"1.0.0-alpha+001", 1, 0, 0, "alpha", "001"},
      {"1.0.0+20130313144700", 1, 0, 0, "", "20130313144700"},
      {"1.0.0-beta+exp.sha.5114f85", 1, 0, 0, "beta", "exp.sha.5114f85"},
      {"1.0.0+21AF26D3----117B344092BD", 1, 0, 0, "", "21AF26D3----117B344092BD"},
      {"18446744073709551615.0.0", 18446744073709551615ULL, 0, 0, "", ""},
  };
  for (const auto& c : cases) {
    auto v = weft::parse_semver(c.text);
    // ASSERT ends the test at the first refusal, because the lines below dereference v and would
    // be invalid on an error result.
    ASSERT_TRUE(v) << c.text << ": " << v.error().message;
    EXPECT_EQ(v->major, c.major) << c.text;
    EXPECT_EQ(v->minor, c.minor) << c.text;
    EXPECT_EQ(v->patch, c.patch) << c.text;
    // The hyphen that opens the pre-release is not part of it, but any hyphens after it are. For
    // example, "1.2.3----RC-SNAPSHOT..." gives "---RC-SNAPSHOT...".
    EXPECT_EQ(v->pre_release, c.pre_release) << c.text;
    EXPECT_EQ(v->build_metadata, c.build) << c.text;
    // The round trip requires the parser to keep identifiers exactly as written. For example,
    // build metadata "001" must keep its leading zeros, because to_string rebuilds the text from
    // the stored parts.
    EXPECT_EQ(v->to_string(), c.text);
  }
}

TEST(SemVer, InvalidVersionsAreRefused) {
  // These cases cover several refusals: a numeric pre-release identifier with a leading zero
  // ("0123", while "0A" in the valid list passes), an empty identifier ("alpha.."), a character
  // outside letters, digits and hyphen ("_"), a missing part, a second '+', and blanks or signs
  // anywhere.
  const char* cases[] = {
      "1",
      "1.2",
      "1.2.3-0123",
      "1.2.3-0123.0123",
      "1.1.2+.123",
      "+invalid",
      "-invalid",
      "-invalid+invalid",
      "-invalid.01",
      "alpha",
      "alpha.beta",
      "alpha.beta.1",
      "alpha.1",
      "alpha+beta",
      "alpha_beta",
      "alpha.",
      "alpha..",
      "beta",
      "1.0.0-alpha_beta",
      "-alpha.",
      "1.0.0-alpha..",
      "1.0.0-alpha..1",
      "1.0.0-alpha...1",
      "1.0.0-alpha....1",
      "1.0.0-alpha.....1",
      "1.0.0-alpha......1",
      "1.0.0-alpha.......1",
      "01.1.1",
      "1.01.1",
      "1.1.01",
      "1.2.3.DEV",
      "1.2-SNAPSHOT",
      "1.2.31.2.3----RC-SNAPSHOT.12.09.1--..12+788",
      "1.2-RC-SNAPSHOT",
      "-1.0.3-gamma+b7718",
      "+justmeta",
      "9.8.7+meta+meta",
      "9.8.7-whatever+meta+meta",
      "99999999999999999999999.999999999999999999.99999999999999999----RC-SNAPSHOT.12.09.1--------------------------------..12",
      // Empty parts, blanks and signs.
      "",
      "1.2.3-",
      "1.2.3+",
      "1.2.3-+meta",
      " 1.2.3",
      "1.2.3 ",
      "v1.2.3",
      "1.2.+3",
      "1.-2.3",
  };
  // The quotes in the failure message make leading and trailing blanks visible, as in " 1.2.3".
  for (const char* text : cases) EXPECT_FALSE(weft::parse_semver(text)) << '"' << text << '"';
}

TEST(SemVer, NumbersBeyond64BitsAreRefused) {
  // Valid for the standard, which sets no limit; our fields are 64-bit.
  EXPECT_FALSE(weft::parse_semver("99999999999999999999999.999999999999999999.99999999999999999"));
  // 18446744073709551616 is one more than the largest value accepted in the valid list, so it pins
  // the overflow boundary exactly.
  EXPECT_FALSE(weft::parse_semver("18446744073709551616.0.0"));
}

TEST(SemVer, PrecedenceFollowsTheStandardsExample) {
  // The list is strictly ascending. "alpha.1" < "alpha.beta" because a numeric identifier ranks
  // below an alphanumeric one. "beta.2" < "beta.11" because numeric identifiers compare as
  // numbers, not as text. "rc.1" < "1.0.0" because any pre-release ranks below its release.
  const char* ascending[] = {"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2",
                             "1.0.0-beta.11", "1.0.0-rc.1", "1.0.0", "2.0.0", "2.1.0", "2.1.1"};
  // The loop visits each neighbouring pair, 10 pairs for 11 entries, checking both orders so that
  // the comparison is shown to be antisymmetric.
  for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
    auto a = weft::parse_semver(ascending[i]);
    auto b = weft::parse_semver(ascending[i + 1]);
    // Both versions must parse before they are dereferenced below.
    ASSERT_TRUE(a && b);
    EXPECT_EQ(weft::compare_precedence(*a, *b), std::strong_ordering::less) << ascending[i] << " < " << ascending[i + 1];
    EXPECT_EQ(weft::compare_precedence(*b, *a), std::strong_ordering::greater);
  }
  // Build metadata does not count for precedence, but does for equality.
  auto x = weft::parse_semver("1.0.0+a");
  auto y = weft::parse_semver("1.0.0+b");
  // Versions differing only in build metadata are equal in precedence, yet operator== below still
  // tells them apart.
  EXPECT_EQ(weft::compare_precedence(*x, *y), std::strong_ordering::equal);
  EXPECT_NE(*x, *y);
}

}  // namespace
