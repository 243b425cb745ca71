/*
 * Answers the path command group by mapping a command name and its JSON arguments onto text-only
 * path functions over '/'-separated paths, plus a lookup of the application's named folders. run
 * checks the arguments (texts, no NUL), picks the operation and turns its Result into JSON;
 * path_group then resolves or rejects the invocation with it. join and resolve both end in
 * normalize_path, so their outputs follow its rules. Apart from the arguments, only the folder
 * lookup (environment variables) and resolve (the current folder) read anything.
 */
#include "path_commands.hpp"

#include <filesystem>

#include "app_inner.hpp"
#include "weft/paths.hpp"

namespace weft::detail {

namespace {

// The components between separators, empty ones and "." left out.
std::vector<std::string_view> components(std::string_view path) {
  // Trace of "a//b/./c/": the pieces are "a", "", "b", ".", "c", and a last "" after the final
  // slash; the empty ones and "." are skipped, giving a, b, c. The loop runs while start <= size
  // so that last piece is examined; an empty path gives an empty list.
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t slash = path.find('/', start);
    std::string_view part = path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (!part.empty() && part != ".") out.push_back(part);
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return out;
}

std::string_view without_trailing_separators(std::string_view path) {
  while (path.size() > 1 && path.ends_with('/')) path.remove_suffix(1);
  return path;
}

}  // namespace

bool is_absolute_path(std::string_view path) { return path.starts_with('/'); }

std::string normalize_path(std::string_view path) {
  bool absolute = is_absolute_path(path);
  std::vector<std::string_view> kept;
  // A ".." removes the part before it unless that part is itself a kept "..", which only a
  // relative path can have: "../a/../.." gives "../..", while for "/../a" the ".." above the root
  // is dropped, giving "/a".
  for (std::string_view part : components(path)) {
    if (part != "..") {
      kept.push_back(part);
    } else if (!kept.empty() && kept.back() != "..") {
      kept.pop_back();
    } else if (!absolute) {
      kept.push_back(part);
    }
  }
  // An absolute path with nothing kept ends as "/" and never reaches the "." fallback.
  std::string out = absolute ? "/" : "";
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i) out += '/';
    out += kept[i];
  }
  if (out.empty()) out = ".";
  return out;
}

// Empty parts are skipped so they add no separator; since normalizing comes after joining, {"a",
// "/b"} becomes "a//b" and then "a/b".
std::string join_paths(const std::vector<std::string>& parts) {
  std::string joined;
  for (const auto& part : parts) {
    if (part.empty()) continue;
    if (!joined.empty()) joined += '/';
    joined += part;
  }
  return normalize_path(joined);
}

std::string resolve_paths(const std::vector<std::string>& parts, std::string_view cwd) {
  std::vector<std::string> used;
  bool absolute = false;
  // Walks from the right and stops after the first absolute part, inserting at the front to keep
  // the order: {"/x", "y", "/z", "w"} uses "/z", "w" and gives "/z/w"; {"a", "b"} with cwd "/home"
  // gives "/home/a/b".
  for (auto it = parts.rbegin(); it != parts.rend() && !absolute; ++it) {
    if (it->empty()) continue;
    used.insert(used.begin(), *it);
    absolute = is_absolute_path(*it);
  }
  if (!absolute) used.insert(used.begin(), std::string(cwd));
  return join_paths(used);
}

Result<std::string> path_basename(std::string_view path, std::optional<std::string_view> ext) {
  std::string_view trimmed = without_trailing_separators(path);
  std::size_t slash = trimmed.rfind('/');
  std::string_view name = slash == std::string_view::npos ? trimmed : trimmed.substr(slash + 1);
  if (name.empty() || name == "." || name == "..")
    return make_error("the path \"" + std::string(path) + "\" has no final name");
  // The extension is removed only when the name is strictly longer than it: "file.txt" with ".txt"
  // gives "file", but ".txt" with ".txt" stays ".txt"; an empty ext changes nothing.
  if (ext && !ext->empty() && name.size() > ext->size() && name.ends_with(*ext)) name.remove_suffix(ext->size());
  return std::string(name);
}

Result<std::string> path_dirname(std::string_view path) {
  std::string_view trimmed = without_trailing_separators(path);
  // Trailing separators go first, so "/a/" becomes "/a", whose parent is "/", and "a/b/" gives
  // "a".
  if (trimmed.empty() || trimmed == "/") return make_error("the path \"" + std::string(path) + "\" has no parent");
  std::size_t slash = trimmed.rfind('/');
  if (slash == std::string_view::npos) return std::string(".");
  std::string_view parent = trimmed.substr(0, slash);
  while (parent.ends_with('/')) parent.remove_suffix(1);
  if (parent.empty()) return std::string("/");
  return std::string(parent);
}

Result<std::string> path_extname(std::string_view path) {
  auto name = path_basename(path);
  if (!name) return name;
  // "archive.tar.gz" gives "gz" and "name." gives ""; for ".bashrc" the only dot is at 0, so there
  // is no extension. A failed basename is passed on unchanged.
  std::size_t dot = name->rfind('.');
  if (dot == std::string::npos || dot == 0)
    return make_error("the path \"" + std::string(path) + "\" has no extension");
  return name->substr(dot + 1);
}

namespace {

// A path is a text without NUL characters, which no file name can hold.
Result<std::string> path_text(const nlohmann::json& value, const char* name) {
  // The argument's name appears in the message, so the caller learns which argument was wrong.
  if (!value.is_string()) return make_error(std::string("invalid args: ") + name + " must be a text");
  auto text = value.get<std::string>();
  if (text.find('\0') != std::string::npos)
    return make_error(std::string("invalid args: ") + name + " holds a NUL character");
  return text;
}

Result<std::string> path_arg(const nlohmann::json& args, const char* name) {
  auto it = args.find(name);
  // A missing key is treated as JSON null, which then fails with the same "must be a text" message
  // as a value of the wrong type.
  return path_text(it == args.end() ? nlohmann::json() : *it, name);
}

Result<std::vector<std::string>> path_list_arg(const nlohmann::json& args) {
  auto it = args.find("paths");
  if (it == args.end() || !it->is_array()) return make_error("invalid args: paths must be a list of texts");
  std::vector<std::string> out;
  for (const auto& item : *it) {
    auto text = path_text(item, "paths");
    // The first bad item fails the whole list; its message names "paths", not the item's position.
    if (!text) return tl::unexpected(text.error());
    out.push_back(std::move(*text));
  }
  return out;
}

// Two pairs of names share a folder ("appData" with "appLocalData", "data" with "localData"); the
// application folders are keyed by the configured identifier, and any other name fails.
Result<std::filesystem::path> folder(const AppInner& app, const std::string& name) {
  const std::string& id = app.ctx.config.identifier;
  if (name == "appData" || name == "appLocalData") return app_local_data_dir(id);
  if (name == "appLog") return app_log_dir(id);
  if (name == "data" || name == "localData") return local_data_dir();
  if (name == "temp") return temp_dir();
  if (name == "home") return home_dir();
  return make_error("not supported: plugin:path|resolve_directory for the folder \"" + name + "\"");
}

Result<nlohmann::json> run(const AppInner& app, const std::string& command, const nlohmann::json& args) {
  // Wraps a Result of text as a Result of JSON, keeping the error as it is.
  auto text = [](Result<std::string> r) -> Result<nlohmann::json> {
    if (!r) return tl::unexpected(r.error());
    return nlohmann::json(std::move(*r));
  };
  // join and resolve share the list parsing; only resolve reads the current folder, and fails when
  // that cannot be read.
  if (command == "join" || command == "resolve") {
    auto parts = path_list_arg(args);
    if (!parts) return tl::unexpected(parts.error());
    if (command == "join") return join_paths(*parts);
    std::error_code ec;
    auto cwd = std::filesystem::current_path(ec);
    if (ec) return make_error("the current folder cannot be read: " + ec.message());
    return resolve_paths(*parts, cwd.string());
  }
  if (command == "resolve_directory") {
    auto name = args.find("directory");
    if (name == args.end() || !name->is_string()) return make_error("invalid args: directory must be a text");
    auto base = folder(app, name->get<std::string>());
    if (!base) return tl::unexpected(base.error());
    std::vector<std::string> parts{base->string()};
    // An absent or null "path" gives the folder itself; otherwise the two are joined and
    // normalized, so with TMPDIR unset, "temp" plus "logs/a.txt" gives "/tmp/logs/a.txt".
    if (args.contains("path") && !args["path"].is_null()) {
      auto sub = path_arg(args, "path");
      if (!sub) return tl::unexpected(sub.error());
      parts.push_back(std::move(*sub));
    }
    return join_paths(parts);
  }
  // Every remaining command needs "path", so an unknown command without one reports the argument
  // error rather than "not supported".
  auto path = path_arg(args, "path");
  if (!path) return tl::unexpected(path.error());
  if (command == "normalize") return normalize_path(*path);
  // The bool becomes a JSON true or false.
  if (command == "is_absolute") return is_absolute_path(*path);
  if (command == "dirname") return text(path_dirname(*path));
  if (command == "extname") return text(path_extname(*path));
  if (command == "basename") {
    std::optional<std::string> ext;
    // A null "ext" counts as absent, as "path" does for resolve_directory.
    if (args.contains("ext") && !args["ext"].is_null()) {
      auto e = path_arg(args, "ext");
      if (!e) return tl::unexpected(e.error());
      ext = std::move(*e);
    }
    return text(path_basename(*path, ext));
  }
  return make_error("not supported: plugin:path|" + command);
}

}  // namespace

// A failure's message text is what the caller receives as the rejection.
void path_group(AppInner& app, const std::string& command, const Invoke& call) {
  auto result = run(app, command, call.args());
  if (result)
    call.resolve(std::move(*result));
  else
    call.reject(result.error().message);
}

}  // namespace weft::detail
