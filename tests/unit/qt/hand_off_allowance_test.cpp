/*
 * Drives HandOffAllowance through timed scripts with an injected clock and checks what take
 * answers. By these cases each press grants one hand-off for under 5 s. A navigation the owner
 * asked for grants the new page one hand-off that does not lapse, and a page's own navigation
 * removes it. take spends press grants first. A run of refusals starts with Refused, at first and
 * after a grant or press, and continues as RefusedAgain however much time passes.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "hand_off_allowance.hpp"

namespace {

using weft::HandOff;
using weft::qt::HandOffAllowance;

// What happens to the window at a moment of the test's clock.
enum class Event {
  Press,           // a mouse press or key press in the view
  OwnerPage,       // a navigation that the window's owner asked for is let through
  PageNavigation,  // a navigation that the page started is let through
  Take,            // a page asks to hand an address over
};

// One moment of a script; answer is checked only for Take.
struct Step {
  int at_ms;
  Event event;
  HandOff answer = HandOff::Refused;  // what Take answers
};

struct Case {
  const char* name;
  std::vector<Step> steps;
};

TEST(HandOffAllowance, WhatTheUsersInputAllowsAPage) {
  constexpr HandOff YES = HandOff::Allowed;
  constexpr HandOff NO = HandOff::Refused;
  constexpr HandOff AGAIN = HandOff::RefusedAgain;
  constexpr Event PRESS = Event::Press, OWNER = Event::OwnerPage, PAGE = Event::PageNavigation, TAKE = Event::Take;
  // Worked example: the press at 0 is spent at 1 s and 2 s gives the first refusal. Every second
  // up to 30 s must then stay RefusedAgain, so time alone never ends a run of refusals.
  std::vector<Step> one_press_then_every_second{{0, PRESS}, {1000, TAKE, YES}, {2000, TAKE, NO}};
  for (int at = 3000; at <= 30000; at += 1000) one_press_then_every_second.push_back({at, TAKE, AGAIN});
  std::vector<Step> owner_page_one_press_every_second{
      {0, OWNER}, {0, PRESS}, {1000, TAKE, YES}, {2000, TAKE, YES}, {3000, TAKE, NO}};
  for (int at = 4000; at <= 30000; at += 1000) owner_page_one_press_every_second.push_back({at, TAKE, AGAIN});
  // In "each press lapses on its own", the press at 0 has lapsed by 5500 ms, while the one at 3000
  // ms still has 2500 ms left, so exactly one take succeeds. In the press-before-page case,
  // spending the owner's grant first would have left the press lapsed at 7000 ms.
  const Case cases[] = {
      {"without input nothing, and the refusals after the first are one burst",
       {{0, TAKE, NO}, {10, TAKE, AGAIN}, {60000, TAKE, AGAIN}}},
      {"one press allows one hand-off", {{0, PRESS}, {100, TAKE, YES}, {200, TAKE, NO}}},
      {"a press allows its hand-off for less than 5 s", {{0, PRESS}, {4999, TAKE, YES}}},
      {"none 5 s after the press", {{0, PRESS}, {5000, TAKE, NO}}},
      {"two presses allow two", {{0, PRESS}, {100, PRESS}, {200, TAKE, YES}, {300, TAKE, YES}, {400, TAKE, NO}}},
      {"each press lapses on its own", {{0, PRESS}, {3000, PRESS}, {5500, TAKE, YES}, {5600, TAKE, NO}}},
      {"a press ends a burst of refusals",
       {{0, TAKE, NO}, {10, TAKE, AGAIN}, {20, PRESS}, {30, TAKE, YES}, {40, TAKE, NO}}},
      {"a frame that navigates every second after one press gets one", one_press_then_every_second},
      {"a page the owner navigated to allows one more, which does not lapse",
       {{0, OWNER}, {60000, TAKE, YES}, {60001, TAKE, NO}}},
      {"... besides the presses", owner_page_one_press_every_second},
      {"a press's hand-off is used before the page's", {{0, OWNER}, {0, PRESS}, {1000, TAKE, YES}, {7000, TAKE, YES}}},
      {"the page's own navigation takes away the owner's", {{0, OWNER}, {10, PAGE}, {20, TAKE, NO}}},
      {"each owner navigation brings its page one",
       {{0, OWNER}, {10, TAKE, YES}, {20, TAKE, NO}, {30, OWNER}, {40, TAKE, YES}, {50, TAKE, NO}}},
      {"an owner navigation brings one page one, not one each",
       {{0, OWNER}, {10, OWNER}, {20, TAKE, YES}, {30, TAKE, NO}}},
      {"a page navigation keeps the presses", {{0, PRESS}, {10, PAGE}, {20, TAKE, YES}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Time starts at the clock's epoch, and the allowance reads now through the reference capture,
    // so each step sets the time before it acts.
    std::chrono::steady_clock::time_point now{};
    HandOffAllowance allowance([&] { return now; });
    for (const Step& step : c.steps) {
      now = std::chrono::steady_clock::time_point{} + std::chrono::milliseconds(step.at_ms);
      switch (step.event) {
        case Event::Press:
          allowance.user_input();
          break;
        case Event::OwnerPage:
          allowance.navigation_accepted(true);
          break;
        case Event::PageNavigation:
          allowance.navigation_accepted(false);
          break;
        case Event::Take:
          EXPECT_EQ(allowance.take(), step.answer) << "at " << step.at_ms << " ms";
          break;
      }
    }
  }
}

}  // namespace
