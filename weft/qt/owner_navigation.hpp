#pragma once
// Which of a window's top-level requests its owner asked for, apart from Qt. The window's own loads
// are its owner's navigations (navigate(), and the window asking again for one that the engine
// dropped) or the window loading a page again of its own accord (after a renderer's end, or to undo an
// about document): the decision hears of all of them as asked for, and what they hand to the system
// is not counted. Only the owner's navigations bring their page the extra hand-off of a page the
// owner sent the window to; a redirect goes on as the request before it, and what the page asks for
// once its document is there is its own.
namespace weft::qt {

class OwnerNavigation {
 public:
  // The owner asked the engine for a page; its request has not come yet.
  void asked() { pending_ = true; }
  // A top-level request came: from the window's own load (`typed`) or from the page; a redirect goes
  // on with the request before it.
  void request(bool redirect, bool typed);
  // The request under way, and its redirects, are the owner's.
  bool owner_asked() const { return current_; }
  // ... and it is a navigation of the owner's, whose page gets the owner's extra hand-off.
  bool brings_hand_off() const { return current_ && owners_page_; }
  // The decision refused the request, its load ended or the top-level document changed: whatever
  // comes next is not the owner's request.
  void ended() { current_ = false; }
  // The page the owner asked for is shown without a request (within the same document): no later
  // load is its navigation.
  void arrived() { pending_ = false; }

 private:
  bool pending_ = false;      // asked for, its request not come yet
  bool current_ = false;      // the request under way came from the window's own load
  bool owners_page_ = false;  // ... and that load was the owner's navigation
};

}  // namespace weft::qt
