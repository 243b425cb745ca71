#include "navigation_tracker.hpp"

#include <algorithm>
#include <utility>

namespace weft::qt {

void NavigationTracker::asked(const std::string& url, bool same_document) {
  wanted_ = Wanted{};
  wanted_->url = url;
  wanted_->same_document = same_document;
  unshown_ = url;
}

std::uint64_t NavigationTracker::accepted(const std::string& url, bool redirect, bool typed) {
  refused_url_.reset();
  if (redirect) {
    const std::uint64_t id = accepted_.value_or(current_);
    for (Navigation& n : open_)
      if (n.id == id) n.url = url;
    if (wanted_ && wanted_->taken && wanted_->id == id) {
      if (unshown_ == wanted_->url) unshown_ = url;
      wanted_->url = url;
    }
    return id;
  }
  std::uint64_t id = 0;
  if (typed && wanted_ && !wanted_->taken && wanted_->url == url) {
    // Asked for again after the engine dropped it: still the same navigation to the owner.
    id = wanted_->id.value_or(next_id_++);
    wanted_->id = id;
    wanted_->taken = true;
  } else {
    id = next_id_++;
    // The page went somewhere else after the navigation asked for had begun: that one is no longer
    // the last asked for. (A request of the window's own that the engine took late changes nothing.)
    if (!typed && wanted_ && wanted_->taken) wanted_.reset();
    if (!typed) unshown_.reset();
    if (typed && wanted_ && !wanted_->taken) wanted_->other_typed = true;
  }
  accepted_ = id;
  auto open = std::ranges::find(open_, id, &Navigation::id);
  if (open == open_.end())
    open_.push_back({id, url});
  else
    open->url = url;
  return id;
}

void NavigationTracker::refused(const std::string& url, bool redirect) {
  refused_url_ = url;
  // The decision has the last word: a navigation it refused is not asked for again, nor one whose
  // redirect it refused (asked for again, it would only be redirected and refused again).
  const bool wanted_redirected = redirect && wanted_ && wanted_->taken && wanted_->id == accepted_.value_or(current_);
  if (wanted_ && (wanted_->url == url || wanted_redirected)) {
    if (unshown_ == wanted_->url) unshown_.reset();
    wanted_.reset();
  }
  if (unshown_ == url) unshown_.reset();
}

bool NavigationTracker::committed(const std::string& url) {
  if (!wanted_ || wanted_->url != url || !(wanted_->taken || wanted_->same_document)) return false;
  // Within the same document no load follows to say that the page was shown.
  if (wanted_->same_document && unshown_ == url) unshown_.reset();
  wanted_.reset();
  return true;
}

NavigationTracker::LoadStart NavigationTracker::load_started(const std::string& url) {
  if (refused_url_ && !accepted_ && *refused_url_ == url) {
    // Qt still starts (and stops) the load of a navigation that the decision cancelled; the page
    // never left, so nothing is reported for it.
    refused_url_.reset();
    suppress_load_ = true;
    return {};
  }
  refused_url_.reset();
  suppress_load_ = false;
  if (accepted_) {
    current_ = *accepted_;
    accepted_.reset();
    return {true, current_, true};
  }
  // A load that did not pass the navigation request (a reload of an error page, say).
  current_ = next_id_++;
  open_.push_back({current_, url});
  return {true, current_, false};
}

NavigationTracker::LoadEnd NavigationTracker::load_ended(const std::string& url, bool succeeded) {
  if (succeeded && unshown_ == url) unshown_.reset();
  if (suppress_load_) {
    suppress_load_ = false;
    return {};
  }
  LoadEnd end;
  // The newest navigation headed where the load ended completes; without one (an address the
  // engine rewrote), the one whose load started.
  std::uint64_t done = current_;
  if (auto it = std::ranges::find(open_.rbegin(), open_.rend(), url, &Navigation::url); it != open_.rend())
    done = it->id;
  end.id = done;
  // The engine is idle now: a navigation asked for that it did not end on was dropped.
  const bool reissue =
      wanted_ && wanted_->url != url && (wanted_->taken || !wanted_->other_typed) && wanted_->reissues < MAX_REISSUES;
  for (const Navigation& n : open_)
    if (n.id != done && !(reissue && wanted_->id == n.id)) end.cancelled.push_back(n.id);
  if (reissue) {
    ++wanted_->reissues;
    wanted_->taken = false;
    end.reissue = wanted_->url;
  } else {
    wanted_.reset();
  }
  open_.clear();
  accepted_.reset();
  return end;
}

std::string NavigationTracker::destination(const std::string& shown) const {
  if (!open_.empty()) return open_.back().url;
  return unshown_.value_or(shown);
}

std::vector<std::uint64_t> NavigationTracker::abandon() {
  std::vector<std::uint64_t> ids;
  for (const Navigation& n : open_) ids.push_back(n.id);
  open_.clear();
  accepted_.reset();
  refused_url_.reset();
  suppress_load_ = false;
  return ids;
}

std::uint64_t NavigationTracker::hold_finish(std::function<void()> report) {
  flush_finish();
  held_finish_ = std::move(report);
  return ++finish_generation_;
}

void NavigationTracker::flush_finish() {
  if (!held_finish_) return;
  auto report = std::move(held_finish_);
  held_finish_ = nullptr;
  ++finish_generation_;
  report();
}

void NavigationTracker::flush_finish(std::uint64_t generation) {
  if (generation == finish_generation_) flush_finish();
}

}  // namespace weft::qt
