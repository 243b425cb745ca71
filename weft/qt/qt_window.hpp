#pragma once
// One frameless top-level window holding one QWebEngineView.
#include <functional>
#include <memory>
#include <string>

#include <QtCore/QPointer>
#include <QtCore/QUrl>
#include <QtWebEngineCore/QWebEnginePage>

#include "hand_off_allowance.hpp"
#include "navigation_tracker.hpp"
#include "owed_scripts.hpp"
#include "qt_core_webview.hpp"
#include "renderer_recovery.hpp"
#include "weft/runtime.hpp"

class QTimer;
class QWebEngineLoadingInfo;
class QWebEngineNewWindowRequest;
class QWebEngineView;
class QWidget;

namespace weft::qt {

class QtRuntime;
class ShellWidget;
class WebPage;
class PageTagger;

class QtWindow final : public runtime::RuntimeWindow {
 public:
  static Result<std::unique_ptr<QtWindow>> create(QtRuntime& runtime, const WindowConfig& config);
  ~QtWindow() override;

  Result<void> navigate(const Url& url) override;
  Result<void> eval(const std::string& script) override;
  Result<void> set_focus() override;
  CoreWebViewController& controller() override { return core_; }
  Result<nlohmann::json> command(const std::string& command, const nlohmann::json& args) override;

  // From the widget and the page.
  void on_resized();
  void on_moved();
  void on_activated();
  void on_closed();
  // `typed`: the request comes from the window's own load(), not from the page.
  bool on_navigation_request(const std::string& url, bool redirect, bool typed);

 private:
  QtWindow(QtRuntime& runtime, WindowConfig config);
  void build();
  // A new page in the view, with the window's page scripts; the page held before goes.
  void make_page();
  void replace_page();
  void connect_page();
  // The page's signals.
  void on_loading_changed(const QWebEngineLoadingInfo& info);
  void on_load_started(const QWebEngineLoadingInfo& info);
  void on_load_ended(const QWebEngineLoadingInfo& info);
  // The top-level document's address has changed.
  void on_url_changed(const QUrl& url);
  // Asks the engine again for a navigation it dropped.
  void reissue(const std::string& url);
  void on_new_window_requested(QWebEngineNewWindowRequest& request);
  void on_permission_requested(const QUrl& origin, QWebEnginePage::Feature feature);
  void on_renderer_ended(QWebEnginePage::RenderProcessTerminationStatus status, int exit_code);
  // The time to load the page again after a renderer's end has come.
  void on_reload_due();
  // Runs a script of the owner's in the top document, followed by the marker that tells it ran.
  void send_script(const std::string& script);

  // What a decision may hand to the system's handler: anything for a navigation of the owner's, for
  // the page's own only what the user's input allows.
  HandOffPermit hand_off_permit(bool owner_asked);

  std::string current_url() const;
  // An error once the window has closed, for the calls that need its widget and page.
  Result<void> check_present() const;
  // The window has closed for good: its page no longer answers page commands. False when it had
  // already.
  bool mark_gone();
  // Holds back a page-load completion until the view has painted; a newer one reports it first.
  void defer_finish(std::function<void()> report);
  void on_surface_painted();

  QtRuntime& runtime_;
  WindowConfig config_;
  std::string secret_;
  QtCoreWebView core_;
  QPointer<ShellWidget> widget_;
  QPointer<QWebEngineView> view_;
  QPointer<WebPage> page_;
  QPointer<PageTagger> tagger_;
  NavigationTracker navigations_;
  RendererRecovery recovery_;
  OwedScripts scripts_;
  HandOffAllowance hand_offs_;
  bool owner_load_pending_ = false;  // navigate() asked the engine; its request has not come yet
  bool owner_navigation_ = false;    // the latest top-level request came from the window's own load
  bool owner_page_ = false;          // ... and from navigate()
  QUrl shown_url_;                   // the top-level document's address, but for an about document
  QPointer<QTimer> reload_timer_;
  QPointer<QWidget> watched_surface_;
  bool gone_ = false;
};

}  // namespace weft::qt
