#pragma once
// The scripts a window's page runs at document creation, in every frame.
#include <string>
#include <vector>

#include "weft/window.hpp"

class QWebEngineScriptCollection;

namespace weft::qt {

// The per-web-view values the page-side API reads: which window and web view it lives in.
std::string metadata_script(const std::string& label);

// `source` run once the document has its root element.
std::string at_root_element(const std::string& source);

// Order: which window this is, Weft's page-side API and the plug-ins' scripts, then the window's
// own initialization scripts. All run in every frame; the main-frame mark changes nothing.
void install_page_scripts(QWebEngineScriptCollection& scripts, const std::string& label,
                          const std::vector<std::string>& api_scripts,
                          const std::vector<InitializationScript>& initialization_scripts);

}  // namespace weft::qt
