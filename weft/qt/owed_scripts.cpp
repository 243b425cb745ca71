#include "owed_scripts.hpp"

namespace weft::qt {

OwedScripts::Fate OwedScripts::evaluated(std::string script) {
  if (!recovering_) return Fate::Send;
  if (!same_page_) return Fate::Lost;
  owed_.push_back(std::move(script));
  return Fate::Owed;
}

std::uint64_t OwedScripts::sent(std::string script) {
  unconfirmed_.push_back({next_id_, std::move(script)});
  return next_id_++;
}

void OwedScripts::ran(std::uint64_t id) {
  while (!unconfirmed_.empty() && unconfirmed_.front().id <= id) unconfirmed_.pop_front();
}

void OwedScripts::document_left() { unconfirmed_.clear(); }

void OwedScripts::renderer_ended(bool same_page) {
  // A second end while recovering: what is owed stays owed only if the page is still the one shown.
  same_page_ = same_page && (!recovering_ || same_page_);
  recovering_ = true;
  if (!same_page_) {
    owed_.clear();
    unconfirmed_.clear();
    return;
  }
  // Those sent before the ones owed already (evaluated while recovering) come first.
  std::vector<std::string> owed;
  for (Sent& s : unconfirmed_) owed.push_back(std::move(s.script));
  unconfirmed_.clear();
  for (std::string& s : owed_) owed.push_back(std::move(s));
  owed_ = std::move(owed);
}

void OwedScripts::navigated() {
  recovering_ = false;
  owed_.clear();
}

std::vector<std::string> OwedScripts::load_ended(bool success) {
  if (!recovering_) return {};
  recovering_ = false;
  std::vector<std::string> owed = std::exchange(owed_, {});
  if (!success || !same_page_) return {};
  return owed;
}

}  // namespace weft::qt
