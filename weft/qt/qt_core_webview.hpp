#pragma once
// The WebView2-shaped face of a Qt web view: handler lists and the event argument objects that the
// window raises them with.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "weft/core_webview.hpp"

namespace weft::qt {

class QtCoreWebView final : public CoreWebView, public CoreWebViewController {
 public:
  explicit QtCoreWebView(std::function<std::string()> source) : source_(std::move(source)) {}

  HRESULT add_NavigationStarting(NavigationStartingHandler handler, EventRegistrationToken* token) override;
  HRESULT add_NavigationCompleted(NavigationCompletedHandler handler, EventRegistrationToken* token) override;
  HRESULT add_PermissionRequested(PermissionRequestedHandler handler, EventRegistrationToken* token) override;
  HRESULT get_Source(std::string* uri) override;
  HRESULT get_CoreWebView2(CoreWebView** webview) override;

  void raise_navigation_starting(std::uint64_t id, const std::string& uri);
  void raise_navigation_completed(std::uint64_t id, bool success, COREWEBVIEW2_WEB_ERROR_STATUS status);
  // Raises one event per kind and answers with the combined state: ALLOW when every event was
  // allowed, DENY when any was denied, DEFAULT otherwise.
  COREWEBVIEW2_PERMISSION_STATE raise_permission_requested(const std::vector<COREWEBVIEW2_PERMISSION_KIND>& kinds,
                                                           const std::string& uri);
  bool has_permission_handlers() const { return !permission_handlers_.empty(); }

 private:
  std::function<std::string()> source_;
  std::int64_t next_token_ = 1;
  std::vector<NavigationStartingHandler> starting_handlers_;
  std::vector<NavigationCompletedHandler> completed_handlers_;
  std::vector<PermissionRequestedHandler> permission_handlers_;
};

}  // namespace weft::qt
