// Percent-encode sets of the URL Standard, as byte tables. Every byte >= 0x80 is in every set,
// so encoding UTF-8 byte by byte is the same as encoding code points.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "weft/unicode.hpp"

namespace weft::url_detail {

// Each set is one bit, so one table byte records membership in all eight sets and in_encode_set is
// a single mask test.
enum EncodeSet : uint8_t {
  C0_CONTROL_SET = 1 << 0,
  FRAGMENT_SET = 1 << 1,
  QUERY_SET = 1 << 2,
  SPECIAL_QUERY_SET = 1 << 3,
  PATH_SET = 1 << 4,
  USERINFO_SET = 1 << 5,
  COMPONENT_SET = 1 << 6,
  FORM_SET = 1 << 7,
};

constexpr std::array<uint8_t, 256> make_encode_table() {
  std::array<uint8_t, 256> t{};
  auto add = [&](uint8_t sets, std::string_view chars) {
    for (char c : chars) t[static_cast<uint8_t>(c)] |= sets;
  };
  const uint8_t all = 0xFF;
  // C0 controls and every byte from 0x7F up are in all sets.
  for (int c = 0; c < 0x20; ++c) t[c] |= all;
  for (int c = 0x7F; c < 0x100; ++c) t[c] |= all;
  // The sets nest: the bytes given here join the fragment set and every larger set, so they are
  // also in the query, path, userinfo, component and form sets.
  const uint8_t from_fragment = FRAGMENT_SET | QUERY_SET | SPECIAL_QUERY_SET | PATH_SET | USERINFO_SET |
                                COMPONENT_SET | FORM_SET;
  add(from_fragment, " \"<>");
  // Backtick is in those sets except the two query sets.
  add(from_fragment & ~QUERY_SET & ~SPECIAL_QUERY_SET, "`");
  const uint8_t from_query = QUERY_SET | SPECIAL_QUERY_SET | PATH_SET | USERINFO_SET | COMPONENT_SET | FORM_SET;
  add(from_query, "#");
  // The apostrophe goes into the special-query set here and into the form set further down, but
  // never into the plain query set.
  add(SPECIAL_QUERY_SET, "'");
  const uint8_t from_path = PATH_SET | USERINFO_SET | COMPONENT_SET | FORM_SET;
  add(from_path, "?^{}");
  const uint8_t from_userinfo = USERINFO_SET | COMPONENT_SET | FORM_SET;
  add(from_userinfo, "/:;=@[\\]|");
  add(COMPONENT_SET | FORM_SET, "$%&+,");
  add(FORM_SET, "!'()~");
  return t;
}

inline constexpr std::array<uint8_t, 256> ENCODE_TABLE = make_encode_table();

inline bool in_encode_set(uint8_t c, EncodeSet set) { return (ENCODE_TABLE[c] & set) != 0; }

inline void append_percent_byte(std::string& out, uint8_t c) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  // Hex digits are uppercase: byte 0x3C becomes "%3C".
  char enc[3] = {'%', HEX[c >> 4], HEX[c & 0xF]};
  out.append(enc, 3);
}

inline void append_encoded(std::string& out, uint8_t c, EncodeSet set) {
  if (in_encode_set(c, set)) {
    append_percent_byte(out, c);
  } else {
    out.push_back(static_cast<char>(c));
  }
}

// Appends `in` percent-encoded with `set`, copying unencoded runs in one piece.
inline void append_encoded(std::string& out, std::string_view in, EncodeSet set) {
  // run marks where the pending unencoded bytes begin, and each encoded byte flushes them first.
  // With the fragment set, "a b" appends "a", then "%20", then "b" after the loop.
  size_t run = 0;
  for (size_t i = 0; i < in.size(); ++i) {
    uint8_t c = static_cast<uint8_t>(in[i]);
    if (in_encode_set(c, set)) {
      out.append(in.data() + run, i - run);
      append_percent_byte(out, c);
      run = i + 1;
    }
  }
  out.append(in.data() + run, in.size() - run);
}

}  // namespace weft::url_detail
