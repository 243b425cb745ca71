#include "page_scripts.hpp"

#include <QtWebEngineCore/QWebEngineScript>
#include <QtWebEngineCore/QWebEngineScriptCollection>

#include <nlohmann/json.hpp>

namespace weft::qt {

namespace {

void add_script(QWebEngineScriptCollection& scripts, const QString& name, const std::string& source) {
  QWebEngineScript script;
  script.setName(name);
  script.setSourceCode(QString::fromStdString(source));
  script.setInjectionPoint(QWebEngineScript::DocumentCreation);
  script.setWorldId(QWebEngineScript::MainWorld);
  script.setRunsOnSubFrames(true);
  scripts.insert(script);
}

}  // namespace

std::string metadata_script(const std::string& label) {
  nlohmann::json meta = {{"currentWindow", {{"label", label}}},
                         {"currentWebview", {{"label", label}, {"windowLabel", label}}}};
  return "(function () { var i = window.__WEFT_INTERNALS__ = window.__WEFT_INTERNALS__ || {}; i.metadata = " +
         meta.dump(-1, ' ', true) + "; })();\n";
}

// Qt runs document-creation scripts as soon as the window object exists, before the parser has made
// the root element; the window's initialization scripts are promised a document that has one (a
// script may set document.documentElement.dataset). So a script whose document has no root element
// yet waits for it: the observer's callback runs at the microtask checkpoint that comes before the
// page's first script. The script body runs inside a function either way, so its top-level
// declarations are not globals; assign to window for those.
std::string at_root_element(const std::string& source) {
  return "(function () {\n"
         "  var run = function () {\n" +
         source +
         "\n  };\n"
         "  if (document.documentElement) { run(); return; }\n"
         "  var observer = new MutationObserver(function () {\n"
         "    if (!document.documentElement) return;\n"
         "    observer.disconnect();\n"
         "    run();\n"
         "  });\n"
         "  observer.observe(document, { childList: true });\n"
         "})();\n";
}

void install_page_scripts(QWebEngineScriptCollection& scripts, const std::string& label,
                          const std::vector<std::string>& api_scripts,
                          const std::vector<InitializationScript>& initialization_scripts) {
  add_script(scripts, QStringLiteral("weft-metadata"), metadata_script(label));
  int n = 0;
  for (const auto& source : api_scripts) add_script(scripts, QStringLiteral("weft-api-%1").arg(n++), source);
  n = 0;
  for (const auto& init : initialization_scripts)
    add_script(scripts, QStringLiteral("weft-init-%1").arg(n++), at_root_element(init.source));
}

}  // namespace weft::qt
