#include <gtest/gtest.h>

#include <map>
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
  const std::uint64_t id = t.accepted(url, false);
  const auto load = t.load_started(url);
  EXPECT_TRUE(load.reported);
  EXPECT_EQ(load.id, id);
  EXPECT_TRUE(load.announced);
  EXPECT_EQ(t.load_ended(url).id, id);
  return id;
}

TEST(NavigationTracker, EachAcceptedNavigationHasItsOwnIdAndARedirectKeepsIt) {
  NavigationTracker t;
  const std::uint64_t first = run_navigation(t, START);
  const std::uint64_t second = t.accepted(START + "go", false);
  EXPECT_NE(second, first);
  // A redirect before the load has started, and one while it runs: the same navigation.
  EXPECT_EQ(t.accepted(NEXT, true), second);
  const auto load = t.load_started(NEXT);
  EXPECT_EQ(load.id, second);
  EXPECT_EQ(t.accepted(NEXT + "?again", true), second);
  EXPECT_EQ(t.load_ended(NEXT + "?again").id, second);
}

TEST(NavigationTracker, ASupersededNavigationGivesWayToTheNewerOne) {
  NavigationTracker t;
  run_navigation(t, START);
  const std::uint64_t older = t.accepted(START + "older", false);
  const std::uint64_t newer = t.accepted(NEXT, false);
  ASSERT_NE(older, newer);
  // Only the newer one loads; its load carries its id, announced when it was requested.
  const auto load = t.load_started(NEXT);
  EXPECT_TRUE(load.reported);
  EXPECT_EQ(load.id, newer);
  EXPECT_TRUE(load.announced);
  const auto end = t.load_ended(NEXT);
  EXPECT_EQ(end.id, newer);
  EXPECT_EQ(end.cancelled, std::vector<std::uint64_t>{older});
  // A load that passed no request after it (a reload) is a navigation of its own, announced by its start.
  const auto reload = t.load_started(NEXT);
  EXPECT_TRUE(reload.reported);
  EXPECT_FALSE(reload.announced);
  EXPECT_NE(reload.id, newer);
  EXPECT_NE(reload.id, older);
  EXPECT_EQ(t.load_ended(NEXT).id, reload.id);
}

// After a refused navigation, which load is the refusal's echo (started and ended by Qt although
// the page never left) and which is a real one.
TEST(NavigationTracker, ARefusedNavigationsLoadIsNotReported) {
  struct Case {
    const char* name;
    bool accept_after;  // a navigation is accepted after the refusal, before any load starts
    std::string loads;  // the URL whose load starts next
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
    if (c.accept_after) accepted = t.accepted(c.loads, false);
    const auto load = t.load_started(c.loads);
    EXPECT_EQ(load.reported, c.expect_reported);
    const auto ended = t.load_ended(c.loads).id;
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
    EXPECT_TRUE(t.load_ended(BLOCKED).id.has_value());
  }
}

TEST(NavigationTracker, ARefusalIsForgottenWhenTheNextRequestIsAccepted) {
  NavigationTracker t;
  run_navigation(t, START);
  t.refused(BLOCKED);
  const std::uint64_t id = t.accepted(NEXT, false);
  // Its load starts, and the refused address is no longer held against any load.
  EXPECT_EQ(t.load_started(NEXT).id, id);
  EXPECT_EQ(t.load_ended(NEXT).id, id);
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

namespace moments {

const std::string EARLIER = "http://127.0.0.1:8000/earlier";
const std::string LATER = "http://127.0.0.1:8000/later";
const std::string PAGE = "http://127.0.0.1:8000/page";

enum class Op { Ask, AskSameDocument, AcceptTyped, AcceptByPage, Refuse, RefuseRedirect, Start, Commit, End };
struct Step {
  Op op;
  std::string url;
  // For End: the address whose navigation it completes, and the address asked for again, if any.
  std::string completes = {};
  std::string reissue = {};
};

// Replays the steps; each accepted address keeps the id it was given first.
void replay(const std::vector<Step>& steps) {
  NavigationTracker t;
  std::map<std::string, std::uint64_t> ids;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const Step& s = steps[i];
    SCOPED_TRACE("step " + std::to_string(i) + " " + s.url);
    switch (s.op) {
      case Op::Ask:
        t.asked(s.url);
        break;
      case Op::AskSameDocument:
        t.asked(s.url, true);
        break;
      case Op::AcceptTyped:
      case Op::AcceptByPage: {
        const std::uint64_t id = t.accepted(s.url, false, s.op == Op::AcceptTyped);
        // A navigation asked for again is still the one that was announced.
        auto [it, fresh] = ids.emplace(s.url, id);
        if (!fresh) {
          EXPECT_EQ(it->second, id);
        }
        break;
      }
      case Op::Refuse:
        t.refused(s.url);
        break;
      case Op::RefuseRedirect:
        t.refused(s.url, true);
        break;
      case Op::Start:
        EXPECT_TRUE(t.load_started(s.url).reported);
        break;
      case Op::Commit:
        t.committed(s.url);
        break;
      case Op::End: {
        const auto end = t.load_ended(s.url);
        ASSERT_TRUE(end.id.has_value());
        EXPECT_EQ(*end.id, ids.at(s.completes));
        EXPECT_EQ(end.reissue.value_or(""), s.reissue);
        break;
      }
    }
  }
}

}  // namespace moments

// The window's owner asks for LATER while a navigation to EARLIER is at one moment or another; the
// engine either ends its load on LATER, or drops LATER, which is then asked for again, once.
TEST(NavigationTracker, ANavigationAskedForWhileAnotherLoadsIsNeverLost) {
  using namespace moments;
  struct Case {
    const char* moment;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"asked for in the same turn as the earlier one, before either request",
       {{Op::Ask, EARLIER},
        {Op::Ask, LATER},
        {Op::AcceptTyped, EARLIER},
        {Op::Start, EARLIER},
        {Op::AcceptTyped, LATER},
        {Op::End, LATER, LATER}}},
      {"the earlier load under way; the engine replaces it",
       {{Op::Ask, EARLIER},
        {Op::AcceptTyped, EARLIER},
        {Op::Start, EARLIER},
        {Op::Ask, LATER},
        {Op::AcceptTyped, LATER},
        {Op::End, LATER, LATER}}},
      {"the earlier load about to commit: the later one is accepted, then dropped when it commits",
       {{Op::Ask, EARLIER},
        {Op::AcceptTyped, EARLIER},
        {Op::Start, EARLIER},
        {Op::Ask, LATER},
        {Op::AcceptTyped, LATER},
        {Op::End, EARLIER, EARLIER, LATER},
        {Op::AcceptTyped, LATER},
        {Op::Start, LATER},
        {Op::End, LATER, LATER}}},
      {"the earlier load about to commit: the later one dropped before its request",
       {{Op::Ask, EARLIER},
        {Op::AcceptTyped, EARLIER},
        {Op::Start, EARLIER},
        {Op::Ask, LATER},
        {Op::End, EARLIER, EARLIER, LATER},
        {Op::AcceptTyped, LATER},
        {Op::Start, LATER},
        {Op::End, LATER, LATER}}},
      {"the earlier load ended, its completion held back for the first paint",
       {{Op::Ask, EARLIER},
        {Op::AcceptTyped, EARLIER},
        {Op::Start, EARLIER},
        {Op::End, EARLIER, EARLIER},
        {Op::Ask, LATER},
        {Op::AcceptTyped, LATER},
        {Op::Start, LATER},
        {Op::End, LATER, LATER}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.moment);
    replay(c.steps);
  }
}

// What settles a navigation asked for, so that it is not asked for again.
TEST(NavigationTracker, ANavigationAskedForIsAskedForAgainOnlyWhileItIsTheLastWord) {
  using namespace moments;
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"the decision refused it",
       {{Op::Ask, EARLIER},
        {Op::AcceptTyped, EARLIER},
        {Op::Start, EARLIER},
        {Op::Ask, LATER},
        {Op::Refuse, LATER},
        {Op::End, EARLIER, EARLIER}}},
      {"the decision refused its redirect",
       {{Op::Ask, EARLIER},
        {Op::AcceptTyped, EARLIER},
        {Op::Start, EARLIER},
        {Op::End, EARLIER, EARLIER},
        {Op::Ask, LATER},
        {Op::AcceptTyped, LATER},
        {Op::Start, LATER},
        {Op::RefuseRedirect, BLOCKED},
        {Op::End, EARLIER, LATER}}},
      {"the decision refused its redirect before its load started",
       {{Op::Ask, LATER},
        {Op::AcceptTyped, LATER},
        {Op::RefuseRedirect, BLOCKED},
        {Op::Start, LATER},
        {Op::End, START, LATER}}},
      {"it showed its page, whose script then went to a refused address as the page loaded",
       {{Op::Ask, LATER},
        {Op::AcceptTyped, LATER},
        {Op::Start, LATER},
        {Op::Commit, LATER},
        {Op::Refuse, BLOCKED},
        {Op::End, BLOCKED, LATER}}},
      {"the page went elsewhere after it had begun",
       {{Op::Ask, EARLIER},
        {Op::AcceptTyped, EARLIER},
        {Op::Start, EARLIER},
        {Op::Ask, LATER},
        {Op::AcceptTyped, LATER},
        {Op::AcceptByPage, PAGE},
        {Op::End, PAGE, PAGE}}},
      {"it loaded",
       {{Op::Ask, LATER},
        {Op::AcceptTyped, LATER},
        {Op::Start, LATER},
        {Op::End, LATER, LATER},
        {Op::AcceptByPage, PAGE},
        {Op::Start, PAGE},
        {Op::End, PAGE, PAGE}}},
      {"it was reached within the same document, which asks for no request, then the page went elsewhere",
       {{Op::AskSameDocument, PAGE + "#x"},
        {Op::Commit, PAGE + "#x"},
        {Op::AcceptByPage, LATER},
        {Op::Start, LATER},
        {Op::End, LATER, LATER}}},
      {"asked for again after a drop, then the page went elsewhere",
       {{Op::Ask, EARLIER},
        {Op::AcceptTyped, EARLIER},
        {Op::Start, EARLIER},
        {Op::Ask, LATER},
        {Op::End, EARLIER, EARLIER, LATER},
        {Op::AcceptTyped, LATER},
        {Op::AcceptByPage, PAGE},
        {Op::End, PAGE, PAGE}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    replay(c.steps);
  }
}

// The owner's navigation is over once the top-level document shows its address: within the same
// document at once, in a new one once its request was let through (the engine shows the address of a
// load it has only begun, too); nothing else ends it, and it ends once.
TEST(NavigationTracker, TheOwnersNavigationArrivesWhenItsAddressIsShown) {
  using namespace moments;
  NavigationTracker t;
  t.asked(PAGE + "#x", true);
  EXPECT_FALSE(t.committed(PAGE)) << "another address";
  EXPECT_TRUE(t.committed(PAGE + "#x"));
  EXPECT_FALSE(t.committed(PAGE + "#x")) << "once";
  EXPECT_EQ(t.destination(PAGE + "#y"), PAGE + "#y") << "nothing is owed once it was shown";

  t.asked(LATER);
  EXPECT_FALSE(t.committed(LATER)) << "the address of a load only begun";
  EXPECT_EQ(t.destination(PAGE), LATER) << "still owed";
  t.accepted(LATER, false, true);
  t.load_started(LATER);
  EXPECT_TRUE(t.committed(LATER)) << "a new document";
  EXPECT_FALSE(t.load_ended(LATER).reissue.has_value());
}

TEST(NavigationTracker, ANavigationTheEngineKeepsDroppingIsGivenUpAfterTheLastTry) {
  using namespace moments;
  NavigationTracker t;
  t.asked(LATER);
  for (int attempt = 0; attempt <= NavigationTracker::MAX_REISSUES; ++attempt) {
    SCOPED_TRACE(attempt);
    t.accepted(EARLIER, false);
    t.load_started(EARLIER);
    const auto end = t.load_ended(EARLIER);
    EXPECT_EQ(end.reissue.has_value(), attempt < NavigationTracker::MAX_REISSUES);
  }
}

// Where a page brought back after its renderer ended goes: the navigation under way, else what the
// owner asked for and no load has shown, else the page shown.
TEST(NavigationTracker, TheDestinationIsWhereTheWindowWasGoing) {
  const std::string SPLASH = "weft://localhost/splash-windows.html";
  const std::string APP = "http://127.0.0.1:8000/";
  const std::string ELSEWHERE = "http://127.0.0.1:8000/elsewhere";
  enum class Do { Ask, AcceptTyped, AcceptByPage, Redirect, Refuse, Start, EndShown, EndFailed };
  struct Case {
    const char* name;
    std::vector<std::pair<Do, std::string>> steps;
    std::string destination;  // with the page showing SPLASH
  };
  const Case cases[] = {
      {"nothing asked: the page shown", {}, SPLASH},
      {"the owner's navigation under way, its request not answered",
       {{Do::Ask, APP}, {Do::AcceptTyped, APP}, {Do::Start, APP}},
       APP},
      {"the page's own navigation under way", {{Do::AcceptByPage, ELSEWHERE}, {Do::Start, ELSEWHERE}}, ELSEWHERE},
      {"asked for, its load ended without a document (cut short)",
       {{Do::Ask, APP}, {Do::AcceptTyped, APP}, {Do::Start, APP}, {Do::EndFailed, APP}},
       APP},
      {"asked for, dropped by the engine until it gave up",
       {{Do::Ask, APP},
        {Do::AcceptTyped, APP},
        {Do::Start, APP},
        {Do::EndShown, SPLASH},
        {Do::EndShown, SPLASH},
        {Do::EndShown, SPLASH},
        {Do::EndShown, SPLASH}},
       APP},
      {"asked for and shown: the page shown",
       {{Do::Ask, APP}, {Do::AcceptTyped, APP}, {Do::Start, APP}, {Do::EndShown, APP}},
       SPLASH},
      {"asked for, redirected: where the redirect leads",
       {{Do::Ask, APP},
        {Do::AcceptTyped, APP},
        {Do::Start, APP},
        {Do::Redirect, ELSEWHERE},
        {Do::EndFailed, ELSEWHERE}},
       ELSEWHERE},
      {"asked for, then the page went elsewhere on its own, and that was shown",
       {{Do::Ask, APP},
        {Do::AcceptTyped, APP},
        {Do::Start, APP},
        {Do::AcceptByPage, ELSEWHERE},
        {Do::EndShown, ELSEWHERE}},
       SPLASH},
      {"asked for and refused by the decision", {{Do::Ask, ELSEWHERE}, {Do::Refuse, ELSEWHERE}}, SPLASH},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NavigationTracker t;
    for (const auto& [what, url] : c.steps) {
      switch (what) {
        case Do::Ask:
          t.asked(url);
          break;
        case Do::AcceptTyped:
          t.accepted(url, false, true);
          break;
        case Do::AcceptByPage:
          t.accepted(url, false, false);
          break;
        case Do::Redirect:
          t.accepted(url, true, false);
          break;
        case Do::Refuse:
          t.refused(url);
          break;
        case Do::Start:
          t.load_started(url);
          break;
        case Do::EndShown:
          t.load_ended(url, true);
          break;
        case Do::EndFailed:
          t.load_ended(url, false);
          break;
      }
    }
    EXPECT_EQ(t.destination(SPLASH), c.destination);
  }
}

TEST(NavigationTracker, AnAbandonedPagesNavigationsAreReturnedAndTheNextLoadIsTrackedAfresh) {
  NavigationTracker t;
  t.asked(START);
  const std::uint64_t asked = t.accepted(START, false, true);
  t.load_started(START);
  const std::uint64_t by_page = t.accepted(NEXT, false, false);
  EXPECT_EQ(t.abandon(), (std::vector<std::uint64_t>{asked, by_page}));
  EXPECT_TRUE(t.abandon().empty());
  // Nothing under way any more: the destination is the page shown, NEXT's request having left START.
  EXPECT_EQ(t.destination(BLOCKED), BLOCKED);
  // The new page's load is a navigation of its own.
  const std::uint64_t again = run_navigation(t, START);
  EXPECT_GT(again, by_page);
}
