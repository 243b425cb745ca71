/*
 * Runs RendererRecovery against a fake clock to check when a window reloads after its renderer
 * ends, and where the reload goes. The constructor takes a function giving the current time; here
 * it reads the local now, which each step sets to its at_ms offset. renderer_ended() answers with
 * the delay before a reload, or with nothing, and waiting() tells whether a reload is pending.
 * reload_due() returns Reload or Nothing and is expected to clear waiting(). The cases expect
 * reloads at least 5 s apart, counted from when each reload was made.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <vector>

#include "renderer_recovery.hpp"

namespace {

using weft::qt::RendererRecovery;
using std::chrono::milliseconds;
using Action = RendererRecovery::Action;

// What happens to the window at a moment of the test's clock.
enum class Event {
  Crash,         // the renderer ends abnormally (crash, kill, out of memory)
  NormalEnd,     // the renderer ends normally (the window closing)
  Due,           // the time given has come; the fresh page has not been sent anywhere
  DueWhileSent,  // ... after the window was sent somewhere since the end
};

// A Due step leaves reload_in_ms empty with {} and sets action; an end step without reload_in_ms
// expects renderer_ended() to return no delay.
struct Step {
  int at_ms;
  Event event;
  std::optional<int> reload_in_ms = std::nullopt;  // an end's answer; none: nothing to reload
  Action action = Action::Nothing;                 // a due time's answer
  const char* target = "";                         // for an end: where the window was going; for a due
                                                   // time that reloads: where the reload goes
};

struct Case {
  const char* name;
  std::vector<Step> steps;
};

TEST(RendererRecovery, WhenTheWindowReloadsAfterItsRendererEnds) {
  constexpr Action RELOAD = Action::Reload;
  constexpr Action NOTHING = Action::Nothing;
  // Spacing worked through: after a reload at 0 ms, a crash at 1000 ms answers 5000 - 1000 = 4000
  // ms. In the "made late" case the reload runs at 6000 ms, so a crash at 6500 ms answers 11000 -
  // 6500 = 4500 ms.
  const Case cases[] = {
      {"the first abnormal end reloads at once", {{0, Event::Crash, 0}, {0, Event::Due, {}, RELOAD}}},
      {"a normal end reloads nothing", {{0, Event::NormalEnd}, {0, Event::Due, {}, NOTHING}}},
      {"a normal end soon after a reload reloads nothing either",
       {{0, Event::Crash, 0}, {0, Event::Due, {}, RELOAD}, {1000, Event::NormalEnd}, {1000, Event::Due, {}, NOTHING}}},
      {"an end 1 s after a reload waits until 5 s after that reload",
       {{0, Event::Crash, 0}, {0, Event::Due, {}, RELOAD}, {1000, Event::Crash, 4000}, {5000, Event::Due, {}, RELOAD}}},
      {"an end just before the spacing is up waits the rest of it",
       {{0, Event::Crash, 0}, {0, Event::Due, {}, RELOAD}, {4999, Event::Crash, 1}}},
      {"an end 7 s after a reload, the spacing past, reloads at once",
       {{0, Event::Crash, 0}, {0, Event::Due, {}, RELOAD}, {7000, Event::Crash, 0}}},
      {"an end long after a reload recovers at once",
       {{0, Event::Crash, 0}, {0, Event::Due, {}, RELOAD}, {60000, Event::Crash, 0}}},
      {"a renderer that keeps ending is reloaded once every 5 s",
       {{0, Event::Crash, 0},
        {0, Event::Due, {}, RELOAD},
        {500, Event::Crash, 4500},
        {5000, Event::Due, {}, RELOAD},
        {5200, Event::Crash, 4800},
        {10000, Event::Due, {}, RELOAD},
        {10100, Event::Crash, 4900}}},
      {"an end while a reload waits keeps that reload's time",
       {{0, Event::Crash, 0}, {0, Event::Due, {}, RELOAD}, {1000, Event::Crash, 4000}, {3000, Event::Crash, 2000}}},
      {"a reload made late spaces the next one from when it was made",
       {{0, Event::Crash, 0},
        {0, Event::Due, {}, RELOAD},
        {1000, Event::Crash, 4000},
        {6000, Event::Due, {}, RELOAD},
        {6500, Event::Crash, 4500}}},
      {"a window sent elsewhere while the reload waited is not brought back, and the reload is dropped",
       {{0, Event::Crash, 0}, {0, Event::DueWhileSent, {}, NOTHING}, {10, Event::Due, {}, NOTHING}}},
      {"a window sent elsewhere still counts the spacing from the last reload",
       {{0, Event::Crash, 0},
        {0, Event::Due, {}, RELOAD},
        {1000, Event::Crash, 4000},
        {5000, Event::DueWhileSent, {}, NOTHING},
        {6000, Event::Crash, 0},
        {6000, Event::Due, {}, RELOAD},
        {7000, Event::Crash, 4000}}},
      {"a window sent elsewhere without a reload does not make a later end wait",
       {{0, Event::Crash, 0}, {0, Event::DueWhileSent, {}, NOTHING}, {1000, Event::Crash, 0}}},
      {"the reload goes where the window was going",
       {{0, Event::Crash, 0, NOTHING, "http://a/next"}, {0, Event::Due, {}, RELOAD, "http://a/next"}}},
      {"an end while a reload waits takes the newer target and keeps the time",
       {{0, Event::Crash, 0, NOTHING, "http://a/"},
        {0, Event::Due, {}, RELOAD, "http://a/"},
        {1000, Event::Crash, 4000, NOTHING, "http://a/"},
        {2000, Event::Crash, 3000, NOTHING, "http://a/later"},
        {5000, Event::Due, {}, RELOAD, "http://a/later"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The clock's epoch; steps are offsets from it, so only the gaps between steps matter.
    RendererRecovery::Clock::time_point now{};
    // The lambda captures now by reference, so each assignment below moves the time the recovery
    // sees.
    RendererRecovery recovery([&now] { return now; });
    for (const Step& step : c.steps) {
      SCOPED_TRACE(step.at_ms);
      now = RendererRecovery::Clock::time_point{} + milliseconds(step.at_ms);
      switch (step.event) {
        case Event::Crash:
        case Event::NormalEnd: {
          // Kept so that an end with no reload can be checked to leave a pending reload pending
          // and an idle recovery idle.
          const bool was_waiting = recovery.waiting();
          const auto answer = recovery.renderer_ended(step.event == Event::Crash, step.target);
          if (step.reload_in_ms) {
            // ASSERT because the next line dereferences the optional; a failure returns from the
            // whole test and skips later cases.
            ASSERT_TRUE(answer.has_value());
            EXPECT_EQ(*answer, milliseconds(*step.reload_in_ms));
            EXPECT_TRUE(recovery.waiting());
          } else {
            EXPECT_FALSE(answer.has_value());
            EXPECT_EQ(recovery.waiting(), was_waiting);
          }
          break;
        }
        case Event::Due:
        case Event::DueWhileSent:
          // DueWhileSent passes true and the cases expect Nothing. A reload that did not happen
          // does not restart the 5 s spacing.
          EXPECT_EQ(recovery.reload_due(step.event == Event::DueWhileSent), step.action);
          EXPECT_FALSE(recovery.waiting());
          // The target is checked only for a Reload; it is the one given at the latest end before
          // the due time.
          if (step.action == Action::Reload) {
            EXPECT_EQ(recovery.target(), step.target);
          }
          break;
      }
    }
  }
}

}  // namespace
