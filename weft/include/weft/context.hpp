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

// Members 1-7 of the record. The icon pixels, the page scripts and the asset data are static and
// only referenced; everything else is owned.
struct Context {
  Config config;
  PackageInfo package_info;
  std::optional<std::vector<std::uint8_t>> app_icon;
  std::optional<Image> default_window_icon;
  std::shared_ptr<const acl::Authority> authority;
  std::unique_ptr<Assets> assets;
  std::optional<std::vector<std::string_view>> page_scripts;
};

// Both are defined by the generated manifest library linked into the program (weft_generate_manifest
// in weft/codegen/WeftManifest.cmake).
// The compiled-in asset table: references to static data only.
EmbeddedAssets generated_embedded_assets();
// Builds the record from compiled-in values; reads no file, environment variable or registry value.
// Runs once, on its own thread. A failing step (a version that is no semantic version, a pattern
// that does not compile) ends it abnormally: it throws weft::AbnormalEnd carrying the step's error,
// and reports nothing itself.
Context build_application_context(EmbeddedAssets assets);

}  // namespace weft
