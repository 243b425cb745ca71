// The native side of the page tests. Chromium knows no weft scheme, so the tests carry each page
// command from the page to this program: an application built from Quillmar's real manifest record
// (its permission set and page-side scripts) on the headless runtime, with a main window.
//
// Standard output, first line: {"scripts": [...]}, the page-side scripts exactly as compiled in.
// Then, for every input line {"key": K, "args": JSON text, "origin": O}, one output line with the
// answer as the Qt runtime sends it: {"ok": true, "value": V} or {"ok": false, "error": E}. O is the
// calling page's origin as the browser reported it (the Origin header, which a page cannot set); it
// stands for the request initiator that the Qt runtime reads.
#include <iostream>
#include <string>

#include "weft/app.hpp"
#include "weft/context.hpp"
#include "weft/headless.hpp"

int main() {
  auto app = weft::Builder().build(weft::build_application_context(weft::generated_embedded_assets()));
  if (!app) {
    std::cerr << "weft-page-bridge: " << app.error().message << "\n";
    return 1;
  }
  weft::headless::runtime_of(*app).adopt_main_thread();
  auto window = weft::WindowBuilder(*app, "main", weft::WebviewUrl::app("index.html")).build();
  if (!window) {
    std::cerr << "weft-page-bridge: " << window.error().message << "\n";
    return 1;
  }

  nlohmann::json scripts = nlohmann::json::array();
  for (auto script : app->context().page_scripts.value_or(std::vector<std::string_view>{}))
    scripts.push_back(std::string(script));
  std::cout << nlohmann::json{{"scripts", scripts}}.dump() << std::endl;

  for (std::string line; std::getline(std::cin, line);) {
    auto request = nlohmann::json::parse(line, nullptr, /*allow_exceptions=*/false);
    nlohmann::json reply;
    if (request.is_discarded() || !request.is_object()) {
      reply = {{"ok", false}, {"error", "weft-page-bridge: the request line is not a JSON object"}};
    } else {
      std::string args_text = request.value("args", "");
      auto args = args_text.empty() ? nlohmann::json::object()
                                    : nlohmann::json::parse(args_text, nullptr, /*allow_exceptions=*/false);
      if (args.is_discarded() || !args.is_object()) {
        reply = {{"ok", false},
                 {"error", "invalid arguments for command " + request.value("key", "") + ": expected a JSON object"}};
      } else {
        auto answer = weft::headless::invoke(*app, request.value("key", ""), args,
                                             weft::headless::remote_caller("main", request.value("origin", "")));
        if (answer.ok)
          reply = {{"ok", true}, {"value", answer.value}};
        else
          reply = {{"ok", false}, {"error", answer.value}};
      }
    }
    std::cout << reply.dump() << std::endl;
  }
  return 0;
}
