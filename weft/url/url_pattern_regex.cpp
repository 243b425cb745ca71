// ECMAScript regular expressions ("v" flag, as URL Pattern compiles them) on ICU's engine.
// ICU works on code points, as the "v" flag does; the translation below pins down where the two
// dialects differ (\d, \w, \s, \b and '.' are ASCII or JavaScript-defined, '$' is end of input)
// and rejects what ECMAScript rejects but ICU would accept (possessive quantifiers, \H, (?R)...).
#include <unicode/utext.h>

#include "url_pattern_internal.hpp"

namespace weft::url_pattern_detail {

namespace {

constexpr std::string_view JS_SPACE =
    "\\t\\n\\x0B\\f\\r\\x20\\u00A0\\u1680\\u2000-\\u200A\\u2028\\u2029\\u202F\\u205F\\u3000\\uFEFF";
constexpr std::string_view JS_WORD = "a-zA-Z0-9_";
constexpr std::string_view JS_WORD_BOUNDARY =
    "(?:(?<=[a-zA-Z0-9_])(?![a-zA-Z0-9_])|(?<![a-zA-Z0-9_])(?=[a-zA-Z0-9_]))";
constexpr std::string_view JS_NOT_WORD_BOUNDARY =
    "(?:(?<=[a-zA-Z0-9_])(?=[a-zA-Z0-9_])|(?<![a-zA-Z0-9_])(?![a-zA-Z0-9_]))";

bool is_hex(char c) { return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

tl::unexpected<std::string> invalid(std::string_view why, std::string_view source) {
  return tl::unexpected("invalid regular expression: " + std::string(why) + " in /" + std::string(source) + "/");
}
tl::unexpected<std::string> unsupported(std::string_view why, std::string_view source) {
  return tl::unexpected("unsupported regular expression feature: " + std::string(why) + " in /" +
                        std::string(source) + "/");
}

// Length of a quantifier "{n}", "{n,}" or "{n,m}" at s[i], or 0.
size_t brace_quantifier_length(std::string_view s, size_t i) {
  size_t j = i + 1;
  size_t digits = 0;
  while (j < s.size() && is_digit(s[j])) ++j, ++digits;
  if (digits == 0) return 0;
  if (j < s.size() && s[j] == ',') {
    ++j;
    while (j < s.size() && is_digit(s[j])) ++j;
  }
  if (j < s.size() && s[j] == '}') return j - i + 1;
  return 0;
}

}  // namespace

tl::expected<std::string, std::string> translate_ecmascript_regexp(std::string_view s) {
  std::string out;
  out.reserve(s.size() * 2);
  int class_depth = 0;
  bool can_quantify = false;  // whether the previous item is something a quantifier may follow
  size_t i = 0;
  const size_t n = s.size();
  while (i < n) {
    char c = s[i];
    if (c == '\\') {
      if (i + 1 >= n) return invalid("trailing backslash", s);
      char e = s[i + 1];
      i += 2;
      bool in_class = class_depth > 0;
      switch (e) {
        case 'd': out += in_class ? "0-9" : "[0-9]"; break;
        case 'D': out += "[^0-9]"; break;
        case 'w': out += in_class ? std::string(JS_WORD) : "[" + std::string(JS_WORD) + "]"; break;
        case 'W': out += "[^" + std::string(JS_WORD) + "]"; break;
        case 's': out += in_class ? std::string(JS_SPACE) : "[" + std::string(JS_SPACE) + "]"; break;
        case 'S': out += "[^" + std::string(JS_SPACE) + "]"; break;
        case 'b':
          if (in_class) {
            out += "\\x08";
          } else {
            out += JS_WORD_BOUNDARY;
            can_quantify = false;
            continue;
          }
          break;
        case 'B':
          if (in_class) return invalid("\\B in a class", s);
          out += JS_NOT_WORD_BOUNDARY;
          can_quantify = false;
          continue;
        case 'f': out += "\\f"; break;
        case 'n': out += "\\n"; break;
        case 'r': out += "\\r"; break;
        case 't': out += "\\t"; break;
        case 'v': out += "\\x0B"; break;
        case '0':
          if (i < n && is_digit(s[i])) return invalid("octal escape", s);
          out += "\\x00";
          break;
        case 'c':
          if (i >= n || !((s[i] | 0x20) >= 'a' && (s[i] | 0x20) <= 'z')) return invalid("\\c escape", s);
          out += "\\c";
          out.push_back(s[i++]);
          break;
        case 'x':
          if (i + 1 >= n || !is_hex(s[i]) || !is_hex(s[i + 1])) return invalid("\\x escape", s);
          out += "\\x";
          out.append(s.substr(i, 2));
          i += 2;
          break;
        case 'u':
          if (i < n && s[i] == '{') {
            size_t close = s.find('}', i);
            if (close == std::string_view::npos || close == i + 1) return invalid("\\u{} escape", s);
            for (size_t k = i + 1; k < close; ++k)
              if (!is_hex(s[k])) return invalid("\\u{} escape", s);
            out += "\\x{";
            out.append(s.substr(i + 1, close - i - 1));
            out += "}";
            i = close + 1;
          } else {
            if (i + 3 >= n || !is_hex(s[i]) || !is_hex(s[i + 1]) || !is_hex(s[i + 2]) || !is_hex(s[i + 3]))
              return invalid("\\u escape", s);
            out += "\\u";
            out.append(s.substr(i, 4));
            i += 4;
          }
          break;
        case 'p':
        case 'P': {
          if (i >= n || s[i] != '{') return invalid("\\p escape", s);
          size_t close = s.find('}', i);
          if (close == std::string_view::npos) return invalid("\\p escape", s);
          out += '\\';
          out += e;
          out.append(s.substr(i, close - i + 1));
          i = close + 1;
          break;
        }
        case 'k': {
          if (i >= n || s[i] != '<') return invalid("\\k escape", s);
          size_t close = s.find('>', i);
          if (close == std::string_view::npos) return invalid("\\k escape", s);
          out += "\\k";
          out.append(s.substr(i, close - i + 1));
          i = close + 1;
          break;
        }
        case 'q':
          if (in_class) return unsupported("\\q{...} strings in a class (ICU has no string literals in sets)", s);
          return invalid("\\q escape", s);
        case '^': case '$': case '\\': case '.': case '*': case '+': case '?': case '(': case ')': case '[':
        case ']': case '{': case '}': case '|': case '/':
          out += '\\';
          out += e;
          break;
        default:
          if (e >= '1' && e <= '9') {
            out += '\\';
            out += e;
            while (i < n && is_digit(s[i])) out += s[i++];
            break;
          }
          // Inside a "v" class, the reserved punctuators may be escaped.
          if (in_class && std::string_view("&-!#%,:;<=>@`~").find(e) != std::string_view::npos) {
            out += '\\';
            out += e;
            break;
          }
          return invalid(std::string("escape \\") + e, s);
      }
      can_quantify = true;
      continue;
    }

    if (class_depth > 0) {
      switch (c) {
        case '[':
          ++class_depth;
          out += '[';
          if (i + 1 < n && s[i + 1] == '^') {
            out += '^';
            ++i;
          }
          break;
        case ']':
          --class_depth;
          out += ']';
          if (class_depth == 0) can_quantify = true;
          break;
        case '&':
          if (i + 1 < n && s[i + 1] == '&') {
            out += "&&";
            ++i;
          } else {
            out += "\\&";
          }
          break;
        case '-':
          if (i + 1 < n && s[i + 1] == '-') {
            out += "--";
            ++i;
          } else {
            out += '-';
          }
          break;
        case '(': case ')': case '{': case '}': case '/': case '|':
          return invalid(std::string("unescaped '") + c + "' in a class", s);
        case ':': case '$': case '^': case '#': case ' ':
          out += '\\';
          out += c;
          break;
        default:
          out += c;
      }
      ++i;
      continue;
    }

    switch (c) {
      case '[':
        if (s.substr(i, 2) == "[]") {
          out += "(?!)";  // matches nothing
          i += 2;
          can_quantify = true;
          continue;
        }
        if (s.substr(i, 3) == "[^]") {
          out += "[\\x{0}-\\x{10FFFF}]";
          i += 3;
          can_quantify = true;
          continue;
        }
        class_depth = 1;
        out += '[';
        if (i + 1 < n && s[i + 1] == '^') {
          out += '^';
          ++i;
        }
        break;
      case '(':
        if (i + 1 < n && s[i + 1] == '?') {
          if (i + 2 >= n) return invalid("group", s);
          char k = s[i + 2];
          if (k == ':' || k == '=' || k == '!') {
            out.append(s.substr(i, 3));
            i += 3;
          } else if (k == '<' && i + 3 < n && (s[i + 3] == '=' || s[i + 3] == '!')) {
            out.append(s.substr(i, 4));
            i += 4;
          } else if (k == '<') {
            size_t close = s.find('>', i + 3);
            if (close == std::string_view::npos || close == i + 3) return invalid("group name", s);
            for (size_t j = i + 3; j < close; ++j) {
              char g = s[j];
              bool ok = g == '_' || g == '$' || ((g | 0x20) >= 'a' && (g | 0x20) <= 'z') ||
                        (j > i + 3 && is_digit(g));
              if (!ok) return invalid("group name", s);
            }
            out.append(s.substr(i, close - i + 1));
            i = close + 1;
          } else {
            return invalid(std::string("group (?") + k, s);
          }
          can_quantify = false;
          continue;
        }
        out += '(';
        can_quantify = false;
        ++i;
        continue;
      case ')':
        out += ')';
        ++i;
        can_quantify = true;
        continue;
      case '*':
      case '+':
      case '?':
      case '{': {
        size_t len = 1;
        if (c == '{') {
          len = brace_quantifier_length(s, i);
          if (len == 0) return invalid("lone '{'", s);
        }
        if (!can_quantify) return invalid("nothing to repeat", s);
        out.append(s.substr(i, len));
        i += len;
        if (i < n && s[i] == '?') {
          out += '?';
          ++i;
        }
        if (i < n && (s[i] == '*' || s[i] == '+' || s[i] == '?' || (s[i] == '{' && brace_quantifier_length(s, i))))
          return invalid("nothing to repeat", s);
        can_quantify = false;
        continue;
      }
      case '}':
      case ']':
        return invalid(std::string("lone '") + c + "'", s);
      case '$':
        out += "\\z";
        ++i;
        can_quantify = false;
        continue;
      case '^':
        out += '^';
        ++i;
        can_quantify = false;
        continue;
      case '|':
        out += '|';
        ++i;
        can_quantify = false;
        continue;
      case '.':
        out += "[^\\n\\r\\u2028\\u2029]";
        break;
      case '#':
      case ' ':
        out += '\\';
        out += c;
        break;
      default:
        out += c;
    }
    ++i;
    can_quantify = true;
  }
  if (class_depth != 0) return invalid("unterminated class", s);
  return out;
}

// In ICU's match steps, roughly milliseconds.
constexpr int32_t MATCH_TIME_LIMIT = 50;

Regex::~Regex() = default;

tl::expected<std::shared_ptr<const Regex>, std::string> Regex::compile(std::string_view source, bool ignore_case) {
  auto translated = translate_ecmascript_regexp(source);
  if (!translated) return tl::unexpected(translated.error());
  UErrorCode status = U_ZERO_ERROR;
  UParseError parse_error;
  icu::UnicodeString pattern = icu::UnicodeString::fromUTF8(*translated);
  uint32_t flags = ignore_case ? UREGEX_CASE_INSENSITIVE : 0;
  std::unique_ptr<icu::RegexPattern> compiled(icu::RegexPattern::compile(pattern, flags, parse_error, status));
  if (U_FAILURE(status)) {
    if (status == U_REGEX_LOOK_BEHIND_LIMIT)
      return unsupported("lookbehind of unbounded length (ICU needs a bounded lookbehind)", source);
    if (status == U_REGEX_PROPERTY_SYNTAX || status == U_ILLEGAL_ARGUMENT_ERROR)
      return unsupported(std::string("Unicode property unknown to ICU 72 (") + u_errorName(status) + ")", source);
    return invalid(u_errorName(status), source);
  }
  std::shared_ptr<Regex> regex(new Regex());
  regex->pattern_ = std::move(compiled);
  return std::shared_ptr<const Regex>(std::move(regex));
}

bool Regex::match(std::string_view input, std::vector<std::optional<std::string>>* groups) const {
  UErrorCode status = U_ZERO_ERROR;
  UText text = UTEXT_INITIALIZER;
  utext_openUTF8(&text, input.data(), static_cast<int64_t>(input.size()), &status);
  if (U_FAILURE(status)) return false;
  std::unique_ptr<icu::RegexMatcher> matcher(pattern_->matcher(status));
  bool matched = false;
  if (U_SUCCESS(status)) {
    // Backtracking can take exponential time ("a*****b" against a long miss); a match that runs
    // past the limit counts as no match rather than holding the caller.
    matcher->setTimeLimit(MATCH_TIME_LIMIT, status);
    matcher->reset(&text);
    matched = matcher->matches(status) && U_SUCCESS(status);
    if (matched && groups != nullptr) {
      int32_t count = matcher->groupCount();
      groups->clear();
      for (int32_t g = 1; g <= count; ++g) {
        int64_t start = matcher->start64(g, status);
        int64_t end = matcher->end64(g, status);
        if (U_FAILURE(status) || start < 0) {
          groups->push_back(std::nullopt);
          status = U_ZERO_ERROR;
        } else {
          groups->push_back(std::string(input.substr(static_cast<size_t>(start), static_cast<size_t>(end - start))));
        }
      }
    }
  }
  matcher.reset();
  utext_close(&text);
  return matched;
}

}  // namespace weft::url_pattern_detail
