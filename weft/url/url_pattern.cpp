// URL Pattern: the constructor string parser, init processing, compilation and matching.
#include "weft/url_pattern.hpp"

#include <algorithm>
#include <array>
#include <charconv>

#include "host.hpp"
#include "url_pattern_internal.hpp"

namespace weft {

using namespace url_pattern_detail;

namespace {

// ECMAScript's '.' (and so a wildcard) stops at these; a fixed text matches them only as itself.
bool has_line_terminator(std::string_view text) {
  // Applied only to a wildcard's matched text; the head and tail are compared exactly.
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\n' || c == '\r') return true;
    // U+2028 and U+2029: E2 80 A8 / E2 80 A9.
    if (c == '\xE2' && i + 2 < text.size() && text[i + 1] == '\x80' && (text[i + 2] == '\xA8' || text[i + 2] == '\xA9'))
      return true;
  }
  return false;
}

// A component that is fixed text around at most one "*": it is tested by comparing bytes, with no
// regular expression compiled or run. "*" alone is the commonest case and accepts any value.
struct SimpleMatcher {
  // head is the text before the wildcard, or all the text when there is no wildcard; tail is the
  // text after it.
  std::string head, tail;
  bool wildcard = false;
  std::string group;  // the wildcard's group name

  // `clean`: the input comes from a parsed URL, whose components are ASCII without line breaks (the
  // parser drops them and percent-encodes the rest), so the scan for line terminators is skipped.
  bool match(std::string_view input, std::vector<std::optional<std::string>>* groups, bool clean = false) const {
    // Without a wildcard, the input must equal head exactly and there are no groups.
    if (!wildcard) {
      if (input != head) return false;
      if (groups != nullptr) groups->clear();
      return true;
    }
    // Length is checked first, so head and tail cannot overlap: "ab*ba" rejects "aba", which
    // starts and ends right but is too short.
    if (input.size() < head.size() + tail.size() || !input.starts_with(head) || !input.ends_with(tail)) return false;
    std::string_view middle = input.substr(head.size(), input.size() - head.size() - tail.size());
    if (!clean && has_line_terminator(middle)) return false;
    // The one group is the middle text: head "a", tail "z" and input "abcz" give "bc".
    if (groups != nullptr) groups->assign(1, std::string(middle));
    return true;
  }
};

// Folds a part list into one SimpleMatcher when every part has no modifier, each is fixed text or
// a full wildcard, and there is at most one wildcard. Fixed text goes to head until the wildcard
// and to tail after it. Any other shape returns nullopt, and the component gets a regular
// expression.
std::optional<SimpleMatcher> simple_matcher(const std::vector<Part>& parts, const Options& options) {
  SimpleMatcher m;
  for (const Part& p : parts) {
    if (p.modifier != Modifier::none) return std::nullopt;
    if (p.type == PartType::fixed_text) {
      (m.wildcard ? m.tail : m.head) += p.value;
      continue;
    }
    if (p.type != PartType::full_wildcard || m.wildcard) return std::nullopt;
    // The wildcard's own prefix and suffix are fixed text around it.
    m.head += p.prefix;
    m.tail += p.suffix;
    m.wildcard = true;
  }
  // Case folding is left to the regular expression.
  if (options.ignore_case && !(m.head.empty() && m.tail.empty())) return std::nullopt;
  for (const Part& p : parts)
    if (p.type == PartType::full_wildcard) m.group = p.name;
  return m;
}

// One compiled component: pattern_string is its normalized pattern text, and either simple or
// regex does the matching.
struct Component {
  std::string pattern_string;
  std::optional<SimpleMatcher> simple;  // when set, no regular expression is compiled
  std::shared_ptr<const Regex> regex;
  // The regular expression's groups.
  std::vector<std::string> names;
  // ECMAScript rejects an empty iteration of an optional group, so "(x)?" matching nothing leaves
  // the group undefined; ICU reports an empty capture there. These groups are marked to say so.
  std::vector<bool> empty_is_undefined;
  // True when any part is a regexp part; UrlPattern::has_regexp_groups ORs this over all eight
  // components.
  bool has_regexp_groups = false;

  // A non-null groups receives the captures: one for a simple wildcard, none for fixed text, and
  // the regex's groups otherwise.
  bool match(std::string_view input, std::vector<std::optional<std::string>>* groups) const {
    return simple ? simple->match(input, groups) : regex->match(input, groups);
  }
  // A component of a parsed URL.
  bool test_parsed(std::string_view input) const {
    if (!simple) return regex->match(input, nullptr);
    // "*" accepts every value: most components of a Remote URL pattern end here.
    if (simple->wildcard && simple->head.empty() && simple->tail.empty()) return true;
    return simple->match(input, nullptr, true);
  }
};

// Parses the pattern text with `encode` canonicalizing its fixed pieces and keeps the generated
// pattern string. It tries the simple matcher before compiling a regular expression, whose group
// names go to names in order.
Result<Component> compile_component(std::string_view input, const EncodingCallback& encode,
                                                       const Options& options) {
  auto parts = parse_pattern_string(input, options, encode);
  if (!parts) return tl::unexpected(parts.error());
  Component component;
  component.pattern_string = generate_pattern_string(*parts, options);
  component.simple = simple_matcher(*parts, options);
  if (component.simple) return component;
  std::string source = generate_regular_expression(*parts, options, component.names);
  auto regex = Regex::compile(source, options.ignore_case);
  if (!regex) return tl::unexpected(regex.error());
  component.regex = std::move(*regex);
  // empty_is_undefined gets one flag per non-fixed part, in part order, which match_component
  // indexes by group position.
  for (const Part& p : *parts) {
    component.has_regexp_groups |= p.type == PartType::regexp;
    if (p.type != PartType::fixed_text)
      component.empty_is_undefined.push_back(p.modifier == Modifier::optional && p.prefix.empty() && p.suffix.empty());
  }
  return component;
}

constexpr std::array<std::string_view, 6> SPECIAL_SCHEMES = {"ftp", "file", "http", "https", "ws", "wss"};

// A protocol pattern counts as special if it accepts any of the six special schemes: "http*" does,
// "foo" does not.
bool matches_special_scheme(const Component& protocol) {
  for (std::string_view scheme : SPECIAL_SCHEMES)
    if (protocol.match(scheme, nullptr)) return true;
  return false;
}

// Whether a pattern holds more than one fixed text (wildcards or groups beside text).
bool is_fragmented(std::string_view pattern, const Options& options) {
  // Parts are read with an identity encoding, so only their shape matters. A pattern that fails to
  // parse is reported as not fragmented.
  auto identity = [](std::string_view v) -> Canonical { return std::string(v); };
  auto parts = parse_pattern_string(pattern, options, identity);
  return parts && !(parts->size() == 1 && (*parts)[0].type == PartType::fixed_text &&
                    (*parts)[0].modifier == Modifier::none);
}

enum class InitType { pattern, url };

// Base URL text taken into a pattern is escaped so its characters stay literal; for a URL it is
// kept as it is.
Canonical process_base_string(std::string_view input, InitType type) {
  if (type != InitType::pattern) return std::string(input);
  return escape_pattern_string(input);
}

// For a pattern, "\\/" (an escaped slash) and "{/" also start an absolute path.
bool is_absolute_pathname(std::string_view input, InitType type) {
  if (input.empty()) return false;
  if (input[0] == '/') return true;
  if (type == InitType::url) return false;
  if (input.size() < 2) return false;
  return (input[0] == '\\' && input[1] == '/') || (input[0] == '{' && input[1] == '/');
}

// Builds the dictionary a pattern is compiled from or a URL is matched with. Fields missing from
// init are inherited from base_url. Given fields are taken raw for a pattern and canonicalized for
// a URL, and a relative pathname is resolved against the base's directory.
Result<UrlPatternInit> process_init(const UrlPatternInit& init, InitType type) {
  UrlPatternInit result;
  if (type == InitType::url) {
    // A URL's components all start empty, so missing ones match as empty text. A pattern's stay
    // unset, and UrlPattern::compile turns them into "*".
    result.protocol = result.username = result.password = result.hostname = "";
    result.port = result.pathname = result.search = result.hash = "";
  }
  std::optional<Url> base;
  auto pb = [&](std::string_view s) { return *process_base_string(s, type); };
  if (init.base_url) {
    base = parse_url(*init.base_url);
    if (!base) return make_error("invalid base URL: \"" + *init.base_url + "\"");
    if (!init.protocol) result.protocol = pb(base->scheme());
    // Credentials are inherited from the base only when building a URL.
    if (type != InitType::pattern && !init.protocol && !init.hostname && !init.port && !init.username)
      result.username = pb(base->username_view());
    if (type != InitType::pattern && !init.protocol && !init.hostname && !init.port && !init.username &&
        !init.password)
      result.password = pb(base->password_view());
    if (!init.protocol && !init.hostname) result.hostname = pb(base->host_str());
    if (!init.protocol && !init.hostname && !init.port) result.port = base->port();
    if (!init.protocol && !init.hostname && !init.port && !init.pathname) result.pathname = pb(base->path());
    if (!init.protocol && !init.hostname && !init.port && !init.pathname && !init.search)
      result.search = pb(base->query().value_or(""));
    if (!init.protocol && !init.hostname && !init.port && !init.pathname && !init.search && !init.hash)
      result.hash = pb(base->fragment().value_or(""));
  }
  bool pattern = type == InitType::pattern;
  if (init.protocol) {
    std::string_view v = *init.protocol;
    // A trailing ':' is dropped: "https:" becomes "https".
    if (!v.empty() && v.back() == ':') v.remove_suffix(1);
    if (pattern) {
      result.protocol = std::string(v);
    } else {
      auto c = canonicalize_protocol(v);
      if (!c) return tl::unexpected(c.error());
      result.protocol = *c;
    }
  }
  if (init.username) {
    auto c = pattern ? Canonical(*init.username) : canonicalize_username(*init.username);
    if (!c) return tl::unexpected(c.error());
    result.username = *c;
  }
  if (init.password) {
    auto c = pattern ? Canonical(*init.password) : canonicalize_password(*init.password);
    if (!c) return tl::unexpected(c.error());
    result.password = *c;
  }
  if (init.hostname) {
    auto c = pattern ? Canonical(*init.hostname) : canonicalize_hostname(*init.hostname);
    if (!c) return tl::unexpected(c.error());
    result.hostname = *c;
  }
  // The final protocol, given or inherited, picks the port's canonicalization and the pathname
  // canonicalizer.
  std::string protocol = result.protocol.value_or("");
  if (init.port) {
    auto c = pattern ? Canonical(*init.port) : canonicalize_port(*init.port, protocol);
    if (!c) return tl::unexpected(c.error());
    result.port = *c;
  }
  if (init.pathname) {
    std::string pathname = *init.pathname;
    // A relative pathname goes after the base path's last '/': base path "/a/b" with "c" gives
    // "/a/c".
    if (base && !base->has_opaque_path() && !is_absolute_pathname(pathname, type)) {
      std::string base_path = pb(base->path());
      size_t slash = base_path.rfind('/');
      if (slash != std::string::npos) pathname = base_path.substr(0, slash + 1) + pathname;
    }
    if (pattern) {
      result.pathname = pathname;
    } else {
      // An empty protocol takes the same path canonicalizer as a special one.
      auto c = (is_special_scheme(protocol) || protocol.empty()) ? canonicalize_pathname(pathname)
                                                                 : canonicalize_opaque_pathname(pathname);
      if (!c) return tl::unexpected(c.error());
      result.pathname = *c;
    }
  }
  if (init.search) {
    std::string_view v = *init.search;
    // A leading '?' is dropped.
    if (!v.empty() && v.front() == '?') v.remove_prefix(1);
    auto c = pattern ? Canonical(std::string(v)) : canonicalize_search(v);
    if (!c) return tl::unexpected(c.error());
    result.search = *c;
  }
  if (init.hash) {
    std::string_view v = *init.hash;
    // A leading '#' is dropped.
    if (!v.empty() && v.front() == '#') v.remove_prefix(1);
    auto c = pattern ? Canonical(std::string(v)) : canonicalize_hash(v);
    if (!c) return tl::unexpected(c.error());
    result.hash = *c;
  }
  return result;
}

// A hostname pattern opens an IPv6 literal with '[', "{[" or "\\[".
bool is_ipv6_hostname_pattern(std::string_view input) {
  if (input.size() < 2) return false;
  return input[0] == '[' || ((input[0] == '{' || input[0] == '\\') && input[1] == '[');
}

// The constructor string parser of the URL Pattern Standard.
class ConstructorStringParser {
 public:
  // Works on code points, since token indexes point into this UTF-32 copy.
  explicit ConstructorStringParser(std::string_view input) : input_(utf8_to_u32(input)) {}

  // Walks the lenient token list and cuts the input into components. change_state saves the text
  // since component_start_ into the field of the state being left. rewind returns to
  // component_start_ so the same tokens can be read as another state.
  Result<UrlPatternInit> run() {
    auto tokens = tokenize(input_, TokenizePolicy::lenient);
    if (!tokens) return tl::unexpected(tokens.error());
    tokens_ = std::move(*tokens);
    while (token_index_ < tokens_.size()) {
      // change_state and rewind set this to 0 because they have already placed token_index_.
      token_increment_ = 1;
      if (tokens_[token_index_].type == TokenType::end) {
        // No protocol was found. The whole input, read again from its start, is a hash after '#',
        // a search after '?', and otherwise a pathname.
        if (state_ == State::init) {
          rewind();
          if (is_hash_prefix()) {
            change_state(State::hash, 1);
          } else if (is_search_prefix()) {
            change_state(State::search, 1);
          } else {
            change_state(State::pathname, 0);
          }
          token_index_ += token_increment_;
          continue;
        }
        // An authority that reached the end without '@' is read again as a hostname.
        if (state_ == State::authority) {
          rewind_and_set_state(State::hostname);
          token_index_ += token_increment_;
          continue;
        }
        change_state(State::done, 0);
        break;
      }
      // Tokens inside a "{...}" group never switch state; group_depth_ tracks the nesting.
      if (tokens_[token_index_].type == TokenType::open) {
        ++group_depth_;
        token_index_ += token_increment_;
        continue;
      }
      if (group_depth_ > 0) {
        if (tokens_[token_index_].type == TokenType::close) {
          --group_depth_;
        } else {
          token_index_ += token_increment_;
          continue;
        }
      }
      switch (state_) {
        case State::init:
          // A ':' outside any group ends a protocol, so the text read so far is read again in the
          // protocol state.
          if (is_protocol_suffix()) rewind_and_set_state(State::protocol);
          break;
        case State::protocol:
          if (is_protocol_suffix()) {
            auto special = compute_protocol_matches_special_scheme();
            if (!special) return tl::unexpected(special.error());
            State next = State::pathname;
            size_t skip = 1;
            // A "//" after the ':' skips three tokens in all and starts the authority.
            if (next_is_authority_slashes()) {
              next = State::authority;
              skip = 3;
            } else if (protocol_matches_special_scheme_) {
              next = State::authority;
            }
            change_state(next, skip);
          }
          break;
        case State::authority:
          if (is_identity_terminator()) {
            rewind_and_set_state(State::username);
          } else if (is_pathname_start() || is_search_prefix() || is_hash_prefix()) {
            rewind_and_set_state(State::hostname);
          }
          break;
        case State::username:
          if (is_password_prefix()) {
            change_state(State::password, 1);
          } else if (is_identity_terminator()) {
            change_state(State::hostname, 1);
          }
          break;
        case State::password:
          if (is_identity_terminator()) change_state(State::hostname, 1);
          break;
        case State::hostname:
          // A ':' inside an IPv6 literal's brackets does not start a port.
          if (is_char(token_index_, U'[')) {
            ++ipv6_bracket_depth_;
          } else if (is_char(token_index_, U']')) {
            --ipv6_bracket_depth_;
          } else if (is_port_prefix() && ipv6_bracket_depth_ == 0) {
            change_state(State::port, 1);
          } else if (is_pathname_start()) {
            change_state(State::pathname, 0);
          } else if (is_search_prefix()) {
            change_state(State::search, 1);
          } else if (is_hash_prefix()) {
            change_state(State::hash, 1);
          }
          break;
        case State::port:
          if (is_pathname_start()) {
            change_state(State::pathname, 0);
          } else if (is_search_prefix()) {
            change_state(State::search, 1);
          } else if (is_hash_prefix()) {
            change_state(State::hash, 1);
          }
          break;
        case State::pathname:
          if (is_search_prefix()) {
            change_state(State::search, 1);
          } else if (is_hash_prefix()) {
            change_state(State::hash, 1);
          }
          break;
        case State::search:
          if (is_hash_prefix()) change_state(State::hash, 1);
          break;
        case State::hash:
        case State::done:
          break;
      }
      token_index_ += token_increment_;
    }
    // A host named without a port gets port "", which compile keeps, so only a URL without an
    // explicit port matches.
    if (result_.hostname && !result_.port) result_.port = "";
    return result_;
  }

 private:
  enum class State { init, protocol, authority, username, password, hostname, port, pathname, search, hash, done };

  // An index past the end reads the last token.
  const Token& safe_token(size_t index) const {
    return index < tokens_.size() ? tokens_[index] : tokens_.back();
  }
  // A single code point in a char, escaped-char or invalid-char token; tokens of other types, such
  // as a '?' read as a modifier, do not count.
  bool is_char(size_t index, char32_t value) const {
    const Token& t = safe_token(index);
    if (t.value.size() != 1 || t.value[0] != value) return false;
    return t.type == TokenType::chr || t.type == TokenType::escaped_char || t.type == TokenType::invalid_char;
  }
  bool is_protocol_suffix() const { return is_char(token_index_, U':'); }
  bool next_is_authority_slashes() const { return is_char(token_index_ + 1, U'/') && is_char(token_index_ + 2, U'/'); }
  bool is_identity_terminator() const { return is_char(token_index_, U'@'); }
  bool is_password_prefix() const { return is_char(token_index_, U':'); }
  bool is_port_prefix() const { return is_char(token_index_, U':'); }
  bool is_pathname_start() const { return is_char(token_index_, U'/'); }
  bool is_hash_prefix() const { return is_char(token_index_, U'#'); }
  // A '?' of another token type still starts a search unless it follows a name, regexp, group
  // close or '*', where it is that part's modifier. At the input's start it always starts one.
  bool is_search_prefix() const {
    if (is_char(token_index_, U'?')) return true;
    if (tokens_[token_index_].value != U"?") return false;
    if (token_index_ == 0) return true;
    TokenType previous = safe_token(token_index_ - 1).type;
    return !(previous == TokenType::name || previous == TokenType::regexp || previous == TokenType::close ||
             previous == TokenType::asterisk);
  }

  // Text from the component's first token up to the current one, converted back to UTF-8.
  std::string make_component_string() const {
    size_t start = safe_token(component_start_).index;
    size_t end = tokens_[token_index_].index;
    return u32_to_utf8(std::u32string_view(input_).substr(start, end - start));
  }

  std::optional<std::string>* field(State s) {
    switch (s) {
      case State::protocol: return &result_.protocol;
      case State::username: return &result_.username;
      case State::password: return &result_.password;
      case State::hostname: return &result_.hostname;
      case State::port: return &result_.port;
      case State::pathname: return &result_.pathname;
      case State::search: return &result_.search;
      case State::hash: return &result_.hash;
      default: return nullptr;
    }
  }

  // Besides saving the component, this fills components skipped on the way. Leaving the
  // credentials for a port, path, search or hash gives hostname "". Going from before the path to
  // a search or hash gives pathname "/" for a special protocol and "" otherwise. Reaching hash
  // gives search "". Then skip tokens are passed, and the next component starts there.
  void change_state(State new_state, size_t skip) {
    if (auto* f = field(state_)) *f = make_component_string();
    if (state_ != State::init && new_state != State::done) {
      bool before_host = state_ == State::protocol || state_ == State::authority || state_ == State::username ||
                         state_ == State::password;
      bool before_path = before_host || state_ == State::hostname || state_ == State::port;
      if (before_host &&
          (new_state == State::port || new_state == State::pathname || new_state == State::search ||
           new_state == State::hash) &&
          !result_.hostname)
        result_.hostname = "";
      if (before_path && (new_state == State::search || new_state == State::hash) && !result_.pathname)
        result_.pathname = protocol_matches_special_scheme_ ? "/" : "";
      if ((before_path || state_ == State::pathname) && new_state == State::hash && !result_.search)
        result_.search = "";
    }
    state_ = new_state;
    token_index_ += skip;
    component_start_ = token_index_;
    token_increment_ = 0;
  }
  void rewind() {
    token_index_ = component_start_;
    token_increment_ = 0;
  }
  void rewind_and_set_state(State s) {
    rewind();
    state_ = s;
  }
  // Compiles the protocol text read so far with default options and records whether it can match a
  // special scheme. A compile failure fails the whole parse.
  Result<void> compute_protocol_matches_special_scheme() {
    std::string protocol = make_component_string();
    Options options;
    auto component = compile_component(protocol, canonicalize_protocol, options);
    if (!component) return tl::unexpected(component.error());
    protocol_matches_special_scheme_ = matches_special_scheme(*component);
    return {};
  }

  std::u32string input_;
  std::vector<Token> tokens_;
  UrlPatternInit result_;
  // Token index where the current component began.
  size_t component_start_ = 0;
  size_t token_index_ = 0;
  size_t token_increment_ = 1;
  int group_depth_ = 0;
  int ipv6_bracket_depth_ = 0;
  bool protocol_matches_special_scheme_ = false;
  State state_ = State::init;
};

// Matches one component and names its groups. A simple matcher's one group takes its wildcard's
// name, and a regex's groups take names by position; names without captures, or captures without
// names, are dropped.
std::optional<UrlPatternComponentResult> match_component(const Component& component, const std::string& input) {
  std::vector<std::optional<std::string>> groups;
  if (!component.match(input, &groups)) return std::nullopt;
  UrlPatternComponentResult result;
  result.input = input;
  if (component.simple) {
    if (!groups.empty()) result.groups.emplace_back(component.simple->group, std::move(groups[0]));
    return result;
  }
  for (size_t i = 0; i < groups.size() && i < component.names.size(); ++i) {
    // An empty capture of an optional part with no prefix or suffix is reported as undefined.
    if (component.empty_is_undefined[i] && groups[i] && groups[i]->empty()) groups[i].reset();
    result.groups.emplace_back(component.names[i], std::move(groups[i]));
  }
  return result;
}

}  // namespace

// The eight compiled components, shared through a pointer to const by copies of a UrlPattern.
struct UrlPattern::Impl {
  Component protocol, username, password, hostname, port, pathname, search, hash;
  // Set by the Remote URL pattern's safe form: the host pattern is an IPv4 address prefix such as
  // "10.*", and only a host that is an IPv4 address may match it, never a domain name.
  bool ipv4_host_only = false;

  // values come in protocol, username, password, hostname, port, pathname, search and hash order.
  // The first component that fails ends the match.
  std::optional<UrlPatternResult> match(const std::array<std::string, 8>& values) const {
    // values[3] is the hostname; it must be exactly an IPv4 address in serialized form.
    if (ipv4_host_only && !is_ipv4_serialization(values[3])) return std::nullopt;
    const Component* components[8] = {&protocol, &username, &password, &hostname,
                                      &port,     &pathname, &search,   &hash};
    UrlPatternResult result;
    UrlPatternComponentResult* outs[8] = {&result.protocol, &result.username, &result.password, &result.hostname,
                                          &result.port,     &result.pathname, &result.search,   &result.hash};
    for (size_t i = 0; i < 8; ++i) {
      auto r = match_component(*components[i], values[i]);
      if (!r) return std::nullopt;
      *outs[i] = std::move(*r);
    }
    return result;
  }

  // Reads the components in place; the scheme and the host decide most calls, so they go first.
  bool test(const Url& url) const {
    // The parser's host kind stands in for the text check that match makes.
    if (ipv4_host_only && url.host_kind() != HostKind::ipv4) return false;
    if (!protocol.test_parsed(url.scheme()) || !hostname.test_parsed(url.host_str())) return false;
    // A port has at most five digits, so 8 bytes suffice. No port leaves port_text empty, as
    // url.port() would give.
    char digits[8];
    std::string_view port_text;
    if (auto n = url.port_number()) {
      auto end = std::to_chars(digits, digits + sizeof digits, *n).ptr;
      port_text = std::string_view(digits, static_cast<size_t>(end - digits));
    }
    return port.test_parsed(port_text) && username.test_parsed(url.username_view()) &&
           password.test_parsed(url.password_view()) && pathname.test_parsed(url.path()) &&
           search.test_parsed(url.query().value_or("")) && hash.test_parsed(url.fragment().value_or(""));
  }

 private:
  // True only when the host parses as IPv4 and serializing that address gives back the same text,
  // so a form the parser would rewrite does not count.
  static bool is_ipv4_serialization(const std::string& host) {
    auto address = url_detail::parse_ipv4(host);
    if (!address) return false;
    std::string serialized;
    url_detail::serialize_ipv4(*address, serialized);
    return serialized == host;
  }
};

namespace {

// The components in the order Impl::match expects; an absent query or fragment becomes empty text.
std::array<std::string, 8> url_components(const Url& url) {
  return {std::string(url.scheme()),
          std::string(url.username_view()),
          std::string(url.password_view()),
          std::string(url.host_str()),
          url.port(),
          std::string(url.path()),
          std::string(url.query().value_or("")),
          std::string(url.fragment().value_or(""))};
}

}  // namespace

Result<UrlPatternInit> parse_url_pattern_constructor_string(std::string_view input) {
  return ConstructorStringParser(input).run();
}

// Processes init as a pattern, fills every missing component with "*" and drops a port equal to
// the protocol's default. Each component is then compiled with its own options and canonicalizer.
Result<UrlPattern> UrlPattern::compile(const UrlPatternInit& init, bool ignore_case) {
  auto processed = process_init(init, InitType::pattern);
  if (!processed) return tl::unexpected(processed.error());
  UrlPatternInit& p = *processed;
  for (auto* f : {&p.protocol, &p.username, &p.password, &p.hostname, &p.port, &p.pathname, &p.search, &p.hash})
    if (!*f) *f = "*";
  // Example: protocol "https" with port "443" compiles the port as "", which is what a URL on the
  // default port has.
  int default_port = special_scheme_default_port(*p.protocol);
  if (default_port >= 0 && *p.port == std::to_string(default_port)) p.port = "";

  auto impl = std::make_shared<Impl>();
  Options default_options;
  Options hostname_options;
  // Hostname parts are delimited by '.', and pathname parts by '/' with '/' as prefix. Only
  // pathname, search and hash follow ignore_case.
  hostname_options.delimiter = U'.';
  Options pathname_options;
  pathname_options.delimiter = U'/';
  pathname_options.prefix = U'/';
  pathname_options.ignore_case = ignore_case;
  Options compile_options;
  compile_options.ignore_case = ignore_case;

  // The protocol first: whether it matches a special scheme decides how the pathname is read.
  auto protocol = compile_component(*p.protocol, canonicalize_protocol, default_options);
  if (!protocol) return tl::unexpected(protocol.error());
  impl->protocol = std::move(*protocol);
  const bool special = matches_special_scheme(impl->protocol);

  EncodingCallback hostname_callback = canonicalize_hostname;
  if (is_ipv6_hostname_pattern(*p.hostname)) {
    hostname_callback = canonicalize_ipv6_hostname;
  } else if (is_fragmented(*p.hostname, hostname_options)) {
    // The URL Pattern Standard would read the text "10." of "10.*" as the IPv4 address 0.0.0.10;
    // the permission set means a text prefix of the host, so pieces of a host stay text.
    hostname_callback = canonicalize_hostname_fragment;
  }
  struct ComponentStep {
    Component& compiled;
    const std::string& pattern;
    EncodingCallback encode;
    const Options& options;
  };
  // The rest in the standard's order, so that the first failing component is the one reported.
  const ComponentStep steps[] = {
      {impl->username, *p.username, canonicalize_username, default_options},
      {impl->password, *p.password, canonicalize_password, default_options},
      {impl->hostname, *p.hostname, hostname_callback, hostname_options},
      {impl->port, *p.port, [](std::string_view v) { return canonicalize_port(v); }, default_options},
      {impl->pathname, *p.pathname, special ? canonicalize_pathname : canonicalize_opaque_pathname,
       special ? pathname_options : compile_options},
      {impl->search, *p.search, canonicalize_search, compile_options},
      {impl->hash, *p.hash, canonicalize_hash, compile_options},
  };
  for (const ComponentStep& step : steps) {
    auto component = compile_component(step.pattern, step.encode, step.options);
    if (!component) return tl::unexpected(component.error());
    // Each step writes into its Impl field through the reference held in the step.
    step.compiled = std::move(*component);
  }
  return UrlPattern(std::move(impl));
}

// Parses the constructor string into a dictionary, adds base_url when given, and compiles the
// dictionary.
Result<UrlPattern> UrlPattern::compile(std::string_view constructor_string,
                                                          const std::string* base_url, bool ignore_case) {
  auto init = parse_url_pattern_constructor_string(constructor_string);
  if (!init) return tl::unexpected(init.error());
  // A constructor string without a scheme needs base_url to supply the protocol.
  if (base_url == nullptr && !init->protocol)
    return make_error("a URL pattern without a scheme needs a base URL: \"" + std::string(constructor_string) +
                          "\"");
  if (base_url != nullptr) init->base_url = *base_url;
  return compile(*init, ignore_case);
}

// Text that does not parse as a URL never matches.
bool UrlPattern::test(std::string_view url_text) const {
  auto url = parse_url(url_text);
  return url && test(*url);
}

bool UrlPattern::test(const Url& url) const { return impl_->test(url); }

std::optional<UrlPatternResult> UrlPattern::exec(const Url& url) const { return impl_->match(url_components(url)); }

std::optional<UrlPatternResult> UrlPattern::exec(std::string_view url_text) const {
  auto url = parse_url(url_text);
  if (!url) return std::nullopt;
  return exec(*url);
}

// An init dictionary that fails processing, or text or a base that does not parse, yields no match
// rather than an error. Only pairing an init with base_url is an error.
Result<std::optional<UrlPatternResult>> UrlPattern::exec(const UrlPatternInput& input,
                                                                           const std::string* base_url) const {
  if (input.init) {
    if (base_url != nullptr) return make_error("a base URL cannot go with an init dictionary");
    auto applied = process_init(*input.init, InitType::url);
    if (!applied) return std::optional<UrlPatternResult>();
    const UrlPatternInit& a = *applied;
    return impl_->match({*a.protocol, *a.username, *a.password, *a.hostname, *a.port, *a.pathname, *a.search,
                         *a.hash});
  }
  std::optional<Url> base;
  if (base_url != nullptr) {
    base = parse_url(*base_url);
    if (!base) return std::optional<UrlPatternResult>();
  }
  auto url = parse_url(input.text.value_or(""), base ? &*base : nullptr);
  if (!url) return std::optional<UrlPatternResult>();
  return exec(*url);
}

const std::string& UrlPattern::protocol() const { return impl_->protocol.pattern_string; }
const std::string& UrlPattern::username() const { return impl_->username.pattern_string; }
const std::string& UrlPattern::password() const { return impl_->password.pattern_string; }
const std::string& UrlPattern::hostname() const { return impl_->hostname.pattern_string; }
const std::string& UrlPattern::port() const { return impl_->port.pattern_string; }
const std::string& UrlPattern::pathname() const { return impl_->pathname.pattern_string; }
const std::string& UrlPattern::search() const { return impl_->search.pattern_string; }
const std::string& UrlPattern::hash() const { return impl_->hash.pattern_string; }
// True if any of the eight components has a regexp part.
bool UrlPattern::has_regexp_groups() const {
  const Impl& i = *impl_;
  return i.protocol.has_regexp_groups || i.username.has_regexp_groups || i.password.has_regexp_groups ||
         i.hostname.has_regexp_groups || i.port.has_regexp_groups || i.pathname.has_regexp_groups ||
         i.search.has_regexp_groups || i.hash.has_regexp_groups;
}

// Lets the code below reach UrlPattern's private constructor and impl_.
struct UrlPatternAccess {
  static UrlPattern make(std::shared_ptr<const UrlPattern::Impl> impl) { return UrlPattern(std::move(impl)); }
  static const UrlPattern::Impl& impl(const UrlPattern& pattern) { return *pattern.impl_; }
};

namespace {

// Both fill a default component in place: the short way builds thousands of these at start-up.
void set_fixed(Component& c, std::string_view text) {
  c.pattern_string = text;
  // The matcher holds only head and no wildcard, so only the exact text matches.
  c.simple.emplace().head = text;
}

// A component of the form head*tail: its one group is numbered "0".
void set_wildcard(Component& c, std::string_view head = {}, std::string_view tail = {}) {
  // Example: head "a." with no tail gives the pattern string "a.*".
  c.pattern_string.reserve(head.size() + 1 + tail.size());
  c.pattern_string.append(head).append(1, '*').append(tail);
  SimpleMatcher& m = c.simple.emplace();
  m.head = head;
  m.tail = tail;
  m.wildcard = true;
  m.group = "0";
}

// What the hostname canonicalizer makes of host text limited to [a-z0-9.-] (nothing in it is stripped
// or ends the host, so the host parser serves directly), when that is again such text: its own pattern
// string, nothing to escape. `whole_host`: false for a piece beside a wildcard, which stays a name.
std::optional<std::string> plain_host_text(std::string_view text, bool whole_host) {
  std::string out;
  // Fails on empty text, on text the host parser rejects, and when parsing leaves nothing.
  if (text.empty() || !url_detail::parse_host(text, false, out, whole_host) || out.empty()) return std::nullopt;
  // The result must again be plain host text, so it needs no escaping as its own pattern string.
  for (char c : out)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-')) return std::nullopt;
  return out;
}

// The short way for the commonest Remote URL patterns, "scheme://host[:port][/]" with a web scheme,
// a host that is a name or address, "*", "*.name" or "prefix.*", and a port that is digits or "*".
// It builds exactly what the long way builds (tests and the fuzz target compare the two); any other
// text goes the long way.
std::shared_ptr<UrlPattern::Impl> compile_plain_remote(std::string_view text) {
  // The scheme is whatever comes before the first "://", and it must be one of four web schemes.
  const size_t scheme_end = text.find("://");
  if (scheme_end == std::string_view::npos) return nullptr;
  const std::string_view scheme = text.substr(0, scheme_end);
  if (scheme != "http" && scheme != "https" && scheme != "ws" && scheme != "wss") return nullptr;
  std::string_view rest = text.substr(scheme_end + 3);
  // One trailing '/' is allowed; any other '/' means a path, which goes the long way.
  if (rest.ends_with('/')) rest.remove_suffix(1);
  if (rest.find('/') != std::string_view::npos) return nullptr;
  const size_t colon = rest.find(':');
  const std::string_view host = rest.substr(0, colon);
  const std::optional<std::string_view> port =
      colon == std::string_view::npos ? std::nullopt : std::optional(rest.substr(colon + 1));
  // Only lowercase letters, digits, '.', '-' and '*' may appear in the host; anything else, such
  // as '@' or '[', goes the long way.
  for (char c : host)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '*')) return nullptr;

  auto impl = std::make_shared<UrlPattern::Impl>();
  const size_t stars = static_cast<size_t>(std::count(host.begin(), host.end(), '*'));
  // Examples: "*" matches any host, and "a.com" is fixed. "*.a.com" keeps ".a.com" as tail, and
  // "10.*" keeps "10." as head. A '*' elsewhere, or two of them, go the long way.
  if (host == "*") {
    set_wildcard(impl->hostname);
  } else if (stars == 0) {
    auto fixed = plain_host_text(host, true);
    if (!fixed) return nullptr;
    set_fixed(impl->hostname, *fixed);
  } else if (stars == 1 && host.starts_with("*.")) {
    // The piece is parsed without its '*', as ".a.com" for "*.a.com", and is read as a name beside
    // a wildcard.
    auto tail = plain_host_text(host.substr(1), false);
    if (!tail) return nullptr;
    set_wildcard(impl->hostname, {}, *tail);
  } else if (stars == 1 && host.ends_with(".*")) {
    auto head = plain_host_text(host.substr(0, host.size() - 1), false);
    if (!head) return nullptr;
    set_wildcard(impl->hostname, *head, {});
  } else {
    return nullptr;
  }

  // No port text at all gives an empty fixed port, so only the scheme's default port matches.
  if (!port || port->empty()) {
    // The long way keeps an empty port text for a pattern that names a host: the default port only.
    if (port && port->empty()) return nullptr;
    set_fixed(impl->port, "");
  } else if (*port == "*") {
    set_wildcard(impl->port);
  } else {
    // At most five digits and no leading zero; "0" alone is refused as well and goes the long way.
    if (port->size() > 5 || (*port)[0] == '0') return nullptr;
    for (char c : *port)
      if (c < '0' || c > '9') return nullptr;
    if (std::stoi(std::string(*port)) > 65535) return nullptr;
    const bool is_default = *port == std::to_string(special_scheme_default_port(scheme));
    set_fixed(impl->port, is_default ? std::string_view() : *port);
  }

  set_fixed(impl->protocol, scheme);
  // Credentials, path, query and fragment are all "*", the same defaults the long way gives them.
  for (Component* c : {&impl->username, &impl->password, &impl->pathname, &impl->search, &impl->hash}) set_wildcard(*c);
  return impl;
}

// The safe form of an address prefix: "10.*" read as text would also admit "10.example.com".
void restrict_address_prefix(UrlPattern::Impl& impl) {
  const auto& host = impl.hostname.simple;
  // True for a wildcard with no tail whose head is digits and dots starting with a digit: "10.*"
  // qualifies, while "*.a.com" and "a.*" do not.
  impl.ipv4_host_only = host && host->wildcard && host->tail.empty() && !host->head.empty() &&
                        host->head[0] >= '0' && host->head[0] <= '9' &&
                        std::all_of(host->head.begin(), host->head.end(),
                                    [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
}

}  // namespace

namespace url_pattern_detail {

// The long way. It parses the constructor string and requires a scheme. A missing or empty search
// and hash, and a pathname that is missing, empty or "/", become "*" before compiling.
Result<UrlPattern> compile_remote_url_pattern_in_full(std::string_view text) {
  auto init = parse_url_pattern_constructor_string(text);
  if (!init) return tl::unexpected(init.error());
  if (!init->protocol) return make_error("a Remote URL pattern needs a scheme: \"" + std::string(text) + "\"");
  if (!init->search || init->search->empty()) init->search = "*";
  if (!init->hash || init->hash->empty()) init->hash = "*";
  if (!init->pathname || init->pathname->empty() || *init->pathname == "/") init->pathname = "*";
  auto pattern = UrlPattern::compile(*init);
  if (!pattern) return pattern;
  // Copies the compiled Impl, which the pattern holds as const, so that ipv4_host_only can be set
  // on a private copy.
  auto impl = std::make_shared<UrlPattern::Impl>(UrlPatternAccess::impl(*pattern));
  restrict_address_prefix(*impl);
  return UrlPatternAccess::make(std::move(impl));
}

}  // namespace url_pattern_detail

// Tries the short way first and otherwise compiles in full; both routes mark IPv4 address prefixes
// the same way.
Result<UrlPattern> compile_remote_url_pattern(std::string_view text) {
  if (auto impl = compile_plain_remote(text)) {
    restrict_address_prefix(*impl);
    return UrlPatternAccess::make(std::move(impl));
  }
  return compile_remote_url_pattern_in_full(text);
}

}  // namespace weft
