// The URL Standard's basic URL parser (without state override), writing the serialization
// straight into the URL's buffer while it walks the input.
#include <array>
#include <cstring>

#include "host.hpp"
#include "percent_encode.hpp"
#include "weft/url.hpp"

namespace weft {

using namespace url_detail;

// Dispatches on length before comparing. Returns the scheme's default port, -1 for "file" and -2
// for any other scheme. The port state compares a parsed port against this value, and
// port_or_default treats both negatives as no port.
int special_scheme_default_port(std::string_view s) {
  switch (s.size()) {
    case 2:
      return s == "ws" ? 80 : -2;
    case 3:
      return s == "ftp" ? 21 : s == "wss" ? 443 : -2;
    case 4:
      return s == "http" ? 80 : s == "file" ? -1 : -2;
    case 5:
      return s == "https" ? 443 : -2;
    default:
      return -2;
  }
}

namespace {

// Most states advance one code point per step. The scheme, authority, host, port, path,
// opaque-path, query and fragment states read whole runs and then move p to their end.
enum class State {
  scheme_start,
  scheme,
  no_scheme,
  special_relative_or_authority,
  path_or_authority,
  relative,
  relative_slash,
  special_authority_slashes,
  special_authority_ignore_slashes,
  authority,
  host,
  port,
  file,
  file_slash,
  file_host,
  path_start,
  path,
  opaque_path,
  query,
  fragment,
  done,
};

// OR-ing 0x20 folds ASCII upper case onto lower case, so one range test covers both. The -1 end
// marker stays -1 and fails the test.
inline bool is_alpha(int c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
inline bool is_digit(int c) { return c >= '0' && c <= '9'; }
inline char to_lower(int c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); }

inline bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_alpha(static_cast<uint8_t>(s[0])) && (s[1] == ':' || s[1] == '|');
}

// Two code points forming a drive letter, then the end or a '/', '\\', '?' or '#'. So "C:/x"
// qualifies and "C:x" does not.
inline bool starts_with_windows_drive_letter(std::string_view in, size_t p) {
  if (in.size() - p < 2 || !is_windows_drive_letter(in.substr(p, 2))) return false;
  if (in.size() - p == 2) return true;
  char c = in[p + 2];
  return c == '/' || c == '\\' || c == '?' || c == '#';
}

// Accepts "." and its encoded form "%2e", with either case of 'e'.
inline bool is_single_dot(std::string_view s) {
  return s == "." || (s.size() == 3 && s[0] == '%' && s[1] == '2' && (s[2] | 0x20) == 'e');
}

// Two dots where either or both may be "%2e". Length 4 means one dot is encoded, as in ".%2E", and
// length 6 means both are.
inline bool is_double_dot(std::string_view s) {
  switch (s.size()) {
    case 2:
      return s == "..";
    case 4:
      return (s[0] == '.' && is_single_dot(s.substr(1))) || (s[3] == '.' && is_single_dot(s.substr(0, 3)));
    case 6:
      return is_single_dot(s.substr(0, 3)) && is_single_dot(s.substr(3));
    default:
      return false;
  }
}

// Path bytes: 0 copy, 1 percent-encode, 2 ends the segment.
constexpr std::array<uint8_t, 256> make_path_stop(bool special) {
  // Bytes in the path percent-encode set are marked 1 from the shared encode table. The
  // terminators overwrite that entry, and a special URL also ends a segment at '\\'.
  std::array<uint8_t, 256> t{};
  for (int c = 0; c < 256; ++c) t[c] = (ENCODE_TABLE[c] & PATH_SET) ? 1 : 0;
  t['/'] = t['?'] = t['#'] = 2;
  if (special) t['\\'] = 2;
  return t;
}
// Built at compile time. SPECIAL_PATH_STOP further down is the variant for special URLs.
constexpr std::array<uint8_t, 256> PATH_STOP = make_path_stop(false);

// Authority bytes: 1 ends the authority, 2 is '@'. Host bytes: 1 ends the host, 2 ':', 3 '[', 4 ']'.
constexpr std::array<uint8_t, 256> make_authority_stop(bool special, bool host) {
  // Only '/', '?', '#' and, for special URLs, '\\' end either section. The host tables add ':' and
  // the brackets so that an IPv6 literal's colons can be told apart from a port's.
  std::array<uint8_t, 256> t{};
  t['/'] = t['?'] = t['#'] = 1;
  if (special) t['\\'] = 1;
  if (host) {
    t[':'] = 2;
    t['['] = 3;
    t[']'] = 4;
  } else {
    t['@'] = 2;
  }
  return t;
}
constexpr std::array<uint8_t, 256> AUTHORITY_STOP = make_authority_stop(false, false);
constexpr std::array<uint8_t, 256> SPECIAL_AUTHORITY_STOP = make_authority_stop(true, false);
constexpr std::array<uint8_t, 256> HOST_STOP = make_authority_stop(false, true);
constexpr std::array<uint8_t, 256> SPECIAL_HOST_STOP = make_authority_stop(true, true);

// Scheme code points after the first: ASCII letters, digits, '+', '-' and '.'.
constexpr std::array<bool, 256> make_scheme_chars() {
  std::array<bool, 256> t{};
  for (int c = 0; c < 256; ++c)
    t[c] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
           c == '.';
  return t;
}
constexpr std::array<bool, 256> SCHEME_CHARS = make_scheme_chars();
constexpr std::array<uint8_t, 256> SPECIAL_PATH_STOP = make_path_stop(true);

}  // namespace

// Walks the input once with index p and appends the serialization to url_'s buffer, recording each
// component's offsets as it goes. The copy_base helpers and continue_from_base splice in parts of
// the base URL for relative references. Each instance serves one run call, since run moves url_
// out.
class UrlParser {
 public:
  UrlParser(std::string_view input, const Url* base) : in_(input), n_(input.size()), base_(base) {}

  std::optional<Url> run();

 private:
  // Gives the byte at i as 0 to 255, or -1 past the end, which the states read as end of input.
  int at(size_t i) const { return i < n_ ? static_cast<uint8_t>(in_[i]) : -1; }
  std::string& out() { return url_.buffer_; }

  // Sets every component offset to the current end. Credentials, host and path thus start out
  // empty right after the scheme's ':', and later code only moves the ends it fills.
  void mark_after_scheme() {
    auto pos = static_cast<uint32_t>(out().size());
    url_.username_start_ = url_.username_end_ = url_.password_start_ = url_.password_end_ = pos;
    url_.host_start_ = url_.host_end_ = url_.authority_end_ = url_.path_start_ = pos;
  }
  // The path starts where the authority ends; a later host or port moves both.
  void mark_authority_end() {
    url_.authority_end_ = url_.path_start_ = static_cast<uint32_t>(out().size());
  }
  void start_query() {
    // The offset points at the '?' itself, so query() starts one byte later.
    url_.query_start_ = static_cast<uint32_t>(out().size());
    out().push_back('?');
  }
  void start_fragment() {
    url_.fragment_start_ = static_cast<uint32_t>(out().size());
    out().push_back('#');
  }
  // Writes "//" with nothing between, the form of a URL with an empty host.
  void set_empty_host() {
    out().append("//");
    mark_after_scheme();
    url_.host_kind_ = HostKind::empty;
  }

  // Replaces the buffer with the base's scheme and its ':'. scheme_end_ is the ':' offset, hence
  // the +1.
  void copy_base_scheme() {
    out().assign(base_->buffer_, 0, base_->scheme_end_ + 1);
    url_.scheme_end_ = base_->scheme_end_;
    url_.special_ = base_->special_;
    is_file_ = base_->scheme() == "file";
    mark_after_scheme();
  }
  // Copies the base up to the end of its authority, port included, together with all offsets up to
  // there, then starts the path at that end.
  void copy_base_authority() {
    const Url& b = *base_;
    out().assign(b.buffer_, 0, b.authority_end_);
    url_.scheme_end_ = b.scheme_end_;
    url_.username_start_ = b.username_start_;
    url_.username_end_ = b.username_end_;
    url_.password_start_ = b.password_start_;
    url_.password_end_ = b.password_end_;
    url_.host_start_ = b.host_start_;
    url_.host_end_ = b.host_end_;
    url_.port_ = b.port_;
    url_.host_kind_ = b.host_kind_;
    url_.special_ = b.special_;
    is_file_ = b.scheme() == "file";
    mark_authority_end();
  }
  // Each '/' opens a segment, so counting slashes gives the segment count that shorten_path
  // decrements: "/a/b" gives 2.
  void copy_base_path() {
    std::string_view p = base_->path();
    out().append(p);
    segments_ = 0;
    for (char c : p) segments_ += c == '/';
  }
  void copy_base_query() {
    if (auto q = base_->query()) {
      start_query();
      out().append(*q);
    }
  }
  // Drops the last path segment by cutting at the last '/', never before the path's start. A file
  // URL whose only segment is a normalized drive letter, such as "/C:", keeps it.
  void shorten_path() {
    std::string& o = out();
    size_t path_start = url_.path_start_;
    if (is_file_ && segments_ == 1 && o.size() - path_start == 3 && is_alpha(static_cast<uint8_t>(o[path_start + 1])) &&
        o[path_start + 2] == ':')
      return;
    if (segments_ == 0) return;
    size_t slash = o.rfind('/');
    o.resize(slash < path_start ? path_start : slash);
    --segments_;
  }
  // True for base paths like "/C:" or "/C:/x". A file reference without a drive letter of its own
  // then inherits the base's.
  bool base_path_starts_with_drive_letter() const {
    std::string_view p = base_->path();
    return p.size() >= 3 && p[0] == '/' && is_alpha(static_cast<uint8_t>(p[1])) && p[2] == ':' &&
           (p.size() == 3 || p[3] == '/');
  }
  // The end of input, '/', '?', '#' and, in a special URL, '\\': what ends a path segment or a port.
  bool ends_section(int c) const {
    return c == -1 || c == '/' || c == '?' || c == '#' || (url_.special_ && c == '\\');
  }
  // A relative reference that keeps the base's authority and path (the relative and file states):
  // the base's query stays unless the reference has a query of its own. Returns the next state; at
  // `path` the code point starts a segment, read again after the caller has trimmed the base's path.
  State continue_from_base(int c) {
    copy_base_authority();
    copy_base_path();
    if (c == '?') {
      start_query();
      return State::query;
    }
    if (c == '#') {
      copy_base_query();
      start_fragment();
      return State::fragment;
    }
    if (c == -1) {
      copy_base_query();
      return State::done;
    }
    return State::path;
  }

  // The input as parse_url trimmed and cleaned it; n_ caches its size.
  std::string_view in_;
  size_t n_;
  const Url* base_;
  Url url_;
  // Switches on the drive-letter rules in shorten_path and in the path state.
  bool is_file_ = false;
  // Path segments written so far; shorten_path will not go below zero.
  size_t segments_ = 0;
};

// Runs the state machine until done. Returns nullopt at the first failure; otherwise returns the
// finished Url, after giving a hostless path that begins with "//" a "/." prefix.
std::optional<Url> UrlParser::run() {
  State state = State::scheme_start;
  std::string& o = out();
  // Reserves the input's length plus some room for added text, so appends seldom reallocate.
  o.reserve(n_ + 16);
  size_t seg_start = std::string::npos;  // where the path segment being read began in `o`
  // p may step one before the start (restarting after a failed scheme), hence the signed type.
  for (ptrdiff_t p = 0; state != State::done; ++p) {
    // A state that does --p makes the next state read this same code point, because the loop's ++p
    // undoes it.
    int c = at(static_cast<size_t>(p));
    switch (state) {
      case State::scheme_start:
        if (is_alpha(c)) {
          // The scheme state reads on while scheme characters last; copy them lowercased at once.
          size_t end = static_cast<size_t>(p) + 1;
          while (end < n_ && SCHEME_CHARS[static_cast<uint8_t>(in_[end])]) ++end;
          if (end < n_ && in_[end] == ':') {
            o.resize(end - p);
            for (size_t i = static_cast<size_t>(p); i < end; ++i) o[i - p] = to_lower(static_cast<uint8_t>(in_[i]));
            p = static_cast<ptrdiff_t>(end) - 1;
          } else {
            // With no ':' after the run, the scheme state goes on byte by byte and restarts in
            // no_scheme at the first non-scheme byte.
            o.push_back(to_lower(c));
          }
          state = State::scheme;
        } else {
          state = State::no_scheme;
          --p;
        }
        break;

      case State::scheme:
        if (is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.') {
          o.push_back(to_lower(c));
        } else if (c == ':') {
          // The offset of the ':' is also the scheme's length.
          url_.scheme_end_ = static_cast<uint32_t>(o.size());
          o.push_back(':');
          mark_after_scheme();
          std::string_view scheme(o.data(), url_.scheme_end_);
          url_.special_ = is_special_scheme(scheme);
          is_file_ = scheme == "file";
          if (is_file_) {
            state = State::file;
          } else if (url_.special_ && base_ != nullptr && base_->scheme() == scheme) {
            state = State::special_relative_or_authority;
          } else if (url_.special_) {
            state = State::special_authority_slashes;
          } else if (at(p + 1) == '/') {
            state = State::path_or_authority;
            ++p;
          } else {
            url_.opaque_path_ = true;
            state = State::opaque_path;
          }
        } else {
          // The text was not a scheme. The output is discarded, and p = -1 makes the loop restart
          // at index 0.
          o.clear();
          state = State::no_scheme;
          p = -1;
        }
        break;

      case State::no_scheme:
        // Fails when there is nothing to resolve against: no base, or a base with an opaque path
        // unless the input is only a fragment.
        if (base_ == nullptr || (base_->opaque_path_ && c != '#')) return std::nullopt;
        if (base_->opaque_path_) {
          // Same URL with a new fragment.
          std::string_view keep = base_->href_without_fragment();
          // The copy keeps the base's offsets. The buffer is cut before its '#', and a new
          // fragment starts there.
          Url copy = *base_;
          url_ = std::move(copy);
          url_.buffer_.resize(keep.size());
          url_.fragment_start_ = Url::NPOS;
          is_file_ = false;
          start_fragment();
          state = State::fragment;
        } else if (base_->scheme() != "file") {
          state = State::relative;
          --p;
        } else {
          state = State::file;
          --p;
        }
        break;

      case State::special_relative_or_authority:
        // Both slashes are needed. A single '/' is read again in relative, which sends it on to
        // relative_slash.
        if (c == '/' && at(p + 1) == '/') {
          state = State::special_authority_ignore_slashes;
          ++p;
        } else {
          state = State::relative;
          --p;
        }
        break;

      case State::path_or_authority:
        if (c == '/') {
          state = State::authority;
        } else {
          state = State::path;
          --p;
        }
        break;

      // Resolves against a base with a hierarchical path. A leading slash, or '\\' for special
      // URLs, goes to relative_slash; anything else keeps the base's authority.
      case State::relative:
        copy_base_scheme();
        if (c == '/' || (url_.special_ && c == '\\')) {
          state = State::relative_slash;
        } else {
          state = continue_from_base(c);
          if (state == State::path) {
            shorten_path();
            --p;
          }
        }
        break;

      case State::relative_slash:
        // In special URLs '\\' counts as '/', and any further slashes are skipped before the
        // authority.
        if (url_.special_ && (c == '/' || c == '\\')) {
          state = State::special_authority_ignore_slashes;
        } else if (c == '/') {
          state = State::authority;
        } else {
          // A single slash: a path that is absolute on the base's host.
          copy_base_authority();
          state = State::path;
          --p;
        }
        break;

      case State::special_authority_slashes:
        // Both branches go on to skip slashes; a missing "//" is tolerated. Example: "http:x"
        // still reads x as the host.
        state = State::special_authority_ignore_slashes;
        if (c == '/' && at(p + 1) == '/') {
          ++p;
        } else {
          --p;
        }
        break;

      case State::special_authority_ignore_slashes:
        if (c != '/' && c != '\\') {
          state = State::authority;
          --p;
        }
        break;

      // Scans once to the first authority terminator, noting the last '@'. The credentials before
      // it are percent-encoded into the output, and the host state then reads from after it.
      case State::authority: {
        o.append("//");
        mark_after_scheme();
        size_t start = static_cast<size_t>(p);
        size_t end = start;
        size_t at_sign = std::string_view::npos;
        const uint8_t* stop = url_.special_ ? SPECIAL_AUTHORITY_STOP.data() : AUTHORITY_STOP.data();
        for (; end < n_; ++end) {
          uint8_t k = stop[static_cast<uint8_t>(in_[end])];
          if (k == 1) break;
          // Each '@' overwrites at_sign, so the last one wins: in "a@b@c" the userinfo is "a@b".
          if (k == 2) at_sign = end - start;
        }
        std::string_view section = in_.substr(start, end - start);
        if (at_sign != std::string_view::npos) {
          // Everything up to the last '@' is userinfo; earlier '@'s are encoded with it.
          std::string_view userinfo = section.substr(0, at_sign);
          // Only the first ':' splits userinfo: "u:p:q" gives username "u" and password "p:q".
          size_t colon = userinfo.find(':');
          append_encoded(o, userinfo.substr(0, colon), USERINFO_SET);
          url_.username_end_ = url_.password_start_ = url_.password_end_ = static_cast<uint32_t>(o.size());
          // An empty password writes no ':', so "u:@h" serializes as "u@h".
          if (colon != std::string_view::npos && colon + 1 < userinfo.size()) {
            o.push_back(':');
            url_.password_start_ = static_cast<uint32_t>(o.size());
            append_encoded(o, userinfo.substr(colon + 1), USERINFO_SET);
            url_.password_end_ = static_cast<uint32_t>(o.size());
          }
          // The '@' is written only when some credential text was written, so "@h" keeps no
          // userinfo.
          if (url_.password_end_ > url_.username_start_) o.push_back('@');
          if (at_sign + 1 == section.size()) return std::nullopt;
          p = static_cast<ptrdiff_t>(start + at_sign + 1);
        }
        url_.host_start_ = url_.host_end_ = static_cast<uint32_t>(o.size());
        state = State::host;
        // The host state starts on the byte after the last '@', or on the authority's first byte.
        --p;
        break;
      }

      case State::host: {
        size_t start = static_cast<size_t>(p);
        size_t end = start;
        bool inside_brackets = false;
        const uint8_t* stop = url_.special_ ? SPECIAL_HOST_STOP.data() : HOST_STOP.data();
        // A ':' inside brackets belongs to an IPv6 literal and does not end the host; after ']', a
        // ':' starts the port.
        for (; end < n_; ++end) {
          uint8_t k = stop[static_cast<uint8_t>(in_[end])];
          if (k == 0) continue;
          if (k == 1 || (k == 2 && !inside_brackets)) break;
          if (k == 3) inside_brackets = true;
          if (k == 4) inside_brackets = false;
        }
        std::string_view host_input = in_.substr(start, end - start);
        bool port_follows = at(end) == ':';
        // An empty host fails before a port, and always fails in a special URL; otherwise an empty
        // host goes to parse_host.
        if (host_input.empty() && (port_follows || url_.special_)) return std::nullopt;
        url_.host_start_ = static_cast<uint32_t>(o.size());
        // The serialized host is appended at the buffer's end, between host_start_ and host_end_.
        // An empty result means failure.
        auto kind = parse_host(host_input, !url_.special_, o);
        if (!kind) return std::nullopt;
        url_.host_kind_ = *kind;
        url_.host_end_ = static_cast<uint32_t>(o.size());
        mark_authority_end();
        // p lands on the ':' so the port state starts after it. Otherwise p lands before the
        // terminator, so path_start reads the terminator.
        if (port_follows) {
          state = State::port;
          p = static_cast<ptrdiff_t>(end);
        } else {
          state = State::path_start;
          p = static_cast<ptrdiff_t>(end) - 1;
        }
        break;
      }

      case State::port: {
        size_t start = static_cast<size_t>(p);
        size_t end = start;
        uint32_t value = 0;
        // Returns at once when value passes 65535, so value stays small and multiplying by 10
        // cannot overflow uint32_t.
        while (is_digit(at(end))) {
          value = value * 10 + (at(end) - '0');
          if (value > 65535) return std::nullopt;
          ++end;
        }
        // The digits must run up to a section end. "h:8x" fails, while "h:" followed by '/' leaves
        // no port.
        if (!ends_section(at(end))) return std::nullopt;
        if (end > start) {
          int default_port = special_scheme_default_port(url_.scheme());
          if (static_cast<int>(value) != default_port) {
            url_.port_ = static_cast<int32_t>(value);
            o.push_back(':');
            // The decimal digits are collected in reverse, then reversed into buf. Example: 8080
            // collects "0808" and appends "8080".
            char buf[8];
            int len = 0;
            char digits[8];
            do {
              digits[len++] = static_cast<char>('0' + value % 10);
              value /= 10;
            } while (value != 0);
            for (int i = 0; i < len; ++i) buf[i] = digits[len - 1 - i];
            o.append(buf, len);
          }
        }
        // The authority now ends after the port text, if any, and the path begins there.
        mark_authority_end();
        state = State::path_start;
        p = static_cast<ptrdiff_t>(end) - 1;
        break;
      }

      case State::file:
        if (o.empty()) {
          // Reached without a scheme, against a "file" base.
          o.append("file:");
          // Offset of the ':' in "file:".
          url_.scheme_end_ = 4;
          mark_after_scheme();
        }
        // A file URL is special however it was reached, so '\\' separates segments.
        url_.special_ = true;
        is_file_ = true;
        if (c == '/' || c == '\\') {
          state = State::file_slash;
        } else if (base_ != nullptr && base_->scheme() == "file") {
          state = continue_from_base(c);
          if (state == State::path) {
            // A reference that starts with a drive letter, like "C:/x", discards the base's whole
            // path rather than only its last segment.
            if (!starts_with_windows_drive_letter(in_, static_cast<size_t>(p))) {
              shorten_path();
            } else {
              o.resize(url_.path_start_);
              segments_ = 0;
            }
            --p;
          }
        } else {
          o.resize(url_.scheme_end_ + 1);
          set_empty_host();
          state = State::path;
          --p;
        }
        break;

      case State::file_slash:
        if (c == '/' || c == '\\') {
          state = State::file_host;
        } else {
          if (base_ != nullptr && base_->scheme() == "file") {
            copy_base_authority();
            if (!starts_with_windows_drive_letter(in_, static_cast<size_t>(p)) &&
                base_path_starts_with_drive_letter()) {
              o.append(base_->path().substr(0, 3));
              segments_ = 1;
            }
          } else {
            o.resize(url_.scheme_end_ + 1);
            set_empty_host();
          }
          state = State::path;
          --p;
        }
        break;

      case State::file_host: {
        size_t start = static_cast<size_t>(p);
        size_t end = start;
        // The host runs to the first '/', '\\', '?', '#' or the end; ':' gets no special treatment
        // here.
        while (true) {
          int d = at(end);
          if (d == -1 || d == '/' || d == '\\' || d == '?' || d == '#') break;
          ++end;
        }
        std::string_view host_input = in_.substr(start, end - start);
        o.resize(url_.scheme_end_ + 1);
        set_empty_host();
        if (is_windows_drive_letter(host_input)) {
          // "file://C:/x" names a drive, not a host: read it again as the path's start.
          state = State::path;
          --p;
        } else {
          if (!host_input.empty()) {
            auto kind = parse_host(host_input, false, o);
            if (!kind) return std::nullopt;
            url_.host_kind_ = *kind;
            // "localhost" is stored as an empty host.
            if (std::string_view(o).substr(url_.host_start_) == "localhost") {
              o.resize(url_.host_start_);
              url_.host_kind_ = HostKind::empty;
            }
            url_.host_end_ = static_cast<uint32_t>(o.size());
            mark_authority_end();
          }
          state = State::path_start;
          p = static_cast<ptrdiff_t>(end) - 1;
        }
        break;
      }

      case State::path_start:
        // A special URL always gets a path, taking one leading '/' or '\\'. A non-special one may
        // go straight to query, fragment or the end with an empty path.
        if (url_.special_) {
          state = State::path;
          if (c != '/' && c != '\\') --p;
        } else if (c == '?') {
          start_query();
          state = State::query;
        } else if (c == '#') {
          start_fragment();
          state = State::fragment;
        } else if (c != -1) {
          state = State::path;
          if (c != '/') --p;
        } else {
          state = State::done;
        }
        break;

      case State::path: {
        // seg_start marks the '/' that opens the segment being read. It is npos between segments,
        // so the opening '/' is written once even though a segment may take several loop steps.
        if (seg_start == std::string::npos) {
          seg_start = o.size();
          o.push_back('/');
        }
        if (!ends_section(c)) {
          // The rest of the segment in one run: plain bytes are copied in blocks.
          const uint8_t* stop = url_.special_ ? SPECIAL_PATH_STOP.data() : PATH_STOP.data();
          size_t i = static_cast<size_t>(p);
          size_t run = i;
          for (; i < n_; ++i) {
            uint8_t b = static_cast<uint8_t>(in_[i]);
            uint8_t k = stop[b];
            if (k == 0) continue;
            if (k == 2) break;  // segment ends
            // Flushes the plain run, then writes the byte percent-encoded.
            o.append(in_.data() + run, i - run);
            append_percent_byte(o, b);
            run = i + 1;
          }
          o.append(in_.data() + run, i - run);
          // p stops before the terminator, so the next step reads it and finishes the segment.
          p = static_cast<ptrdiff_t>(i) - 1;
          break;
        }
        std::string_view segment(o.data() + seg_start + 1, o.size() - seg_start - 1);
        bool slash = c == '/' || (url_.special_ && c == '\\');
        // ".." removes itself and the previous segment. If no slash follows, a trailing '/' stays:
        // "/a/b/.." ends as "/a/".
        if (is_double_dot(segment)) {
          o.resize(seg_start);
          shorten_path();
          if (!slash) {
            o.push_back('/');
            ++segments_;
          }
        } else if (is_single_dot(segment)) {
          o.resize(seg_start);
          if (!slash) {
            o.push_back('/');
            ++segments_;
          }
        } else {
          // The first segment of a file path that is a drive letter is normalized: "C|" becomes
          // "C:".
          if (is_file_ && segments_ == 0 && is_windows_drive_letter(segment)) o[seg_start + 2] = ':';
          ++segments_;
        }
        seg_start = std::string::npos;
        if (c == '?') {
          start_query();
          state = State::query;
        } else if (c == '#') {
          start_fragment();
          state = State::fragment;
        } else if (c == -1) {
          state = State::done;
        }
        break;
      }

      // An opaque path is copied with only C0 controls encoded. A space is escaped only when '?'
      // or '#' comes right after it.
      case State::opaque_path:
        if (c == '?') {
          start_query();
          state = State::query;
        } else if (c == '#') {
          start_fragment();
          state = State::fragment;
        } else if (c == ' ') {
          int next = at(p + 1);
          if (next == '?' || next == '#') {
            o.append("%20");
          } else {
            o.push_back(' ');
          }
        } else if (c != -1) {
          // Copies up to the next '?', '#' or space in one call.
          size_t end = static_cast<size_t>(p);
          while (end < n_ && in_[end] != '?' && in_[end] != '#' && in_[end] != ' ') ++end;
          append_encoded(o, in_.substr(static_cast<size_t>(p), end - p), C0_CONTROL_SET);
          p = static_cast<ptrdiff_t>(end) - 1;
        } else {
          state = State::done;
        }
        break;

      case State::query: {
        size_t start = static_cast<size_t>(p);
        // The query runs to the first '#' and is encoded with the special or the plain query set,
        // according to the scheme.
        size_t end = in_.find('#', start);
        if (end == std::string_view::npos) end = n_;
        append_encoded(o, in_.substr(start, end - start), url_.special_ ? SPECIAL_QUERY_SET : QUERY_SET);
        if (end < n_) {
          start_fragment();
          state = State::fragment;
          // p lands on the '#', so the fragment state starts after it.
          p = static_cast<ptrdiff_t>(end);
        } else {
          state = State::done;
        }
        break;
      }

      case State::fragment:
        // Everything left, including any later '#', belongs to the fragment.
        append_encoded(o, in_.substr(static_cast<size_t>(p)), FRAGMENT_SET);
        state = State::done;
        break;

      case State::done:
        break;
    }
  }

  // A path that begins with an empty segment would read as a host: "/." keeps it a path.
  if (url_.host_kind_ == HostKind::none && !url_.opaque_path_) {
    std::string_view path = url_.path();
    if (path.size() >= 2 && path[0] == '/' && path[1] == '/') {
      o.insert(url_.path_start_, "/.");
      url_.path_start_ += 2;
      if (url_.query_start_ != Url::NPOS) url_.query_start_ += 2;
      if (url_.fragment_start_ != Url::NPOS) url_.fragment_start_ += 2;
    }
  }
  return std::move(url_);
}

// Cleans the input, then parses. Trimming always happens; removing tabs and newlines happens only
// if any occur, and sanitize_utf8 runs only if a non-ASCII byte occurs.
std::optional<Url> parse_url(std::string_view input, const Url* base) {
  // Leading and trailing C0 controls and spaces go, and so do tabs and newlines anywhere.
  size_t b = 0, e = input.size();
  while (b < e && static_cast<uint8_t>(input[b]) <= 0x20) ++b;
  while (e > b && static_cast<uint8_t>(input[e - 1]) <= 0x20) --e;
  input = input.substr(b, e - b);
  // One pass tells whether anything needs rewriting: 1 = tab or newline, 2 = non-ASCII byte.
  static constexpr auto BYTE_CLASS = [] {
    std::array<uint8_t, 256> t{};
    t['\t'] = t['\n'] = t['\r'] = 1;
    for (int c = 0x80; c < 0x100; ++c) t[c] = 2;
    return t;
  }();
  // seen ORs the classes of all bytes, so a single pass tells which rewrites are needed.
  uint8_t seen = 0;
  for (char c : input) seen |= BYTE_CLASS[static_cast<uint8_t>(c)];
  std::string cleaned;
  if (seen & 1) {
    cleaned.reserve(input.size());
    for (char c : input)
      if (c != '\t' && c != '\n' && c != '\r') cleaned.push_back(c);
    // input now views `cleaned`, which lives until the parse returns.
    input = cleaned;
  }
  std::optional<std::string> sanitized;
  if (seen & 2) sanitized = sanitize_utf8(input);
  // When sanitize_utf8 returns nothing, the input is kept as it is.
  if (sanitized) input = *sanitized;
  return UrlParser(input, base).run();
}

// Parses the base text first; a base that fails to parse makes the result nullopt.
std::optional<Url> parse_url(std::string_view input, std::string_view base) {
  auto base_url = parse_url(base);
  if (!base_url) return std::nullopt;
  return parse_url(input, &*base_url);
}

}  // namespace weft
