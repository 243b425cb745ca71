// Runs the whole generation: reads every input and writes the two source files.
#include <fstream>

#include "codegen.hpp"
#include "js_join.hpp"
#include "weft/semver.hpp"

namespace weft::codegen {

namespace fs = std::filesystem;

namespace {

// Writes only when the text changed, so an unchanged manifest compiles nothing again.
Expected<void> write_if_changed(const fs::path& path, const std::string& text) {
  // The old bytes are compared with the new text. If the read fails, for example because the file
  // does not exist yet, the function goes on to write it. An unchanged file keeps its timestamp.
  if (auto old = read_file(path); old && std::string(old->begin(), old->end()) == text) return {};
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  // The stream is checked after writing, so a failure to open and a failure to write give the same
  // error.
  if (!out) return tl::unexpected(path.string() + ": cannot be written");
  return {};
}

}  // namespace

Expected<void> generate(const GenerateOptions& opt) {
  Inputs in;
  in.config_file = opt.config;
  // Relative paths in the configuration (the frontend folder and the icons) are resolved against
  // the folder that holds the configuration file.
  const fs::path base = opt.config.parent_path();

  auto config = read_config(opt.config);
  if (!config) return tl::unexpected(config.error());
  in.config = std::move(*config);
  const weft::Config& c = in.config.config;
  // The run-time construction parses the version again; failing here names the problem sooner.
  if (auto v = weft::parse_semver(*c.version); !v)
    return tl::unexpected(opt.config.string() + ": " + v.error().message);

  // A --frontend option wins over build.frontendDist. The path is built before the check at the
  // next step, which rejects the case where neither is given; value_or("") only keeps the
  // expression valid.
  fs::path frontend = opt.frontend ? *opt.frontend
                                   : base / c.build.frontend_dist.value_or("");
  if (!opt.frontend && !c.build.frontend_dist)
    return tl::unexpected(opt.config.string() + ": build.frontendDist is not set");
  auto assets = build_assets(frontend);
  if (!assets) return tl::unexpected(assets.error());
  in.assets = std::move(*assets);

  // The catalogue is read first because capability resolution looks up every permission reference
  // in it.
  auto catalogue = read_catalogue(opt.platform_permissions, opt.app_permissions);
  if (!catalogue) return tl::unexpected(catalogue.error());
  in.catalogue = std::move(*catalogue);
  if (opt.capabilities) {
    auto resolved = resolve_capabilities(in.catalogue, *opt.capabilities, c.app.security.capabilities);
    if (!resolved) return tl::unexpected(resolved.error());
    in.resolved = std::move(*resolved);
  } else {
    // Without a capabilities folder, no command tables are built; the only thing recorded is
    // whether an application manifest exists.
    in.resolved.has_app_acl = in.catalogue.count(std::string(weft::acl::APP_MANIFEST_NAME)) > 0;
  }
  if (opt.expected_permissions)
    if (auto checked = check_expectations(in.catalogue, in.resolved, *opt.expected_permissions); !checked)
      return checked;

  // The default window icon is the first image of the icon list's Windows icon.
  std::optional<fs::path> ico;
  // The first .ico in bundle.icon order is used. For example, ["icons/32x32.png",
  // "icons/icon.ico"] gives base/icons/icon.ico.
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

  // Pages receive each script as one line; the sources stay readable.
  for (const auto& script : opt.page_scripts) {
    auto bytes = read_file(script);
    if (!bytes) return tl::unexpected(bytes.error());
    auto joined = join_script(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    if (!joined) return tl::unexpected(script.string() + ": " + joined.error());
    in.page_scripts.push_back(std::move(*joined));
  }

  std::error_code ec;
  fs::create_directories(opt.out_dir, ec);
  if (ec) return tl::unexpected(opt.out_dir.string() + ": " + ec.message());
  // The resource script is built before either of its two files is written, so a script error
  // leaves app.manifest and resources.rc untouched, while the two .gen.cpp files are already
  // written by then.
  if (auto r = write_if_changed(opt.out_dir / "assets.gen.cpp", emit_assets_source(in)); !r) return r;
  if (auto r = write_if_changed(opt.out_dir / "context.gen.cpp", emit_context_source(in)); !r) return r;
  // Both paths passed to the resource script are made absolute, so they do not depend on the
  // current folder.
  const fs::path manifest = fs::absolute(opt.out_dir / "app.manifest");
  auto script = emit_resource_script(c, fs::absolute(*ico), manifest);
  if (!script) return tl::unexpected(opt.config.string() + ": " + script.error());
  if (auto r = write_if_changed(manifest, COMMON_CONTROLS_MANIFEST); !r) return r;
  if (auto r = write_if_changed(opt.out_dir / "resources.rc", *script); !r) return r;
  return {};
}


}  // namespace weft::codegen
