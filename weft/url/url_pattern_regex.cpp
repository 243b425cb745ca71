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

bool is_digit(char c) { return c >= '0' && c <= '9'; }

tl::unexpected<Error> invalid(std::string_view why, std::string_view source) {
  return make_error("invalid regular expression: " + std::string(why) + " in /" + std::string(source) + "/");
}
tl::unexpected<Error> unsupported(std::string_view why, std::string_view source) {
  return make_error("unsupported regular expression feature: " + std::string(why) + " in /" +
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

// One pass over the source. An escape reads the same inside and outside a class but translates
// differently, so it is a phase of its own; the rest of a class and the rest of the pattern differ
// in which characters are syntax.
class Translator {
 public:
  explicit Translator(std::string_view source) : s_(source), n_(source.size()) { out_.reserve(source.size() * 2); }

  Result<std::string> run() {
    while (i_ < n_) {
      Step step = s_[i_] == '\\' ? escape() : class_depth_ > 0 ? class_item() : pattern_item();
      if (!step) return tl::unexpected(std::move(step.error()));
    }
    if (class_depth_ != 0) return invalid("unterminated class", s_);
    return std::move(out_);
  }

 private:
  using Step = Result<void>;
  // An escape's translation: true when it is an atom (a quantifier may follow), false for an assertion.
  using Atom = Result<bool>;

  // Writes `text` for the `length` source characters at the cursor.
  void emit(std::string_view text, size_t length, bool quantifiable) {
    out_.append(text);
    i_ += length;
    can_quantify_ = quantifiable;
  }

  // At a backslash.
  Step escape() {
    if (i_ + 1 >= n_) return invalid("trailing backslash", s_);
    char e = s_[i_ + 1];
    i_ += 2;
    Atom atom = translate_escape(e);
    if (!atom) return tl::unexpected(std::move(atom.error()));
    can_quantify_ = *atom;
    return {};
  }

  // The escape "\e"; the cursor is past it.
  Atom translate_escape(char e) {
    const bool in_class = class_depth_ > 0;
    switch (e) {
      case 'd': out_ += in_class ? "0-9" : "[0-9]"; return true;
      case 'D': out_ += "[^0-9]"; return true;
      case 'w': out_ += in_class ? std::string(JS_WORD) : "[" + std::string(JS_WORD) + "]"; return true;
      case 'W': out_ += "[^" + std::string(JS_WORD) + "]"; return true;
      case 's': out_ += in_class ? std::string(JS_SPACE) : "[" + std::string(JS_SPACE) + "]"; return true;
      case 'S': out_ += "[^" + std::string(JS_SPACE) + "]"; return true;
      case 'b':
        if (in_class) {
          out_ += "\\x08";
          return true;
        }
        out_ += JS_WORD_BOUNDARY;
        return false;
      case 'B':
        if (in_class) return invalid("\\B in a class", s_);
        out_ += JS_NOT_WORD_BOUNDARY;
        return false;
      case 'f': out_ += "\\f"; return true;
      case 'n': out_ += "\\n"; return true;
      case 'r': out_ += "\\r"; return true;
      case 't': out_ += "\\t"; return true;
      case 'v': out_ += "\\x0B"; return true;
      case '0':
        if (i_ < n_ && is_digit(s_[i_])) return invalid("octal escape", s_);
        out_ += "\\x00";
        return true;
      case 'c':
        if (i_ >= n_ || !((s_[i_] | 0x20) >= 'a' && (s_[i_] | 0x20) <= 'z')) return invalid("\\c escape", s_);
        out_ += "\\c";
        out_.push_back(s_[i_++]);
        return true;
      case 'x': return hex_digits(2, "\\x", "\\x escape");
      case 'u':
        if (i_ < n_ && s_[i_] == '{') return braced_code_point();
        return hex_digits(4, "\\u", "\\u escape");
      case 'p': return delimited("\\p", '{', '}', "\\p escape");
      case 'P': return delimited("\\P", '{', '}', "\\p escape");
      case 'k': return delimited("\\k", '<', '>', "\\k escape");
      case 'q':
        if (in_class) return unsupported("\\q{...} strings in a class (ICU has no string literals in sets)", s_);
        return invalid("\\q escape", s_);
      case '^': case '$': case '\\': case '.': case '*': case '+': case '?': case '(': case ')': case '[':
      case ']': case '{': case '}': case '|': case '/':
        out_ += '\\';
        out_ += e;
        return true;
      default:
        if (e >= '1' && e <= '9') {
          out_ += '\\';
          out_ += e;
          while (i_ < n_ && is_digit(s_[i_])) out_ += s_[i_++];
          return true;
        }
        // Inside a "v" class, the reserved punctuators may be escaped.
        if (in_class && std::string_view("&-!#%,:;<=>@`~").find(e) != std::string_view::npos) {
          out_ += '\\';
          out_ += e;
          return true;
        }
        return invalid(std::string("escape \\") + e, s_);
    }
  }

  // "\xHH" and "\uHHHH": exactly `count` hex digits, kept as they are after ICU's `prefix`.
  Atom hex_digits(size_t count, std::string_view prefix, std::string_view what) {
    if (i_ + count > n_) return invalid(what, s_);
    for (size_t k = i_; k < i_ + count; ++k)
      if (!is_hex_digit(s_[k])) return invalid(what, s_);
    out_ += prefix;
    out_.append(s_.substr(i_, count));
    i_ += count;
    return true;
  }

  // "\u{H...}", which ICU writes "\x{H...}".
  Atom braced_code_point() {
    size_t close = s_.find('}', i_);
    if (close == std::string_view::npos || close == i_ + 1) return invalid("\\u{} escape", s_);
    for (size_t k = i_ + 1; k < close; ++k)
      if (!is_hex_digit(s_[k])) return invalid("\\u{} escape", s_);
    out_ += "\\x{";
    out_.append(s_.substr(i_ + 1, close - i_ - 1));
    out_ += "}";
    i_ = close + 1;
    return true;
  }

  // "\p{...}", "\P{...}" and "\k<...>": the same in both dialects, up to the closing delimiter.
  Atom delimited(std::string_view prefix, char open, char close_char, std::string_view what) {
    if (i_ >= n_ || s_[i_] != open) return invalid(what, s_);
    size_t close = s_.find(close_char, i_);
    if (close == std::string_view::npos) return invalid(what, s_);
    out_ += prefix;
    out_.append(s_.substr(i_, close - i_ + 1));
    i_ = close + 1;
    return true;
  }

  // At '[' (outside a class or nested in one), not "[]" or "[^]".
  void open_class() {
    ++class_depth_;
    out_ += '[';
    if (i_ + 1 < n_ && s_[i_ + 1] == '^') {
      out_ += '^';
      ++i_;
    }
    ++i_;
  }

  // A "v" class's "&&" and "--" operators, or the character alone (written as `single`).
  void operator_or(char c, std::string_view single) {
    if (i_ + 1 < n_ && s_[i_ + 1] == c) {
      out_ += c;
      out_ += c;
      ++i_;
    } else {
      out_ += single;
    }
    ++i_;
  }

  // Inside a class, at anything but a backslash.
  Step class_item() {
    const char c = s_[i_];
    switch (c) {
      case '[':
        open_class();
        return {};
      case ']':
        --class_depth_;
        out_ += ']';
        if (class_depth_ == 0) can_quantify_ = true;
        break;
      case '&':
        operator_or('&', "\\&");
        return {};
      case '-':
        operator_or('-', "-");
        return {};
      case '(': case ')': case '{': case '}': case '/': case '|':
        return invalid(std::string("unescaped '") + c + "' in a class", s_);
      case ':': case '$': case '^': case '#': case ' ':
        out_ += '\\';
        out_ += c;
        break;
      default:
        out_ += c;
    }
    ++i_;
    return {};
  }

  // Outside any class, at anything but a backslash.
  Step pattern_item() {
    const char c = s_[i_];
    switch (c) {
      case '[':
        if (s_.substr(i_, 2) == "[]") {
          emit("(?!)", 2, true);  // matches nothing
        } else if (s_.substr(i_, 3) == "[^]") {
          emit("[\\x{0}-\\x{10FFFF}]", 3, true);
        } else {
          open_class();
          can_quantify_ = true;
        }
        return {};
      case '(':
        return group();
      case ')':
        emit(")", 1, true);
        return {};
      case '*': case '+': case '?': case '{':
        return quantifier();
      case '}': case ']':
        return invalid(std::string("lone '") + c + "'", s_);
      case '$':
        emit("\\z", 1, false);
        return {};
      case '^': case '|':
        emit(s_.substr(i_, 1), 1, false);
        return {};
      case '.':
        emit("[^\\n\\r\\u2028\\u2029]", 1, true);
        return {};
      case '#': case ' ':
        out_ += '\\';
        emit(s_.substr(i_, 1), 1, true);
        return {};
      default:
        emit(s_.substr(i_, 1), 1, true);
        return {};
    }
  }

  // At '(': a group, a lookaround or a named group. Nothing may be repeated right after it opens.
  Step group() {
    if (i_ + 1 >= n_ || s_[i_ + 1] != '?') {
      emit("(", 1, false);
      return {};
    }
    if (i_ + 2 >= n_) return invalid("group", s_);
    const char k = s_[i_ + 2];
    size_t length = 0;
    if (k == ':' || k == '=' || k == '!') {
      length = 3;
    } else if (k == '<' && i_ + 3 < n_ && (s_[i_ + 3] == '=' || s_[i_ + 3] == '!')) {
      length = 4;
    } else if (k == '<') {
      size_t close = s_.find('>', i_ + 3);
      if (close == std::string_view::npos || close == i_ + 3) return invalid("group name", s_);
      for (size_t j = i_ + 3; j < close; ++j) {
        char g = s_[j];
        bool ok = g == '_' || g == '$' || ((g | 0x20) >= 'a' && (g | 0x20) <= 'z') || (j > i_ + 3 && is_digit(g));
        if (!ok) return invalid("group name", s_);
      }
      length = close - i_ + 1;
    } else {
      return invalid(std::string("group (?") + k, s_);
    }
    emit(s_.substr(i_, length), length, false);
    return {};
  }

  // At '*', '+', '?' or '{': a quantifier, with its lazy '?', after something that can be repeated.
  Step quantifier() {
    size_t length = 1;
    if (s_[i_] == '{') {
      length = brace_quantifier_length(s_, i_);
      if (length == 0) return invalid("lone '{'", s_);
    }
    if (!can_quantify_) return invalid("nothing to repeat", s_);
    out_.append(s_.substr(i_, length));
    i_ += length;
    if (i_ < n_ && s_[i_] == '?') {
      out_ += '?';
      ++i_;
    }
    if (i_ < n_ && (s_[i_] == '*' || s_[i_] == '+' || s_[i_] == '?' || (s_[i_] == '{' && brace_quantifier_length(s_, i_))))
      return invalid("nothing to repeat", s_);
    can_quantify_ = false;
    return {};
  }

  std::string_view s_;
  size_t n_;
  size_t i_ = 0;
  std::string out_;
  int class_depth_ = 0;
  bool can_quantify_ = false;  // whether the previous item is something a quantifier may follow
};

}  // namespace

Result<std::string> translate_ecmascript_regexp(std::string_view s) { return Translator(s).run(); }

// In ICU's match steps, roughly milliseconds.
constexpr int32_t MATCH_TIME_LIMIT = 50;

Regex::~Regex() = default;

Result<std::shared_ptr<const Regex>> Regex::compile(std::string_view source, bool ignore_case) {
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
