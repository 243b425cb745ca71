#include "renderer_recovery.hpp"

#include <algorithm>

namespace weft::qt {

std::optional<RendererRecovery::Duration> RendererRecovery::renderer_ended(bool abnormal) {
  if (!abnormal) return std::nullopt;
  const Clock::time_point now = now_();
  if (!due_) due_ = last_reload_ ? std::max(now, *last_reload_ + RELOAD_SPACING) : now;
  return std::max(Duration::zero(), std::chrono::ceil<Duration>(*due_ - now));
}

RendererRecovery::Action RendererRecovery::reload_due(bool load_under_way, bool page_live) {
  if (!due_) return Action::Nothing;
  // A navigation that the ended renderer did not hold goes on in a new one; reloading now would
  // cancel it and bring back the page it was leaving.
  if (load_under_way) return Action::WaitForLoad;
  due_.reset();
  if (page_live) return Action::Nothing;
  last_reload_ = now_();
  return Action::Reload;
}

}  // namespace weft::qt
