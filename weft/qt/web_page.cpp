#include "web_page.hpp"

#include <cstdio>
#include <cstdlib>

#include "qt_window.hpp"

namespace weft::qt {

WebPage::WebPage(QtWindow* owner, QWebEngineProfile* profile, QObject* parent)
    : QWebEnginePage(profile, parent), owner_(owner), echo_console_(std::getenv("WEFT_CONSOLE_TO_STDERR") != nullptr) {}

bool WebPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool is_main_frame) {
  // Child frames navigate freely; the decision is about the top-level document.
  if (!is_main_frame || !owner_) return true;
  return owner_->on_navigation_request(url.toString(QUrl::FullyEncoded).toStdString(), type == NavigationTypeRedirect);
}

void WebPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int line,
                                       const QString& source) {
  if (!echo_console_) return;
  std::fprintf(stderr, "console[%d] %s:%d: %s\n", int(level), source.toUtf8().constData(), line,
               message.toUtf8().constData());
}

}  // namespace weft::qt
