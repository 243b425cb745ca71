// The core command groups that pages reach through "plugin:<group>|<command>".
#include "app_inner.hpp"
#include "path_commands.hpp"
#include "weft/version.hpp"

namespace weft::detail {

namespace {

void answer(const Invoke& call, Result<nlohmann::json> result) {
  if (result)
    call.resolve(std::move(*result));
  else
    call.reject(result.error().message);
}

std::string string_arg(const nlohmann::json& args, const char* name) {
  auto it = args.find(name);
  return it != args.end() && it->is_string() ? it->get<std::string>() : std::string();
}

void window_group(AppInner& app, const std::string& command, const Invoke& call) {
  std::string label = string_arg(call.args(), "label");
  if (label.empty()) label = call.caller().window_label;
  auto window = app.find_window(label);
  if (!window) {
    call.reject("window not found: " + label);
    return;
  }
  answer(call, Window(window).window_command(command, call.args()));
}

// The web view a target names: a label text, {"kind": "...", "label": "..."}, or any.
std::string target_label(const nlohmann::json& target) {
  if (target.is_string()) return target.get<std::string>();
  if (target.is_object()) return string_arg(target, "label");
  return {};
}

void event_group(AppInner& app, const std::string& command, const Invoke& call) {
  const auto& args = call.args();
  std::string event = string_arg(args, "event");
  if (event.empty()) {
    call.reject("invalid args: the event name is missing");
    return;
  }
  if (command == "listen") {
    auto handler = args.find("handler");
    if (handler == args.end() || !handler->is_number_unsigned()) {
      call.reject("invalid args: the handler is missing");
      return;
    }
    // The runtime delivers events through the top document; a frame of another origin would have
    // its events pass through a document it does not trust.
    if (!call.caller().top_origin) {
      call.reject("plugin:event|listen refused: a frame whose origin is not the top document's cannot listen to events");
      return;
    }
    EventId id = app.next_event_id++;
    {
      std::lock_guard guard(app.events_mutex);
      app.page_listeners.push_back({id, event, call.caller().webview_label, handler->get<std::uint64_t>(),
                                    document_origin(call.caller().origin.url)});
    }
    call.resolve(id);
  } else if (command == "unlisten") {
    auto event_id = args.find("eventId");
    if (event_id == args.end() || !event_id->is_number_unsigned()) {
      call.reject("invalid args: the event id is missing");
      return;
    }
    EventId id = event_id->get<EventId>();
    // Only the listener's own origin may take it away: ids are counted, not secret.
    std::string webview = call.caller().webview_label;
    std::string origin = document_origin(call.caller().origin.url);
    {
      std::lock_guard guard(app.events_mutex);
      std::erase_if(app.page_listeners, [&](const PageListener& l) {
        return l.id == id && l.webview_label == webview && l.origin == origin;
      });
    }
    call.resolve(nullptr);
  } else if (command == "emit" || command == "emit_to") {
    nlohmann::json payload = args.contains("payload") ? args["payload"] : nlohmann::json();
    std::string filter = command == "emit_to" && args.contains("target") ? target_label(args["target"]) : "";
    // Native listeners of a page's emission run on Weft's own threads, not on the main thread.
    app.emit_event(event, payload, /*on_pool=*/true, filter);
    call.resolve(nullptr);
  } else {
    call.reject("not supported: plugin:event|" + command);
  }
}

void app_group(AppInner& app, const std::string& command, const Invoke& call) {
  const auto& config = app.ctx.config;
  if (command == "version") {
    call.resolve(config.version.value_or(app.ctx.package_info.version.to_string()));
  } else if (command == "name") {
    call.resolve(config.product_name.value_or(app.ctx.package_info.name));
  } else if (command == "identifier") {
    call.resolve(config.identifier);
  } else if (command == "weft_version") {
    call.resolve(std::string(WEFT_VERSION));
  } else if (command == "supports_multiple_windows") {
    call.resolve(true);
  } else if (command == "bundle_type") {
    // The program runs from its build folder; no installer format applies.
    call.resolve(nullptr);
  } else {
    call.reject("not supported: plugin:app|" + command);
  }
}

}  // namespace

std::string page_event_script(const PageListener& listener, const nlohmann::json& data) {
  const auto text = [](const nlohmann::json& v) { return v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace); };
  // The origin test comes first and uses only what a page cannot redefine (window, location and its
  // origin are unforgeable): a document of another origin in the top frame stops here, before the
  // payload is even made. Then the listening document is searched for among the top document and
  // its frames of the listener's origin; its callback id is its own, random, so only it holds it,
  // and only it is handed the event.
  return "(function () {\n"
         "  var origin = " + text(listener.origin) + ";\n"
         "  if (window.location.origin !== origin) return;\n"
         "  var id = " + std::to_string(listener.callback) + ";\n"
         "  var data = " + text(data) + ";\n"
         "  var visit = function (w) {\n"
         "    try {\n"
         "      if (w.location.origin === origin) {\n"
         "        var internals = w.__WEFT_INTERNALS__;\n"
         "        if (internals && typeof internals.hasCallback === 'function' && internals.hasCallback(id) === true) {\n"
         "          internals.runCallback(id, data);\n"
         "          return true;\n"
         "        }\n"
         "      }\n"
         "    } catch (e) {}\n"
         "    for (var k = 0; k < w.length; k++) if (visit(w[k])) return true;\n"
         "    return false;\n"
         "  };\n"
         "  visit(window);\n"
         "})();";
}

bool handle_core_command(AppInner& app, const std::string& group, const std::string& command, const Invoke& call) {
  if (group == "window") {
    window_group(app, command, call);
  } else if (group == "event") {
    event_group(app, command, call);
  } else if (group == "app") {
    app_group(app, command, call);
  } else if (group == "path") {
    path_group(app, command, call);
  } else if (group == "webview" || group == "image" || group == "menu" || group == "tray" ||
             group == "resources") {
    call.reject("not supported: plugin:" + group + "|" + command);
  } else {
    return false;
  }
  return true;
}

}  // namespace weft::detail
