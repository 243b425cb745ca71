// Remote URL patterns of the permission set, wildcard patterns, and how URL Pattern refuses
// regular expressions it cannot run faithfully.
#include <gtest/gtest.h>

#include <span>
#include <string_view>

#include "url_pattern_internal.hpp"
#include "weft/url_pattern.hpp"
#include "weft/wildcard.hpp"

namespace {

// One row of the permission table: a pattern text, a URL, and whether the pattern must admit that
// URL.
struct RemoteCase {
  const char* pattern;
  const char* url;
  bool matches;
};

class RemoteUrlPattern : public ::testing::TestWithParam<RemoteCase> {};

// Checks both test() forms, on the raw text and on the URL parse_url gives, so each must agree
// with the row.
TEST_P(RemoteUrlPattern, AdmitsExactlyItsOrigins) {
  const RemoteCase& c = GetParam();
  auto pattern = weft::compile_remote_url_pattern(c.pattern);
  // A refused pattern ends this row before either check runs.
  ASSERT_TRUE(pattern.has_value()) << pattern.error().message;
  EXPECT_EQ(pattern->test(c.url), c.matches) << c.pattern << " against " << c.url;
  auto url = weft::parse_url(c.url);
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(pattern->test(*url), c.matches);
}

INSTANTIATE_TEST_SUITE_P(
    PermissionSet, RemoteUrlPattern,
    ::testing::Values(
        RemoteCase{"http://localhost:*", "http://localhost:5173/x", true},
        RemoteCase{"http://localhost:*", "http://localhost/", true},
        RemoteCase{"http://localhost:*", "https://localhost:5173/x", false},
        RemoteCase{"http://localhost:*", "http://localhost.example.com:5173/", false},
        RemoteCase{"https://127.0.0.1:*", "https://127.0.0.1:8443/a?b#c", true},
        RemoteCase{"http://10.*:*", "http://10.1.2.3:8080/", true},
        RemoteCase{"https://10.*:*", "http://10.1.2.3:8080/", false},
        RemoteCase{"https://10.*:*", "https://10.1.2.3:8080/", true},
        RemoteCase{"http://10.*:*", "http://11.1.2.3/", false},
        // An address prefix admits IPv4 address hosts only, in the parser's serialized form.
        RemoteCase{"http://10.*:*", "http://10.example.com/", false},
        RemoteCase{"http://10.*:*", "http://10.1.2.3.example/", false},
        RemoteCase{"http://10.*:*", "http://10.0.0.1.nip.example:80/", false},
        RemoteCase{"http://10.*:*", "http://0x0a.1.2.3/", true},  // serialized as 10.1.2.3
        RemoteCase{"http://10.*:*", "http://10.1/", true},        // serialized as 10.0.0.1
        RemoteCase{"http://10.*:*", "http://[::ffff:10.1.2.3]/", false},
        RemoteCase{"https://192.168.*:*", "https://192.168.0.7/", true},
        RemoteCase{"https://192.168.*:*", "https://192.168.evil.example/", false},
        RemoteCase{"https://192.168.*:*", "https://192.168/", false},  // serialized as 192.0.0.168
        RemoteCase{"http://172.16.*:*", "http://172.16.example.com/", false},
        RemoteCase{"http://172.16.*:*", "http://172.16.0.1:8080/", true},
        RemoteCase{"http://127.0.0.1:*", "http://127.1:3000/", true},  // serialized as 127.0.0.1
        RemoteCase{"http://localhost:*", "http://LOCALHOST:3000/", true},
        RemoteCase{"https://172.16.*:*", "https://172.20.0.5/", false},
        RemoteCase{"https://172.16.*:*", "https://172.16.9.1/p", true},
        RemoteCase{"https://app.quillmar.app", "https://app.quillmar.app/any/path?q#f", true},
        RemoteCase{"https://app.quillmar.app", "https://app.quillmar.app", true},
        RemoteCase{"https://app.quillmar.app", "http://app.quillmar.app/", false},
        RemoteCase{"https://app.quillmar.app", "https://app.quillmar.app:8443/", false},
        RemoteCase{"https://app.quillmar.app", "https://user@app.quillmar.app/", true},
        RemoteCase{"https://app.quillmar.app", "https://evil.app.quillmar.app/", false},
        RemoteCase{"https://*.quillmar.app", "https://api.quillmar.app/v1?x=1", true},
        RemoteCase{"https://*.quillmar.app", "https://a.b.quillmar.app/", true},
        RemoteCase{"https://*.quillmar.app", "https://quillmar.app/", false},
        RemoteCase{"https://*.quillmar.app", "https://evilquillmar.app/", false},
        RemoteCase{"https://*.quillmar.app", "https://x.quillmar.app.evil.test/", false},
        RemoteCase{"https://app.quillmar.app/", "https://app.quillmar.app/deep/page", true},
        RemoteCase{"https://app.quillmar.app/api/*", "https://app.quillmar.app/api/v1", true},
        RemoteCase{"https://app.quillmar.app/api/*", "https://app.quillmar.app/other", false},
        RemoteCase{"https://app.quillmar.app/?q=1", "https://app.quillmar.app/x?q=1", true},
        RemoteCase{"https://app.quillmar.app/?q=1", "https://app.quillmar.app/x?q=2", false}));

// Components the text states are kept as written, and the ones it leaves out become "*", except
// port, which stays empty when the text gives none. Search and hash are stored without their "?"
// and "#".
TEST(RemoteUrlPatternCompile, FillsWildcardsOnlyWhereTheTextIsSilent) {
  auto origin_only = weft::compile_remote_url_pattern("https://app.quillmar.app");
  ASSERT_TRUE(origin_only.has_value());
  EXPECT_EQ(origin_only->protocol(), "https");
  EXPECT_EQ(origin_only->hostname(), "app.quillmar.app");
  EXPECT_EQ(origin_only->port(), "");
  EXPECT_EQ(origin_only->pathname(), "*");
  EXPECT_EQ(origin_only->search(), "*");
  EXPECT_EQ(origin_only->hash(), "*");
  auto with_path = weft::compile_remote_url_pattern("https://app.quillmar.app/a?b#c");
  ASSERT_TRUE(with_path.has_value());
  EXPECT_EQ(with_path->pathname(), "/a");
  EXPECT_EQ(with_path->search(), "b");
  EXPECT_EQ(with_path->hash(), "c");
}

// Plain patterns compile the short way; whatever way a text takes, the result must be the one the
// constructor string parser and the component parsers give.
TEST(RemoteUrlPatternCompile, ShortWayAgreesWithTheLongWay) {
  // Includes unusual texts: a port above 65535, five dotted numbers, an empty label, a hex
  // address, mixed-case hosts and a port with a leading zero. Both ways must first agree on
  // whether the text compiles at all, and then on every component string.
  const char* patterns[] = {
      "http://localhost:*", "http://127.0.0.1:*", "https://localhost:*", "https://127.0.0.1:*", "http://10.*:*",
      "https://10.*:*", "http://192.168.*:*", "https://192.168.*:*", "http://172.16.*:*", "https://172.16.*:*",
      "https://app.quillmar.app", "https://api.quillmar.app", "https://*.quillmar.app", "https://app.quillmar.app/",
      "https://app.quillmar.app:443", "https://app.quillmar.app:8443", "http://*:*", "wss://*", "http://127.1:*",
      "https://xn--bcher-kva.example", "http://10.0.0.*:80", "https://0x7f.0.0.1", "https://a-b.example:0443",
      "https://*.*.example", "https://x.*.example", "http://LocalHost:*", "https://app.quillmar.app/x",
      "ftp://10.*", "http://10.*:", "https://host:99999", "https://1.2.3.4.5", "https://a..b",
  };
  // URLs spanning IPv4, IPv6, punycode, userinfo and non-http schemes, each tried against every
  // pattern.
  const char* urls[] = {
      "http://localhost:5173/x?y#z", "https://localhost/", "http://127.0.0.1/", "https://127.0.0.1:8443/a",
      "http://10.1.2.3:8080/", "https://10.0.0.7/", "http://10.example.com/", "https://192.168.0.7/",
      "http://172.16.4.4/", "https://app.quillmar.app/n?q#f", "https://app.quillmar.app:8443/",
      "https://api.quillmar.app/", "https://eu.quillmar.app/", "https://quillmar.app/", "wss://x.example/",
      "https://xn--bcher-kva.example/", "https://a-b.example:443/", "http://[::1]:3000/", "ftp://10.1.2.3/",
      "https://x.y.example/", "https://user:pw@app.quillmar.app/", "https://a..b/",
  };
  for (const char* text : patterns) {
    auto quick = weft::compile_remote_url_pattern(text);
    auto full = weft::url_pattern_detail::compile_remote_url_pattern_in_full(text);
    ASSERT_EQ(quick.has_value(), full.has_value()) << text;
    if (!quick) continue;
    EXPECT_EQ(quick->protocol(), full->protocol()) << text;
    EXPECT_EQ(quick->username(), full->username()) << text;
    EXPECT_EQ(quick->password(), full->password()) << text;
    EXPECT_EQ(quick->hostname(), full->hostname()) << text;
    EXPECT_EQ(quick->port(), full->port()) << text;
    EXPECT_EQ(quick->pathname(), full->pathname()) << text;
    EXPECT_EQ(quick->search(), full->search()) << text;
    EXPECT_EQ(quick->hash(), full->hash()) << text;
    // Every pattern meets every URL through both test and exec; exec groups are compared for
    // hostname and port only.
    for (const char* url : urls) {
      EXPECT_EQ(quick->test(url), full->test(url)) << text << " against " << url;
      auto a = quick->exec(url);
      auto b = full->exec(url);
      ASSERT_EQ(a.has_value(), b.has_value()) << text << " against " << url;
      if (a) {
        EXPECT_EQ(a->hostname.groups, b->hostname.groups) << text << " against " << url;
        EXPECT_EQ(a->port.groups, b->port.groups) << text << " against " << url;
      }
    }
  }
}

TEST(RemoteUrlPatternCompile, RejectsTextThatIsNoPattern) {
  // Each of the four texts must be refused, and the refusal must carry a message.
  for (const char* text : {"/only/a/path", "https://exa mple.com", "https://host/(a", "https://:a:a.example"}) {
    auto p = weft::compile_remote_url_pattern(text);
    EXPECT_FALSE(p.has_value()) << text;
    if (!p) {
      EXPECT_FALSE(p.error().message.empty());
    }
  }
}

TEST(UrlPatternExec, NamesGroupsAndKeepsCase) {
  // ":sub" names a hostname group, ":id(\\d+)" a digits-only path group, and the trailing "*" an
  // unnamed one. For "/users/42/posts/7" this gives id "42" and then "posts/7", as an ordered list
  // of name and value pairs.
  auto pattern = weft::UrlPattern::compile("https://:sub.quillmar.app/users/:id(\\d+)/*");
  ASSERT_TRUE(pattern.has_value()) << pattern.error().message;
  auto url = weft::parse_url("https://api.quillmar.app/users/42/posts/7");
  ASSERT_TRUE(url.has_value());
  auto result = pattern->exec(*url);
  ASSERT_TRUE(result.has_value());
  ASSERT_EQ(result->hostname.groups.size(), 1u);
  // The group name is stored without its leading colon.
  EXPECT_EQ(result->hostname.groups[0].first, "sub");
  EXPECT_EQ(result->hostname.groups[0].second, "api");
  ASSERT_EQ(result->pathname.groups.size(), 2u);
  EXPECT_EQ(result->pathname.groups[0], (std::pair<std::string, std::optional<std::string>>{"id", "42"}));
  EXPECT_EQ(result->pathname.groups[1].second, "posts/7");
  // "abc" fails the \d+ group, and text that does not parse as a URL gives no exec result.
  EXPECT_FALSE(pattern->test("https://api.quillmar.app/users/abc/x"));
  EXPECT_FALSE(pattern->exec("not a url").has_value());
  // exec also accepts text directly; here the "*" group matches after the trailing slash.
  auto from_text = pattern->exec("https://web.quillmar.app/users/7/");
  ASSERT_TRUE(from_text.has_value());
  EXPECT_EQ(from_text->hostname.groups[0].second, "web");

  auto exact = weft::UrlPattern::compile("https://example.com/Foo");
  // The third argument turns on case folding and nullptr means no base, so only the folded pattern
  // admits the lowercase path.
  auto folded = weft::UrlPattern::compile("https://example.com/Foo", nullptr, true);
  ASSERT_TRUE(exact && folded);
  EXPECT_FALSE(exact->test("https://example.com/foo"));
  EXPECT_TRUE(folded->test("https://example.com/foo"));
}

// Inside a class, "&&" is intersection and "--" subtraction. So [\d&&[0-1]] admits "1" but not
// "2", and [[a-z]--a] admits "b" but not "a".
TEST(UrlPatternRegex, FollowsEcmaScriptWhereIcuDiffers) {
  struct Case {
    const char* pathname;
    const char* input;
    bool matches;
  } cases[] = {
      {"/(\\d+)", "/123", true},
      {"/(\\d+)", "/%D9%A1", false},
      {"/(\\w+)", "/a_1", true},
      {"/(\\w+)", "/a-1", false},
      {"/([\\d&&[0-1]])", "/1", true},
      {"/([\\d&&[0-1]])", "/2", false},
      {"/([[a-z]--a])", "/a", false},
      {"/([[a-z]--a])", "/b", true},
      {"/(a|b)", "/b", true},
      {"/(a{2,3})", "/aaa", true},
      {"/(a{2,3})", "/aaaa", false},
  };
  for (const Case& c : cases) {
    weft::UrlPatternInit init;
    init.pathname = c.pathname;
    auto pattern = weft::UrlPattern::compile(init);
    ASSERT_TRUE(pattern.has_value()) << c.pathname << ": " << pattern.error().message;
    // Every other component is left out of init, which makes it a wildcard, so only the pathname
    // decides.
    EXPECT_EQ(pattern->test(std::string("https://h") + c.input), c.matches) << c.pathname << " " << c.input;
  }
}

// Each case must fail to compile with the listed message prefix, which tells syntax ECMAScript
// refuses apart from syntax it allows but ICU cannot run.
TEST(UrlPatternRegex, RefusesWhatItCannotRunFaithfully) {
  struct Case {
    const char* pathname;
    const char* error_prefix;
  } cases[] = {
      // ECMAScript accepts these; ICU cannot express them, so they are refused rather than mis-matched.
      {"/((?<=a+)b)", "unsupported regular expression feature"},
      {"/([\\q{abc}])", "unsupported regular expression feature"},
      // ECMAScript rejects these, although ICU would run them.
      {"/(a++)", "invalid regular expression"},
      {"/(\\H)", "invalid regular expression"},
      {"/((?>a))", "invalid regular expression"},
      {"/(a{)", "invalid regular expression"},
      {"/([/])", "invalid regular expression"},  // "v" classes want '/' escaped
  };
  for (const Case& c : cases) {
    weft::UrlPatternInit init;
    init.pathname = c.pathname;
    auto pattern = weft::UrlPattern::compile(init);
    ASSERT_FALSE(pattern.has_value()) << c.pathname;
    // rfind at position 0 returning 0 means the message starts with the prefix.
    EXPECT_EQ(pattern.error().message.rfind(c.error_prefix, 0), 0u) << c.pathname << ": " << pattern.error().message;
  }
}

// The translated expression run on ICU, where ECMAScript's answer is known. Grouped by where the
// item stands: escapes (which mean different things inside and outside a class), the rest of a
// class, and the rest of the pattern.
enum class Expect { Match, NoMatch, Invalid, Unsupported };

struct RegexCase {
  const char* source;
  // A string_view keeps the input's length, so an input holding a NUL such as "\0"sv is not cut
  // short the way a C string would be.
  std::string_view input;
  Expect expect;
};

// Match and NoMatch cases must compile and are run through match with a null second argument.
// Invalid and Unsupported cases must fail with the matching message prefix.
void run_regex_cases(std::span<const RegexCase> cases) {
  using weft::url_pattern_detail::Regex;
  for (const RegexCase& c : cases) {
    // A failing ASSERT ends the calling test at the first broken case.
    auto regex = Regex::compile(c.source, false);
    switch (c.expect) {
      case Expect::Match:
      case Expect::NoMatch:
        ASSERT_TRUE(regex.has_value()) << c.source << ": " << regex.error().message;
        EXPECT_EQ((*regex)->match(c.input, nullptr), c.expect == Expect::Match) << "/" << c.source << "/ on " << c.input;
        break;
      case Expect::Invalid:
      case Expect::Unsupported:
        ASSERT_FALSE(regex.has_value()) << c.source;
        EXPECT_TRUE(regex.error().message.starts_with(c.expect == Expect::Invalid ? "invalid regular expression"
                                                                          : "unsupported regular expression feature"))
            << c.source << ": " << regex.error().message;
    }
  }
}

TEST(UrlPatternRegex, EscapesMeanWhatEcmaScriptMeansInsideAndOutsideAClass) {
  using namespace std::string_view_literals;
  const RegexCase cases[] = {
      {"\\d", "5", Expect::Match},
      {"\\d", "\u0663", Expect::NoMatch},  // ICU's \d is any decimal digit
      {"[\\d]", "\u0663", Expect::NoMatch},
      {"[\\dx]", "x", Expect::Match},
      {"\\D", "\u0663", Expect::Match},
      {"[\\w\\-]+", "a_-9", Expect::Match},
      {"\\w", "\u00E9", Expect::NoMatch},
      {"\\s", "\u00A0", Expect::Match},
      {"[\\s]", "\uFEFF", Expect::Match},
      {"\\s", "\u0085", Expect::NoMatch},  // a space to ICU, not to ECMAScript
      {"[\\s]", "\u0085", Expect::NoMatch},
      {"\\S", "\u0085", Expect::Match},
      {"a\\b\u00E9", "a\u00E9", Expect::Match},  // ASCII word characters only
      {"a\\B\u00E9", "a\u00E9", Expect::NoMatch},
      {"[\\b]", "\b", Expect::Match},  // backspace inside a class
      {"[\\B]", "B", Expect::Invalid},
      {"\\bx\\b", "x", Expect::Match},
      {"\\b*", "", Expect::Invalid},  // an assertion cannot be repeated
      {"\\f\\n\\r\\t\\v", "\f\n\r\t\v", Expect::Match},
      {"\\0", "\0"sv, Expect::Match},
      {"\\01", "\1"sv, Expect::Invalid},
      {"\\cJ", "\n", Expect::Match},
      {"\\c1", "c1", Expect::Invalid},
      {"\\x41\\u0042\\u{43}\\u{1F600}", "ABC\U0001F600", Expect::Match},
      {"\\x4", "\x04", Expect::Invalid},
      {"\\u004", "\x04", Expect::Invalid},
      {"\\u{}", "", Expect::Invalid},
      {"\\u{4g}", "", Expect::Invalid},
      {"\\p{Lu}\\P{Lu}", "Aa", Expect::Match},
      {"[\\p{Lu}]", "a", Expect::NoMatch},
      {"\\p", "p", Expect::Invalid},
      {"(?<n>a)\\k<n>", "aa", Expect::Match},
      {"\\k<n", "", Expect::Invalid},
      {"(a)\\1", "aa", Expect::Match},
      {"\\/\\.\\*\\(\\[\\{\\|\\$", "/.*([{|$", Expect::Match},
      {"[\\&\\!\\~]+", "&!~", Expect::Match},  // reserved punctuators, escapable in a class only
      {"\\&", "&", Expect::Invalid},
      {"[\\q{abc}]", "abc", Expect::Unsupported},
      {"\\q{abc}", "abc", Expect::Invalid},
      {"\\H", "H", Expect::Invalid},
      {"a\\", "a", Expect::Invalid},
  };
  run_regex_cases(cases);
}

// Class contents follow the v-flag rules: "(", "|" and "{" must be escaped inside a class, and
// "&&" and "--" combine nested classes. "[:alpha:]" is just the characters ':', 'a', 'l', 'p' and
// 'h', so "b" fails it.
TEST(UrlPatternRegex, ClassSyntaxIsEcmaScriptsVFlagOne) {
  const RegexCase cases[] = {
      {"[ ]", " ", Expect::Match},
      {"[#]", "#", Expect::Match},
      {"[:a:]", ":", Expect::Match},  // not a POSIX class
      {"[:alpha:]", "b", Expect::NoMatch},
      {"[a$^]+", "$^a", Expect::Match},
      {"[^a]", "b", Expect::Match},
      {"[^a]", "a", Expect::NoMatch},
      {"[&]", "&", Expect::Match},
      {"[[a-c]&&b]", "b", Expect::Match},
      {"[[a-c]&&b]", "a", Expect::NoMatch},
      {"[[a-c]--[b]]", "b", Expect::NoMatch},
      {"[[a-c]--[b]]", "c", Expect::Match},
      {"[[^a-c]]", "d", Expect::Match},
      {"[a-c]{2}", "ab", Expect::Match},
      {"[(]", "(", Expect::Invalid},
      {"[a|b]", "|", Expect::Invalid},
      {"[{]", "{", Expect::Invalid},
      {"[a", "a", Expect::Invalid},
      {"[[a]", "a", Expect::Invalid},
  };
  run_regex_cases(cases);
}

// Without a multiline flag "$" is the end of input, and "." excludes line terminators, including
// U+2028. A quantifier needs an atom before it, so "*a", "a**" and "a+{2}" are invalid, and a lone
// "{", "}" or "]" is refused as well.
TEST(UrlPatternRegex, PatternSyntaxIsEcmaScriptsOne) {
  const RegexCase cases[] = {
      {".", "\u0085", Expect::Match},  // a line end to ICU only
      {".", "\n", Expect::NoMatch},
      {".", "\u2028", Expect::NoMatch},
      {"[^]", "\n", Expect::Match},
      {"[]", "", Expect::NoMatch},
      {"a|[]", "a", Expect::Match},
      {"a$\\n", "a\n", Expect::NoMatch},  // '$' is the end of input, not the end of a line
      {"^a|b$", "b", Expect::Match},
      {"a b#", "a b#", Expect::Match},
      {"(?:ab)+", "abab", Expect::Match},
      {"(?=a)a(?!b)", "a", Expect::Match},
      {"(?<=a)b", "ab", Expect::NoMatch},  // whole-input match: the lookbehind looks before the start
      {"a(?<!a)b", "ab", Expect::NoMatch},
      {"(?<x1>a)", "a", Expect::Match},
      {"(?<1a>a)", "a", Expect::Invalid},
      {"(?<>a)", "a", Expect::Invalid},
      {"(?P<n>a)", "a", Expect::Invalid},
      {"(?", "", Expect::Invalid},
      {"a{2}?b{1,}c{1,2}", "aabbc", Expect::Match},
      {"a{2,3}", "aaaa", Expect::NoMatch},
      {"a*?", "aa", Expect::Match},
      {"a**", "a", Expect::Invalid},
      {"a+{2}", "aa", Expect::Invalid},
      {"a?*", "a", Expect::Invalid},
      {"*a", "a", Expect::Invalid},
      {"(*a)", "a", Expect::Invalid},
      {"a|*", "a", Expect::Invalid},
      {"a{", "a{", Expect::Invalid},
      {"a{,2}", "a", Expect::Invalid},
      {"a}", "a}", Expect::Invalid},
      {"a]", "a]", Expect::Invalid},
      {"(a)*", "aa", Expect::Match},
      {"[a]+", "aa", Expect::Match},
  };
  run_regex_cases(cases);
}

// One wildcard case: a pattern, a text, and whether the whole text must match.
struct WildcardCase {
  const char* pattern;
  const char* text;
  bool matches;
};

class Wildcard : public ::testing::TestWithParam<WildcardCase> {};

// text() must return the source unchanged. Only '*' is special and matches any run, including
// none. So "a?c" matches only the literal "a?c", "[ab]" does not match "a", and "a*a" needs two
// a's: "a" fails and "aa" passes.
TEST_P(Wildcard, MatchesWholeText) {
  const WildcardCase& c = GetParam();
  auto p = weft::WildcardPattern::compile(c.pattern);
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(p->text(), c.pattern);
  EXPECT_EQ(p->matches(c.text), c.matches) << c.pattern << " vs " << c.text;
}

// An empty pattern matches only empty text. "win-*-*" needs both hyphens present, so "win-1-"
// passes and "win-1" fails.
INSTANTIATE_TEST_SUITE_P(
    Table, Wildcard,
    ::testing::Values(WildcardCase{"main", "main", true}, WildcardCase{"main", "main2", false},
                      WildcardCase{"main", "mai", false}, WildcardCase{"*", "", true},
                      WildcardCase{"*", "anything", true}, WildcardCase{"", "", true}, WildcardCase{"", "x", false},
                      WildcardCase{"https://*", "https://a.b/c?d", true}, WildcardCase{"https://*", "http://a", false},
                      WildcardCase{"mailto:*", "mailto:", true}, WildcardCase{"a*b*c", "abc", true},
                      WildcardCase{"a*b*c", "aXbYc", true}, WildcardCase{"a*b*c", "acb", false},
                      WildcardCase{"a*a", "a", false}, WildcardCase{"a*a", "aa", true},
                      WildcardCase{"*ab", "aab", true}, WildcardCase{"*ab*", "xaby", true},
                      WildcardCase{"**x", "yx", true}, WildcardCase{"a?c", "abc", false},
                      WildcardCase{"a?c", "a?c", true}, WildcardCase{"[ab]", "a", false},
                      WildcardCase{"win-*-*", "win-1-", true}, WildcardCase{"win-*-*", "win-1", false}));

}  // namespace
