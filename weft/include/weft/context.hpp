#pragma once
// The application manifest record from which an application is built. Its construction is generated
// at build time from the application's manifest folder and its Frontend folder.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "weft/acl.hpp"
#include "weft/assets.hpp"
#include "weft/config.hpp"
#include "weft/image.hpp"
#include "weft/semver.hpp"

namespace weft {

struct PackageInfo {
  std::string name;
  SemVer version;
  std::string_view authors;
  std::string_view description;
  std::string_view package_name;
};

struct Context {
  Config config;
  PackageInfo package_info;
  std::optional<std::vector<std::uint8_t>> app_icon;
  std::optional<Image> default_window_icon;
  std::shared_ptr<const acl::Authority> authority;
  std::unique_ptr<Assets> assets;
  std::optional<std::vector<std::string_view>> page_scripts;
};

// Defined by the generated manifest code linked into the program.
EmbeddedAssets generated_embedded_assets();
// Builds the record; runs once, on its own thread. Ends abnormally (throws weft::AbnormalEnd after
// reporting) when a step fails.
Context build_application_context(EmbeddedAssets assets);

}  // namespace weft
