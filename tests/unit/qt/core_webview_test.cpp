/*
 * Checks QtCoreWebView, which answers get_CoreWebView2 with itself and turns raise_* calls into
 * the CoreWebView events that registered handlers receive. Its source is read through the callback
 * given at construction. Navigation events carry the id and address they were raised with. A
 * permission request raises one event per kind and folds the states the handlers set into a single
 * answer.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qt_core_webview.hpp"

namespace {

using namespace weft;
using weft::qt::QtCoreWebView;

TEST(QtCoreWebView, NavigationEventsCarryTheirIdsAndSource) {
  std::string source = "weft://localhost/splash-windows.html";
  // The callback captures source by reference, so assigning to source later changes what
  // get_Source reports.
  QtCoreWebView view([&] { return source; });
  CoreWebView* core = nullptr;
  ASSERT_EQ(view.get_CoreWebView2(&core), S_OK);
  ASSERT_EQ(core, &view);

  std::vector<std::string> seen;
  EventRegistrationToken t1, t2;
  ASSERT_EQ(core->add_NavigationStarting(
                [&](CoreWebView*, NavigationStartingEventArgs* args) {
                  std::uint64_t id = 0;
                  std::string uri;
                  args->get_NavigationId(&id);
                  args->get_Uri(&uri);
                  seen.push_back("start " + std::to_string(id) + " " + uri);
                  return S_OK;
                },
                &t1),
            S_OK);
  ASSERT_EQ(core->add_NavigationCompleted(
                [&](CoreWebView* sender, NavigationCompletedEventArgs* args) {
                  std::uint64_t id = 0;
                  bool ok = true;
                  COREWEBVIEW2_WEB_ERROR_STATUS status{};
                  std::string src;
                  args->get_NavigationId(&id);
                  args->get_IsSuccess(&ok);
                  args->get_WebErrorStatus(&status);
                  sender->get_Source(&src);
                  seen.push_back("done " + std::to_string(id) + " " + (ok ? "ok" : "failed") + " " +
                                 std::to_string(int(status)) + " " + src);
                  return S_OK;
                },
                &t2),
            S_OK);
  // Each registration must get its own token value.
  EXPECT_NE(t1.value, t2.value);

  // The source changes between the two events, so the completed handler must see the new address;
  // the status is printed as its integer value.
  view.raise_navigation_starting(7, "http://127.0.0.1:9/");
  source = "http://127.0.0.1:9/";
  view.raise_navigation_completed(7, false, COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT);
  EXPECT_EQ(seen, (std::vector<std::string>{"start 7 http://127.0.0.1:9/", "done 7 failed 12 http://127.0.0.1:9/"}));

  // A null handler is rejected with E_INVALIDARG, and a null out pointer with E_POINTER.
  EXPECT_EQ(core->add_NavigationStarting(nullptr, nullptr), E_INVALIDARG);
  EXPECT_EQ(core->get_Source(nullptr), E_POINTER);
}

// Every dispatch of the outer handler registers another inner one, yet after the second event only
// one inner call is counted. A handler added while an event runs therefore misses that event and
// is first called on the next one.
TEST(QtCoreWebView, AHandlerAddedDuringAnEventSeesTheNextOne) {
  QtCoreWebView view([] { return std::string(); });
  int inner_calls = 0;
  view.add_NavigationStarting(
      [&](CoreWebView* sender, NavigationStartingEventArgs*) {
        sender->add_NavigationStarting(
            [&](CoreWebView*, NavigationStartingEventArgs*) {
              ++inner_calls;
              return S_OK;
            },
            nullptr);
        return S_OK;
      },
      nullptr);
  view.raise_navigation_starting(1, "a:");
  EXPECT_EQ(inner_calls, 0);
  view.raise_navigation_starting(2, "a:");
  EXPECT_EQ(inner_calls, 1);
}

// What one permission request of the web view comes to, given what the handlers set per kind.
struct PermissionCase {
  const char* name;
  std::vector<COREWEBVIEW2_PERMISSION_KIND> kinds;
  std::vector<COREWEBVIEW2_PERMISSION_STATE> states;  // set by the handler for each kind, in order
  // The combined state that raise_permission_requested must return.
  COREWEBVIEW2_PERMISSION_STATE expected;
};

// By these cases the answer is allow only when every kind was allowed. A default among allows
// gives default, and a deny gives deny in either position.
TEST(QtCoreWebView, PermissionRequestsCombineOneEventPerKind) {
  const auto A = COREWEBVIEW2_PERMISSION_STATE_ALLOW;
  const auto D = COREWEBVIEW2_PERMISSION_STATE_DENY;
  const auto X = COREWEBVIEW2_PERMISSION_STATE_DEFAULT;
  const auto MIC = COREWEBVIEW2_PERMISSION_KIND_MICROPHONE;
  const auto CAM = COREWEBVIEW2_PERMISSION_KIND_CAMERA;
  const PermissionCase cases[] = {
      {"microphone allowed", {MIC}, {A}, A},
      {"microphone denied", {MIC}, {D}, D},
      {"left alone", {COREWEBVIEW2_PERMISSION_KIND_GEOLOCATION}, {X}, X},
      {"both allowed", {MIC, CAM}, {A, A}, A},
      {"camera left alone", {MIC, CAM}, {A, X}, X},
      {"camera denied", {MIC, CAM}, {A, D}, D},
      {"microphone denied, camera allowed", {MIC, CAM}, {D, A}, D},
  };
  for (const auto& c : cases) {
    QtCoreWebView view([] { return std::string(); });
    std::vector<COREWEBVIEW2_PERMISSION_KIND> raised;
    // Indexes states in the order the events arrive; at() throws if more events are raised than
    // states were listed.
    std::size_t next = 0;
    view.add_PermissionRequested(
        [&](CoreWebView*, PermissionRequestedEventArgs* args) {
          COREWEBVIEW2_PERMISSION_KIND kind{};
          EXPECT_EQ(args->get_PermissionKind(&kind), S_OK);
          std::string uri;
          args->get_Uri(&uri);
          EXPECT_EQ(uri, "http://127.0.0.1:5173");
          raised.push_back(kind);
          // The handler passes put_State's result back as its own.
          return args->put_State(c.states.at(next++));
        },
        nullptr);
    EXPECT_EQ(view.raise_permission_requested(c.kinds, "http://127.0.0.1:5173"), c.expected) << c.name;
    EXPECT_EQ(raised, c.kinds) << c.name;
  }
}

TEST(QtCoreWebView, AnUnknownPermissionStateIsRejected) {
  QtCoreWebView view([] { return std::string(); });
  HRESULT answer = S_OK;
  view.add_PermissionRequested(
      [&](CoreWebView*, PermissionRequestedEventArgs* args) {
        // A value outside the declared states must be refused by put_State, and the request then
        // falls back to the default state.
        answer = args->put_State(static_cast<COREWEBVIEW2_PERMISSION_STATE>(9));
        return answer;
      },
      nullptr);
  EXPECT_EQ(view.raise_permission_requested({COREWEBVIEW2_PERMISSION_KIND_CAMERA}, "x"),
            COREWEBVIEW2_PERMISSION_STATE_DEFAULT);
  EXPECT_EQ(answer, E_INVALIDARG);
}

}  // namespace
