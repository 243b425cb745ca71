#pragma once
// weft-codegen: turns an application's manifest folder and Frontend folder into C++ source that
// rebuilds the manifest record from compiled-in values.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "weft/acl.hpp"
#include "weft/config.hpp"

namespace weft::codegen {

template <class T>
using Expected = tl::expected<T, std::string>;

// ---- configuration ----

struct PackageData {
  std::string name;
  std::string authors;
  std::string description;
  std::string package_name;
};

struct ConfigData {
  Config config;
  PackageData package;
};

Expected<ConfigData> read_config(const std::filesystem::path& file);

// ---- permissions ----

struct ScopeOut {
  std::vector<nlohmann::json> allow;
  std::vector<nlohmann::json> deny;
};

struct EntryOut {
  std::int32_t remote_url = acl::data::LOCAL;  // index into url_patterns
  std::vector<std::uint16_t> windows;          // indexes into label_patterns
  std::vector<std::uint16_t> webviews;
  std::int64_t scope_id = acl::data::NO_SCOPE;
  friend bool operator==(const EntryOut&, const EntryOut&) = default;
};

struct ResolvedOut {
  std::vector<std::string> label_patterns;
  std::vector<std::string> url_patterns;
  std::map<std::string, std::vector<EntryOut>> allowed;
  std::map<std::string, std::vector<EntryOut>> denied;
  std::map<std::uint64_t, ScopeOut> command_scopes;
  std::map<std::string, ScopeOut> global_scopes;
  bool has_app_acl = false;
};

// Stock manifests of the platform (one file per manifest) and the application's own permission files.
Expected<acl::Catalogue> read_catalogue(const std::filesystem::path& platform_dir,
                                        const std::optional<std::filesystem::path>& app_dir);
// Resolves the capability files against the catalogue. `selected`: capability identifiers to use;
// empty means all of them.
Expected<ResolvedOut> resolve_capabilities(const acl::Catalogue& catalogue, const std::filesystem::path& dir,
                                           const std::vector<std::string>& selected);
std::string command_key(std::string_view manifest, std::string_view command);
// Compares the catalogue and the resolved set with an expectations file (counts, orders, entry
// lists, scopes); the error names the first difference.
Expected<void> check_expectations(const acl::Catalogue& catalogue, const ResolvedOut& resolved,
                                  const std::filesystem::path& file);

// ---- assets ----

struct AssetFile {
  std::string key;  // "/" + path relative to the Frontend folder
  std::vector<std::uint8_t> stream;  // Brotli
  std::size_t original_size = 0;
};

struct PhfLayout {
  std::uint64_t hash_key = 0;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> disps;
  std::vector<std::size_t> order;  // order[slot] = index of the key placed there
};

struct AssetsOut {
  PhfLayout layout;
  std::vector<AssetFile> files;     // in slot order
  std::vector<std::string> script_hashes;  // 'sha256-...' of every .js file
};

Expected<AssetsOut> build_assets(const std::filesystem::path& frontend_dir);
Expected<PhfLayout> find_phf_layout(const std::vector<std::string>& keys);
std::vector<std::uint8_t> brotli_compress(const std::vector<std::uint8_t>& data);
std::string script_hash_source(const std::vector<std::uint8_t>& script);

// ---- icon ----

struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;  // straight alpha, rows top to bottom
};

// The first image of a Windows icon file, decoded.
Expected<RgbaImage> decode_first_ico_image(const std::filesystem::path& ico);

// ---- Windows executable resources ----

// The side-by-side manifest: a dependency on version 6 of the common controls.
extern const char* const COMMON_CONTROLS_MANIFEST;
// The resource script of the program file: version block, icon group 32512 from `ico`, and the
// side-by-side manifest read from `manifest`.
Expected<std::string> emit_resource_script(const Config& config, const std::filesystem::path& ico,
                                           const std::filesystem::path& manifest);

// ---- output ----

struct Inputs {
  std::filesystem::path config_file;
  ConfigData config;
  acl::Catalogue catalogue;
  ResolvedOut resolved;
  AssetsOut assets;
  RgbaImage default_icon;
  std::vector<std::string> page_scripts;
};

std::string emit_assets_source(const Inputs& in);
std::string emit_context_source(const Inputs& in);

// Helpers for writing C++ source.
std::string cpp_string(std::string_view bytes);
std::string cpp_bytes(const std::vector<std::uint8_t>& bytes, std::string_view indent);

// ---- the whole run ----

struct GenerateOptions {
  std::filesystem::path config;
  std::filesystem::path out_dir;
  std::filesystem::path platform_permissions;
  std::optional<std::filesystem::path> frontend;  // default: build.frontendDist beside the config
  std::optional<std::filesystem::path> capabilities;
  std::optional<std::filesystem::path> app_permissions;
  std::optional<std::filesystem::path> expected_permissions;  // checked with check_expectations
  std::vector<std::filesystem::path> page_scripts;
};

// Reads every input and writes <out_dir>/assets.gen.cpp, <out_dir>/context.gen.cpp and the Windows
// resource script <out_dir>/resources.rc with the manifest it names, <out_dir>/app.manifest.
Expected<void> generate(const GenerateOptions& options);

Expected<std::vector<std::uint8_t>> read_file(const std::filesystem::path& path);

}  // namespace weft::codegen
