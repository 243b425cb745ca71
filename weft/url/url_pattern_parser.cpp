// URL Pattern: the tokenizer, the pattern parser, and the generation of pattern strings and
// regular expressions from a part list.
#include <unicode/uchar.h>

#include <algorithm>

#include "url_pattern_internal.hpp"

namespace weft::url_pattern_detail {

// A name's first code point may be '$', '_' or any Unicode ID_Start code point, and later ones may
// also be ZWNJ, ZWJ or ID_Continue. Digits are not ID_Start, so a name never begins with a digit,
// and the parser uses that to tell its own numeric names from written ones.
bool is_valid_name_code_point(char32_t c, bool first) {
  if (first) return c == '$' || c == '_' || u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ID_START);
  return c == '$' || c == 0x200C || c == 0x200D || u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ID_CONTINUE);
}

namespace {

// Holds the scan state. `index` is where the token being built starts, `next_index` is just past
// the last code point read, and `code_point` is that code point.
struct Tokenizer {
  const std::u32string& input;
  TokenizePolicy policy;
  std::vector<Token> tokens;
  size_t index = 0;
  size_t next_index = 0;
  char32_t code_point = 0;

  // Has no bounds check, so callers must keep `next_index` below `input.size()`.
  void get_next_code_point() { code_point = input[next_index++]; }
  void seek_and_get_next_code_point(size_t i) {
    next_index = i;
    get_next_code_point();
  }
  // The token is stamped with the old `index`, then `index` jumps to `next_position`, which may
  // lie beyond the value. A regexp token's value leaves out its closing ')' but the scan resumes
  // after it.
  void add_token(TokenType type, size_t next_position, size_t value_position, size_t value_length) {
    tokens.push_back(Token{type, index, input.substr(value_position, value_length)});
    index = next_position;
  }
  void add_token_default_length(TokenType type, size_t next_position, size_t value_position) {
    add_token(type, next_position, value_position, next_position - value_position);
  }
  void add_token_default(TokenType type) { add_token_default_length(type, next_index, index); }
  // Under the strict policy this returns false and the caller fails. Under the lenient one it
  // emits an invalid_char token from `value_position` to `next_position` and scanning goes on from
  // there.
  bool error(size_t next_position, size_t value_position) {
    if (policy == TokenizePolicy::strict) return false;
    add_token_default_length(TokenType::invalid_char, next_position, value_position);
    return true;
  }
};

}  // namespace

Result<std::vector<Token>> tokenize(const std::u32string& input, TokenizePolicy policy) {
  Tokenizer t{input, policy, {}};
  auto fail = [&](const char* what) {
    return make_error(std::string("invalid pattern: ") + what + " at " + std::to_string(t.index) + " in \"" +
                          u32_to_utf8(input) + "\"");
  };
  // Each pass starts at `t.index`, reads one code point and emits exactly one token, or fails.
  while (t.index < input.size()) {
    t.seek_and_get_next_code_point(t.index);
    char32_t c = t.code_point;
    if (c == '*') {
      t.add_token_default(TokenType::asterisk);
      continue;
    }
    if (c == '+' || c == '?') {
      t.add_token_default(TokenType::other_modifier);
      continue;
    }
    if (c == '\\') {
      // A backslash as the last code point has nothing to escape. Otherwise the escaped_char token
      // holds only the escaped code point, so "\:" yields the value ":".
      if (t.index == input.size() - 1) {
        if (!t.error(t.next_index, t.index)) return fail("trailing backslash");
        continue;
      }
      size_t escaped_index = t.next_index;
      t.get_next_code_point();
      t.add_token(TokenType::escaped_char, t.next_index, escaped_index, t.next_index - escaped_index);
      continue;
    }
    if (c == '{') {
      t.add_token_default(TokenType::open);
      continue;
    }
    if (c == '}') {
      t.add_token_default(TokenType::close);
      continue;
    }
    // The name runs while code points are valid, and only the first is checked with `first` set.
    // For ":id/" the token is "id" and the scan resumes at '/'; for ":1" no name is read.
    if (c == ':') {
      size_t name_position = t.next_index;
      size_t name_start = name_position;
      while (name_position < input.size()) {
        t.seek_and_get_next_code_point(name_position);
        if (!is_valid_name_code_point(t.code_point, name_position == name_start)) break;
        name_position = t.next_index;
      }
      if (name_position <= name_start) {
        if (!t.error(name_start, t.index)) return fail("missing group name");
        continue;
      }
      t.add_token_default_length(TokenType::name, name_position, name_start);
      continue;
    }
    // The regexp group ends where the depth returns to zero. It must be ASCII and must not start
    // with '?', and every nested '(' must be followed by '?'. A generated regular expression
    // therefore gets no capture groups besides the ones the generator adds.
    if (c == '(') {
      int depth = 1;
      size_t regexp_position = t.next_index;
      size_t regexp_start = regexp_position;
      bool error = false;
      const char* why = "";
      while (regexp_position < input.size()) {
        t.seek_and_get_next_code_point(regexp_position);
        if (t.code_point > 0x7F) {
          why = "non-ASCII character in a regular expression";
          error = true;
          break;
        }
        if (regexp_position == regexp_start && t.code_point == '?') {
          why = "regular expression group starting with '?'";
          error = true;
          break;
        }
        // An escape consumes the next code point too, so an escaped ')' or '(' leaves the depth
        // alone.
        if (t.code_point == '\\') {
          if (regexp_position == input.size() - 1) {
            why = "trailing backslash in a regular expression";
            error = true;
            break;
          }
          t.get_next_code_point();
          if (t.code_point > 0x7F) {
            why = "non-ASCII character in a regular expression";
            error = true;
            break;
          }
          regexp_position = t.next_index;
          continue;
        }
        if (t.code_point == ')') {
          --depth;
          if (depth == 0) {
            regexp_position = t.next_index;
            break;
          }
        } else if (t.code_point == '(') {
          ++depth;
          if (regexp_position == input.size() - 1) {
            why = "unterminated regular expression group";
            error = true;
            break;
          }
          // This peeks at the code point after '(' and then rewinds, so the '?' is read again on
          // the next pass as an ordinary character.
          size_t temporary_position = t.next_index;
          t.get_next_code_point();
          if (t.code_point != '?') {
            why = "capturing group inside a regular expression";
            error = true;
            break;
          }
          t.next_index = temporary_position;
        }
        regexp_position = t.next_index;
      }
      // In lenient mode the invalid_char token covers only the '(' (from `t.index` to
      // `regexp_start`), and scanning resumes inside the group.
      if (error) {
        if (!t.error(regexp_start, t.index)) return fail(why);
        continue;
      }
      // The loop ran out of input before the depth reached zero.
      if (depth != 0) {
        if (!t.error(regexp_start, t.index)) return fail("unbalanced parentheses");
        continue;
      }
      // Here `regexp_position` is one past the closing ')', which is excluded. For "(a+)" at 0,
      // start is 1 and position is 4, so the length is 2 and the value is "a+".
      size_t regexp_length = regexp_position - regexp_start - 1;
      if (regexp_length == 0) {
        if (!t.error(regexp_start, t.index)) return fail("empty regular expression");
        continue;
      }
      t.add_token(TokenType::regexp, regexp_position, regexp_start, regexp_length);
      continue;
    }
    t.add_token_default(TokenType::chr);
  }
  // The final end token, with an empty value, lets the parser's unchecked `try_consume` always
  // find a token until end itself is consumed.
  t.add_token_default_length(TokenType::end, t.index, t.index);
  return std::move(t.tokens);
}

// Backslashes pattern syntax so the text tokenizes back as chr or escaped_char; "a:b" becomes
// "a\:b". It works byte by byte, which is enough because UTF-8 continuation and lead bytes never
// equal these ASCII characters.
std::string escape_pattern_string(std::string_view input) {
  std::string out;
  for (char c : input) {
    switch (c) {
      case '+': case '*': case '?': case ':': case '{': case '}': case '(': case ')': case '\\':
        out.push_back('\\');
        break;
      default:
        break;
    }
    out.push_back(c);
  }
  return out;
}

namespace {

// Escapes ECMAScript syntax characters byte by byte, so fixed text, prefixes and suffixes match
// literally; "a.b" becomes "a\.b".
std::string escape_regexp_string(std::string_view input) {
  std::string out;
  for (char c : input) {
    switch (c) {
      case '.': case '+': case '*': case '?': case '^': case '$': case '{': case '}': case '(': case ')':
      case '[': case ']': case '|': case '/': case '\\':
        out.push_back('\\');
        break;
      default:
        break;
    }
    out.push_back(c);
  }
  return out;
}

std::string modifier_string(Modifier m) {
  switch (m) {
    case Modifier::zero_or_more: return "*";
    case Modifier::optional: return "?";
    case Modifier::one_or_more: return "+";
    default: return "";
  }
}

// The field order must match the aggregate initializer in `parse_pattern_string`. Literal text
// gathers in `pending_fixed_value` until a group or the end flushes it through `encode` as one
// fixed_text part. `error` carries a failure out to the caller.
struct PatternParser {
  std::vector<Token> tokens;
  const EncodingCallback& encode;
  std::string segment_wildcard;
  const Options& options;
  std::vector<Part> parts;
  std::u32string pending_fixed_value;
  size_t index = 0;
  int next_numeric_name = 0;
  Error error;

  // Relies on the trailing end token, which is never consumed mid-iteration, to keep `index` in
  // range.
  const Token* try_consume(TokenType type) {
    if (tokens[index].type != type) return nullptr;
    return &tokens[index++];
  }
  const Token* try_consume_modifier() {
    if (auto* t = try_consume(TokenType::other_modifier)) return t;
    return try_consume(TokenType::asterisk);
  }
  // An asterisk is a full wildcard only when no name precedes it. In ":id*" the '*' is left for
  // `try_consume_modifier` and becomes a modifier.
  const Token* try_consume_regexp_or_wildcard(const Token* name) {
    const Token* t = try_consume(TokenType::regexp);
    if (name == nullptr && t == nullptr) t = try_consume(TokenType::asterisk);
    return t;
  }
  std::u32string consume_text() {
    std::u32string result;
    while (true) {
      const Token* t = try_consume(TokenType::chr);
      if (t == nullptr) t = try_consume(TokenType::escaped_char);
      if (t == nullptr) break;
      result += t->value;
    }
    return result;
  }
  // The buffer is cleared even when encoding fails, and parsing stops then anyway.
  bool maybe_add_part_from_pending() {
    if (pending_fixed_value.empty()) return true;
    auto encoded = encode(u32_to_utf8(pending_fixed_value));
    pending_fixed_value.clear();
    if (!encoded) {
      error = encoded.error();
      return false;
    }
    parts.push_back(Part{PartType::fixed_text, *encoded, Modifier::none, "", "", ""});
    return true;
  }
  // Builds one part from a group or a braced section; the modifier's first code point maps '?',
  // '*' and otherwise '+'.
  bool add_part(const std::u32string& prefix, const Token* name_token, const Token* regexp_or_wildcard,
                const std::u32string& suffix, const Token* modifier_token) {
    Modifier modifier = Modifier::none;
    if (modifier_token != nullptr) {
      char32_t m = modifier_token->value[0];
      modifier = m == '?' ? Modifier::optional : m == '*' ? Modifier::zero_or_more : Modifier::one_or_more;
    }
    // A braced section with no group and no modifier, such as "{abc}", merges into the surrounding
    // literal text.
    if (name_token == nullptr && regexp_or_wildcard == nullptr && modifier == Modifier::none) {
      pending_fixed_value += prefix;
      return true;
    }
    if (!maybe_add_part_from_pending()) return false;
    // Text with a modifier but no group, such as "{abc}?", becomes an optional fixed_text part. An
    // empty "{}?" adds nothing.
    if (name_token == nullptr && regexp_or_wildcard == nullptr) {
      if (prefix.empty()) return true;
      auto encoded = encode(u32_to_utf8(prefix));
      if (!encoded) {
        error = encoded.error();
        return false;
      }
      parts.push_back(Part{PartType::fixed_text, *encoded, modifier, "", "", ""});
      return true;
    }
    std::string regexp_value;
    if (regexp_or_wildcard == nullptr) {
      regexp_value = segment_wildcard;
    } else if (regexp_or_wildcard->type == TokenType::asterisk) {
      regexp_value = FULL_WILDCARD_REGEXP;
    } else {
      regexp_value = u32_to_utf8(regexp_or_wildcard->value);
    }
    // A written regexp equal to the segment wildcard, or to ".*", is stored as that wildcard type
    // with an empty value, so only regexp parts carry a value.
    PartType type = PartType::regexp;
    if (regexp_value == segment_wildcard) {
      type = PartType::segment_wildcard;
      regexp_value.clear();
    } else if (regexp_value == FULL_WILDCARD_REGEXP) {
      type = PartType::full_wildcard;
      regexp_value.clear();
    }
    // Unnamed groups get "0", "1" and so on in parse order; these can never clash with written
    // names, which cannot begin with a digit.
    std::string name;
    if (name_token != nullptr) {
      name = u32_to_utf8(name_token->value);
    } else if (regexp_or_wildcard != nullptr) {
      name = std::to_string(next_numeric_name++);
    }
    // Only group parts are compared. Fixed_text parts have empty names, so they are skipped by
    // type.
    for (const Part& p : parts) {
      if (p.type != PartType::fixed_text && p.name == name) {
        error.message = "invalid pattern: duplicate group name \"" + name + "\"";
        return false;
      }
    }
    auto encoded_prefix = encode(u32_to_utf8(prefix));
    if (!encoded_prefix) {
      error = encoded_prefix.error();
      return false;
    }
    auto encoded_suffix = encode(u32_to_utf8(suffix));
    if (!encoded_suffix) {
      error = encoded_suffix.error();
      return false;
    }
    parts.push_back(Part{type, regexp_value, modifier, name, *encoded_prefix, *encoded_suffix});
    return true;
  }
};

}  // namespace

// With delimiter '/' this gives "[^\/]+?", a lazy run of one or more non-delimiter code points.
// With no delimiter it gives "[^]+?", any code points.
std::string segment_wildcard_regexp(const Options& options) {
  std::string out = "[^";
  if (options.delimiter != 0) out += escape_regexp_string(u32_to_utf8(std::u32string(1, options.delimiter)));
  out += "]+?";
  return out;
}

// Each pass tries a chr token, then a name, then a regexp or asterisk. A group takes the character
// before it as its prefix only if that character is the options prefix. With prefix '/', "/:id" is
// one part with prefix "/", while "x:id" flushes "x" as text.
Result<std::vector<Part>> parse_pattern_string(std::string_view input, const Options& options,
                                                                 const EncodingCallback& encode) {
  auto tokens = tokenize(utf8_to_u32(input), TokenizePolicy::strict);
  if (!tokens) return tl::unexpected(tokens.error());
  PatternParser p{std::move(*tokens), encode, segment_wildcard_regexp(options), options, {}, {}, 0, 0, {}};
  auto fail = [&]() { return tl::unexpected(p.error); };
  while (p.index < p.tokens.size()) {
    const Token* char_token = p.try_consume(TokenType::chr);
    const Token* name_token = p.try_consume(TokenType::name);
    const Token* regexp_or_wildcard = p.try_consume_regexp_or_wildcard(name_token);
    if (name_token != nullptr || regexp_or_wildcard != nullptr) {
      std::u32string prefix;
      if (char_token != nullptr) prefix = char_token->value;
      if (!prefix.empty() && (options.prefix == 0 || prefix != std::u32string(1, options.prefix))) {
        p.pending_fixed_value += prefix;
        prefix.clear();
      }
      // Pending text is flushed before the group so parts keep their source order.
      if (!p.maybe_add_part_from_pending()) return fail();
      const Token* modifier = p.try_consume_modifier();
      if (!p.add_part(prefix, name_token, regexp_or_wildcard, U"", modifier)) return fail();
      continue;
    }
    const Token* fixed = char_token;
    if (fixed == nullptr) fixed = p.try_consume(TokenType::escaped_char);
    if (fixed != nullptr) {
      p.pending_fixed_value += fixed->value;
      continue;
    }
    // The braced form "{text :name (regexp) text}" with an optional modifier after the brace.
    if (p.try_consume(TokenType::open) != nullptr) {
      std::u32string prefix = p.consume_text();
      const Token* name = p.try_consume(TokenType::name);
      const Token* rw = p.try_consume_regexp_or_wildcard(name);
      std::u32string suffix = p.consume_text();
      if (p.try_consume(TokenType::close) == nullptr)
        return make_error("invalid pattern: expected '}' in \"" + std::string(input) + "\"");
      const Token* modifier = p.try_consume_modifier();
      if (!p.add_part(prefix, name, rw, suffix, modifier)) return fail();
      continue;
    }
    // When nothing else matched, only the end token may follow. A lone '}', a modifier not after a
    // group, as in "a?", or an invalid_char token is an error.
    if (!p.maybe_add_part_from_pending()) return fail();
    if (p.try_consume(TokenType::end) == nullptr)
      return make_error("invalid pattern: unexpected character in \"" + std::string(input) + "\"");
  }
  return std::move(p.parts);
}

// The result is anchored with ^ and $. Each group part pushes its name in order and opens exactly
// one capturing group, and every other group is non-capturing, so `names[k]` labels capture group
// k+1. `names` is appended to, not cleared.
std::string generate_regular_expression(const std::vector<Part>& parts, const Options& options,
                                        std::vector<std::string>& names) {
  std::string result = "^";
  std::string segment_wildcard = segment_wildcard_regexp(options);
  for (const Part& part : parts) {
    if (part.type == PartType::fixed_text) {
      if (part.modifier == Modifier::none) {
        result += escape_regexp_string(part.value);
      } else {
        result += "(?:" + escape_regexp_string(part.value) + ")" + modifier_string(part.modifier);
      }
      continue;
    }
    names.push_back(part.name);
    std::string regexp_value = part.value;
    if (part.type == PartType::segment_wildcard) {
      regexp_value = segment_wildcard;
    } else if (part.type == PartType::full_wildcard) {
      regexp_value = FULL_WILDCARD_REGEXP;
    }
    // For '*' or '+' an outer capture surrounds the repetition, so all the repeated text lands in
    // one group: ":id+" with delimiter '/' gives "((?:[^\/]+?)+)".
    if (part.prefix.empty() && part.suffix.empty()) {
      if (part.modifier == Modifier::none || part.modifier == Modifier::optional) {
        result += "(" + regexp_value + ")" + modifier_string(part.modifier);
      } else {
        result += "((?:" + regexp_value + ")" + modifier_string(part.modifier) + ")";
      }
      continue;
    }
    std::string prefix = escape_regexp_string(part.prefix);
    std::string suffix = escape_regexp_string(part.suffix);
    if (part.modifier == Modifier::none || part.modifier == Modifier::optional) {
      result += "(?:" + prefix + "(" + regexp_value + ")" + suffix + ")" + modifier_string(part.modifier);
      continue;
    }
    // A repeated group with a prefix or suffix captures its first item and then any number of
    // "suffix prefix item" runs. With prefix "/" and ":id+" this gives
    // "(?:\/((?:[^\/]+?)(?:\/(?:[^\/]+?))*))", which captures "a/b" from "/a/b".
    result += "(?:" + prefix + "((?:" + regexp_value + ")(?:" + suffix + prefix + "(?:" + regexp_value + "))*)" +
              suffix + ")";
    if (part.modifier == Modifier::zero_or_more) result += "?";
  }
  result += "$";
  return result;
}

// Writes a pattern string that parses back to the same parts, adding braces or backslashes
// wherever a plain rendering would be tokenized or grouped differently.
std::string generate_pattern_string(const std::vector<Part>& parts, const Options& options) {
  std::string result;
  std::string segment_wildcard = segment_wildcard_regexp(options);
  auto first_code_point = [](const std::string& s) -> char32_t {
    std::u32string u = utf8_to_u32(s);
    return u.empty() ? 0 : u.front();
  };
  auto last_code_point = [](const std::string& s) -> char32_t {
    std::u32string u = utf8_to_u32(s);
    return u.empty() ? 0 : u.back();
  };
  for (size_t i = 0; i < parts.size(); ++i) {
    const Part& part = parts[i];
    const Part* previous = i > 0 ? &parts[i - 1] : nullptr;
    const Part* next = i + 1 < parts.size() ? &parts[i + 1] : nullptr;
    if (part.type == PartType::fixed_text) {
      if (part.modifier == Modifier::none) {
        result += escape_pattern_string(part.value);
      } else {
        result += "{" + escape_pattern_string(part.value) + "}" + modifier_string(part.modifier);
      }
      continue;
    }
    bool custom_name = !(part.name[0] >= '0' && part.name[0] <= '9');
    // Braces are needed for any suffix, and for a prefix that the parser would not take as the
    // options prefix.
    bool needs_grouping =
        !part.suffix.empty() ||
        (!part.prefix.empty() && (options.prefix == 0 || utf8_to_u32(part.prefix) != std::u32string(1, options.prefix)));
    // A bare ":id" followed by text starting with a name code point would read as a longer name,
    // so ":id" then "x" becomes "{:id}x". Followed by an unnamed group, its "(…)" would read as
    // id's regexp.
    if (!needs_grouping && custom_name && part.type == PartType::segment_wildcard &&
        part.modifier == Modifier::none && next != nullptr && next->prefix.empty() && next->suffix.empty()) {
      if (next->type == PartType::fixed_text) {
        needs_grouping = !next->value.empty() && is_valid_name_code_point(first_code_point(next->value), false);
      } else {
        needs_grouping = next->name[0] >= '0' && next->name[0] <= '9';
      }
    }
    // Without braces, text ending in the prefix character would be taken back as this group's
    // prefix. Fixed "/" then an unprefixed ":id" is written "/{:id}".
    if (!needs_grouping && part.prefix.empty() && previous != nullptr && previous->type == PartType::fixed_text &&
        options.prefix != 0 && last_code_point(previous->value) == options.prefix) {
      needs_grouping = true;
    }
    if (needs_grouping) result += "{";
    result += escape_pattern_string(part.prefix);
    if (custom_name) result += ":" + part.name;
    // A regexp value goes out unescaped inside parentheses, as the tokenizer read it.
    if (part.type == PartType::regexp) {
      result += "(" + part.value + ")";
    } else if (part.type == PartType::segment_wildcard && !custom_name) {
      result += "(" + segment_wildcard + ")";
    } else if (part.type == PartType::full_wildcard) {
      // "*" is used only where it cannot be read as a modifier of the group before it. After a
      // bare ":id", a full wildcard is written "(.*)" instead.
      if (!custom_name && (previous == nullptr || previous->type == PartType::fixed_text ||
                           previous->modifier != Modifier::none || needs_grouping || !part.prefix.empty())) {
        result += "*";
      } else {
        result += "(" + std::string(FULL_WILDCARD_REGEXP) + ")";
      }
    }
    // A suffix starting with a name code point would extend the name, so a backslash turns it into
    // an escaped_char; "{:id\x}" keeps "x" as the suffix.
    if (part.type == PartType::segment_wildcard && custom_name && !part.suffix.empty() &&
        is_valid_name_code_point(first_code_point(part.suffix), false)) {
      result += "\\";
    }
    result += escape_pattern_string(part.suffix);
    if (needs_grouping) result += "}";
    result += modifier_string(part.modifier);
  }
  return result;
}

}  // namespace weft::url_pattern_detail
