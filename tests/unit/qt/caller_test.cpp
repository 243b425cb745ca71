/*
 * Checks the functions that classify a resource request. caller_facts derives CallerFacts from the
 * initiator origin, the first-party address, the top-level address and a navigation flag.
 * may_serve_builtin judges optional facts together with the initiator. caller_tag and
 * read_caller_tag write facts with a secret into text and parse them back. Each table case streams
 * its name into any failed expectation.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "caller.hpp"

namespace {

using weft::qt::CallerFacts;
using weft::qt::caller_facts;
using weft::qt::caller_tag;
using weft::qt::may_serve_builtin;
using weft::qt::read_caller_tag;

// The full addresses act as top-level pages, and the bare origins act as initiators and first
// parties.
constexpr const char* OFFLINE = "weft://localhost/offline-windows.html";
constexpr const char* LOCAL = "weft://localhost";
constexpr const char* LOOPBACK_PAGE = "http://127.0.0.1:5173/app";
constexpr const char* LOOPBACK = "http://127.0.0.1:5173";

// The cases expect local only when three things hold: the initiator is exactly the built-in
// origin, the first party names it (a trailing slash is allowed), and the top page is built in.
// They expect top_origin when the initiator's scheme, host and port all match the top page's.
TEST(CallerFacts, BuiltInRightsNeedBuiltInPagesAllTheWayUp) {
  struct Case {
    const char* name;
    const char* initiator;
    const char* first_party;
    const char* top;
    bool local;
    bool top_origin;
  } cases[] = {
      {"built-in page on top", LOCAL, LOCAL, OFFLINE, true, true},
      {"first party with a trailing slash", LOCAL, "weft://localhost/", OFFLINE, true, true},
      // The review's case: a remote page frames the offline page; the frame keeps its origin only.
      {"built-in page framed by a loopback page", LOCAL, "", LOOPBACK_PAGE, false, false},
      {"built-in page framed, first party claimed", LOCAL, LOCAL, LOOPBACK_PAGE, false, false},
      // Top already shows a built-in page while a remote document still runs below another site.
      {"top built-in, first party missing", LOCAL, "", OFFLINE, false, true},
      {"remote page on top", LOOPBACK, LOOPBACK, LOOPBACK_PAGE, false, true},
      {"remote frame in a built-in page", LOOPBACK, "", OFFLINE, false, false},
      {"same host, other port", "http://127.0.0.1:5174", "", LOOPBACK_PAGE, false, false},
      {"local scheme, other host", "weft://ipc", LOCAL, OFFLINE, false, false},
      {"local host with a port", "weft://localhost:1", LOCAL, OFFLINE, false, false},
      {"http localhost is not built in", "http://localhost", "http://localhost", "http://localhost/", false, true},
      {"opaque caller", "null", LOCAL, OFFLINE, false, false},
      {"no caller", "", LOCAL, OFFLINE, false, false},
  };
  for (const auto& c : cases) {
    CallerFacts f = caller_facts(c.initiator, c.first_party, c.top, false);
    EXPECT_EQ(f.local, c.local) << c.name;
    EXPECT_EQ(f.top_origin, c.top_origin) << c.name;
  }
}

// With facts attached, the navigation flag alone decides, so a top-level load is served whoever
// started it. Without facts, only the built-in origin as initiator is served.
TEST(CallerFacts, BuiltInFilesGoToTopLevelLoadsAndBuiltInPagesOnly) {
  const CallerFacts navigation = caller_facts(LOOPBACK, "", LOOPBACK_PAGE, true);
  const CallerFacts frame = caller_facts(LOOPBACK, "", LOOPBACK_PAGE, false);
  struct Case {
    const char* name;
    std::optional<CallerFacts> tag;
    const char* initiator;
    bool served;
  } cases[] = {
      {"top-level load the browser started", caller_facts("", "", "", true), "", true},
      {"top-level load a remote page started", navigation, LOOPBACK, true},
      {"frame in a remote page", frame, LOOPBACK, false},
      {"image in a remote page, untagged", std::nullopt, LOOPBACK, false},
      {"stylesheet of a built-in page", std::nullopt, LOCAL, true},
      {"worker of nobody", std::nullopt, "", false},
      {"opaque", std::nullopt, "null", false},
  };
  for (const auto& c : cases) EXPECT_EQ(may_serve_builtin(c.tag, c.initiator), c.served) << c.name;
}

// The eight values of bits cover every combination of the three flags, and each must survive the
// round trip together with the secret.
TEST(CallerTag, CarriesTheFactsAndRefusesAnythingElse) {
  for (int bits = 0; bits < 8; ++bits) {
    CallerFacts f{(bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0};
    auto read = read_caller_tag(caller_tag("0123abcd", f));
    ASSERT_TRUE(read) << bits;
    EXPECT_EQ(read->secret, "0123abcd");
    EXPECT_EQ(read->facts.local, f.local);
    EXPECT_EQ(read->facts.top_origin, f.top_origin);
    EXPECT_EQ(read->facts.navigation, f.navigation);
  }
  // Each of these malformed tags must be rejected, from empty input to a repeated or unknown flag
  // letter.
  for (const char* bad : {"", "0123abcd", ":L", "0123abcd:LL", "0123abcd:X", "0123abcd:L T"})
    EXPECT_FALSE(read_caller_tag(bad)) << bad;
}

}  // namespace
