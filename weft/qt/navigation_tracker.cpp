#include "navigation_tracker.hpp"

#include <utility>

namespace weft::qt {

std::uint64_t NavigationTracker::accepted(bool redirect) {
  refused_url_.reset();
  if (redirect) return accepted_.value_or(current_);
  const std::uint64_t id = next_id_++;
  accepted_ = id;
  return id;
}

void NavigationTracker::refused(const std::string& url) { refused_url_ = url; }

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
  return {true, current_, false};
}

std::optional<std::uint64_t> NavigationTracker::load_ended() {
  if (suppress_load_) {
    suppress_load_ = false;
    return std::nullopt;
  }
  return current_;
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
