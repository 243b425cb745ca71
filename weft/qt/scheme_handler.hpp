#pragma once
// The `weft` scheme: built-in files at weft://localhost/<file> and page commands at
// weft://ipc/<key>?<arguments>.
#include <QtWebEngineCore/QWebEngineUrlRequestInterceptor>
#include <QtWebEngineCore/QWebEngineUrlSchemeHandler>

#include "page_registry.hpp"
#include "weft/local_origin.hpp"
#include "weft/runtime.hpp"

namespace weft::qt {

// Both texts come from string literals, so their data is terminated.
inline constexpr const char* SCHEME = LOCAL_SCHEME.data();
inline constexpr const char* LOCAL_HOST = LOCAL_PAGE_HOST.data();
inline constexpr const char* IPC_HOST = "ipc";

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

// Per page: tags the page's script-made page command requests with its secret, replacing any value
// the page set itself. The profile has no interceptor of its own: Qt skips a page's interceptor for
// a request that the profile's interceptor changed. A request that no page made (a worker's) keeps
// what its sender set, and no sender knows a secret: they never leave the native side.
class PageTagger final : public QWebEngineUrlRequestInterceptor {
 public:
  PageTagger(std::string secret, QObject* parent) : QWebEngineUrlRequestInterceptor(parent), secret_(std::move(secret)) {}
  void interceptRequest(QWebEngineUrlRequestInfo& info) override;

 private:
  std::string secret_;
};

}  // namespace weft::qt
