/*
 * Feeds OwedScripts table-driven sequences of window events and checks which scripts it hands back
 * to run when a load ends after the renderer ended. Each case uses a fresh OwedScripts. Eval steps
 * check the Fate from evaluated(); for Send they record the id from sent() under the script's
 * text, so a later Ran step can confirm that script by id. End steps call renderer_ended() and
 * expect recovering() to be true. Load steps expect load_ended() to return exactly the listed
 * scripts and recovering() to be false, then resend what was returned.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "owed_scripts.hpp"

namespace {

using weft::qt::OwedScripts;
using Fate = OwedScripts::Fate;

// What happens to the window, in order.
enum class Event {
  Eval,          // the owner evaluates `script`; `fate` is what becomes of it
  Ran,           // the marker of `script` (sent earlier) comes back
  LoadStarted,   // a top-level load starts
  EndSamePage,   // the renderer ends; the recovery brings back the page shown
  EndElsewhere,  // the renderer ends while a navigation elsewhere was under way
  Navigated,     // the owner sends the window somewhere
  LoadOk,        // a load ends well; `runs` is what the window runs now
  LoadFailed,    // a load ends badly; nothing runs
};

// Defaults let a step spell out only what matters: an Eval without a fate expects Send, and a load
// without runs expects an empty list.
struct Step {
  Event event;
  const char* script = "";
  Fate fate = Fate::Send;
  std::vector<std::string> runs = {};
};

struct Case {
  const char* name;
  std::vector<Step> steps;
};

TEST(OwedScripts, WhatTheRecoveredPageRuns) {
  using E = Event;
  // In the third case, a, b and c are sent in order and b's marker comes back, so a and b count as
  // run and only c is owed after the end.
  const Case cases[] = {
      {"a script whose marker came back is not run again",
       {{E::Eval, "a"}, {E::Ran, "a"}, {E::EndSamePage}, {E::LoadOk, "", Fate::Send, {}}}},
      {"a script not confirmed when the renderer ended runs on the page that comes back",
       {{E::Eval, "a"}, {E::EndSamePage}, {E::LoadOk, "", Fate::Send, {"a"}}}},
      {"a later marker confirms the scripts before it",
       {{E::Eval, "a"},
        {E::Eval, "b"},
        {E::Eval, "c"},
        {E::Ran, "b"},
        {E::EndSamePage},
        {E::LoadOk, "", Fate::Send, {"c"}}}},
      {"scripts evaluated while recovering are owed after the unconfirmed ones, in order",
       {{E::Eval, "a"},
        {E::EndSamePage},
        {E::Eval, "b", Fate::Owed},
        {E::Eval, "c", Fate::Owed},
        {E::LoadOk, "", Fate::Send, {"a", "b", "c"}}}},
      {"what is owed runs once: the next load runs nothing",
       {{E::Eval, "a"},
        {E::EndSamePage},
        {E::LoadOk, "", Fate::Send, {"a"}},
        {E::Ran, "a"},
        {E::LoadOk, "", Fate::Send, {}}}},
      {"after the recovery, scripts go to the document again",
       {{E::EndSamePage}, {E::LoadOk, "", Fate::Send, {}}, {E::Eval, "a", Fate::Send}}},
      {"a script resent and lost to a second end is owed again, before later ones",
       {{E::Eval, "a"},
        {E::EndSamePage},
        {E::LoadOk, "", Fate::Send, {"a"}},
        {E::Eval, "b"},
        {E::EndSamePage},
        {E::LoadOk, "", Fate::Send, {"a", "b"}}}},
      {"a second end while recovering keeps what is owed",
       {{E::Eval, "a"},
        {E::EndSamePage},
        {E::Eval, "b", Fate::Owed},
        {E::EndSamePage},
        {E::LoadOk, "", Fate::Send, {"a", "b"}}}},
      {"a navigation elsewhere under way drops what is owed; scripts evaluated meanwhile are lost",
       {{E::Eval, "a"}, {E::EndElsewhere}, {E::Eval, "b", Fate::Lost}, {E::LoadOk, "", Fate::Send, {}}}},
      {"an end elsewhere while recovering the same page drops what is owed",
       {{E::Eval, "a"}, {E::EndSamePage}, {E::EndElsewhere}, {E::LoadOk, "", Fate::Send, {}}}},
      {"the owner navigating while recovering drops what is owed",
       {{E::Eval, "a"}, {E::EndSamePage}, {E::Navigated}, {E::Eval, "b", Fate::Send}, {E::LoadOk, "", Fate::Send, {}}}},
      {"a recovery load that fails drops what is owed",
       {{E::Eval, "a"}, {E::EndSamePage}, {E::LoadFailed}, {E::LoadOk, "", Fate::Send, {}}}},
      {"a script sent before a load started went with its document",
       {{E::Eval, "a"},
        {E::LoadStarted},
        {E::LoadOk, "", Fate::Send, {}},
        {E::EndSamePage},
        {E::LoadOk, "", Fate::Send, {}}}},
      {"a load that ends without a renderer's end runs nothing", {{E::Eval, "a"}, {E::LoadOk, "", Fate::Send, {}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OwedScripts scripts;
    // Keyed by script text and overwritten on each send, so it holds the latest id. A Ran naming a
    // script never sent makes ids.at throw std::out_of_range.
    std::map<std::string, std::uint64_t> ids;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      const Step& step = c.steps[i];
      SCOPED_TRACE("step " + std::to_string(i + 1));
      switch (step.event) {
        case Event::Eval: {
          const Fate fate = scripts.evaluated(step.script);
          EXPECT_EQ(fate, step.fate);
          // Only a Send is passed to sent(); Owed and Lost scripts get no id here, since the
          // window holds them back.
          if (fate == Fate::Send) ids[step.script] = scripts.sent(step.script);
          break;
        }
        case Event::Ran:
          scripts.ran(ids.at(step.script));
          break;
        case Event::LoadStarted:
          scripts.document_left();
          break;
        case Event::EndSamePage:
        case Event::EndElsewhere:
          // Both ends call renderer_ended(); the flag is true only for EndSamePage, where the
          // recovery brings back the page shown.
          scripts.renderer_ended(step.event == Event::EndSamePage);
          // Recovering is expected even after EndElsewhere; that state is why a later Eval in that
          // case returns Lost rather than Send.
          EXPECT_TRUE(scripts.recovering());
          break;
        case Event::Navigated:
          scripts.navigated();
          break;
        case Event::LoadOk:
        case Event::LoadFailed: {
          // A failed load is expected to return nothing because LoadFailed steps never set runs;
          // either outcome must end recovering().
          const auto run = scripts.load_ended(step.event == Event::LoadOk);
          EXPECT_EQ(run, step.runs);
          EXPECT_FALSE(scripts.recovering());
          // The window sends what it runs, as it sends any script.
          for (const std::string& s : run) ids[s] = scripts.sent(s);
          break;
        }
      }
    }
  }
}

}  // namespace
