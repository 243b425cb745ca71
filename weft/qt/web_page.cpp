#include "web_page.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string_view>

#include "page_host.hpp"
#include "weft/local_origin.hpp"

namespace weft::qt {

namespace {

// What the engine loads itself. Anything else (mailto:, tel:, an application's own scheme) it would
// hand to the desktop, and only the window's navigation decision may send an address there.
bool engine_loads(const QString& scheme) {
  constexpr std::string_view loadable[] = {"about", "blob", "data", "file", "http", "https", "javascript", LOCAL_SCHEME};
  return std::ranges::find(loadable, scheme.toStdString()) != std::end(loadable);
}

}  // namespace

WebPage::WebPage(PageHost* owner, QWebEngineProfile* profile, QObject* parent)
    : QWebEnginePage(profile, parent), owner_(owner), echo_console_(std::getenv("WEFT_CONSOLE_TO_STDERR") != nullptr) {}

bool WebPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool is_main_frame) {
  // Child frames navigate freely within what the engine loads; the decision is about the top-level
  // document.
  if (!is_main_frame) return engine_loads(url.scheme());
  if (!owner_) return true;
  return owner_->on_navigation_request(url.toString(QUrl::FullyEncoded).toStdString(), type == NavigationTypeRedirect,
                                       type == NavigationTypeTyped);
}

void WebPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int line,
                                       const QString& source) {
  if (!echo_console_) return;
  std::fprintf(stderr, "console[%d] %s:%d: %s\n", int(level), source.toUtf8().constData(), line,
               message.toUtf8().constData());
}

}  // namespace weft::qt
