/*
 * Each press queues the moment it lapses, and take spends the oldest press not yet lapsed before
 * the page's own hand-off.
 */
#include "hand_off_allowance.hpp"

namespace weft::qt {

void HandOffAllowance::user_input() {
  presses_.push_back(now_() + SPAN);
  refusing_ = false;
}

void HandOffAllowance::navigation_accepted(bool owner_asked) {
  page_hand_off_ = owner_asked;
  if (owner_asked) refusing_ = false;
}

HandOff HandOffAllowance::take() {
  const Clock::time_point now = now_();
  while (!presses_.empty() && presses_.front() <= now) presses_.pop_front();
  // A press's hand-off first: it lapses, the page's does not.
  if (!presses_.empty()) {
    presses_.pop_front();
  } else if (page_hand_off_) {
    page_hand_off_ = false;
  } else {
    // exchange returns the earlier state, so the first refusal after an allowance is Refused and
    // the later ones RefusedAgain.
    return std::exchange(refusing_, true) ? HandOff::RefusedAgain : HandOff::Refused;
  }
  refusing_ = false;
  return HandOff::Allowed;
}

}  // namespace weft::qt
