#pragma once
// The permission authority: which page commands a page may call, from which windows and pages.
//
// Its data are the Permission catalogue (every permission a capability may name) and the Resolved
// permission set (capabilities already resolved at build time into command tables). Both are rebuilt
// by the generated manifest construction; nothing is resolved at run time.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "weft/error.hpp"
#include "weft/url.hpp"
#include "weft/wildcard.hpp"

namespace weft::acl {

// ---- Permission catalogue -----------------------------------------------------------------------

struct Commands {
  std::vector<std::string> allow;
  std::vector<std::string> deny;
};

// Scope entries are plug-in defined JSON values.
struct Scopes {
  std::optional<std::vector<nlohmann::json>> allow;
  std::optional<std::vector<nlohmann::json>> deny;
};

struct Permission {
  std::string identifier;
  std::optional<std::string> description;
  Commands commands;
  Scopes scope;
  std::optional<std::vector<std::string>> platforms;
  std::optional<std::uint64_t> version;
};

// A named group of permission references, in stored order ("core:window:default", or a bare
// identifier for a permission of the same manifest).
struct PermissionSet {
  std::string identifier;
  std::string description;
  std::vector<std::string> permissions;
};

struct Manifest {
  std::optional<PermissionSet> default_permission;
  std::map<std::string, Permission, std::less<>> permissions;
  std::map<std::string, PermissionSet, std::less<>> permission_sets;
  std::optional<nlohmann::json> global_scope_schema;
};

// Manifest name -> manifest, in ascending byte order of the name. The application's own manifest
// is filed under APP_MANIFEST_NAME.
using Catalogue = std::map<std::string, Manifest, std::less<>>;
inline constexpr std::string_view APP_MANIFEST_NAME = "__app-acl__";

// ---- Resolved permission set --------------------------------------------------------------------

// The compiled form of a Remote URL pattern (URL Pattern standard, with an absent or empty query,
// fragment and path widened to "*"). Shared between copies of an entry.
class CompiledUrlPattern {
 public:
  virtual ~CompiledUrlPattern() = default;
  // Whether the pattern accepts the page URL; text that does not parse as a URL counts as no match.
  virtual bool matches(std::string_view url) const = 0;
  // The same for a URL already parsed: the permission check parses the page URL once for all entries.
  virtual bool matches(const Url& url) const { return matches(url.href()); }
};

struct RemoteUrlPattern {
  std::string text;  // exactly as written in the capability
  std::shared_ptr<const CompiledUrlPattern> compiled;
};

// Compiles a Remote URL pattern (URL Pattern standard constructor string, e.g. "https://*.example.com");
// an absent or empty query, fragment or path admits any, and an address prefix such as "10.*" admits
// only IPv4 address hosts (see compile_remote_url_pattern).
Result<RemoteUrlPattern> compile_remote_url(std::string_view text);

// Where a calling page must come from.
struct LocalContext {};  // the local origin for built-in pages
struct RemoteContext {
  RemoteUrlPattern url;
};
using ExecutionContext = std::variant<LocalContext, RemoteContext>;

struct ResolvedCommand {
  ExecutionContext context;
  std::vector<WildcardPattern> windows;   // labels of the window holding the calling web view
  std::vector<WildcardPattern> webviews;  // labels of the calling web view
  std::optional<std::uint64_t> scope_id;  // into Resolved::command_scopes
};

struct ResolvedScope {
  std::vector<nlohmann::json> allow;
  std::vector<nlohmann::json> deny;
};

// Command key ("plugin:<group>|<command>", or the bare name of one of the application's own commands)
// -> entries in stored order. Two permissions granting one command give two groups of entries.
using CommandTable = std::map<std::string, std::vector<ResolvedCommand>, std::less<>>;

struct Resolved {
  CommandTable allowed_commands;
  CommandTable denied_commands;
  std::map<std::uint64_t, ResolvedScope> command_scopes;
  std::map<std::string, ResolvedScope, std::less<>> global_scopes;  // plug-in key -> scope for all its commands
  // When set, the application's own commands are checked like plug-in commands; otherwise they
  // are admitted from any page.
  bool has_app_acl = false;
};

// ---- Checking a call ----------------------------------------------------------------------------

// Who makes a page command call; established by the runtime, never by the page.
struct CallOrigin {
  bool local = false;  // a page of the local origin for built-in pages
  std::string url;     // the calling page's URL (remote pages)
};

// An admitted call: the scope keys of the admitting entries, one per entry (possibly none).
struct Admission {
  std::vector<std::optional<std::uint64_t>> scope_keys;
};

// Checks every page command call before the command runs. Read-only once built.
class Authority {
 public:
  // An authority that admits nothing (no command is in its tables).
  Authority() = default;
  Authority(Catalogue catalogue, Resolved resolved);

  // Admits the call (with the scope keys of the admitting entries) or refuses it with a message.
  // The page URL is parsed at most once, however many remote entries test it.
  Result<Admission> resolve_access(std::string_view key, std::string_view window_label,
                                   std::string_view webview_label, const CallOrigin& origin) const;
  // The global scope of a plug-in (its command group name, e.g. "opener"), or nullptr.
  const ResolvedScope* global_scope(std::string_view plugin) const;
  // A command scope named by an admitting entry, or nullptr.
  const ResolvedScope* command_scope(std::uint64_t scope_key) const;

  const Catalogue& catalogue() const { return catalogue_; }
  const Resolved& resolved() const { return resolved_; }

 private:
  Catalogue catalogue_;
  Resolved resolved_;
};

// Whether one entry admits a call: its execution context is tested first, then its labels (a web
// view label pattern that matches, or else a window label pattern that matches).
bool entry_matches(const ResolvedCommand& entry, std::string_view window_label, std::string_view webview_label,
                   const CallOrigin& origin);

// ---- Compiled-in form ----------------------------------------------------------------------------
// The generated manifest construction describes the catalogue and the resolved set with these
// static tables and builds the authority from them at start-up. Pattern texts are stored once and
// referred to by index; every entry still compiles patterns of its own.
namespace data {

struct PermissionData {
  std::string_view identifier;
  std::span<const std::string_view> allow;
  std::span<const std::string_view> deny;
  std::string_view scope_allow;  // JSON array text; empty when the permission has no allow scope
  std::string_view scope_deny;   // likewise for the deny scope
};

struct PermissionSetData {
  std::string_view identifier;
  std::string_view description;
  std::span<const std::string_view> permissions;
};

struct ManifestData {
  std::string_view name;
  bool has_default = false;
  std::span<const std::string_view> default_members;
  std::span<const PermissionData> permissions;  // ascending identifier order
  std::span<const PermissionSetData> sets;
};

inline constexpr std::int32_t LOCAL = -1;
inline constexpr std::int64_t NO_SCOPE = -1;

struct EntryData {
  std::int32_t remote_url = LOCAL;           // index into url_patterns, or LOCAL
  std::span<const std::uint16_t> windows;    // indexes into label_patterns
  std::span<const std::uint16_t> webviews;   // indexes into label_patterns
  std::int64_t scope_id = NO_SCOPE;
};

struct CommandData {
  std::string_view key;
  std::span<const EntryData> entries;
};

struct CommandScopeData {
  std::uint64_t id;
  std::string_view allow;  // JSON array text
  std::string_view deny;   // JSON array text
};

struct GlobalScopeData {
  std::string_view plugin;
  std::string_view allow;  // JSON array text
  std::string_view deny;   // JSON array text
};

struct AuthorityData {
  std::span<const ManifestData> catalogue;  // the application's own manifest first
  std::span<const std::string_view> label_patterns;
  std::span<const std::string_view> url_patterns;
  std::span<const CommandData> allowed;  // ascending key order
  std::span<const CommandData> denied;
  std::span<const CommandScopeData> command_scopes;
  std::span<const GlobalScopeData> global_scopes;
  bool has_app_acl = false;
};

Catalogue build_catalogue(std::span<const ManifestData> manifests);
// Fails when a label or URL pattern does not compile or a scope text is not a JSON array.
Result<Resolved> build_resolved(const AuthorityData& data);
Result<Authority> build_authority(const AuthorityData& data);

}  // namespace data

}  // namespace weft::acl
