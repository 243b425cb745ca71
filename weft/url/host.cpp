/*
 * Parses hosts by the URL Standard. parse_host takes one of three paths: bracketed input is parsed
 * and re-serialized as IPv6, opaque input is percent-encoded with the C0 control set, and anything
 * else is treated as a domain. A domain is copied and lowercased on a fast path when it is plain
 * ASCII without '%'. Otherwise it is percent-decoded, made valid UTF-8 and passed through
 * domain_to_ascii. A domain whose last label is numeric is then parsed as IPv4 and replaced by its
 * dotted form. Results are appended to a caller-owned string, and failure is reported as nullopt
 * or false.
 */
#include "host.hpp"

#include <algorithm>
#include <charconv>

#include "percent_encode.hpp"

namespace weft::url_detail {

namespace {

// IPv4 number parser; nullopt on failure. Values above 2^32 saturate (they fail later anyway).
std::optional<uint64_t> parse_ipv4_number(std::string_view in) {
  if (in.empty()) return std::nullopt;
  int radix = 10;
  if (in.size() >= 2 && in[0] == '0' && (in[1] == 'x' || in[1] == 'X')) {
    radix = 16;
    in.remove_prefix(2);
  } else if (in.size() >= 2 && in[0] == '0') {
    radix = 8;
    in.remove_prefix(1);
  }
  // Only a bare "0x" or "0X" reaches here empty, and it counts as zero.
  if (in.empty()) return 0;
  uint64_t value = 0;
  for (char c : in) {
    int d;
    if (radix == 16) {
      d = hex_value(c);
    } else if (c >= '0' && c <= '9') {
      d = c - '0';
      // Octal rejects 8 and 9, so "09" fails.
      if (d >= radix) return std::nullopt;
    } else {
      d = -1;
    }
    if (d < 0) return std::nullopt;
    value = value * radix + d;
    // Clamping keeps value * radix from overflowing on long inputs. A clamped value is above every
    // limit parse_ipv4 accepts, so it still fails there.
    if (value > (uint64_t{1} << 40)) value = uint64_t{1} << 40;
  }
  return value;
}

}  // namespace

// One trailing dot is ignored, so "a.1." is judged by "1". A label of decimal digits counts as a
// number, and so does "0x" followed by hex digits or by nothing.
bool ends_in_a_number(std::string_view domain) {
  if (domain.empty()) return false;
  if (domain.back() == '.') domain.remove_suffix(1);
  size_t dot = domain.rfind('.');
  std::string_view last = dot == std::string_view::npos ? domain : domain.substr(dot + 1);
  if (!last.empty() && std::all_of(last.begin(), last.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return true;
  return last.size() >= 2 && last[0] == '0' && (last[1] == 'x' || last[1] == 'X') &&
         std::all_of(last.begin() + 2, last.end(), [](char c) { return hex_value(c) >= 0; });
}

std::optional<uint32_t> parse_ipv4(std::string_view input) {
  std::string_view parts[5];
  size_t count = 0;
  size_t start = 0;
  for (size_t i = 0; i <= input.size(); ++i) {
    if (i == input.size() || input[i] == '.') {
      // A sixth part fails at once. Five are kept so that "1.2.3.4." can drop its empty fifth part
      // below.
      if (count == 5) return std::nullopt;
      parts[count++] = input.substr(start, i - start);
      start = i + 1;
    }
  }
  if (count > 1 && parts[count - 1].empty()) --count;
  if (count > 4) return std::nullopt;
  uint64_t numbers[4];
  for (size_t i = 0; i < count; ++i) {
    auto n = parse_ipv4_number(parts[i]);
    if (!n) return std::nullopt;
    numbers[i] = *n;
  }
  for (size_t i = 0; i + 1 < count; ++i)
    if (numbers[i] > 255) return std::nullopt;
  // Every number but the last must fit a byte, and the last fills the bytes left. For "1.65536",
  // count 2 gives a limit of 2^24, and the sum 65536 + (1 << 24) serializes as 1.1.0.0.
  uint64_t limit = uint64_t{1} << (8 * (5 - count));
  if (numbers[count - 1] >= limit) return std::nullopt;
  uint64_t ipv4 = numbers[count - 1];
  for (size_t i = 0; i + 1 < count; ++i) ipv4 += numbers[i] << (8 * (3 - i));
  return static_cast<uint32_t>(ipv4);
}

std::optional<std::array<uint16_t, 8>> parse_ipv6(std::string_view in) {
  std::array<uint16_t, 8> address{};
  int piece_index = 0;
  int compress = -1;
  size_t p = 0;
  const size_t n = in.size();
  auto at = [&](size_t i) -> int { return i < n ? static_cast<uint8_t>(in[i]) : -1; };
  // A leading colon must begin "::". The piece index steps past the first piece, and compress
  // records where the zero gap starts.
  if (at(p) == ':') {
    if (at(p + 1) != ':') return std::nullopt;
    p += 2;
    ++piece_index;
    compress = piece_index;
  }
  while (at(p) != -1) {
    if (piece_index == 8) return std::nullopt;
    if (at(p) == ':') {
      // A second "::" in one address fails.
      if (compress != -1) return std::nullopt;
      ++p;
      ++piece_index;
      compress = piece_index;
      continue;
    }
    uint32_t value = 0;
    int length = 0;
    while (length < 4 && at(p) != -1 && hex_value(static_cast<char>(at(p))) >= 0) {
      value = value * 16 + hex_value(static_cast<char>(at(p)));
      ++p;
      ++length;
    }
    // A dot after hex digits means those digits began a dotted IPv4 tail. The pointer rewinds to
    // read them again as decimal, and the tail needs two free pieces, hence the check on
    // piece_index.
    if (at(p) == '.') {
      if (length == 0) return std::nullopt;
      p -= length;
      if (piece_index > 6) return std::nullopt;
      int numbers_seen = 0;
      while (at(p) != -1) {
        int ipv4_piece = -1;
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4) {
            ++p;
          } else {
            return std::nullopt;
          }
        }
        if (at(p) < '0' || at(p) > '9') return std::nullopt;
        while (at(p) >= '0' && at(p) <= '9') {
          int number = at(p) - '0';
          if (ipv4_piece == -1) {
            ipv4_piece = number;
          } else if (ipv4_piece == 0) {
            return std::nullopt;
          } else {
            ipv4_piece = ipv4_piece * 10 + number;
          }
          if (ipv4_piece > 255) return std::nullopt;
          ++p;
        }
        // Each decimal number is one byte, and two make a piece: "192.168" gives 0xC0A8.
        address[piece_index] = static_cast<uint16_t>(address[piece_index] * 0x100 + ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
      }
      if (numbers_seen != 4) return std::nullopt;
      break;
    } else if (at(p) == ':') {
      ++p;
      // A colon that ends the input fails, so "1::2:" is rejected.
      if (at(p) == -1) return std::nullopt;
    } else if (at(p) != -1) {
      return std::nullopt;
    }
    address[piece_index] = static_cast<uint16_t>(value);
    ++piece_index;
  }
  // Pieces written after the gap are moved to the end. For "::1", compress is 1 and piece_index is
  // 2, so one swap puts the 1 into address[7]. Without a gap, exactly eight pieces are required.
  if (compress != -1) {
    int swaps = piece_index - compress;
    piece_index = 7;
    while (piece_index != 0 && swaps > 0) {
      std::swap(address[piece_index], address[compress + swaps - 1]);
      --piece_index;
      --swaps;
    }
  } else if (piece_index != 8) {
    return std::nullopt;
  }
  return address;
}

void serialize_ipv4(uint32_t address, std::string& out) {
  char buf[16];
  char* p = buf;
  for (int i = 3; i >= 0; --i) {
    p = std::to_chars(p, buf + sizeof buf, (address >> (8 * i)) & 0xFF).ptr;
    if (i != 0) *p++ = '.';
  }
  out.append(buf, p - buf);
}

void serialize_ipv6(const std::array<uint16_t, 8>& address, std::string& out) {
  // The first longest run of two or more zero pieces is compressed.
  int compress = -1, best_len = 1;
  for (int i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && address[j] == 0) ++j;
    if (j - i > best_len) {
      best_len = j - i;
      compress = i;
    }
    i = j;
  }
  out.push_back('[');
  bool ignore0 = false;
  // After the gap's ':' (or '::' at the start), the zero pieces of the run are skipped. The
  // previous piece already wrote its colon, so 1:0:0:0:0:0:0:1 becomes [1::1].
  for (int i = 0; i < 8; ++i) {
    if (ignore0 && address[i] == 0) continue;
    ignore0 = false;
    if (compress == i) {
      out.append(i == 0 ? "::" : ":");
      ignore0 = true;
      continue;
    }
    char buf[8];
    // to_chars writes lowercase hex with no leading zeros.
    auto r = std::to_chars(buf, buf + sizeof buf, address[i], 16);
    out.append(buf, r.ptr - buf);
    if (i != 7) out.push_back(':');
  }
  out.push_back(']');
}

bool domain_to_ascii(std::string_view domain, std::string& out) {
  size_t start = out.size();
  bool ascii = std::all_of(domain.begin(), domain.end(), [](char c) { return static_cast<uint8_t>(c) < 0x80; });
  if (ascii) {
    // ASCII domains skip UTS #46 processing (punycode labels are taken as written) and are only
    // lowercased; this is what the URL Standard's conformance data expects.
    out.reserve(start + domain.size());
    for (char c : domain) out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c);
  } else if (!uts46_to_ascii(domain, out)) {
    return false;
  }
  // Only the appended part from start is checked. An empty mapping fails, and so does any
  // forbidden domain code point that mapping produced.
  if (out.size() == start) return false;
  for (size_t i = start; i < out.size(); ++i)
    if (is_forbidden_domain_code_point(static_cast<uint8_t>(out[i]))) return false;
  return true;
}

std::optional<HostKind> parse_host(std::string_view input, bool is_opaque, std::string& out, bool numbers_as_ipv4) {
  if (!input.empty() && input[0] == '[') {
    // The brackets are stripped, and the address is re-serialized in its shortest form, so
    // "[0:0::1]" becomes "[::1]".
    if (input.back() != ']' || input.size() < 2) return std::nullopt;
    auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return std::nullopt;
    serialize_ipv6(*address, out);
    return HostKind::ipv6;
  }
  if (is_opaque) {
    for (char c : input)
      if (is_forbidden_host_code_point(static_cast<uint8_t>(c))) return std::nullopt;
    append_encoded(out, input, C0_CONTROL_SET);
    // An opaque host keeps its bytes except controls and non-ASCII, which are percent-encoded. An
    // empty opaque host is allowed.
    return input.empty() ? HostKind::empty : HostKind::opaque;
  }
  size_t start = out.size();
  // Common case: ASCII without percent signs, lowercased while it is copied.
  static constexpr auto DOMAIN_BYTE = [] {
    // 0 copy, 1 uppercase letter, 2 forbidden, 3 needs the full path (percent sign, non-ASCII).
    std::array<uint8_t, 256> t{};
    for (int c = 0; c < 256; ++c) {
      if (c >= 0x80 || c == '%') t[c] = 3;
      else if (is_forbidden_domain_code_point(static_cast<uint8_t>(c))) t[c] = 2;
      else if (c >= 'A' && c <= 'Z') t[c] = 1;
    }
    return t;
  }();
  bool simple = !input.empty();
  bool forbidden = false;  // decided only once the whole input is known to be plain ASCII
  if (simple) {
    out.resize(start + input.size());
    char* dst = out.data() + start;
    for (size_t i = 0; i < input.size(); ++i) {
      char c = input[i];
      uint8_t k = DOMAIN_BYTE[static_cast<uint8_t>(c)];
      if (k == 0) {
        dst[i] = c;
      } else if (k == 1) {
        dst[i] = static_cast<char>(c + 32);
      } else if (k == 2) {
        // A forbidden byte is only noted, because a later '%' or non-ASCII byte switches to the
        // full path, where domain_to_ascii makes its own check.
        forbidden = true;
      } else {
        simple = false;
        break;
      }
    }
    // The partial copy is dropped so the full path appends from start again.
    if (!simple) out.resize(start);
    if (simple && forbidden) return std::nullopt;
  }
  if (!simple) {
    // Empty input arrives here because simple started false, and a domain may not be empty.
    if (input.empty()) return std::nullopt;
    std::string decoded = input.find('%') == std::string_view::npos ? std::string(input) : percent_decode(input);
    // Bytes that are not valid UTF-8 after decoding become U+FFFD. A nullopt from sanitize_utf8
    // means nothing needed replacing.
    if (auto sanitized = sanitize_utf8(decoded)) decoded = std::move(*sanitized);
    if (!domain_to_ascii(decoded, out)) return std::nullopt;
  }
  std::string_view ascii(out.data() + start, out.size() - start);
  if (numbers_as_ipv4 && ends_in_a_number(ascii)) {
    auto address = parse_ipv4(ascii);
    if (!address) return std::nullopt;
    out.resize(start);
    serialize_ipv4(*address, out);
    return HostKind::ipv4;
  }
  return HostKind::domain;
}

}  // namespace weft::url_detail
