/*
 * Checks OwnerNavigation's answers to which request belongs to the owner's navigate() and which
 * page gets the owner's extra hand-off. Each case drives a fresh object: asked() marks a
 * navigate(), request() reports a navigation request, and ended() and arrived() close it. After
 * each request or ended() step, owner_asked() and brings_hand_off() are compared with the step's
 * flags.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "owner_navigation.hpp"

namespace {

using weft::qt::OwnerNavigation;

enum class Op { Ask, PageRequest, OwnLoad, Redirect, Ended, Arrived };

// One step; after a request, whether it is the owner's and whether its page gets the extra hand-off.
struct Step {
  Op op;
  bool owner_asked = false;
  bool brings_hand_off = false;
};

struct Case {
  const char* name;
  std::vector<Step> steps;
};

// Which request is the owner's, which page gets the owner's extra hand-off, and when that ends.
TEST(OwnerNavigation, WhichRequestIsTheOwnersAndWhichPageGetsItsHandOff) {
  // In the "one navigate()" case the second OwnLoad is still the owner's but brings no hand-off,
  // so each navigate() gives its hand-off to one page.
  const Case cases[] = {
      {"navigate() and its request", {{Op::Ask}, {Op::OwnLoad, true, true}}},
      {"its redirects go on as the owner's", {{Op::Ask}, {Op::OwnLoad, true, true}, {Op::Redirect, true, true}}},
      {"the page's own request", {{Op::PageRequest, false, false}, {Op::Redirect, false, false}}},
      {"a load of the window's own that navigate() did not ask for (a reload after a renderer's end)",
       {{Op::OwnLoad, true, false}}},
      {"navigate() waits through the page's own requests for the window's load",
       {{Op::Ask}, {Op::PageRequest, false, false}, {Op::OwnLoad, true, true}}},
      {"one navigate(), one page with the hand-off",
       {{Op::Ask}, {Op::OwnLoad, true, true}, {Op::Ended}, {Op::OwnLoad, true, false}}},
      {"once the document changed, a script's navigation that the engine calls a redirect is the page's",
       {{Op::Ask}, {Op::OwnLoad, true, true}, {Op::Ended}, {Op::Redirect, false, false}}},
      {"a refused request ends it", {{Op::Ask}, {Op::OwnLoad, true, true}, {Op::Ended}, {Op::PageRequest}}},
      {"shown within the same document: the next load of the window's own gets no hand-off",
       {{Op::Ask}, {Op::Arrived}, {Op::OwnLoad, true, false}}},
      {"asked for again after it was shown", {{Op::Ask}, {Op::Arrived}, {Op::Ask}, {Op::OwnLoad, true, true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OwnerNavigation owner;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      const Step& s = c.steps[i];
      SCOPED_TRACE("step " + std::to_string(i));
      switch (s.op) {
        // continue skips the checks below, so the flags of Ask and Arrived steps are never
        // compared.
        case Op::Ask: owner.asked(); continue;
        case Op::Ended: owner.ended(); break;
        case Op::Arrived: owner.arrived(); continue;
        // The first argument is true only for Redirect and the second only for OwnLoad; a
        // PageRequest passes neither.
        case Op::PageRequest: owner.request(false, false); break;
        case Op::OwnLoad: owner.request(false, true); break;
        case Op::Redirect: owner.request(true, false); break;
      }
      EXPECT_EQ(owner.owner_asked(), s.owner_asked);
      EXPECT_EQ(owner.brings_hand_off(), s.brings_hand_off);
    }
  }
}

}  // namespace
