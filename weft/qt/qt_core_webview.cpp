/*
 * Adapts a Qt page's events to WebView2-style handler lists. add_* stores a handler and hands out
 * a token from one counter shared by all three lists. The window calls raise_* to run every
 * handler stored at that moment, passing argument objects whose getters copy fixed values out and
 * return E_POINTER for a null out-pointer. For permissions, each kind gets one argument object
 * that all handlers write to, and the per-kind states are folded into one answer. get_Source asks
 * the supplied function each time it is called, so it reports the page's current address.
 */
#include "qt_core_webview.hpp"

namespace weft::qt {

namespace {

// Navigation id and address for one handler call; read-only, and nothing a handler does changes
// the navigation.
class StartingArgs final : public NavigationStartingEventArgs {
 public:
  StartingArgs(std::uint64_t id, std::string uri) : id_(id), uri_(std::move(uri)) {}
  HRESULT get_NavigationId(std::uint64_t* id) override {
    if (!id) return E_POINTER;
    *id = id_;
    return S_OK;
  }
  HRESULT get_Uri(std::string* uri) override {
    if (!uri) return E_POINTER;
    *uri = uri_;
    return S_OK;
  }

 private:
  std::uint64_t id_;
  std::string uri_;
};

// Outcome of one navigation, matched to its start by the navigation id.
class CompletedArgs final : public NavigationCompletedEventArgs {
 public:
  CompletedArgs(std::uint64_t id, bool success, COREWEBVIEW2_WEB_ERROR_STATUS status)
      : id_(id), success_(success), status_(status) {}
  HRESULT get_IsSuccess(bool* success) override {
    if (!success) return E_POINTER;
    *success = success_;
    return S_OK;
  }
  HRESULT get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* status) override {
    if (!status) return E_POINTER;
    *status = status_;
    return S_OK;
  }
  HRESULT get_NavigationId(std::uint64_t* id) override {
    if (!id) return E_POINTER;
    *id = id_;
    return S_OK;
  }

 private:
  std::uint64_t id_;
  bool success_;
  COREWEBVIEW2_WEB_ERROR_STATUS status_;
};

class PermissionArgs final : public PermissionRequestedEventArgs {
 public:
  PermissionArgs(COREWEBVIEW2_PERMISSION_KIND kind, std::string uri) : kind_(kind), uri_(std::move(uri)) {}
  HRESULT get_PermissionKind(COREWEBVIEW2_PERMISSION_KIND* kind) override {
    if (!kind) return E_POINTER;
    *kind = kind_;
    return S_OK;
  }
  // Accepts only DEFAULT, ALLOW or DENY. Any other value returns E_INVALIDARG and leaves the
  // earlier state in place.
  HRESULT put_State(COREWEBVIEW2_PERMISSION_STATE state) override {
    if (state != COREWEBVIEW2_PERMISSION_STATE_DEFAULT && state != COREWEBVIEW2_PERMISSION_STATE_ALLOW &&
        state != COREWEBVIEW2_PERMISSION_STATE_DENY)
      return E_INVALIDARG;
    state_ = state;
    return S_OK;
  }
  HRESULT get_Uri(std::string* uri) override {
    if (!uri) return E_POINTER;
    *uri = uri_;
    return S_OK;
  }
  COREWEBVIEW2_PERMISSION_STATE state() const { return state_; }

 private:
  COREWEBVIEW2_PERMISSION_KIND kind_;
  std::string uri_;
  // Starts at DEFAULT, so a kind that no handler answers counts as neither allowed nor denied.
  COREWEBVIEW2_PERMISSION_STATE state_ = COREWEBVIEW2_PERMISSION_STATE_DEFAULT;
};

// An empty handler is rejected and uses up no token. The token out-pointer may be null. The
// counter is shared, so a first starting handler gets 1 and a completed handler added next gets 2.
template <class Handler>
HRESULT add_handler(std::vector<Handler>& list, Handler handler, EventRegistrationToken* token, std::int64_t& next) {
  if (!handler) return E_INVALIDARG;
  list.push_back(std::move(handler));
  if (token) token->value = next;
  ++next;
  return S_OK;
}

}  // namespace

HRESULT QtCoreWebView::add_NavigationStarting(NavigationStartingHandler handler, EventRegistrationToken* token) {
  return add_handler(starting_handlers_, std::move(handler), token, next_token_);
}

HRESULT QtCoreWebView::add_NavigationCompleted(NavigationCompletedHandler handler, EventRegistrationToken* token) {
  return add_handler(completed_handlers_, std::move(handler), token, next_token_);
}

HRESULT QtCoreWebView::add_PermissionRequested(PermissionRequestedHandler handler, EventRegistrationToken* token) {
  return add_handler(permission_handlers_, std::move(handler), token, next_token_);
}

HRESULT QtCoreWebView::get_Source(std::string* uri) {
  if (!uri) return E_POINTER;
  *uri = source_();
  return S_OK;
}

// The controller hands back itself, since this one object is both controller and web view.
HRESULT QtCoreWebView::get_CoreWebView2(CoreWebView** webview) {
  if (!webview) return E_POINTER;
  *webview = this;
  return S_OK;
}

// Handlers may register further handlers while they run; those see the next event, not this one.
void QtCoreWebView::raise_navigation_starting(std::uint64_t id, const std::string& uri) {
  auto handlers = starting_handlers_;
  for (auto& h : handlers) {
    // A fresh argument object for each handler. Handler return values are ignored, so one
    // handler's failure does not stop the others.
    StartingArgs args(id, uri);
    (void)h(this, &args);
  }
}

void QtCoreWebView::raise_navigation_completed(std::uint64_t id, bool success, COREWEBVIEW2_WEB_ERROR_STATUS status) {
  auto handlers = completed_handlers_;
  for (auto& h : handlers) {
    CompletedArgs args(id, success, status);
    (void)h(this, &args);
  }
}

COREWEBVIEW2_PERMISSION_STATE QtCoreWebView::raise_permission_requested(
    const std::vector<COREWEBVIEW2_PERMISSION_KIND>& kinds, const std::string& uri) {
  auto handlers = permission_handlers_;
  // Starts false for an empty kind list, which then answers DEFAULT rather than ALLOW.
  bool all_allowed = !kinds.empty();
  bool any_denied = false;
  for (auto kind : kinds) {
    // Unlike the navigation events, all handlers share this one object for the kind, so a later
    // handler sees and can override an earlier handler's state.
    PermissionArgs args(kind, uri);
    // The last handler to set a state decides, as with WebView2's shared event arguments.
    for (auto& h : handlers) (void)h(this, &args);
    if (args.state() == COREWEBVIEW2_PERMISSION_STATE_DENY) any_denied = true;
    if (args.state() != COREWEBVIEW2_PERMISSION_STATE_ALLOW) all_allowed = false;
  }
  // Denial wins over everything. With microphone and camera, microphone ALLOW and camera DENY
  // gives DENY; camera left at DEFAULT gives DEFAULT; both ALLOW gives ALLOW.
  if (any_denied) return COREWEBVIEW2_PERMISSION_STATE_DENY;
  if (all_allowed) return COREWEBVIEW2_PERMISSION_STATE_ALLOW;
  return COREWEBVIEW2_PERMISSION_STATE_DEFAULT;
}

}  // namespace weft::qt
