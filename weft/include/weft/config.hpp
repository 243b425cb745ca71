#pragma once
// The application's configuration, as compiled into the manifest record.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace weft {

struct Config {
  std::optional<std::string> schema;
  std::optional<std::string> product_name;
  std::optional<std::string> main_binary_name;
  std::optional<std::string> version;
  std::string identifier;
  struct App {
    std::vector<nlohmann::json> windows;
    bool macos_private_api = false;
    bool with_global_api = false;
    bool enable_gtk_app_id = false;
    nlohmann::json security = nlohmann::json::object();
    std::optional<nlohmann::json> tray_icon;
  } app;
  struct Build {
    std::optional<std::string> dev_url;
    std::optional<std::string> frontend_dist;
    bool remove_unused_commands = false;
    std::vector<std::string> additional_watch_folders;
  } build;
  nlohmann::json bundle = nlohmann::json::object();
  std::map<std::string, nlohmann::json> plugins;
};

}  // namespace weft
