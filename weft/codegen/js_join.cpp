/*
 * Joins a script into one line by a single forward scan. Each step either takes white space or a
 * comment into a pending gap, or reads one token (string, template text, regular expression,
 * number, word or punctuator) and passes it to emit, which decides whether the gap becomes
 * nothing, a blank or a semicolon. The kind of the last token, and its text for words and
 * punctuators, is kept between steps; it tells a regular expression from a division and drives the
 * gap decisions. A brace stack tells a block's closing brace from one that ends a template
 * substitution, where template text resumes. Each error names the line the scan reached.
 */
#include "js_join.hpp"

#include <vector>

namespace weft::codegen {

namespace {

// A backslash and every byte from 0x80 up count as word bytes, so a Unicode escape or a non-ASCII
// identifier stays inside one word, and two such words keep a blank between them.
bool is_word_byte(char c) {
  auto u = static_cast<unsigned char>(c);
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
         c == '\\' || u >= 0x80;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

enum class Token { Start, Word, Number, Punctuator, Literal, Regex };

// Keywords after which a slash starts a regular expression rather than a division.
bool regex_may_follow(std::string_view word) {
  for (std::string_view k : {"return", "typeof", "instanceof", "in", "of", "new", "delete", "void", "throw", "case",
                             "do", "else", "yield", "await"})
    if (word == k) return true;
  return false;
}

// Statements that a line break ends.
bool ended_by_line_break(std::string_view word) {
  for (std::string_view k : {"return", "throw", "break", "continue", "yield"})
    if (word == k) return true;
  return false;
}

class Joiner {
 public:
  explicit Joiner(std::string_view src) : src_(src) {}

  tl::expected<std::string, std::string> run() {
    // A leading byte order mark is skipped and never copied to the output.
    if (src_.starts_with("\xEF\xBB\xBF")) i_ = 3;
    while (i_ < src_.size()) {
      if (auto r = step(); !r) return tl::unexpected(r.error());
    }
    // A '$' still on the brace stack means a substitution was open when the input ended; a
    // leftover '{' is not reported.
    if (!braces_.empty() && braces_.back() == '$') return fail("unterminated template literal");
    // The result always ends with exactly one line feed, even for empty input, which gives just
    // "\n".
    out_ += '\n';
    return std::move(out_);
  }

 private:
  using Step = tl::expected<void, std::string>;

  tl::unexpected<std::string> fail(const std::string& what) const {
    std::size_t line = 1;
    // Counts line feeds before the scan position, starting at 1; a lone carriage return does not
    // advance the count.
    for (std::size_t k = 0; k < i_ && k < src_.size(); ++k) line += src_[k] == '\n';
    return tl::unexpected(what + " at line " + std::to_string(line));
  }

  // Length of the white space or line terminator at `at` (0: none); sets `line_break` for a terminator.
  std::size_t space_at(std::size_t at, bool& line_break) const {
    char c = src_[at];
    if (c == '\n' || c == '\r') {
      line_break = true;
      return 1;
    }
    if (c == ' ' || c == '\t' || c == '\v' || c == '\f') return 1;
    std::string_view rest = src_.substr(at);
    if (rest.starts_with("\xC2\xA0")) return 2;  // no-break space
    if (rest.starts_with("\xE2\x80\xA8") || rest.starts_with("\xE2\x80\xA9")) {
      line_break = true;  // line and paragraph separators
      return 3;
    }
    for (std::string_view zs : {"\xEF\xBB\xBF", "\xE1\x9A\x80", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"})
      if (rest.starts_with(zs)) return 3;
    if (rest.size() >= 3 && rest[0] == '\xE2' && rest[1] == '\x80' && static_cast<unsigned char>(rest[2]) >= 0x80 &&
        static_cast<unsigned char>(rest[2]) <= 0x8A)
      return 3;
    return 0;
  }

  Step step() {
    bool line_break = false;
    // White space only sets the gap flags. The line-break flag stays set across further white
    // space and comments until the next token is emitted.
    if (std::size_t n = space_at(i_, line_break)) {
      i_ += n;
      gap_ = true;
      gap_line_break_ = gap_line_break_ || line_break;
      return {};
    }
    char c = src_[i_];
    char next = i_ + 1 < src_.size() ? src_[i_ + 1] : '\0';
    if (c == '/' && next == '/') {
      while (i_ < src_.size() && src_[i_] != '\n' && src_[i_] != '\r') ++i_;
      gap_ = true;
      return {};
    }
    if (c == '/' && next == '*') {
      std::size_t end = src_.find("*/", i_ + 2);
      if (end == std::string_view::npos) return fail("unterminated comment");
      std::string_view body = src_.substr(i_, end - i_);
      gap_ = true;
      // A block comment that spans a line terminator counts as a line break for the semicolon
      // rules, just as a plain line break would.
      gap_line_break_ = gap_line_break_ || body.find_first_of("\n\r") != std::string_view::npos ||
                        body.find("\xE2\x80\xA8") != std::string_view::npos ||
                        body.find("\xE2\x80\xA9") != std::string_view::npos;
      i_ = end + 2;
      return {};
    }
    if (c == '\'' || c == '"') return string_literal(c);
    if (c == '`') {
      emit("`", Token::Literal);
      ++i_;
      return template_text();
    }
    if (c == '/' && slash_starts_regex()) return regex_literal();
    // A dot directly followed by a digit starts a number, as in ".5"; any other dot is a
    // punctuator.
    if (is_digit(c) || (c == '.' && is_digit(next))) return number();
    if (is_word_byte(c)) return word();
    return punctuator(c);
  }

  bool slash_starts_regex() const {
    switch (last_) {
      case Token::Start: return true;
      // After a word, only the listed keywords make a slash start a literal: in "x / 2" it
      // divides, in "return /a/" it starts a regular expression.
      case Token::Word: return regex_may_follow(last_word_);
      case Token::Number:
      case Token::Literal:
      case Token::Regex: return false;
      case Token::Punctuator:
        if (last_punct_ == ')' || last_punct_ == ']') return false;
        // A postfix ++ or -- ends an operand.
        if ((last_punct_ == '+' || last_punct_ == '-') && out_.size() >= 2 && out_[out_.size() - 2] == last_punct_)
          return false;
        return true;
    }
    return true;
  }

  // Writes a token, with whatever the gap before it needs.
  void emit(std::string_view text, Token kind) {
    if (gap_ && !out_.empty()) {
      char a = out_.back();
      char b = text.front();
      // A line break after return, throw, break, continue or yield becomes a semicolon unless the
      // next token is ";" or "}". For example, "return\nx" gives "return;x".
      bool ends_statement = gap_line_break_ && last_ == Token::Word && ended_by_line_break(last_word_);
      // A "++" or "--" after a line break that follows an operand also gets a semicolon, so
      // "a\n++b" gives "a;++b" and the operator does not attach to a.
      bool before_update = gap_line_break_ && (text == "++" || text == "--") &&
                           (last_ == Token::Word || last_ == Token::Number || last_ == Token::Literal ||
                            last_ == Token::Regex || (last_ == Token::Punctuator && (a == ')' || a == ']')));
      if ((ends_statement && text != ";" && text != "}") || before_update) {
        out_ += ';';
      } else {
        // A blank is kept only where joining would change the tokens. "a + +b" gives "a+ +b", not
        // "a++b". "1 .x" stays "1 .x", since "1." would read as a number. "/a/ in" keeps its blank
        // so that "in" is not taken as flags. "<" is kept apart from "!", and "-" from ">".
        bool blank = (is_word_byte(a) && is_word_byte(b)) || (last_ == Token::Regex && is_word_byte(b)) ||
                     ((a == '+' || a == '-') && b == a) || (a == '/' && (b == '/' || b == '*')) ||
                     (a == '<' && b == '!') || (a == '-' && b == '>') || (last_ == Token::Number && b == '.');
        if (blank) out_ += ' ';
      }
    }
    gap_ = false;
    gap_line_break_ = false;
    out_ += text;
    last_ = kind;
    // last_word_ and last_punct_ change only for their own token kinds; slash_starts_regex and
    // emit read them only when last_ matches.
    if (kind == Token::Word) last_word_ = std::string(text);
    if (kind == Token::Punctuator) last_punct_ = text.back();
  }

  // A backslash and what it escapes, at i_. A line continuation adds nothing to the literal's text.
  void escape(std::string& text) {
    char e = src_[i_ + 1];
    if (e == '\n' || e == '\r') {
      // A line continuation ends in LF, CR or CRLF; for CRLF three bytes are consumed so the LF is
      // not read as a raw line break.
      i_ += (e == '\r' && i_ + 2 < src_.size() && src_[i_ + 2] == '\n') ? 3 : 2;
      return;
    }
    text += '\\';
    text += e;
    i_ += 2;
  }

  Step string_literal(char quote) {
    std::string text(1, quote);
    ++i_;
    while (i_ < src_.size()) {
      char c = src_[i_];
      if (c == quote) {
        text += c;
        ++i_;
        emit(text, Token::Literal);
        return {};
      }
      // A raw line terminator inside a quoted string ends the loop and reports an unterminated
      // string.
      if (c == '\n' || c == '\r') break;
      if (c == '\\' && i_ + 1 < src_.size()) {
        escape(text);
        continue;
      }
      text += c;
      ++i_;
    }
    return fail("unterminated string literal");
  }

  // Template text after a backtick or after the "}" that closes a substitution.
  Step template_text() {
    std::string text;
    while (i_ < src_.size()) {
      char c = src_[i_];
      if (c == '`') {
        text += c;
        ++i_;
        // Template text goes straight to out_, bypassing emit, so no gap logic applies inside it;
        // a gap before the opening backtick was already handled by emit at the backtick.
        out_ += text;
        last_ = Token::Literal;
        return {};
      }
      if (c == '$' && i_ + 1 < src_.size() && src_[i_ + 1] == '{') {
        text += "${";
        i_ += 2;
        out_ += text;
        // The '$' entry lets punctuator recognise the matching "}" and resume template text after
        // it.
        braces_.push_back('$');
        last_ = Token::Punctuator;
        last_punct_ = '{';
        return {};
      }
      if (c == '\\' && i_ + 1 < src_.size()) {
        escape(text);
        continue;
      }
      if (c == '\n' || c == '\r') {
        text += "\\n";
        // A CRLF pair becomes a single "\n" escape, the same value that a lone LF gives.
        i_ += (c == '\r' && i_ + 1 < src_.size() && src_[i_ + 1] == '\n') ? 2 : 1;
        continue;
      }
      text += c;
      ++i_;
    }
    return fail("unterminated template literal");
  }

  Step regex_literal() {
    std::string text = "/";
    ++i_;
    bool in_class = false;
    while (i_ < src_.size()) {
      char c = src_[i_];
      // A regular expression literal cannot span lines, so a line terminator ends the loop with an
      // error.
      if (c == '\n' || c == '\r') break;
      if (c == '\\' && i_ + 1 < src_.size()) {
        text += c;
        text += src_[i_ + 1];
        i_ += 2;
        continue;
      }
      text += c;
      ++i_;
      // Inside a character class a slash does not end the literal, so "/[/]/" reads as one token.
      if (c == '[') in_class = true;
      else if (c == ']') in_class = false;
      else if (c == '/' && !in_class) {
        while (i_ < src_.size() && is_word_byte(src_[i_])) text += src_[i_++];
        emit(text, Token::Regex);
        return {};
      }
    }
    return fail("unterminated regular expression literal");
  }

  Step number() {
    std::size_t start = i_;
    bool hex = src_[i_] == '0' && i_ + 1 < src_.size() && (src_[i_ + 1] == 'x' || src_[i_ + 1] == 'X');
    while (i_ < src_.size()) {
      char c = src_[i_];
      // An exponent sign stays in the number, so "1e-5" is one token. In hex, "0x1e-5" stops
      // before the "-", which then acts as subtraction.
      bool exponent_sign = !hex && (c == '+' || c == '-') && (src_[i_ - 1] == 'e' || src_[i_ - 1] == 'E');
      if (!(is_word_byte(c) || c == '.' || exponent_sign)) break;
      ++i_;
    }
    emit(src_.substr(start, i_ - start), Token::Number);
    return {};
  }

  Step word() {
    std::size_t start = i_;
    bool line_break = false;
    while (i_ < src_.size() && is_word_byte(src_[i_]) && space_at(i_, line_break) == 0) ++i_;
    emit(src_.substr(start, i_ - start), Token::Word);
    return {};
  }

  Step punctuator(char c) {
    ++i_;
    if (c == '{') braces_.push_back('{');
    if (c == '}') {
      if (braces_.empty()) return fail("unbalanced \"}\"");
      char open = braces_.back();
      braces_.pop_back();
      // The "}" that ends a substitution is emitted as a punctuator, and reading goes straight
      // back to template text.
      if (open == '$') {
        emit("}", Token::Punctuator);
        return template_text();
      }
    }
    // Two-character updates, so that a line break before them is seen as one token.
    if ((c == '+' || c == '-') && i_ < src_.size() && src_[i_] == c) {
      ++i_;
      emit(std::string(2, c), Token::Punctuator);
      return {};
    }
    emit(std::string_view(&c, 1), Token::Punctuator);
    return {};
  }

  std::string_view src_;
  std::size_t i_ = 0;
  std::string out_;
  bool gap_ = false;
  bool gap_line_break_ = false;
  Token last_ = Token::Start;
  std::string last_word_;
  char last_punct_ = '\0';
  std::vector<char> braces_;  // '{' for a block or object, '$' for a template substitution
};

}  // namespace

tl::expected<std::string, std::string> join_script(std::string_view source) { return Joiner(source).run(); }

}  // namespace weft::codegen
