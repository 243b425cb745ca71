#pragma once
// What a window knows about its top-level navigations, apart from Qt: which navigation id a load
// belongs to, which load is only the echo of a refused navigation, and the one page-load completion
// held back until the view has painted. The window feeds it Qt's events in the order Qt delivers them.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace weft::qt {

class NavigationTracker {
 public:
  // What a started load is to the window.
  struct LoadStart {
    bool reported = false;  // false: the load of a refused navigation; nothing of it is reported
    std::uint64_t id = 0;   // its navigation's id
    bool announced = false;  // its navigation's start was announced when it was requested
  };

  // The decision let a top-level navigation request through; returns the id to announce it with.
  // A redirect continues its navigation under the same id, as WebView2 reports it.
  std::uint64_t accepted(bool redirect);
  // The decision cancelled the navigation to `url`.
  void refused(const std::string& url);
  // A top-level load of `url` has started.
  LoadStart load_started(const std::string& url);
  // The load under way has ended; returns its navigation's id, or nothing for a refused one's load.
  std::optional<std::uint64_t> load_ended();

  // Holds `report` back, after reporting any completion still held; returns the generation that
  // a later flush_finish(generation) names it by.
  std::uint64_t hold_finish(std::function<void()> report);
  bool finish_held() const { return static_cast<bool>(held_finish_); }
  std::uint64_t finish_generation() const { return finish_generation_; }
  // Reports the held completion now. The report runs last and may delete the window that owns
  // this tracker: nothing here is touched after it.
  void flush_finish();
  // The same, only if the completion held is still the one of `generation` (a timer or a paint
  // that a newer completion has overtaken does nothing).
  void flush_finish(std::uint64_t generation);
  // Forgets the held completion without reporting it (the window is going).
  void drop_finish() { held_finish_ = nullptr; }

 private:
  std::uint64_t next_id_ = 1;
  std::optional<std::uint64_t> accepted_;  // accepted, its load not started yet
  std::uint64_t current_ = 0;              // the loading or last loaded one
  std::optional<std::string> refused_url_;  // cancelled by the decision; its load is not reported
  bool suppress_load_ = false;               // the load under way is such a cancelled one
  std::function<void()> held_finish_;
  std::uint64_t finish_generation_ = 0;
};

}  // namespace weft::qt
