#pragma once
// What a window knows about its top-level navigations, apart from Qt: which navigation id a load
// belongs to, which load is only the echo of a refused navigation, which navigation asked for by the
// window's owner the engine dropped (and must be asked for again), and the one page-load completion
// held back until the view has painted, and where the window was going (for a page brought back after
// its renderer ended). The window feeds it Qt's events in the order Qt delivers them.
//
// Qt reports one load from the first navigation's start until the engine stops loading; navigations
// accepted meanwhile replace the one under way without a start of their own, and one that starts
// while an earlier one is about to commit in another renderer is dropped without a word when that
// one commits. So a load's end is matched to the navigation whose address it ended on.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace weft::qt {

class NavigationTracker {
 public:
  // How often a navigation that the engine dropped is asked for again before it is given up.
  static constexpr int MAX_REISSUES = 3;

  // What a started load is to the window.
  struct LoadStart {
    bool reported = false;   // false: the load of a refused navigation; nothing of it is reported
    std::uint64_t id = 0;    // its navigation's id
    bool announced = false;  // its navigation's start was announced when it was requested
  };
  // What an ended load is to the window.
  struct LoadEnd {
    std::optional<std::uint64_t> id;       // the navigation it completes; nothing for a refused one's load
    std::vector<std::uint64_t> cancelled;  // navigations it replaced or that came to nothing
    std::optional<std::string> reissue;    // the address asked for that the engine dropped: ask again
  };

  // The window's owner asked the engine for `url` (the engine's text of it); `same_document`: only
  // its fragment differs from the page shown, so the engine goes there without a request.
  void asked(const std::string& url, bool same_document = false);
  // The decision let a top-level navigation request to `url` through; returns the id to announce it
  // with. `typed`: the request comes from the window's own load, not from the page. A redirect
  // continues its navigation under the same id, as WebView2 reports it; so does a navigation asked
  // for again after the engine dropped it.
  std::uint64_t accepted(const std::string& url, bool redirect, bool typed = false);
  // The decision cancelled the navigation to `url`; `redirect`: a redirect of the navigation under
  // way, which ends that one too.
  void refused(const std::string& url, bool redirect = false);
  // The top-level document's address is now `url`: a navigation asked for whose request was let
  // through, or one within the same document, has shown its page, and what its page does next does
  // not make it a dropped one. True when this was the owner's last navigation arriving. (The engine
  // shows the address of a load it has only begun, too: such a one is still owed.)
  bool committed(const std::string& url);
  // A top-level load of `url` has started.
  LoadStart load_started(const std::string& url);
  // The load under way has ended on `url`, with a document shown (`succeeded`) or not.
  LoadEnd load_ended(const std::string& url, bool succeeded = true);

  // Where the window was going, for loading it afresh: the newest top-level navigation under way,
  // else the last address asked for by the owner that no load has shown yet (the engine may have
  // dropped it, or a renderer's end cut it short), else `shown`, the page the window shows.
  std::string destination(const std::string& shown) const;
  // The page is dropped with what it had under way: returns the navigations that will never end, to
  // report as cancelled. What the owner asked for is kept.
  std::vector<std::uint64_t> abandon();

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
  struct Navigation {
    std::uint64_t id;
    std::string url;  // where it is headed, after its redirects
  };
  // The navigation last asked for by the owner, until it has loaded or something else replaced it.
  struct Wanted {
    std::string url;
    std::optional<std::uint64_t> id;  // its id, from its first accepted request
    bool taken = false;               // its request (this time) was accepted
    bool same_document = false;       // it asks for no request: its address shown is its arrival
    // A request of the window's own to another address was accepted after it was asked for: maybe
    // this one in a form the engine rewrote, so it is not told apart from a dropped one.
    bool other_typed = false;
    int reissues = 0;
  };

  std::uint64_t next_id_ = 1;
  std::optional<std::uint64_t> accepted_;  // accepted, its load not started yet
  std::uint64_t current_ = 0;              // the loading or last loaded one
  std::vector<Navigation> open_;           // accepted or started, not ended yet
  std::optional<Wanted> wanted_;
  // The last address asked for by the owner until a load has shown it, the decision refused it or the
  // page went elsewhere; unlike wanted_ it outlives the engine's giving up.
  std::optional<std::string> unshown_;
  std::optional<std::string> refused_url_;  // cancelled by the decision; its load is not reported
  bool suppress_load_ = false;              // the load under way is such a cancelled one
  std::function<void()> held_finish_;
  std::uint64_t finish_generation_ = 0;
};

}  // namespace weft::qt
