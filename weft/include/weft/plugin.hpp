#pragma once
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "weft/error.hpp"

namespace weft {

class App;
class Invoke;

// A platform plug-in. Plug-ins are initialised in the order they were registered.
class Plugin {
 public:
  virtual ~Plugin() = default;
  // The plug-in's name: its key in the manifest's plug-in configuration and in command keys
  // ("plugin:<name>|<command>").
  virtual std::string_view name() const = 0;
  // Runs while the application is built; `config` is the plug-in's manifest entry (null when none).
  virtual Result<void> initialize(App& app, const nlohmann::json& config) {
    (void)app;
    (void)config;
    return {};
  }
  // Page scripts that the runtime adds to every document.
  virtual std::vector<std::string> page_scripts() const { return {}; }
  // An admitted "plugin:<name>|<command>" call; false when the plug-in has no such command.
  virtual bool handle_command(std::string_view command, const Invoke& call) {
    (void)command;
    (void)call;
    return false;
  }
};

}  // namespace weft
