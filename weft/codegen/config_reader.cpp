// Reads the application's configuration file into the typed configuration.
#include "codegen.hpp"
#include "json_reader.hpp"

namespace weft::codegen {

namespace {

// Reads the security object. Plain strings, optional JSON and string lists come straight from
// their keys, while disableCspModification, assetProtocol and pattern take their own branches.
// finish runs last, after every key this function reads.
SecurityConfig read_security(ObjectReader& r) {
  SecurityConfig s;
  s.csp = r.optional_string("csp");
  s.dev_csp = r.optional_string("devCsp");
  s.headers = r.optional_json("headers");
  s.capabilities = r.strings("capabilities");
  // The value is either a boolean or a list of strings; anything that is not a boolean goes to
  // as_strings with this key's location for its error.
  if (r.has("disableCspModification")) {
    const auto& v = r.raw("disableCspModification");
    if (v.is_boolean())
      s.disable_csp_modification = v.get<bool>();
    else
      s.disable_csp_modification = ObjectReader::as_strings(v, r.at("disableCspModification"));
  }
  if (r.has("assetProtocol")) {
    ObjectReader a(r.raw("assetProtocol"), r.at("assetProtocol"));
    s.asset_protocol.scope = a.strings("scope");
    s.asset_protocol.enable = a.boolean("enable", false);
    a.finish();
  }
  if (r.has("pattern")) {
    ObjectReader p(r.raw("pattern"), r.at("pattern"));
    std::string use = p.required_string("use");
    // use selects the pattern: "plain" needs nothing more, "isolation" also needs options.dir, and
    // any other value fails with the accepted choices.
    if (use == "plain") {
      s.pattern.kind = PatternConfig::Kind::Plain;
    } else if (use == "isolation") {
      s.pattern.kind = PatternConfig::Kind::Isolation;
      ObjectReader o(p.raw("options"), p.at("options"));
      s.pattern.isolation_dir = o.required_string("dir");
      o.finish();
    } else {
      throw InputError(p.at("use") + ": expected \"plain\" or \"isolation\"");
    }
    p.finish();
  }
  s.freeze_prototype = r.boolean("freezePrototype", false);
  r.finish();
  return s;
}

AppConfig read_app(ObjectReader& r) {
  AppConfig app;
  // Each window entry must be a JSON object and is kept as is; the error names its position, such
  // as windows[2].
  if (r.has("windows")) {
    const auto& w = r.raw("windows");
    if (!w.is_array()) throw InputError(r.at("windows") + ": expected a list");
    for (std::size_t i = 0; i < w.size(); ++i) {
      if (!w[i].is_object()) throw InputError(r.at("windows") + "[" + std::to_string(i) + "]: expected an object");
      app.windows.push_back(w[i]);
    }
  }
  app.tray_icon = r.optional_json("trayIcon");
  app.macos_private_api = r.boolean("macOSPrivateApi", false);
  app.with_global_api = r.boolean("withGlobalApi", false);
  app.enable_gtk_app_id = r.boolean("enableGTKAppId", false);
  // The security object is read only when present, so an absent one leaves the default
  // SecurityConfig.
  if (r.has("security")) {
    ObjectReader s(r.raw("security"), r.at("security"));
    app.security = read_security(s);
  }
  r.finish();
  return app;
}

// Every build key is optional here, and the booleans default to false.
BuildConfig read_build(ObjectReader& r) {
  BuildConfig b;
  b.dev_url = r.optional_string("devUrl");
  b.frontend_dist = r.optional_string("frontendDist");
  b.runner = r.optional_string("runner");
  b.before_dev_command = r.optional_string("beforeDevCommand");
  b.before_build_command = r.optional_string("beforeBuildCommand");
  b.before_bundle_command = r.optional_string("beforeBundleCommand");
  b.features = r.optional_strings("features");
  b.remove_unused_commands = r.boolean("removeUnusedCommands", false);
  b.additional_watch_folders = r.strings("additionalWatchFolders");
  r.finish();
  return b;
}

WindowsBundleConfig read_windows_bundle(ObjectReader& r) {
  WindowsBundleConfig w;
  w.digest_algorithm = r.optional_string("digestAlgorithm");
  w.certificate_thumbprint = r.optional_string("certificateThumbprint");
  w.timestamp_url = r.optional_string("timestampUrl");
  w.tsp = r.boolean("tsp", false);
  if (r.has("webviewInstallMode")) {
    ObjectReader m(r.raw("webviewInstallMode"), r.at("webviewInstallMode"));
    std::string type = m.required_string("type");
    using K = WebviewInstallMode::Kind;
    // Maps names to install modes. The names differ, so at most one entry matches, even though the
    // loop does not stop early.
    static const std::pair<const char*, K> KINDS[] = {{"skip", K::Skip},
                                                      {"downloadBootstrapper", K::DownloadBootstrapper},
                                                      {"embedBootstrapper", K::EmbedBootstrapper},
                                                      {"offlineInstaller", K::OfflineInstaller},
                                                      {"fixedRuntime", K::FixedRuntime}};
    bool found = false;
    for (const auto& [name, kind] : KINDS)
      if (type == name) {
        w.webview_install_mode.kind = kind;
        found = true;
      }
    if (!found) throw InputError(m.at("type") + ": unknown installation mode \"" + type + "\"");
    // silent defaults to true, and fixedRuntime is the only mode that requires path.
    w.webview_install_mode.silent = m.boolean("silent", true);
    w.webview_install_mode.path = m.optional_string("path");
    if (w.webview_install_mode.kind == K::FixedRuntime && !w.webview_install_mode.path)
      throw InputError(m.at("path") + ": a fixed runtime needs its path");
    m.finish();
  }
  // Unlike the other booleans here, allowDowngrades defaults to true.
  w.allow_downgrades = r.boolean("allowDowngrades", true);
  w.wix = r.optional_json("wix");
  w.nsis = r.optional_json("nsis");
  w.sign_command = r.optional_json("signCommand");
  r.finish();
  return w;
}

// Returns an empty object when the key is absent and the raw value when it is an object; any other
// JSON type fails.
nlohmann::json platform_overrides(ObjectReader& r, const std::string& key) {
  if (!r.has(key)) return nlohmann::json::object();
  const auto& v = r.raw(key);
  if (!v.is_object()) throw InputError(r.at(key) + ": expected an object");
  return v;
}

BundleConfig read_bundle(ObjectReader& r) {
  BundleConfig b;
  b.active = r.boolean("active", false);
  // targets is either the string "all", which leaves targets at its default, or a list of strings
  // read by as_strings; any other string fails.
  if (r.has("targets")) {
    const auto& t = r.raw("targets");
    if (t.is_string()) {
      if (t.get<std::string>() != "all") throw InputError(r.at("targets") + ": expected \"all\" or a list");
    } else {
      b.targets = ObjectReader::as_strings(t, r.at("targets"));
    }
  }
  b.create_updater_artifacts = r.boolean("createUpdaterArtifacts", false);
  b.publisher = r.optional_string("publisher");
  b.homepage = r.optional_string("homepage");
  b.icon = r.strings("icon");
  b.resources = r.optional_json("resources");
  b.copyright = r.optional_string("copyright");
  b.license = r.optional_string("license");
  b.license_file = r.optional_string("licenseFile");
  b.category = r.optional_string("category");
  b.file_associations = r.optional_json("fileAssociations");
  b.short_description = r.optional_string("shortDescription");
  b.long_description = r.optional_string("longDescription");
  b.use_local_tools_dir = r.boolean("useLocalToolsDir", false);
  b.external_bin = r.optional_strings("externalBin");
  // Only the Windows settings are parsed into a typed structure; the other platforms keep their
  // raw objects.
  if (r.has("windows")) {
    ObjectReader w(r.raw("windows"), r.at("windows"));
    b.windows_settings = read_windows_bundle(w);
  }
  b.linux_settings = platform_overrides(r, "linux");
  b.macos_settings = platform_overrides(r, "macOS");
  b.ios_settings = platform_overrides(r, "iOS");
  b.android_settings = platform_overrides(r, "android");
  r.finish();
  return b;
}

}  // namespace

// Parses the file, reads the top-level keys into Config and the package block into PackageData,
// then checks the version. Each InputError thrown along the way becomes the returned error
// message; other exception types are not caught here.
Expected<ConfigData> read_config(const std::filesystem::path& file) {
  try {
    nlohmann::json doc = parse_json_file(file.string());
    ObjectReader r(doc, file.filename().string());
    ConfigData data;
    Config& c = data.config;
    c.schema = r.optional_string("$schema");
    c.product_name = r.optional_string("productName");
    c.main_binary_name = r.optional_string("mainBinaryName");
    c.version = r.optional_string("version");
    // identifier is required, while app, build, bundle and plugins are read only when present.
    c.identifier = r.required_string("identifier");
    if (r.has("app")) {
      ObjectReader a(r.raw("app"), r.at("app"));
      c.app = read_app(a);
    }
    if (r.has("build")) {
      ObjectReader b(r.raw("build"), r.at("build"));
      c.build = read_build(b);
    }
    if (r.has("bundle")) {
      ObjectReader b(r.raw("bundle"), r.at("bundle"));
      c.bundle = read_bundle(b);
    }
    if (r.has("plugins")) {
      const auto& p = r.raw("plugins");
      if (!p.is_object()) throw InputError(r.at("plugins") + ": expected an object");
      // Each plugin's value is kept as raw JSON under its name.
      for (const auto& [name, value] : p.items()) c.plugins.emplace(name, value);
    }
    {
      // The package block is read without a has check, and all four of its fields are required
      // strings.
      ObjectReader p(r.raw("package"), r.at("package"));
      data.package.name = p.required_string("name");
      data.package.authors = p.required_string("authors");
      data.package.description = p.required_string("description");
      data.package.package_name = p.required_string("packageName");
      p.finish();
    }
    r.finish();
    // version is checked after finish, so it is still read as an optional string, and its absence
    // fails here with its own message.
    if (!c.version) throw InputError(r.at("version") + ": missing (the package version is parsed from it)");
    return data;
  } catch (const InputError& e) {
    return tl::unexpected(std::string(e.what()));
  }
}

}  // namespace weft::codegen
