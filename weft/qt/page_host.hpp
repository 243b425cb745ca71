#pragma once
// The page that a window shows, across renderer deaths. It makes the page (with the window's page
// scripts and the tagging of its requests) and makes a new one when a renderer ends; it decides and
// tracks the top-level navigations, reports loads, new-window and permission requests as the core
// web view's events, holds a load's completion back until the view has painted, brings a page back
// after its renderer ended (with the scripts that renderer never ran), and counts what the page may
// hand to the system. The window around it keeps its widget and its commands.
#include <cstdint>
#include <functional>
#include <string>

#include <QtCore/QPointer>
#include <QtCore/QUrl>
#include <QtWebEngineCore/QWebEnginePage>

#include "hand_off_allowance.hpp"
#include "navigation_tracker.hpp"
#include "owed_scripts.hpp"
#include "owner_navigation.hpp"
#include "qt_core_webview.hpp"
#include "renderer_recovery.hpp"
#include "weft/window.hpp"

class QTimer;
class QWebEngineLoadingInfo;
class QWebEngineNewWindowRequest;
class QWebEngineView;
class QWidget;

namespace weft::qt {

class QtRuntime;
class WebPage;
class PageTagger;

class PageHost {
 public:
  // Shows its pages in `view`, inside the top-level widget `window`; `config` and `secret` (the
  // window's entry in the page registry) stay the window's and outlive this.
  PageHost(QtRuntime& runtime, const WindowConfig& config, const std::string& secret, QWebEngineView* view,
           QWidget* window);
  ~PageHost();
  PageHost(const PageHost&) = delete;
  PageHost& operator=(const PageHost&) = delete;

  CoreWebViewController& controller() { return core_; }
  bool has_page() const;
  // The top-level document's address; empty without a page.
  std::string current_url() const;

  // Loads `url`, the window's first page or a navigation of its owner's, tracked until it is shown.
  void load_first(const QUrl& url);
  void navigate(const QUrl& url);
  // Runs a script of the owner's in the top document. Fails when a renderer's end left it no
  // document to run in.
  Result<void> eval(const std::string& script);

  // The window is closing: nothing is loaded or run any more.
  void window_gone() { gone_ = true; }
  // Lets go of the page before the view that holds it goes.
  void detach();

  // From the page: a top-level navigation request. `typed`: it comes from the window's own load.
  bool on_navigation_request(const std::string& url, bool redirect, bool typed);

 private:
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

  // Holds back a page-load completion until the view has painted; a newer one reports it first.
  void defer_finish(std::function<void()> report);
  void on_surface_painted();

  QtRuntime& runtime_;
  const WindowConfig& config_;
  const std::string& secret_;
  QPointer<QWebEngineView> view_;
  QPointer<QWidget> window_;
  QtCoreWebView core_;
  QPointer<WebPage> page_;
  QPointer<PageTagger> tagger_;
  NavigationTracker navigations_;
  OwnerNavigation owner_;
  RendererRecovery recovery_;
  OwedScripts scripts_;
  HandOffAllowance hand_offs_;
  QUrl shown_url_;  // the top-level document's address, but for an about document
  QPointer<QTimer> reload_timer_;
  QPointer<QWidget> watched_surface_;
  bool gone_ = false;
};

}  // namespace weft::qt
