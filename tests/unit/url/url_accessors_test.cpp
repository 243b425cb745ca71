// The accessors the shell relies on beyond the URL Standard's getters.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "weft/url.hpp"

namespace {

// One expected row for a URL that must parse. Each field is checked against the accessor of the
// same name.
struct AccessorCase {
  const char* input;
  const char* scheme;
  bool has_host;
  const char* host_str;
  std::optional<uint16_t> port;
  const char* path;
  // nullopt and "" differ: "x:y?" yields an empty query, which is not the same as having no query
  // at all. The fragment field follows the same rule with "x:y#".
  std::optional<std::string> query;
  std::optional<std::string> fragment;
};

class UrlAccessors : public ::testing::TestWithParam<AccessorCase> {};

TEST_P(UrlAccessors, MatchTheParsedComponents) {
  const AccessorCase& c = GetParam();
  auto url = weft::parse_url(c.input);
  ASSERT_TRUE(url.has_value()) << c.input;
  EXPECT_EQ(url->scheme(), c.scheme);
  EXPECT_EQ(url->has_host(), c.has_host);
  EXPECT_EQ(url->host_str(), c.host_str);
  EXPECT_EQ(url->port_number(), c.port);
  EXPECT_EQ(url->path(), c.path);
  // Copies the returned view into an owned string so EXPECT_EQ can compare it with the table and
  // print it. A present but empty view stays an engaged "" and does not become nullopt.
  auto as_opt = [](std::optional<std::string_view> v) {
    return v ? std::optional<std::string>(std::string(*v)) : std::nullopt;
  };
  EXPECT_EQ(as_opt(url->query()), c.query);
  EXPECT_EQ(as_opt(url->fragment()), c.fragment);
  // Both spellings of the full serialization must give the same text for every row.
  EXPECT_EQ(url->serialization(), url->href());
}

INSTANTIATE_TEST_SUITE_P(
    Table, UrlAccessors,
    ::testing::Values(
        AccessorCase{"file:///x", "file", true, "", std::nullopt, "/x", std::nullopt, std::nullopt},
        AccessorCase{"mailto:a@b", "mailto", false, "", std::nullopt, "a@b", std::nullopt, std::nullopt},
        AccessorCase{"x:y?", "x", false, "", std::nullopt, "y", "", std::nullopt},
        AccessorCase{"x:y#", "x", false, "", std::nullopt, "y", std::nullopt, ""},
        AccessorCase{"HTTPS://App.Quillmar.APP:443/a/../b?q=1#f", "https", true, "app.quillmar.app", std::nullopt,
                     "/b", "q=1", "f"},
        AccessorCase{"http://localhost:5173/x", "http", true, "localhost", 5173, "/x", std::nullopt,
                     std::nullopt},
        AccessorCase{"http://[::1]:8080", "http", true, "[::1]", 8080, "/", std::nullopt, std::nullopt},
        AccessorCase{"http://0x7f.1/", "http", true, "127.0.0.1", std::nullopt, "/", std::nullopt, std::nullopt},
        AccessorCase{"http://bücher.example/", "http", true, "xn--bcher-kva.example", std::nullopt, "/",
                     std::nullopt, std::nullopt},
        AccessorCase{"web+demo:/.//not-a-host/", "web+demo", false, "", std::nullopt, "//not-a-host/",
                     std::nullopt, std::nullopt},
        AccessorCase{"sc://h:0/", "sc", true, "h", 0, "/", std::nullopt, std::nullopt},
        AccessorCase{"quillmar://auth/callback?code=1", "quillmar", true, "auth", std::nullopt, "/callback",
                     "code=1", std::nullopt}));

struct PortCase {
  const char* input;
  std::optional<uint16_t> port;  // what a connection uses
};

class PortOrDefault : public ::testing::TestWithParam<PortCase> {};

// port_or_default gives the explicit port when one is stored, otherwise the scheme's default, and
// nullopt for schemes without one.
TEST_P(PortOrDefault, IsTheExplicitPortElseTheSchemesDefault) {
  auto url = weft::parse_url(GetParam().input);
  ASSERT_TRUE(url.has_value()) << GetParam().input;
  EXPECT_EQ(url->port_or_default(), GetParam().port) << GetParam().input;
}

INSTANTIATE_TEST_SUITE_P(
    Table, PortOrDefault,
    ::testing::Values(PortCase{"http://h/", 80}, PortCase{"https://h/", 443}, PortCase{"ws://h/", 80},
                      PortCase{"wss://h/", 443}, PortCase{"ftp://h/", 21},
                      // the default written out is dropped by the parser, and still the port used
                      PortCase{"https://h:443/", 443}, PortCase{"HTTP://h:80", 80},
                      PortCase{"http://h:8080/", 8080}, PortCase{"https://h:80/", 80}, PortCase{"sc://h:0/", 0},
                      PortCase{"file:///x", std::nullopt}, PortCase{"file://h/x", std::nullopt},
                      PortCase{"quillmar://auth/callback", std::nullopt}, PortCase{"mailto:a@b", std::nullopt},
                      PortCase{"sc://h:7/", 7}));

TEST(UrlParse, InvalidUtf8ReadsAsReplacementCharacter) {
  // "\xFF" and "\xC3" cut short by '?' are two ill-formed stretches. Each becomes U+FFFD and is
  // then percent-encoded as %EF%BF%BD.
  auto url = weft::parse_url("http://h/\xFF\xC3?\xE2\x82#\x80");
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(url->href(), "http://h/%EF%BF%BD%EF%BF%BD?%EF%BF%BD#%EF%BF%BD");
}

TEST(UrlParse, RelativeAgainstBaseAndEquality) {
  auto base = weft::parse_url("https://app.quillmar.app/a/b/c?x#y");
  ASSERT_TRUE(base.has_value());
  // "../d" climbs out of "/a/b/" to "/a/d". The relative input's query replaces the base's, and
  // the base fragment is not kept.
  auto rel = weft::parse_url("../d?z", &*base);
  ASSERT_TRUE(rel.has_value());
  EXPECT_EQ(rel->href(), "https://app.quillmar.app/a/d?z");
  auto same = weft::parse_url("HTTPS://app.quillmar.app:443/a/./d?z");
  ASSERT_TRUE(same.has_value());
  // Equality holds after normalization: the uppercase scheme, the explicit :443 and "./" all
  // vanish in parsing.
  EXPECT_EQ(*rel, *same);
  EXPECT_FALSE(*rel == *base);
  EXPECT_EQ(rel->origin(), "https://app.quillmar.app");
  // A base string that fails to parse makes the whole parse fail instead of falling back to no
  // base.
  EXPECT_FALSE(weft::parse_url("d", "not a url").has_value());
}

}  // namespace
