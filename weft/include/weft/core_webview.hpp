/*
 * Declares the interface between Weft and the web engine that hosts a window's page. Every method
 * returns an HRESULT and hands results back through pointer out-parameters, so a caller tests the
 * returned code before reading the out value. A caller gets the CoreWebView from its controller,
 * registers a handler for each event it wants, and inside that handler reads the event's details
 * through the argument object's getters. A permission handler answers the page's request through
 * put_State on the same argument object.
 */
#pragma once
// The core web view behind a window, shaped after WebView2: events with HRESULT-style status codes,
// the Source property, web error statuses and permission kinds with WebView2's values.
#include <cstdint>
#include <functional>
#include <string>

namespace weft {

using HRESULT = std::int32_t;
inline constexpr HRESULT S_OK = 0;
// Casting these codes to a signed 32-bit value makes them negative: 0x80004005 becomes
// -2147467259. That is what makes hr_failed report them as failures.
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
inline constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
inline constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
inline constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
// Only the sign bit decides the result, so S_OK and any positive code both count as success.
inline constexpr bool hr_failed(HRESULT hr) { return hr < 0; }

enum COREWEBVIEW2_WEB_ERROR_STATUS : int {
  COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN = 0,
  COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_COMMON_NAME_IS_INCORRECT = 1,
  COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_EXPIRED = 2,
  COREWEBVIEW2_WEB_ERROR_STATUS_CLIENT_CERTIFICATE_CONTAINS_ERRORS = 3,
  COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_REVOKED = 4,
  COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_IS_INVALID = 5,
  COREWEBVIEW2_WEB_ERROR_STATUS_SERVER_UNREACHABLE = 6,
  COREWEBVIEW2_WEB_ERROR_STATUS_TIMEOUT = 7,
  COREWEBVIEW2_WEB_ERROR_STATUS_ERROR_HTTP_INVALID_SERVER_RESPONSE = 8,
  COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED = 9,
  COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_RESET = 10,
  COREWEBVIEW2_WEB_ERROR_STATUS_DISCONNECTED = 11,
  COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT = 12,
  COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED = 13,
  COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED = 14,
  COREWEBVIEW2_WEB_ERROR_STATUS_REDIRECT_FAILED = 15,
  COREWEBVIEW2_WEB_ERROR_STATUS_UNEXPECTED_ERROR = 16,
  COREWEBVIEW2_WEB_ERROR_STATUS_VALID_AUTHENTICATION_CREDENTIALS_REQUIRED = 17,
  COREWEBVIEW2_WEB_ERROR_STATUS_VALID_PROXY_AUTHENTICATION_REQUIRED = 18,
};

enum COREWEBVIEW2_PERMISSION_KIND : int {
  COREWEBVIEW2_PERMISSION_KIND_UNKNOWN_PERMISSION = 0,
  COREWEBVIEW2_PERMISSION_KIND_MICROPHONE = 1,
  COREWEBVIEW2_PERMISSION_KIND_CAMERA = 2,
  COREWEBVIEW2_PERMISSION_KIND_GEOLOCATION = 3,
  COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS = 4,
  COREWEBVIEW2_PERMISSION_KIND_OTHER_SENSORS = 5,
  COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ = 6,
};

enum COREWEBVIEW2_PERMISSION_STATE : int {
  COREWEBVIEW2_PERMISSION_STATE_DEFAULT = 0,
  COREWEBVIEW2_PERMISSION_STATE_ALLOW = 1,
  COREWEBVIEW2_PERMISSION_STATE_DENY = 2,
};

// Filled in by an add_* call to identify that registration.
struct EventRegistrationToken {
  std::int64_t value = 0;
};

class NavigationStartingEventArgs {
 public:
  virtual ~NavigationStartingEventArgs() = default;
  virtual HRESULT get_NavigationId(std::uint64_t* id) = 0;
  // The address the navigation is heading to, which a handler can inspect before the page loads.
  virtual HRESULT get_Uri(std::string* uri) = 0;
};

class NavigationCompletedEventArgs {
 public:
  virtual ~NavigationCompletedEventArgs() = default;
  virtual HRESULT get_IsSuccess(bool* success) = 0;
  // Meaningful when get_IsSuccess reports false; COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN means the
  // engine gave no specific reason.
  virtual HRESULT get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* status) = 0;
  // Matches the id given to NavigationStarting for the same navigation, so a handler can pair a
  // start with its completion.
  virtual HRESULT get_NavigationId(std::uint64_t* id) = 0;
};

class PermissionRequestedEventArgs {
 public:
  virtual ~PermissionRequestedEventArgs() = default;
  virtual HRESULT get_PermissionKind(COREWEBVIEW2_PERMISSION_KIND* kind) = 0;
  // DEFAULT leaves the decision to the engine's normal handling, while ALLOW and DENY settle the
  // request.
  virtual HRESULT put_State(COREWEBVIEW2_PERMISSION_STATE state) = 0;
  virtual HRESULT get_Uri(std::string* uri) = 0;
};

class CoreWebView;
using NavigationStartingHandler = std::function<HRESULT(CoreWebView* sender, NavigationStartingEventArgs* args)>;
using NavigationCompletedHandler = std::function<HRESULT(CoreWebView* sender, NavigationCompletedEventArgs* args)>;
using PermissionRequestedHandler = std::function<HRESULT(CoreWebView* sender, PermissionRequestedEventArgs* args)>;

// Events are raised on the main thread, one at a time. Registered handlers are never removed by Weft.
class CoreWebView {
 public:
  virtual ~CoreWebView() = default;
  // The handler receives the raising web view and the event's arguments; its returned HRESULT is
  // its status for the event.
  virtual HRESULT add_NavigationStarting(NavigationStartingHandler handler, EventRegistrationToken* token) = 0;
  virtual HRESULT add_NavigationCompleted(NavigationCompletedHandler handler, EventRegistrationToken* token) = 0;
  virtual HRESULT add_PermissionRequested(PermissionRequestedHandler handler, EventRegistrationToken* token) = 0;
  // The address of the current top-level document.
  virtual HRESULT get_Source(std::string* uri) = 0;
};

// Owns the core web view and hands out a pointer to it.
class CoreWebViewController {
 public:
  virtual ~CoreWebViewController() = default;
  // The controller keeps ownership; the pointer stays valid for the web view's life.
  virtual HRESULT get_CoreWebView2(CoreWebView** webview) = 0;
};

}  // namespace weft
