#pragma once
// The application's configuration, as compiled into the manifest record. An absent setting is an
// empty optional; every other member starts at the platform's default.
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace weft {

struct AssetProtocolConfig {
  std::vector<std::string> scope;  // allowed paths
  bool enable = false;
};

// How pages talk to the platform: directly (plain) or through an isolation application.
struct PatternConfig {
  enum class Kind { Plain, Isolation };
  Kind kind = Kind::Plain;
  std::optional<std::string> isolation_dir;  // the isolation application's folder
};

struct SecurityConfig {
  std::optional<std::string> csp;
  std::optional<std::string> dev_csp;
  std::optional<nlohmann::json> headers;
  // Capability identifiers to apply; empty means every capability compiled into the authority.
  std::vector<std::string> capabilities;
  // Stops the platform from adding hashes and nonces to served pages' policies: the plain flag, or
  // the list of directives to leave alone.
  std::variant<bool, std::vector<std::string>> disable_csp_modification = false;
  AssetProtocolConfig asset_protocol;
  PatternConfig pattern;
  bool freeze_prototype = false;
};

struct AppConfig {
  // Windows created when the application is built; each is kept as declared.
  std::vector<nlohmann::json> windows;
  std::optional<nlohmann::json> tray_icon;
  bool macos_private_api = false;
  // Publishes the page-side API to every page as window.__WEFT__.
  bool with_global_api = false;
  bool enable_gtk_app_id = false;
  SecurityConfig security;
};

struct BuildConfig {
  std::optional<std::string> dev_url;
  std::optional<std::string> frontend_dist;  // relative to the configuration file
  std::optional<std::string> runner;
  std::optional<std::string> before_dev_command;
  std::optional<std::string> before_build_command;
  std::optional<std::string> before_bundle_command;
  std::optional<std::vector<std::string>> features;
  bool remove_unused_commands = false;
  std::vector<std::string> additional_watch_folders;
};

struct WebviewInstallMode {
  enum class Kind { Skip, DownloadBootstrapper, EmbedBootstrapper, OfflineInstaller, FixedRuntime };
  Kind kind = Kind::DownloadBootstrapper;
  bool silent = true;
  std::optional<std::string> path;  // FixedRuntime only
};

struct WindowsBundleConfig {
  std::optional<std::string> digest_algorithm;
  std::optional<std::string> certificate_thumbprint;
  std::optional<std::string> timestamp_url;
  bool tsp = false;  // time-stamp protocol
  WebviewInstallMode webview_install_mode;
  bool allow_downgrades = true;
  std::optional<nlohmann::json> wix;   // MSI settings
  std::optional<nlohmann::json> nsis;  // NSIS settings
  std::optional<nlohmann::json> sign_command;
};

struct BundleConfig {
  bool active = false;
  // "all", or the listed package formats.
  std::variant<std::monostate, std::vector<std::string>> targets;  // monostate: all
  bool create_updater_artifacts = false;
  std::optional<std::string> publisher;
  std::optional<std::string> homepage;
  std::vector<std::string> icon;  // relative to the configuration file
  std::optional<nlohmann::json> resources;
  std::optional<std::string> copyright;
  std::optional<std::string> license;       // licence identifier
  std::optional<std::string> license_file;  // relative to the configuration file
  std::optional<std::string> category;
  std::optional<nlohmann::json> file_associations;
  std::optional<std::string> short_description;
  std::optional<std::string> long_description;
  bool use_local_tools_dir = false;
  std::optional<std::vector<std::string>> external_bin;
  WindowsBundleConfig windows_settings;
  // The other systems' packaging settings, as JSON overrides of the platform's defaults (none here).
  nlohmann::json linux_settings = nlohmann::json::object();
  nlohmann::json macos_settings = nlohmann::json::object();
  nlohmann::json ios_settings = nlohmann::json::object();
  nlohmann::json android_settings = nlohmann::json::object();
};

struct Config {
  std::optional<std::string> schema;
  std::optional<std::string> product_name;
  std::optional<std::string> main_binary_name;
  std::optional<std::string> version;
  std::string identifier;
  AppConfig app;
  BuildConfig build;
  BundleConfig bundle;
  // Plug-in name -> its configuration; a plug-in reads its own entry when the application is built.
  std::map<std::string, nlohmann::json> plugins;
};

}  // namespace weft
