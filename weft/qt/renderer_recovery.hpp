#pragma once
// When and where a window loads its page again after the web view's renderer has ended abnormally,
// apart from Qt. The first end reloads at once. A renderer that ends again within 10 s of a reload is
// in a loop, and its reload waits until 5 s after the previous one, so that the window never spins on
// a page that keeps crashing; an end more than 5 s after a reload therefore reloads at once, and the
// spacing alone decides. The reload goes where the window was going when its renderer ended.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace weft::qt {

class RendererRecovery {
 public:
  using Clock = std::chrono::steady_clock;
  using Duration = std::chrono::milliseconds;

  // A reload comes no sooner than this long after the previous one.
  static constexpr Duration RELOAD_SPACING{5'000};

  // What the window does when a reload falls due.
  enum class Action {
    Reload,   // load target() now
    Nothing,  // no reload waits, or the window has been sent somewhere since
  };

  explicit RendererRecovery(std::function<Clock::time_point()> now = Clock::now) : now_(std::move(now)) {}

  // The renderer has ended, abnormally or not, while the window was going to `target`. Returns how
  // long from now the reload falls due (zero: at once), or nothing when there is nothing to reload (a
  // normal end: the page is going). An end while a reload is already waiting keeps that reload's time
  // and takes the newer target.
  std::optional<Duration> renderer_ended(bool abnormal, std::string target);
  // The time that renderer_ended gave has passed. `sent_elsewhere`: the window has been asked to load
  // something since the renderer ended; that load stands.
  Action reload_due(bool sent_elsewhere);
  bool waiting() const { return due_.has_value(); }
  // Where the waiting (or last) reload goes.
  const std::string& target() const { return target_; }

 private:
  std::function<Clock::time_point()> now_;
  std::optional<Clock::time_point> last_reload_;
  std::optional<Clock::time_point> due_;
  std::string target_;
};

}  // namespace weft::qt
