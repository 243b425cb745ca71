// Rebuilds the permission authority from the tables the manifest generator compiled in.
#include <string>

#include "weft/acl.hpp"
#include "weft/url_pattern.hpp"

namespace weft::acl {

namespace {

// Adapts a compiled UrlPattern to the CompiledUrlPattern interface that RemoteUrlPattern holds
// through a shared pointer.
class RemotePattern final : public CompiledUrlPattern {
 public:
  explicit RemotePattern(UrlPattern pattern) : pattern_(std::move(pattern)) {}
  bool matches(std::string_view url) const override { return pattern_.test(url); }
  bool matches(const Url& url) const override { return pattern_.test(url); }

 private:
  UrlPattern pattern_;
};

}  // namespace

Result<RemoteUrlPattern> compile_remote_url(std::string_view text) {
  auto pattern = compile_remote_url_pattern(text);
  // The error quotes the pattern text so the bad table entry can be found.
  if (!pattern) return make_error("remote URL pattern \"" + std::string(text) + "\": " + pattern.error().message);
  // The source text is kept next to the compiled pattern.
  return RemoteUrlPattern{std::string(text), std::make_shared<RemotePattern>(std::move(*pattern))};
}

}  // namespace weft::acl

namespace weft::acl::data {

namespace {

std::vector<std::string> texts(std::span<const std::string_view> views) {
  // Copies the views into owned strings, so the result does not refer to the generator's tables.
  return std::vector<std::string>(views.begin(), views.end());
}

// A scope text is a JSON array; empty text means no list.
Result<std::optional<std::vector<nlohmann::json>>> parse_scope(std::string_view text) {
  // Empty text succeeds with an empty optional, which keeps "no list" apart from an empty array
  // "[]".
  if (text.empty()) return std::optional<std::vector<nlohmann::json>>();
  // Parsing without exceptions turns invalid JSON into a discarded value instead of a throw.
  auto value = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  // Valid JSON that is not an array, such as an object, is refused too.
  if (value.is_discarded() || !value.is_array()) return make_error("scope is not a JSON array: " + std::string(text));
  return std::optional<std::vector<nlohmann::json>>(std::vector<nlohmann::json>(value.begin(), value.end()));
}

Result<ResolvedScope> build_scope(std::string_view allow, std::string_view deny) {
  // The first failing text aborts the build; an absent list leaves that side of the scope at its
  // default.
  auto a = parse_scope(allow);
  if (!a) return tl::unexpected(a.error());
  auto d = parse_scope(deny);
  if (!d) return tl::unexpected(d.error());
  ResolvedScope scope;
  if (*a) scope.allow = std::move(**a);
  if (*d) scope.deny = std::move(**d);
  return scope;
}

// Each index points into the shared label text table; an index past its end or a text that fails
// to compile aborts the whole build. The patterns keep the order of the indexes.
Result<std::vector<WildcardPattern>> compile_labels(std::span<const std::uint16_t> indexes,
                                                    std::span<const std::string_view> texts) {
  std::vector<WildcardPattern> patterns;
  patterns.reserve(indexes.size());
  for (auto i : indexes) {
    if (i >= texts.size()) return make_error("label pattern index out of range");
    auto p = WildcardPattern::compile(texts[i]);
    if (!p) return make_error("label pattern \"" + std::string(texts[i]) + "\": " + p.error().message);
    patterns.push_back(std::move(*p));
  }
  return patterns;
}

// Maps each command key to its entries; remote_url is either the LOCAL marker or an index into
// data.url_patterns.
Result<CommandTable> build_table(std::span<const CommandData> commands, const AuthorityData& data) {
  CommandTable table;
  for (const auto& command : commands) {
    std::vector<ResolvedCommand> entries;
    entries.reserve(command.entries.size());
    for (const auto& e : command.entries) {
      ResolvedCommand entry;
      if (e.remote_url == LOCAL) {
        entry.context = LocalContext{};
      } else {
        // Any negative value other than LOCAL, or an index past the table, is refused instead of
        // read.
        if (e.remote_url < 0 || static_cast<std::size_t>(e.remote_url) >= data.url_patterns.size())
          return make_error("URL pattern index out of range");
        // Every entry compiles a pattern of its own from the shared text.
        auto url = compile_remote_url(data.url_patterns[static_cast<std::size_t>(e.remote_url)]);
        if (!url) return tl::unexpected(url.error());
        entry.context = RemoteContext{std::move(*url)};
      }
      auto windows = compile_labels(e.windows, data.label_patterns);
      if (!windows) return tl::unexpected(windows.error());
      auto webviews = compile_labels(e.webviews, data.label_patterns);
      if (!webviews) return tl::unexpected(webviews.error());
      entry.windows = std::move(*windows);
      entry.webviews = std::move(*webviews);
      // With NO_SCOPE the entry keeps its default scope id.
      if (e.scope_id != NO_SCOPE) entry.scope_id = static_cast<std::uint64_t>(e.scope_id);
      entries.push_back(std::move(entry));
    }
    // insert_or_assign means a repeated key keeps only its last set of entries.
    table.insert_or_assign(std::string(command.key), std::move(entries));
  }
  return table;
}

}  // namespace

// Unlike build_resolved this cannot fail; bad scope texts are dropped rather than reported.
Catalogue build_catalogue(std::span<const ManifestData> manifests) {
  Catalogue catalogue;
  for (const auto& m : manifests) {
    Manifest manifest;
    // The default set is named "default" with an empty description, and its members are copied as
    // given.
    if (m.has_default) manifest.default_permission = PermissionSet{"default", "", texts(m.default_members)};
    for (const auto& p : m.permissions) {
      Permission permission;
      permission.identifier = std::string(p.identifier);
      permission.commands.allow = texts(p.allow);
      permission.commands.deny = texts(p.deny);
      // The generator checked the scope texts; a bad one leaves the list absent.
      if (auto allow = parse_scope(p.scope_allow)) permission.scope.allow = std::move(*allow);
      if (auto deny = parse_scope(p.scope_deny)) permission.scope.deny = std::move(*deny);
      // A repeated permission identifier keeps the last permission.
      manifest.permissions.insert_or_assign(permission.identifier, std::move(permission));
    }
    for (const auto& s : m.sets)
      manifest.permission_sets.insert_or_assign(
          std::string(s.identifier),
          PermissionSet{std::string(s.identifier), std::string(s.description), texts(s.permissions)});
    catalogue.insert_or_assign(std::string(m.name), std::move(manifest));
  }
  return catalogue;
}

// Builds both command tables and all scopes; the first error ends the build and nothing partly
// built is returned.
Result<Resolved> build_resolved(const AuthorityData& data) {
  Resolved resolved;
  auto allowed = build_table(data.allowed, data);
  if (!allowed) return tl::unexpected(allowed.error());
  resolved.allowed_commands = std::move(*allowed);
  auto denied = build_table(data.denied, data);
  if (!denied) return tl::unexpected(denied.error());
  resolved.denied_commands = std::move(*denied);
  for (const auto& s : data.command_scopes) {
    auto scope = build_scope(s.allow, s.deny);
    if (!scope) return tl::unexpected(scope.error());
    // Scopes are keyed by id, and a repeated id keeps the last one.
    resolved.command_scopes.insert_or_assign(s.id, std::move(*scope));
  }
  for (const auto& s : data.global_scopes) {
    auto scope = build_scope(s.allow, s.deny);
    if (!scope) return tl::unexpected(scope.error());
    // Global scopes are keyed by plug-in name, the key global_scope looks up.
    resolved.global_scopes.insert_or_assign(std::string(s.plugin), std::move(*scope));
  }
  // Read by resolve_access to decide whether app commands need a grant.
  resolved.has_app_acl = data.has_app_acl;
  return resolved;
}

Result<Authority> build_authority(const AuthorityData& data) {
  // The catalogue is built first, but it is discarded if resolving fails.
  Catalogue catalogue = build_catalogue(data.catalogue);
  auto resolved = build_resolved(data);
  if (!resolved) return tl::unexpected(resolved.error());
  return Authority(std::move(catalogue), std::move(*resolved));
}

}  // namespace weft::acl::data
