#pragma once
// Chromium's load results in WebView2's terms.
#include "weft/core_webview.hpp"

namespace weft::qt {

// Where a load error comes from (mirrors QWebEngineLoadingInfo::ErrorDomain, kept Qt-free).
enum class LoadErrorDomain { None, Internal, Connection, Certificate, Http, Ftp, Dns, HttpStatus };

// The web error status of a failed top-level load. `code` is Chromium's network error (negative) for
// every domain but HttpStatus, where it is the HTTP status code.
COREWEBVIEW2_WEB_ERROR_STATUS web_error_status(LoadErrorDomain domain, int code);

}  // namespace weft::qt
