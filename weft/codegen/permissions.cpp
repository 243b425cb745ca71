// Reads permission manifests and capabilities, and resolves the capabilities into command tables.
#include <algorithm>
#include <functional>

#include "codegen.hpp"
#include "json_reader.hpp"
#include "weft/url_pattern.hpp"
#include "weft/wildcard.hpp"

namespace weft::codegen {

namespace fs = std::filesystem;

namespace {

// Only regular .json files directly in the folder are taken. Sorting by path makes the read order,
// and so the order of entries and of "declared twice" errors, the same on every run.
std::vector<fs::path> json_files(const fs::path& dir) {
  std::vector<fs::path> files;
  if (!fs::is_directory(dir)) throw InputError(dir.string() + ": not a folder");
  for (const auto& e : fs::directory_iterator(dir))
    if (e.is_regular_file() && e.path().extension() == ".json") files.push_back(e.path());
  std::sort(files.begin(), files.end());
  return files;
}

// Scope entries are kept as raw JSON; their shape is not checked here.
std::optional<std::vector<nlohmann::json>> scope_list(ObjectReader& r, const std::string& key) {
  if (!r.has(key)) return std::nullopt;
  const auto& v = r.raw(key);
  if (!v.is_array()) throw InputError(r.at(key) + ": expected a list of scope entries");
  return std::vector<nlohmann::json>(v.begin(), v.end());
}

acl::Permission read_permission(const nlohmann::json& value, const std::string& where) {
  ObjectReader r(value, where);
  acl::Permission p;
  p.identifier = r.required_string("identifier");
  // Descriptions document the data files; the catalogue carries none.
  (void)r.optional_string("description");
  if (r.has("commands")) {
    ObjectReader c(r.raw("commands"), r.at("commands"));
    p.commands.allow = c.strings("allow");
    p.commands.deny = c.strings("deny");
    c.finish();
  }
  if (r.has("scope")) {
    ObjectReader s(r.raw("scope"), r.at("scope"));
    p.scope.allow = scope_list(s, "allow");
    p.scope.deny = scope_list(s, "deny");
    s.finish();
  }
  r.finish();
  // A colon is refused because expand splits a reference at its last colon into manifest and
  // identifier.
  if (p.identifier.empty() || p.identifier.find(':') != std::string::npos)
    throw InputError(where + ": a permission identifier is not empty and has no colon");
  return p;
}

void insert_permission(acl::Manifest& m, acl::Permission p, const std::string& where) {
  std::string id = p.identifier;
  // emplace leaves an existing entry in place and returns false, which is reported as a duplicate.
  if (!m.permissions.emplace(id, std::move(p)).second)
    throw InputError(where + ": permission \"" + id + "\" is declared twice");
}

// "allow-" / "deny-" followed by the command with underscores written as hyphens.
std::string pair_identifier(std::string_view prefix, std::string_view command) {
  std::string id(prefix);
  // For example, "allow-" and "get_size" give "allow-get-size".
  for (char ch : command) id += ch == '_' ? '-' : ch;
  return id;
}

void read_extras(ObjectReader& r, acl::Manifest& m, const std::string& where) {
  // The default set is stored under the identifier "default" with an empty description.
  if (r.has("default")) m.default_permission = acl::PermissionSet{"default", "", r.strings("default")};
  if (r.has("permissions")) {
    const auto& list = r.raw("permissions");
    if (!list.is_array()) throw InputError(r.at("permissions") + ": expected a list");
    for (std::size_t i = 0; i < list.size(); ++i)
      insert_permission(m, read_permission(list[i], r.at("permissions") + "[" + std::to_string(i) + "]"), where);
  }
  if (r.has("sets")) {
    const auto& list = r.raw("sets");
    if (!list.is_array()) throw InputError(r.at("sets") + ": expected a list");
    for (std::size_t i = 0; i < list.size(); ++i) {
      ObjectReader s(list[i], r.at("sets") + "[" + std::to_string(i) + "]");
      acl::PermissionSet set{s.required_string("identifier"), s.optional_string("description").value_or(""),
                             s.strings("permissions")};
      s.finish();
      std::string id = set.identifier;
      if (!m.permission_sets.emplace(id, std::move(set)).second)
        throw InputError(where + ": permission set \"" + id + "\" is declared twice");
    }
  }
}

}  // namespace

// The application's commands keep their bare names; any other command becomes
// "plugin:<group>|<command>", with a leading "core:" dropped. For example, "core:window" and
// "close" give "plugin:window|close". substr(0, 5) also works on names shorter than five
// characters.
std::string command_key(std::string_view manifest, std::string_view command) {
  if (manifest == acl::APP_MANIFEST_NAME) return std::string(command);
  std::string_view group = manifest.substr(0, 5) == "core:" ? manifest.substr(5) : manifest;
  return "plugin:" + std::string(group) + "|" + std::string(command);
}

Expected<acl::Catalogue> read_catalogue(const fs::path& platform_dir, const std::optional<fs::path>& app_dir) {
  try {
    acl::Catalogue catalogue;
    for (const auto& file : json_files(platform_dir)) {
      nlohmann::json doc = parse_json_file(file.string());
      std::string where = file.filename().string();
      ObjectReader r(doc, where);
      std::string name = r.required_string("manifest");
      // The application's manifest name is reserved, so platform files cannot claim it.
      if (name == acl::APP_MANIFEST_NAME) throw InputError(where + ": the name \"" + name + "\" is the application's");
      acl::Manifest m;
      // Every command gets the pair "allow-<command>" / "deny-<command>".
      for (const auto& command : r.strings("commands")) {
        acl::Permission allow{pair_identifier("allow-", command), std::nullopt, {{command}, {}}, {}, std::nullopt,
                              std::nullopt};
        acl::Permission deny{pair_identifier("deny-", command), std::nullopt, {{}, {command}}, {}, std::nullopt,
                             std::nullopt};
        insert_permission(m, std::move(allow), where);
        insert_permission(m, std::move(deny), where);
      }
      read_extras(r, m, where);
      r.finish();
      if (!catalogue.emplace(name, std::move(m)).second)
        throw InputError(where + ": manifest \"" + name + "\" is declared twice");
    }
    // All application files merge into one manifest. insert_permission and the set check catch
    // duplicates across files, and the default set is checked just above.
    if (app_dir) {
      acl::Manifest app;
      for (const auto& file : json_files(*app_dir)) {
        nlohmann::json doc = parse_json_file(file.string());
        std::string where = file.filename().string();
        ObjectReader r(doc, where);
        if (r.has("default") && app.default_permission)
          throw InputError(where + ": the application's default permission set is declared twice");
        read_extras(r, app, where);
        r.finish();
      }
      // The application manifest enters the catalogue only if some file gave it content. Without
      // it, a bare identifier in a capability fails in expand as naming no manifest.
      if (!app.permissions.empty() || app.default_permission || !app.permission_sets.empty())
        catalogue.emplace(std::string(acl::APP_MANIFEST_NAME), std::move(app));
    }
    return catalogue;
  } catch (const InputError& e) {
    return tl::unexpected(std::string(e.what()));
  }
}

namespace {

struct Capability {
  std::string identifier;
  std::vector<std::string> windows;
  std::vector<std::string> webviews;
  bool local = true;
  std::vector<std::string> remote_urls;
  std::vector<std::string> permissions;
  std::string where;
};

Capability read_capability(const fs::path& file) {
  nlohmann::json doc = parse_json_file(file.string());
  Capability c;
  c.where = file.filename().string();
  ObjectReader r(doc, c.where);
  c.identifier = r.required_string("identifier");
  (void)r.optional_string("description");
  c.windows = r.strings("windows");
  c.webviews = r.strings("webviews");
  c.local = r.boolean("local", true);
  if (r.has("remote")) {
    ObjectReader remote(r.raw("remote"), r.at("remote"));
    c.remote_urls = remote.strings("urls");
    remote.finish();
  }
  c.permissions = r.strings("permissions");
  r.finish();
  if (c.windows.empty() && c.webviews.empty())
    throw InputError(c.where + ": a capability names at least one window or web view label pattern");
  if (!c.local && c.remote_urls.empty())
    throw InputError(c.where + ": a capability admits local pages, remote URLs or both");
  // Remote URL patterns are compiled here only to check them; the capability keeps them as text.
  for (const auto& url : c.remote_urls)
    if (auto compiled = compile_remote_url_pattern(url); !compiled)
      throw InputError(c.where + ": remote URL pattern \"" + url + "\" does not compile: " + compiled.error().message);
  return c;
}

struct Granted {
  std::string manifest;
  // Points into the catalogue's manifest, so it is valid only while the catalogue lives and is not
  // changed.
  const acl::Permission* permission;
};

// Expands one permission reference into permissions, depth first, in stored order. `context`: the
// manifest whose bare identifiers the reference may use.
void expand(const acl::Catalogue& catalogue, std::string_view reference, std::string_view context,
            std::vector<std::string>& stack, std::vector<Granted>& out, const std::string& where) {
  std::string manifest_name;
  std::string identifier;
  // The last colon splits the reference: "core:window:allow-close" gives manifest "core:window"
  // and identifier "allow-close". A reference with no colon uses the context manifest.
  auto colon = reference.rfind(':');
  if (colon == std::string_view::npos) {
    manifest_name = std::string(context);
    identifier = std::string(reference);
  } else {
    manifest_name = std::string(reference.substr(0, colon));
    identifier = std::string(reference.substr(colon + 1));
  }
  std::string full = manifest_name + ":" + identifier;
  // The stack holds the sets now being expanded, so meeting one again means a cycle. A set reached
  // twice through separate branches is allowed, and its permissions are then granted twice.
  if (std::find(stack.begin(), stack.end(), full) != stack.end())
    throw InputError(where + ": permission sets include each other (" + full + ")");
  auto m = catalogue.find(manifest_name);
  if (m == catalogue.end())
    throw InputError(where + ": \"" + std::string(reference) + "\" names no permission manifest \"" + manifest_name + "\"");
  const acl::Manifest& manifest = m->second;

  const std::vector<std::string>* members = nullptr;
  // The identifier "default" always means the manifest's default set and is looked up before any
  // permission or set.
  if (identifier == "default") {
    if (!manifest.default_permission)
      throw InputError(where + ": manifest \"" + manifest_name + "\" has no default permission set");
    members = &manifest.default_permission->permissions;
  } else if (auto p = manifest.permissions.find(identifier); p != manifest.permissions.end()) {
    out.push_back(Granted{manifest_name, &p->second});
    return;
  } else if (auto s = manifest.permission_sets.find(identifier); s != manifest.permission_sets.end()) {
    members = &s->second.permissions;
  } else {
    throw InputError(where + ": \"" + std::string(reference) + "\" names no permission of \"" + manifest_name + "\"");
  }
  stack.push_back(full);
  // Members are expanded with this manifest as context, so a bare name inside a plug-in's set
  // refers to that plug-in.
  for (const auto& member : *members) expand(catalogue, member, manifest_name, stack, out, where);
  stack.pop_back();
}

// Returns the index of the first equal text, appending the text when it is new; equal patterns
// from different capabilities share one index.
std::uint16_t intern(std::vector<std::string>& texts, const std::string& text) {
  auto it = std::find(texts.begin(), texts.end(), text);
  if (it != texts.end()) return static_cast<std::uint16_t>(it - texts.begin());
  texts.push_back(text);
  return static_cast<std::uint16_t>(texts.size() - 1);
}

}  // namespace

Expected<ResolvedOut> resolve_capabilities(const acl::Catalogue& catalogue, const fs::path& dir,
                                           const std::vector<std::string>& selected) {
  try {
    std::vector<Capability> capabilities;
    for (const auto& file : json_files(dir)) capabilities.push_back(read_capability(file));
    // Every pair is compared, and a duplicate is reported at the later file in sorted order.
    for (std::size_t i = 0; i < capabilities.size(); ++i)
      for (std::size_t j = 0; j < i; ++j)
        if (capabilities[i].identifier == capabilities[j].identifier)
          throw InputError(capabilities[i].where + ": capability \"" + capabilities[i].identifier + "\" is declared twice");
    // Each selected identifier must name a capability that was read, even though an empty
    // selection means all of them.
    for (const auto& id : selected)
      if (std::none_of(capabilities.begin(), capabilities.end(), [&](const Capability& c) { return c.identifier == id; }))
        throw InputError("the configuration names capability \"" + id + "\", which no capability file declares");

    ResolvedOut out;
    out.has_app_acl = catalogue.count(std::string(acl::APP_MANIFEST_NAME)) > 0;
    // Scope ids start at 1. Each granted permission that has both commands and a scope gets a new
    // id, even when the same permission is granted again.
    std::uint64_t next_scope_id = 1;
    for (const auto& cap : capabilities) {
      // An empty selection keeps every capability; otherwise only the named ones are resolved.
      if (!selected.empty() && std::find(selected.begin(), selected.end(), cap.identifier) == selected.end()) continue;
      // The entries one granted command gets: local first, then one per remote URL, in order.
      std::vector<EntryOut> group;
      std::vector<std::uint16_t> windows, webviews;
      for (const auto& w : cap.windows) {
        if (!WildcardPattern::compile(w)) throw InputError(cap.where + ": window label pattern \"" + w + "\" does not compile");
        windows.push_back(intern(out.label_patterns, w));
      }
      for (const auto& w : cap.webviews) {
        if (!WildcardPattern::compile(w)) throw InputError(cap.where + ": web view label pattern \"" + w + "\" does not compile");
        webviews.push_back(intern(out.label_patterns, w));
      }
      // The local entry has url LOCAL; each remote entry has the index of its URL pattern. Both
      // get their scope id later, per granted command.
      if (cap.local) group.push_back(EntryOut{acl::data::LOCAL, windows, webviews, acl::data::NO_SCOPE});
      for (const auto& url : cap.remote_urls)
        group.push_back(EntryOut{static_cast<std::int32_t>(intern(out.url_patterns, url)), windows, webviews,
                                 acl::data::NO_SCOPE});

      for (const auto& reference : cap.permissions) {
        // A bare identifier names one of the application's own permissions.
        std::vector<std::string> stack;
        std::vector<Granted> granted;
        expand(catalogue, reference, acl::APP_MANIFEST_NAME, stack, granted, cap.where);
        for (const auto& g : granted) {
          const acl::Permission& p = *g.permission;
          // A scope counts as present when either list is present, even if that list is empty.
          bool has_scope = p.scope.allow || p.scope.deny;
          std::int64_t scope_id = acl::data::NO_SCOPE;
          if (has_scope) {
            ScopeOut scope{p.scope.allow.value_or(std::vector<nlohmann::json>{}),
                           p.scope.deny.value_or(std::vector<nlohmann::json>{})};
            // A scope with no commands merges into the plug-in's global scope. Its key is the
            // manifest name without "core:", and for the application manifest the name itself.
            if (p.commands.allow.empty() && p.commands.deny.empty()) {
              // A scope without commands applies to every command of its plug-in.
              std::string plugin = g.manifest.substr(0, 5) == "core:" ? g.manifest.substr(5) : g.manifest;
              auto& global = out.global_scopes[plugin];
              global.allow.insert(global.allow.end(), scope.allow.begin(), scope.allow.end());
              global.deny.insert(global.deny.end(), scope.deny.begin(), scope.deny.end());
            } else {
              scope_id = static_cast<std::int64_t>(next_scope_id++);
              out.command_scopes.emplace(static_cast<std::uint64_t>(scope_id), std::move(scope));
            }
          }
          // Each command gets a copy of every group entry with this permission's scope id. For
          // example, a capability with local pages and two remote URLs that grants allow-close
          // adds three entries under "plugin:window|close".
          auto add = [&](std::map<std::string, std::vector<EntryOut>>& table, const std::string& command) {
            auto& entries = table[command_key(g.manifest, command)];
            for (EntryOut e : group) {
              e.scope_id = scope_id;
              entries.push_back(std::move(e));
            }
          };
          // Allowed and denied commands go into separate tables; one permission may fill both.
          for (const auto& command : p.commands.allow) add(out.allowed, command);
          for (const auto& command : p.commands.deny) add(out.denied, command);
        }
      }
    }
    return out;
  } catch (const InputError& e) {
    return tl::unexpected(std::string(e.what()));
  }
}

}  // namespace weft::codegen
