#pragma once
// The path group ("plugin:path|..."): lexical operations on POSIX path texts and the application's
// folders. Nothing here touches the file system; texts are UTF-8 and only '/' separates components.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "weft/error.hpp"

namespace weft {
class Invoke;
}

namespace weft::detail {

struct AppInner;

// "." and ".." resolved, repeated separators collapsed, no trailing separator: "a//b/./c/../" is
// "a/b". ".." above the root is dropped; a relative path keeps its leading "..". Empty gives ".".
std::string normalize_path(std::string_view path);
// The non-empty parts joined with '/', then normalized; a later absolute part does not restart.
std::string join_paths(const std::vector<std::string>& parts);
// From the right, the parts up to and including the last absolute one, on top of `cwd` when none is
// absolute; normalized.
std::string resolve_paths(const std::vector<std::string>& parts, std::string_view cwd);
bool is_absolute_path(std::string_view path);
// The final component as written (trailing separators ignored), without `ext` when the name ends
// with it and is longer. Fails for "", the root, and a final "." or "..".
Result<std::string> path_basename(std::string_view path, std::optional<std::string_view> ext = std::nullopt);
// Everything before the final component: "." for a bare name, "/" for a name in the root. Fails for
// "" and the root.
Result<std::string> path_dirname(std::string_view path);
// The final component's text after its last dot (a leading dot does not count); "" for "name.".
Result<std::string> path_extname(std::string_view path);

// Answers one call of the path group.
void path_group(AppInner& app, const std::string& command, const Invoke& call);

}  // namespace weft::detail
