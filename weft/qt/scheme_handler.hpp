#pragma once
// The `weft` scheme: built-in files at weft://localhost/<file> and page commands at
// weft://ipc/<key>?<arguments>.
#include <QtWebEngineCore/QWebEngineUrlRequestInterceptor>
#include <QtWebEngineCore/QWebEngineUrlSchemeHandler>

#include <QtCore/QPointer>
#include <QtWebEngineCore/QWebEnginePage>

#include "caller.hpp"
#include "page_registry.hpp"
#include "weft/runtime.hpp"

namespace weft::qt {

// Must run before the QApplication exists.
void register_weft_scheme();

class SchemeHandler final : public QWebEngineUrlSchemeHandler {
 public:
  // `runtime` carries answers that arrive on other threads to the main thread, and drops them once
  // the event loop is gone.
  SchemeHandler(runtime::Host& host, runtime::Runtime& runtime, PageRegistry& pages, QObject* parent);
  void requestStarted(QWebEngineUrlRequestJob* job) override;

 private:
  void serve_file(QWebEngineUrlRequestJob* job);
  void serve_command(QWebEngineUrlRequestJob* job);

  runtime::Host& host_;
  runtime::Runtime& runtime_;
  PageRegistry& pages_;
};

// Per page: tags the page's script-made page command requests and its top-level loads of built-in
// pages with its secret and what it knows of the caller (caller.hpp), replacing any value the page
// set itself, and blocks built-in files that another page asks for. The profile has no interceptor of
// its own: Qt skips a page's interceptor for a request that the profile's interceptor changed. A
// request that no page made (a worker's) keeps what its sender set, and no sender knows a secret:
// they never leave the native side.
class PageTagger final : public QWebEngineUrlRequestInterceptor {
 public:
  PageTagger(std::string secret, QWebEnginePage* page, QObject* parent)
      : QWebEngineUrlRequestInterceptor(parent), secret_(std::move(secret)), page_(page) {}
  void interceptRequest(QWebEngineUrlRequestInfo& info) override;

 private:
  std::string secret_;
  QPointer<QWebEnginePage> page_;  // whose main frame holds the top document
};

}  // namespace weft::qt
