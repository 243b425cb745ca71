/*
 * Uses the injected clock to set a reload's due time and hands that time out once, recording when
 * each reload happened.
 */
#include "renderer_recovery.hpp"

#include <algorithm>

namespace weft::qt {

std::optional<RendererRecovery::Duration> RendererRecovery::renderer_ended(bool abnormal, std::string target) {
  if (!abnormal) return std::nullopt;
  const Clock::time_point now = now_();
  // A crash 2 s after a reload is due 3 s from now; a crash while one waits keeps its time.
  if (!due_) due_ = last_reload_ ? std::max(now, *last_reload_ + RELOAD_SPACING) : now;
  target_ = std::move(target);
  return std::max(Duration::zero(), std::chrono::ceil<Duration>(*due_ - now));
}

RendererRecovery::Action RendererRecovery::reload_due(bool sent_elsewhere) {
  if (!due_) return Action::Nothing;
  due_.reset();
  if (sent_elsewhere) return Action::Nothing;
  last_reload_ = now_();
  return Action::Reload;
}

}  // namespace weft::qt
