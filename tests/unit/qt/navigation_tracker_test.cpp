#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "navigation_tracker.hpp"

namespace {

using weft::qt::NavigationTracker;

const std::string START = "https://app.quillmar.app/";
const std::string NEXT = "https://app.quillmar.app/next";
const std::string BLOCKED = "http://127.0.0.3/blocked";

// One navigation from request to end, as the window sees it when the decision lets it through.
std::uint64_t run_navigation(NavigationTracker& t, const std::string& url) {
  const std::uint64_t id = t.accepted(false);
  const auto load = t.load_started(url);
  EXPECT_TRUE(load.reported);
  EXPECT_EQ(load.id, id);
  EXPECT_TRUE(load.announced);
  EXPECT_EQ(t.load_ended(), id);
  return id;
}

TEST(NavigationTracker, EachAcceptedNavigationHasItsOwnIdAndARedirectKeepsIt) {
  NavigationTracker t;
  const std::uint64_t first = run_navigation(t, START);
  const std::uint64_t second = t.accepted(false);
  EXPECT_NE(second, first);
  // A redirect before the load has started, and one while it runs: the same navigation.
  EXPECT_EQ(t.accepted(true), second);
  const auto load = t.load_started(NEXT);
  EXPECT_EQ(load.id, second);
  EXPECT_EQ(t.accepted(true), second);
  EXPECT_EQ(t.load_ended(), second);
}

TEST(NavigationTracker, ASupersededNavigationGivesWayToTheNewerOne) {
  NavigationTracker t;
  run_navigation(t, START);
  const std::uint64_t older = t.accepted(false);
  const std::uint64_t newer = t.accepted(false);
  ASSERT_NE(older, newer);
  // Only the newer one loads; its load carries its id, announced when it was requested.
  const auto load = t.load_started(NEXT);
  EXPECT_TRUE(load.reported);
  EXPECT_EQ(load.id, newer);
  EXPECT_TRUE(load.announced);
  EXPECT_EQ(t.load_ended(), newer);
  // A load that passed no request after it (a reload) is a navigation of its own, announced by its start.
  const auto reload = t.load_started(NEXT);
  EXPECT_TRUE(reload.reported);
  EXPECT_FALSE(reload.announced);
  EXPECT_NE(reload.id, newer);
  EXPECT_NE(reload.id, older);
  EXPECT_EQ(t.load_ended(), reload.id);
}

// After a refused navigation, which load is the refusal's echo (started and ended by Qt although
// the page never left) and which is a real one.
TEST(NavigationTracker, ARefusedNavigationsLoadIsNotReported) {
  struct Case {
    const char* name;
    bool accept_after;        // a navigation is accepted after the refusal, before any load starts
    std::string loads;        // the URL whose load starts next
    bool expect_reported;
  };
  const Case cases[] = {
      {"the refused address itself", false, BLOCKED, false},
      {"another address (a reload)", false, START, true},
      {"an accepted navigation after the refusal, to the refused address", true, BLOCKED, true},
      {"an accepted navigation after the refusal, elsewhere", true, NEXT, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NavigationTracker t;
    const std::uint64_t shown = run_navigation(t, START);
    t.refused(BLOCKED);
    std::uint64_t accepted = 0;
    if (c.accept_after) accepted = t.accepted(false);
    const auto load = t.load_started(c.loads);
    EXPECT_EQ(load.reported, c.expect_reported);
    const auto ended = t.load_ended();
    EXPECT_EQ(ended.has_value(), c.expect_reported);
    if (c.expect_reported) {
      EXPECT_NE(load.id, shown);
      EXPECT_EQ(*ended, load.id);
      if (c.accept_after) {
        EXPECT_EQ(load.id, accepted);
      }
    }
    // Either way the refusal is spent: the refused address loading again later is a real load.
    const auto again = t.load_started(BLOCKED);
    EXPECT_TRUE(again.reported);
    EXPECT_TRUE(t.load_ended().has_value());
  }
}

TEST(NavigationTracker, ARefusalIsForgottenWhenTheNextRequestIsAccepted) {
  NavigationTracker t;
  run_navigation(t, START);
  t.refused(BLOCKED);
  const std::uint64_t id = t.accepted(false);
  // Its load starts, and the refused address is no longer held against any load.
  EXPECT_EQ(t.load_started(NEXT).id, id);
  EXPECT_EQ(t.load_ended(), id);
  EXPECT_TRUE(t.load_started(BLOCKED).reported);
}

TEST(NavigationTracker, ADeferredFinishWaitsUntilFlushedAndIsReportedOnce) {
  NavigationTracker t;
  std::vector<std::string> reports;
  EXPECT_FALSE(t.finish_held());
  const std::uint64_t generation = t.hold_finish([&] { reports.push_back("first"); });
  EXPECT_TRUE(t.finish_held());
  EXPECT_EQ(t.finish_generation(), generation);
  EXPECT_TRUE(reports.empty());
  t.flush_finish(generation);
  EXPECT_EQ(reports, std::vector<std::string>{"first"});
  EXPECT_FALSE(t.finish_held());
  // A second flush, or the first's timer firing late, reports nothing more.
  t.flush_finish();
  t.flush_finish(generation);
  EXPECT_EQ(reports.size(), 1u);
}

TEST(NavigationTracker, ANewerFinishReportsTheHeldOneFirstAndOutlivesItsTimer) {
  NavigationTracker t;
  std::vector<std::string> reports;
  const std::uint64_t older = t.hold_finish([&] { reports.push_back("older"); });
  const std::uint64_t newer = t.hold_finish([&] { reports.push_back("newer"); });
  EXPECT_EQ(reports, std::vector<std::string>{"older"});
  EXPECT_NE(older, newer);
  // The older one's timer or paint must not report the newer one early.
  t.flush_finish(older);
  EXPECT_EQ(reports, std::vector<std::string>{"older"});
  EXPECT_TRUE(t.finish_held());
  t.flush_finish(newer);
  EXPECT_EQ(reports, (std::vector<std::string>{"older", "newer"}));
}

TEST(NavigationTracker, ADroppedFinishIsNeverReported) {
  NavigationTracker t;
  int reports = 0;
  const std::uint64_t generation = t.hold_finish([&] { ++reports; });
  t.drop_finish();
  EXPECT_FALSE(t.finish_held());
  t.flush_finish();
  t.flush_finish(generation);
  EXPECT_EQ(reports, 0);
}

// A page-load handler may start the next load from inside the report; what that holds stays held,
// under its own generation.
TEST(NavigationTracker, AFinishHeldFromInsideAReportIsKept) {
  NavigationTracker t;
  std::vector<std::string> reports;
  std::uint64_t inner = 0;
  const std::uint64_t outer = t.hold_finish([&] {
    reports.push_back("outer");
    inner = t.hold_finish([&] { reports.push_back("inner"); });
  });
  t.flush_finish(outer);
  EXPECT_EQ(reports, std::vector<std::string>{"outer"});
  ASSERT_TRUE(t.finish_held());
  EXPECT_EQ(t.finish_generation(), inner);
  t.flush_finish(inner);
  EXPECT_EQ(reports, (std::vector<std::string>{"outer", "inner"}));
}

}  // namespace
