#pragma once
// A window's page: hands top-level navigation requests to its page host and may echo the console.
#include <QtWebEngineCore/QWebEnginePage>

namespace weft::qt {

class PageHost;

class WebPage final : public QWebEnginePage {
 public:
  WebPage(PageHost* owner, QWebEngineProfile* profile, QObject* parent);
  void detach_owner() { owner_ = nullptr; }

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool is_main_frame) override;
  void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int line,
                                const QString& source) override;

 private:
  PageHost* owner_;
  bool echo_console_;
};

}  // namespace weft::qt
