#pragma once
// One page command call.
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "weft/acl.hpp"
#include "weft/error.hpp"

namespace weft {

class AppHandle;
class Window;
namespace detail {
struct AppInner;
}

// Who calls: known to the runtime, never taken from the page's words.
struct CallerInfo {
  std::string window_label;
  std::string webview_label;
  acl::CallOrigin origin;
  // Whether the calling document has the top document's origin. Events reach a page through its top
  // document, so a frame of another origin may not listen to any.
  bool top_origin = true;
};

// The origin of the document at `url` as the web engine serializes it: scheme "://" host, then ":"
// port unless it is the scheme's default ("weft://localhost", "http://127.0.0.1:5173"); "null" when
// the URL has no host to make an origin of.
std::string document_origin(std::string_view url);

class Invoke {
 public:
  using Responder = std::function<void(bool ok, nlohmann::json value_or_message)>;

  Invoke(std::weak_ptr<detail::AppInner> app, std::string command, nlohmann::json args, CallerInfo caller,
         acl::Admission admission, Responder responder);

  // The command key, e.g. "retry_connect" or "plugin:window|close".
  const std::string& command() const { return state_->command; }
  const nlohmann::json& args() const { return state_->args; }
  const CallerInfo& caller() const { return state_->caller; }
  const acl::Admission& admission() const { return state_->admission; }
  // What the permission set lets this command do beyond being called: the global scope of the
  // command's plug-in ("opener" for "plugin:opener|open_url"), and the command scopes named by the
  // entries that admitted the call. Empty lists when the set gives none or the application has ended;
  // a plug-in that finds nothing allowed does nothing.
  acl::ResolvedScope global_scope() const;
  std::vector<acl::ResolvedScope> command_scopes() const;

  // The "app" parameter: the application handle, taken from the calling window.
  Result<AppHandle> app_param() const;
  // The calling window, when it still exists.
  std::optional<Window> window() const;

  // Answers the call once; later answers are ignored.
  void resolve(nlohmann::json value) const;
  void reject(std::string message) const;
  bool answered() const;

 private:
  struct State {
    std::weak_ptr<detail::AppInner> app;
    std::string command;
    nlohmann::json args;
    CallerInfo caller;
    acl::Admission admission;
    Responder responder;
    std::atomic<bool> answered{false};
    // A call that nobody answered must not leave the page's promise pending.
    ~State() {
      if (!answered.exchange(true) && responder)
        responder(false, nlohmann::json("command " + command + " ended without an answer"));
    }
  };
  std::shared_ptr<State> state_;
};

}  // namespace weft
