#pragma once
// One frameless top-level window holding one QWebEngineView: its widget, geometry and border, its
// window events and commands. The page the view shows is its page host's.
#include <memory>
#include <string>

#include <QtCore/QPointer>

#include "page_host.hpp"
#include "weft/runtime.hpp"

class QWebEngineView;

namespace weft::qt {

class QtRuntime;
class ShellWidget;

class QtWindow final : public runtime::RuntimeWindow {
 public:
  static Result<std::unique_ptr<QtWindow>> create(QtRuntime& runtime, const WindowConfig& config);
  ~QtWindow() override;

  Result<void> navigate(const Url& url) override;
  Result<void> eval(const std::string& script) override;
  Result<void> set_focus() override;
  CoreWebViewController& controller() override { return page_->controller(); }
  Result<nlohmann::json> command(const std::string& command, const nlohmann::json& args) override;

  // From the widget.
  void on_resized();
  void on_moved();
  void on_activated();
  void on_closed();

 private:
  QtWindow(QtRuntime& runtime, WindowConfig config);
  void build();

  // An error once the window has closed, for the calls that need its widget and page.
  Result<void> check_present() const;
  // The window has closed for good: its page no longer answers page commands. False when it had
  // already.
  bool mark_gone();

  QtRuntime& runtime_;
  WindowConfig config_;
  std::string secret_;
  QPointer<ShellWidget> widget_;
  QPointer<QWebEngineView> view_;
  std::unique_ptr<PageHost> page_;
  bool gone_ = false;
};

}  // namespace weft::qt
