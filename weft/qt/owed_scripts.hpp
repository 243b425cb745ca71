#pragma once
// Which of the scripts the window's owner evaluated in the top document have run, apart from Qt. A
// script sent to a renderer that then dies is lost with it, and a recovery that brings the same page
// back owes it that script: it runs there, once and in order, after the page has loaded again. Each
// script is followed by a marker of its own, and a marker that comes back means the document ran it and
// everything sent before it; the engine's answer for a dropped script says nothing either way.
#include <cstdint>
#include <deque>
#include <string>
#include <utility>
#include <vector>

namespace weft::qt {

class OwedScripts {
 public:
  // What becomes of a script evaluated now.
  enum class Fate {
    Send,  // send it to the document, with its marker (sent() numbers it)
    Owed,  // the window is recovering the page it was sent to: it runs there once that has loaded
    Lost,  // the window is recovering, but going elsewhere: no document it was meant for comes back
  };

  Fate evaluated(std::string script);
  // A script went to the document; returns the number its marker gives back.
  std::uint64_t sent(std::string script);
  // The marker of script `id` came back: it ran, and so did every script sent before it.
  void ran(std::uint64_t id);
  // A top-level load has started: scripts not run went with the document they were sent to.
  void document_left();
  // The renderer ended abnormally and the window recovers; `same_page`: it brings back the page shown
  // then, not one that a navigation under way was going to. Scripts not run are owed to that page.
  void renderer_ended(bool same_page);
  // The owner has sent the window somewhere else: nothing is owed to the page it was recovering.
  void navigated();
  // A load has ended. Returns the scripts owed to the page, to run now, when it is the recovery's and
  // ended well; else drops them.
  std::vector<std::string> load_ended(bool success);
  bool recovering() const { return recovering_; }

 private:
  struct Sent {
    std::uint64_t id;
    std::string script;
  };
  std::deque<Sent> unconfirmed_;
  std::vector<std::string> owed_;
  std::uint64_t next_id_ = 1;
  bool recovering_ = false;
  bool same_page_ = false;
};

}  // namespace weft::qt
