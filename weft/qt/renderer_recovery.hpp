#pragma once
// When a window reloads its page after the web view's renderer has ended abnormally, apart from Qt.
// The first end reloads at once. A renderer that ends again within 10 s of a reload is in a loop, and
// its reload waits until 5 s after the previous one, so that the window never spins on a page that
// keeps crashing; an end more than 5 s after a reload therefore reloads at once, and the spacing alone
// decides.
#include <chrono>
#include <functional>
#include <optional>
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
    Reload,       // reload the page now
    WaitForLoad,  // a load is under way and may show a page itself; ask again when it has ended
    Nothing,      // no reload waits, or a page has been shown since (another navigation)
  };

  explicit RendererRecovery(std::function<Clock::time_point()> now = Clock::now) : now_(std::move(now)) {}

  // The renderer has ended, abnormally or not. Returns how long from now the reload falls due (zero:
  // at once), or nothing when there is nothing to reload (a normal end: the page is going). An end
  // while a reload is already waiting keeps that reload's time.
  std::optional<Duration> renderer_ended(bool abnormal);
  // The time that renderer_ended gave has passed (or, after WaitForLoad, the load has ended).
  // `load_under_way`: a top-level load is running; `page_live`: the top-level document has a running
  // renderer again.
  Action reload_due(bool load_under_way, bool page_live);
  bool waiting() const { return due_.has_value(); }

 private:
  std::function<Clock::time_point()> now_;
  std::optional<Clock::time_point> last_reload_;
  std::optional<Clock::time_point> due_;
};

}  // namespace weft::qt
