#pragma once
// How often the pages of a window may hand an address to the system's handler, apart from Qt. The
// engine lets a frame that the user clicked in navigate the top document for as long as it likes, and
// every such navigation to another site would be one more start of the system's browser; so a page
// gets one hand-off for each mouse press, or press of Enter or Space, in the view, within the next
// 5 s (the engine's own span of a user activation). A page that the window's owner navigated to gets
// one more while it is shown: an application page that sends its user to another site as it loads
// still can. What the owner asks for itself, and the redirects of that, are not counted here at all.
#include <chrono>
#include <deque>
#include <functional>
#include <utility>

#include "weft/window.hpp"

namespace weft::qt {

class HandOffAllowance {
 public:
  using Clock = std::chrono::steady_clock;
  using Duration = std::chrono::milliseconds;

  // How long a press allows its hand-off.
  static constexpr Duration SPAN{5'000};

  explicit HandOffAllowance(std::function<Clock::time_point()> now = Clock::now) : now_(std::move(now)) {}

  // The view received a mouse press, or a press of Enter or Space.
  void user_input();
  // A top-level navigation was let through: one that the owner asked for (or a redirect of one) brings
  // its page's hand-off, any other takes away the one of the page it replaces.
  void navigation_accepted(bool owner_asked);
  // A page asks to hand an address over; Allowed uses one up.
  HandOff take();

 private:
  std::function<Clock::time_point()> now_;
  std::deque<Clock::time_point> presses_;  // when each unused press stops counting, oldest first
  bool page_hand_off_ = false;
  bool refusing_ = false;  // the last answer was a refusal and nothing has allowed one since
};

}  // namespace weft::qt
