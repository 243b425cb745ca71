// weft-codegen --config <file> --out-dir <dir> --platform-permissions <dir> [--frontend <dir>]
//              [--capabilities <dir>] [--app-permissions <dir>] [--page-script <file>]...
//
// Writes <out-dir>/assets.gen.cpp and <out-dir>/context.gen.cpp. Every input is read here, at build
// time; the generated code reads nothing when it runs.
#include <cstdio>
#include <fstream>
#include <iostream>

#include "codegen.hpp"
#include "weft/semver.hpp"

namespace fs = std::filesystem;
using namespace weft::codegen;

namespace {

struct Options {
  fs::path config;
  fs::path out_dir;
  fs::path platform_permissions;
  std::optional<fs::path> frontend;
  std::optional<fs::path> capabilities;
  std::optional<fs::path> app_permissions;
  std::vector<fs::path> page_scripts;
};

Expected<Options> parse_args(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (i + 1 >= argc) return tl::unexpected("option " + arg + " needs a value");
    fs::path value = argv[++i];
    if (arg == "--config") o.config = value;
    else if (arg == "--out-dir") o.out_dir = value;
    else if (arg == "--platform-permissions") o.platform_permissions = value;
    else if (arg == "--frontend") o.frontend = value;
    else if (arg == "--capabilities") o.capabilities = value;
    else if (arg == "--app-permissions") o.app_permissions = value;
    else if (arg == "--page-script") o.page_scripts.push_back(value);
    else return tl::unexpected("unknown option " + arg);
  }
  if (o.config.empty() || o.out_dir.empty() || o.platform_permissions.empty())
    return tl::unexpected(std::string("--config, --out-dir and --platform-permissions are required"));
  return o;
}

// Writes only when the text changed, so an unchanged manifest compiles nothing again.
Expected<void> write_if_changed(const fs::path& path, const std::string& text) {
  if (auto old = read_file(path); old && std::string(old->begin(), old->end()) == text) return {};
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) return tl::unexpected(path.string() + ": cannot be written");
  return {};
}

Expected<void> run(const Options& opt) {
  Inputs in;
  in.config_file = opt.config;
  const fs::path base = opt.config.parent_path();

  auto config = read_config(opt.config);
  if (!config) return tl::unexpected(config.error());
  in.config = std::move(*config);
  const weft::Config& c = in.config.config;
  // The run-time construction parses the version again; failing here names the problem sooner.
  if (auto v = weft::parse_semver(*c.version); !v)
    return tl::unexpected(opt.config.string() + ": " + v.error().message);

  fs::path frontend = opt.frontend ? *opt.frontend
                                   : base / c.build.frontend_dist.value_or("");
  if (!opt.frontend && !c.build.frontend_dist)
    return tl::unexpected(opt.config.string() + ": build.frontendDist is not set");
  auto assets = build_assets(frontend);
  if (!assets) return tl::unexpected(assets.error());
  in.assets = std::move(*assets);

  auto catalogue = read_catalogue(opt.platform_permissions, opt.app_permissions);
  if (!catalogue) return tl::unexpected(catalogue.error());
  in.catalogue = std::move(*catalogue);
  if (opt.capabilities) {
    auto resolved = resolve_capabilities(in.catalogue, *opt.capabilities, c.app.security.capabilities);
    if (!resolved) return tl::unexpected(resolved.error());
    in.resolved = std::move(*resolved);
  } else {
    in.resolved.has_app_acl = in.catalogue.count(std::string(weft::acl::APP_MANIFEST_NAME)) > 0;
  }

  // The default window icon is the first image of the icon list's Windows icon.
  std::optional<fs::path> ico;
  for (const auto& icon : c.bundle.icon)
    if (fs::path(icon).extension() == ".ico") {
      ico = base / icon;
      break;
    }
  if (!ico) return tl::unexpected(opt.config.string() + ": bundle.icon names no .ico file for the default window icon");
  if (!fs::exists(*ico)) return tl::unexpected(ico->string() + ": the Windows icon file does not exist (make the icons first)");
  auto icon = decode_first_ico_image(*ico);
  if (!icon) return tl::unexpected(icon.error());
  in.default_icon = std::move(*icon);

  for (const auto& script : opt.page_scripts) {
    auto bytes = read_file(script);
    if (!bytes) return tl::unexpected(bytes.error());
    in.page_scripts.emplace_back(bytes->begin(), bytes->end());
  }

  std::error_code ec;
  fs::create_directories(opt.out_dir, ec);
  if (ec) return tl::unexpected(opt.out_dir.string() + ": " + ec.message());
  if (auto r = write_if_changed(opt.out_dir / "assets.gen.cpp", emit_assets_source(in)); !r) return r;
  if (auto r = write_if_changed(opt.out_dir / "context.gen.cpp", emit_context_source(in)); !r) return r;
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  auto options = parse_args(argc, argv);
  if (!options) {
    std::cerr << "weft-codegen: " << options.error() << "\n";
    return 2;
  }
  try {
    if (auto r = run(*options); !r) {
      std::cerr << "weft-codegen: error: " << r.error() << "\n";
      return 1;
    }
  } catch (const std::exception& e) {
    std::cerr << "weft-codegen: error: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
