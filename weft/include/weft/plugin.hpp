#pragma once
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "weft/error.hpp"

namespace weft {

class App;
class Invoke;
struct Context;

// A platform plug-in. Plug-ins are initialised in the order they were registered.
class Plugin {
 public:
  virtual ~Plugin() = default;
  // The plug-in's name: its key in the manifest's plug-in configuration and in command keys
  // ("plugin:<name>|<command>").
  virtual std::string_view name() const = 0;
  // Runs first while the application is built, before the runtime (and with it the web engine)
  // starts: the place for work that may end the process before that cost is paid. `args` is the
  // process's command line, the program path first.
  virtual Result<void> before_runtime(const Context& context, const std::vector<std::string>& args) {
    (void)context;
    (void)args;
    return {};
  }
  // Runs while the application is built; `config` is the plug-in's manifest entry (null when none).
  virtual Result<void> initialize(App& app, const nlohmann::json& config) {
    (void)app;
    (void)config;
    return {};
  }
  // Runs on the main thread once the set-up hook has succeeded.
  virtual void ready(App& app) { (void)app; }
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
