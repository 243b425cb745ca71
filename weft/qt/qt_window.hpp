#pragma once
// One frameless top-level window holding one QWebEngineView.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QtCore/QPointer>

#include "qt_core_webview.hpp"
#include "weft/runtime.hpp"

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
  bool on_navigation_request(const std::string& url, bool redirect);

 private:
  QtWindow(QtRuntime& runtime, WindowConfig config);
  void build();
  void connect_page();
  std::string current_url() const;
  // Holds back a page-load completion until the view has painted; a newer one reports it first.
  void defer_finish(std::function<void()> report);
  void flush_finish();
  void on_surface_painted();

  QtRuntime& runtime_;
  WindowConfig config_;
  std::string secret_;
  QtCoreWebView core_;
  QPointer<ShellWidget> widget_;
  QPointer<QWebEngineView> view_;
  QPointer<WebPage> page_;
  QPointer<PageTagger> tagger_;
  std::uint64_t next_navigation_id_ = 1;
  std::optional<std::uint64_t> accepted_navigation_;  // accepted, its load not started yet
  std::uint64_t current_navigation_ = 0;              // the loading or last loaded one
  std::optional<std::string> refused_url_;  // cancelled by the decision; its load is not reported
  bool suppress_load_ = false;               // the load under way is such a cancelled one
  std::function<void()> pending_finish_;
  std::uint64_t finish_generation_ = 0;
  QPointer<QWidget> watched_surface_;
  bool gone_ = false;
};

}  // namespace weft::qt
