// Build-time checks of the permission data against what the application says it must come out as:
// the catalogue's manifests, their sizes and default sets in stored order, the allowed-command table's
// keys in byte order with their entry lists, the scopes and the number of patterns compiled at
// start-up. A permission file edited by mistake then stops the build instead of changing what pages
// may call.
#include <algorithm>

#include "codegen.hpp"
#include "json_reader.hpp"

namespace weft::codegen {

namespace {

std::string in_quotes(std::string_view s) { return "\"" + std::string(s) + "\""; }

// Formats a list as ["a", "b"] for error messages; an empty list gives [].
std::string join(const std::vector<std::string>& list) {
  std::string s = "[";
  for (std::size_t i = 0; i < list.size(); ++i) s += (i ? ", " : "") + in_quotes(list[i]);
  return s + "]";
}

// Names the first difference of two ordered lists.
void compare_lists(const std::vector<std::string>& actual, const std::vector<std::string>& expected,
                   const std::string& what) {
  // Checks the shared prefix first, then the lengths. Actual [a, b, c] against expected [a, x]
  // reports item 2 is "b", expected "x"; against [a, b] it reports 3 items, expected 2, with "c"
  // as the first extra one.
  for (std::size_t i = 0; i < std::min(actual.size(), expected.size()); ++i)
    if (actual[i] != expected[i])
      throw InputError(what + ": item " + std::to_string(i + 1) + " is " + in_quotes(actual[i]) + ", expected " +
                       in_quotes(expected[i]));
  if (actual.size() > expected.size())
    throw InputError(what + ": " + std::to_string(actual.size()) + " items, expected " +
                     std::to_string(expected.size()) + "; the first extra one is " + in_quotes(actual[expected.size()]));
  if (actual.size() < expected.size())
    throw InputError(what + ": " + std::to_string(actual.size()) + " items, expected " +
                     std::to_string(expected.size()) + "; the first missing one is " + in_quotes(expected[actual.size()]));
}

void compare_count(std::size_t actual, std::size_t expected, const std::string& what) {
  if (actual != expected)
    throw InputError(what + ": " + std::to_string(actual) + ", expected " + std::to_string(expected));
}

// Byte order, as the program's maps keep their keys (std::string compares as unsigned char).
template <class Map>
void check_byte_order(const Map& map, const std::string& what) {
  // Bytes compare as unsigned, so at the same position a byte at or above 0x80 sorts after every
  // ASCII byte.
  auto before = [](std::string_view a, std::string_view b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
      return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
    });
  };
  const std::string* previous = nullptr;
  for (const auto& [key, _] : map) {
    // The test is strict, so two equal neighbouring keys fail too.
    if (previous && !before(*previous, key))
      throw InputError(what + ": " + in_quotes(key) + " does not follow " + in_quotes(*previous) + " in byte order");
    previous = &key;
  }
}

// Turns pattern indexes back into their texts, so entries are compared by text rather than by
// index.
std::vector<std::string> entry_texts(const std::vector<std::uint16_t>& indexes, const std::vector<std::string>& texts) {
  std::vector<std::string> out;
  for (auto i : indexes) out.push_back(texts.at(i));
  return out;
}

// Walks the expected manifest list. Each named manifest must exist, have the expected permission
// count, keep its permissions in byte order, and have or lack a default set as listed, with its
// members in stored order. Then the catalogue's names must match the listed names in order, and
// the platform's permission total must match.
void check_catalogue(ObjectReader& r, const acl::Catalogue& catalogue) {
  const auto& list = r.raw("catalogue");
  if (!list.is_array()) throw InputError(r.at("catalogue") + ": expected a list of manifests");
  std::vector<std::string> names, expected_names;
  for (const auto& [name, _] : catalogue) names.push_back(name);
  for (std::size_t i = 0; i < list.size(); ++i) {
    ObjectReader m(list[i], r.at("catalogue") + "[" + std::to_string(i) + "]");
    expected_names.push_back(m.required_string("manifest"));
    const std::string& name = expected_names.back();
    auto found = catalogue.find(name);
    if (found == catalogue.end()) throw InputError("the catalogue has no manifest " + in_quotes(name));
    const acl::Manifest& manifest = found->second;
    const auto& permissions = m.raw("permissions");
    if (!permissions.is_number_unsigned()) throw InputError(m.at("permissions") + ": expected a count");
    compare_count(manifest.permissions.size(), permissions.get<std::size_t>(),
                  "permissions of manifest " + in_quotes(name));
    check_byte_order(manifest.permissions, "permissions of manifest " + in_quotes(name));
    auto members = m.optional_strings("default");
    // A listed default array demands a default set and an absent one demands none; each mismatch
    // gets its own message.
    if (members.has_value() != manifest.default_permission.has_value())
      throw InputError("manifest " + in_quotes(name) + (members ? " has no default permission set, expected one"
                                                           : " has a default permission set, expected none"));
    if (members) compare_lists(manifest.default_permission->permissions, *members,
                               "default permission set of " + in_quotes(name) + " (stored order)");
    m.finish();
  }
  check_byte_order(catalogue, "the catalogue");
  // The listed manifests must appear in the catalogue's byte order, with none left out.
  compare_lists(names, expected_names, "manifests of the catalogue (byte order)");

  std::size_t platform = 0;
  // The application's own manifest is left out of the platform total.
  for (const auto& [name, manifest] : catalogue)
    if (name != acl::APP_MANIFEST_NAME) platform += manifest.permissions.size();
  const auto& expected_platform = r.raw("platformPermissions");
  if (!expected_platform.is_number_unsigned()) throw InputError(r.at("platformPermissions") + ": expected a count");
  compare_count(platform, expected_platform.get<std::size_t>(), "Permissions of the platform's manifests");
}

// Checks the allowed-command table. Its keys must be in byte order and match the listed keys, and
// each key's entries must follow one shared pattern. contexts gives the remote URL pattern, or
// "local", of each entry in turn, and windows and webviews give the label patterns every entry
// must carry.
void check_allowed(ObjectReader& r, const ResolvedOut& resolved) {
  ObjectReader a(r.raw("allowed"), r.at("allowed"));
  std::vector<std::string> keys;
  for (const auto& [key, _] : resolved.allowed) keys.push_back(key);
  check_byte_order(resolved.allowed, "the allowed-command table");
  compare_lists(keys, a.strings("keys"), "keys of the allowed-command table (byte order)");

  // Every key carries the standard entry list once, or as many times as "groups" says.
  const std::vector<std::string> contexts = a.strings("contexts");
  const std::vector<std::string> windows = a.strings("windows");
  const std::vector<std::string> webviews = a.strings("webviews");
  std::map<std::string, std::size_t> groups;
  if (a.has("groups"))
    for (const auto& [key, count] : a.raw("groups").items()) {
      if (!count.is_number_unsigned()) throw InputError(a.at("groups") + "." + key + ": expected a count");
      groups[key] = count.get<std::size_t>();
    }
  a.finish();
  for (const auto& [key, entries] : resolved.allowed) {
    // A key absent from groups counts as one group. With contexts [local, u] and a group count of
    // 2, a key needs 4 entries, whose contexts run local, u, local, u.
    const std::size_t expected_groups = groups.count(key) ? groups.at(key) : 1;
    // With an empty contexts list the count must be zero, so the loop below never computes i % 0.
    compare_count(entries.size(), expected_groups * contexts.size(), "entries of " + in_quotes(key));
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const EntryOut& e = entries[i];
      const std::string where = "entry " + std::to_string(i + 1) + " of " + in_quotes(key);
      // LOCAL marks an entry with no remote URL; any other value indexes url_patterns.
      const std::string context = e.remote_url == acl::data::LOCAL
                                      ? std::string("local")
                                      : resolved.url_patterns.at(static_cast<std::size_t>(e.remote_url));
      if (context != contexts[i % contexts.size()])
        throw InputError(where + ": context " + in_quotes(context) + ", expected " + in_quotes(contexts[i % contexts.size()]));
      if (entry_texts(e.windows, resolved.label_patterns) != windows)
        throw InputError(where + ": window label patterns " + join(entry_texts(e.windows, resolved.label_patterns)) +
                         ", expected " + join(windows));
      if (entry_texts(e.webviews, resolved.label_patterns) != webviews)
        throw InputError(where + ": web view label patterns " + join(entry_texts(e.webviews, resolved.label_patterns)) +
                         ", expected " + join(webviews));
      if (e.scope_id != acl::data::NO_SCOPE) throw InputError(where + ": carries a scope key, expected none");
    }
  }
  // A groups name that is not a table key fails, so a stale group count cannot go unnoticed.
  for (const auto& [key, _] : groups)
    if (!resolved.allowed.count(key)) throw InputError(r.at("allowed.groups") + ": " + in_quotes(key) + " is not in the table");
}

// Checks the denied-command keys in order, only the number of command-scope entries, the global
// scopes plug-in by plug-in, and the application-permissions flag.
void check_scopes(ObjectReader& r, const ResolvedOut& resolved) {
  std::vector<std::string> denied;
  for (const auto& [key, _] : resolved.denied) denied.push_back(key);
  compare_lists(denied, r.strings("denied"), "keys of the denied-command table");
  const auto& command_scopes = r.raw("commandScopes");
  if (!command_scopes.is_number_unsigned()) throw InputError(r.at("commandScopes") + ": expected a count");
  compare_count(resolved.command_scopes.size(), command_scopes.get<std::size_t>(), "entries of the command-scope table");

  const auto& global = r.raw("globalScopes");
  if (!global.is_object()) throw InputError(r.at("globalScopes") + ": expected an object");
  std::vector<std::string> plugins, expected_plugins;
  for (const auto& [plugin, _] : resolved.global_scopes) plugins.push_back(plugin);
  for (const auto& [plugin, _] : global.items()) expected_plugins.push_back(plugin);
  // Both sides iterate their keys in sorted order, so this compares the two sets of plug-in names.
  compare_lists(plugins, expected_plugins, "plug-ins of the global-scope table");
  for (const auto& [plugin, scope] : resolved.global_scopes) {
    ObjectReader s(global.at(plugin), r.at("globalScopes") + "." + plugin);
    for (const auto& [list, actual] : {std::pair{"allow", &scope.allow}, std::pair{"deny", &scope.deny}}) {
      // A null list counts as empty. The comparison is JSON equality, so element order matters.
      const nlohmann::json expected = s.raw(list).is_null() ? nlohmann::json::array() : s.raw(list);
      if (nlohmann::json(*actual) != expected)
        throw InputError("global scope of " + in_quotes(plugin) + ": " + list + " list " + nlohmann::json(*actual).dump() +
                         ", expected " + expected.dump() + " (stored order)");
    }
    s.finish();
  }

  // applicationPermissions defaults to false, so a file that omits it requires the flag to be
  // unset.
  const bool flag = r.boolean("applicationPermissions", false);
  if (resolved.has_app_acl != flag)
    throw InputError(std::string("the application-permissions flag is ") + (resolved.has_app_acl ? "set" : "not set") +
                     ", expected " + (flag ? "set" : "not set"));
}

// What the manifest construction compiles at every start: one pattern per entry and label.
void check_compiled(ObjectReader& r, const ResolvedOut& resolved) {
  // Counts over both the allowed and the denied tables. Each entry adds its window and web view
  // label counts, plus one URL if it is remote. An entry with two windows, one web view and a
  // remote URL adds 3 labels and 1 URL.
  ObjectReader c(r.raw("compiledPatterns"), r.at("compiledPatterns"));
  std::size_t labels = 0, urls = 0;
  for (const auto* table : {&resolved.allowed, &resolved.denied})
    for (const auto& [_, entries] : *table)
      for (const auto& e : entries) {
        labels += e.windows.size() + e.webviews.size();
        urls += e.remote_url == acl::data::LOCAL ? 0 : 1;
      }
  const auto& expected_labels = c.raw("labels");
  const auto& expected_urls = c.raw("remoteUrls");
  if (!expected_labels.is_number_unsigned() || !expected_urls.is_number_unsigned())
    throw InputError(r.at("compiledPatterns") + ": expected the counts \"labels\" and \"remoteUrls\"");
  c.finish();
  compare_count(labels, expected_labels.get<std::size_t>(), "label patterns compiled at start-up");
  compare_count(urls, expected_urls.get<std::size_t>(), "Remote URL patterns compiled at start-up");
}

}  // namespace

// Parses the expectations file and runs the catalogue, allowed, scope and compiled-pattern checks
// in that order. The first InputError stops the run and comes back prefixed with the file's name.
Expected<void> check_expectations(const acl::Catalogue& catalogue, const ResolvedOut& resolved,
                                  const std::filesystem::path& file) {
  try {
    nlohmann::json doc = parse_json_file(file.string());
    ObjectReader r(doc, file.filename().string());
    (void)r.optional_string("description");
    check_catalogue(r, catalogue);
    check_allowed(r, resolved);
    check_scopes(r, resolved);
    check_compiled(r, resolved);
    r.finish();
    return {};
  } catch (const InputError& e) {
    return tl::unexpected(file.filename().string() + ": the permission data differ from what it expects: " + e.what());
  }
}

}  // namespace weft::codegen
