#pragma once
// A page's request for a device or a capability: its kinds in WebView2's terms, and the question
// put to the user when no handler decides it.
#include <vector>

#include <QtWebEngineCore/QWebEnginePage>

#include "weft/core_webview.hpp"

class QWidget;

namespace weft::qt {

std::vector<COREWEBVIEW2_PERMISSION_KIND> permission_kinds(QWebEnginePage::Feature feature);

// Asks the user, in a window-modal box over `parent`, whether `origin` may use `feature`, and hands
// the answer to `page`. The box closes by itself when the page withdraws the request.
void open_permission_prompt(QWidget* parent, QWebEnginePage* page, const QUrl& origin, QWebEnginePage::Feature feature);
// Closes, unanswered, what `page` still asks the user over `parent` (the page is being replaced).
void close_permission_prompts(QWidget* parent, QWebEnginePage* page);

}  // namespace weft::qt
