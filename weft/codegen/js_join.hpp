#pragma once
// Joins a page-side script into one line for the manifest record.
#include <string>
#include <string_view>

#include <tl/expected.hpp>

namespace weft::codegen {

// The script as one line that ends with one line feed. Comments go; a run of white space becomes one
// blank where the tokens on both sides need it, else nothing. String, template and regular
// expression literals stay as written, except that a line continuation inside a string is dropped
// and a line break inside a template literal becomes the escape "\n" (the same cooked text). Where a
// line break ended a `return`, `throw`, `break`, `continue` or `yield`, or stood before a `++` or
// `--`, a semicolon takes its place, as automatic semicolon insertion would have put it there.
// Fails on an unterminated literal or comment.
tl::expected<std::string, std::string> join_script(std::string_view source);

}  // namespace weft::codegen
