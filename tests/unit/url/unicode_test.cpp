// The text helpers every reader of outside input shares: UTF-8 decoding (where a fault would let an
// overlong "/" or an encoded surrogate through one reader and not another), white space, hex digits
// and percent-decoding.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "weft/unicode.hpp"

namespace {

// ---- one sequence -------------------------------------------------------------------------------

struct DecodeCase {
  std::string bytes;
  char32_t code_point;
  std::size_t length;  // bytes taken; for a bad sequence, the maximal subpart
  bool valid;
};

class DecodeUtf8 : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeUtf8, ReadsTheSequenceAtTheFront) {
  const DecodeCase& c = GetParam();
  weft::Utf8Sequence seq = weft::decode_utf8(c.bytes);
  EXPECT_EQ(seq.valid, c.valid);
  EXPECT_EQ(static_cast<std::uint32_t>(seq.code_point), static_cast<std::uint32_t>(c.code_point));
  EXPECT_EQ(seq.length, c.length);
  // A whole text of one sequence is valid exactly when that sequence is.
  if (c.length == c.bytes.size()) {
    EXPECT_EQ(weft::is_valid_utf8(c.bytes), c.valid);
  }
  if (!c.valid) {
    EXPECT_FALSE(weft::is_valid_utf8(c.bytes));
  }
}

constexpr char32_t BAD = U'\uFFFD';

INSTANTIATE_TEST_SUITE_P(
    Table, DecodeUtf8,
    ::testing::Values(
        // the first and last code point of each length
        DecodeCase{"A", U'A', 1, true}, DecodeCase{"\x7F", 0x7F, 1, true},
        DecodeCase{"\xC2\x80", 0x80, 2, true}, DecodeCase{"\xDF\xBF", 0x7FF, 2, true},
        DecodeCase{"\xE0\xA0\x80", 0x800, 3, true}, DecodeCase{"\xEF\xBF\xBF", 0xFFFF, 3, true},
        DecodeCase{"\xF0\x90\x80\x80", 0x10000, 4, true},
        // the highest code point, and one above it
        DecodeCase{"\xF4\x8F\xBF\xBF", 0x10FFFF, 4, true}, DecodeCase{"\xF4\x90\x80\x80", BAD, 1, false},
        DecodeCase{"\xF5\x80\x80\x80", BAD, 1, false}, DecodeCase{"\xFF", BAD, 1, false},
        // overlong forms: "/" in two bytes, NUL in two, U+07FF in three, U+FFFF in four
        DecodeCase{"\xC0\xAF", BAD, 1, false}, DecodeCase{"\xC0\x80", BAD, 1, false},
        DecodeCase{"\xC1\xBF", BAD, 1, false}, DecodeCase{"\xE0\x9F\xBF", BAD, 1, false},
        DecodeCase{"\xF0\x8F\xBF\xBF", BAD, 1, false},
        // encoded surrogates, and the code points beside them
        DecodeCase{"\xED\xA0\x80", BAD, 1, false}, DecodeCase{"\xED\xBF\xBF", BAD, 1, false},
        DecodeCase{"\xED\x9F\xBF", 0xD7FF, 3, true}, DecodeCase{"\xEE\x80\x80", 0xE000, 3, true},
        // cut short: at the end of the text, or by a byte that is no continuation
        DecodeCase{"\xC2", BAD, 1, false}, DecodeCase{"\xE2\x82", BAD, 2, false},
        DecodeCase{"\xF0\x9F\x98", BAD, 3, false}, DecodeCase{"\xE2\x82" "A", BAD, 2, false},
        DecodeCase{"\xF0\x9F" "\xC2\x80", BAD, 2, false},
        // a continuation byte with no lead
        DecodeCase{"\x80", BAD, 1, false}, DecodeCase{"\xBF\x80", BAD, 1, false},
        // only the first sequence is read
        DecodeCase{"\xC3\xA9xyz", 0xE9, 2, true}));

// ---- whole texts --------------------------------------------------------------------------------

struct TextCase {
  std::string bytes;
  bool valid;
  std::u32string code_points;  // maximal subparts: one U+FFFD per ill-formed stretch
  std::size_t per_byte_visits;   // for_each_code_point: one visit per byte of an ill-formed stretch
};

class Utf8Text : public ::testing::TestWithParam<TextCase> {};

TEST_P(Utf8Text, ReplacesIllFormedStretchesAlike) {
  const TextCase& c = GetParam();
  EXPECT_EQ(weft::utf8_to_u32(c.bytes), c.code_points);

  EXPECT_EQ(weft::is_valid_utf8(c.bytes), c.valid);
  auto sanitized = weft::sanitize_utf8(c.bytes);
  EXPECT_EQ(sanitized.has_value(), !c.valid);
  // What sanitizing writes is valid and reads back as the same code points.
  std::string clean = sanitized.value_or(c.bytes);
  EXPECT_TRUE(weft::is_valid_utf8(clean));
  EXPECT_EQ(weft::utf8_to_u32(clean), c.code_points);
  EXPECT_EQ(weft::u32_to_utf8(c.code_points), clean);

  std::string rejoined;
  std::size_t visits = 0;
  weft::for_each_code_point(c.bytes, [&](char32_t cp, std::string_view piece) {
    ++visits;
    if (cp == BAD && piece != "\xEF\xBF\xBD") {
      EXPECT_EQ(piece.size(), 1u);
    }
    rejoined.append(piece);
  });
  EXPECT_EQ(visits, c.per_byte_visits);
  EXPECT_EQ(rejoined, c.bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Utf8Text,
    ::testing::Values(TextCase{"", true, U"", 0}, TextCase{"plain", true, U"plain", 5},
                      TextCase{"a\xC3\xA9\xE3\x80\x80\xF0\x9F\x98\x80", true, U"a\u00E9\u3000\U0001F600", 4},
                      TextCase{"\xEF\xBF\xBD", true, U"\uFFFD", 1},  // a replacement character of its own
                      TextCase{"a\xE2\x82" "b", false, U"a\uFFFDb", 4},
                      TextCase{"\xF0\x9F\x98\xE2\x82", false, U"\uFFFD\uFFFD", 5},
                      TextCase{"\xC0\xAF", false, U"\uFFFD\uFFFD", 2},
                      TextCase{"x\xED\xA0\x80y", false, U"x\uFFFD\uFFFD\uFFFDy", 5},
                      TextCase{"\xF4\x8F\xBF\xBF\xF4\x90", false, U"\U0010FFFF\uFFFD\uFFFD", 3}));

TEST(AppendUtf8, EncodesEachLengthAndRefusesWhatIsNoScalarValue) {
  for (char32_t c : {char32_t{0}, char32_t{0x7F}, char32_t{0x80}, char32_t{0x7FF}, char32_t{0x800},
                     char32_t{0xD7FF}, char32_t{0xE000}, char32_t{0xFFFF}, char32_t{0x10000}, char32_t{0x10FFFF}}) {
    std::string out;
    weft::append_utf8(out, c);
    weft::Utf8Sequence seq = weft::decode_utf8(out);
    EXPECT_TRUE(seq.valid) << std::hex << unsigned(c);
    EXPECT_EQ(seq.length, out.size()) << std::hex << unsigned(c);
    EXPECT_EQ(static_cast<std::uint32_t>(seq.code_point), static_cast<std::uint32_t>(c));
  }
  for (char32_t c : {char32_t{0xD800}, char32_t{0xDFFF}, char32_t{0x110000}, char32_t{0xFFFFFFFF}}) {
    std::string out;
    weft::append_utf8(out, c);
    EXPECT_EQ(out, "\xEF\xBF\xBD") << std::hex << unsigned(c);
  }
}

// ---- white space --------------------------------------------------------------------------------

struct TrimCase {
  std::string text;
  std::string trimmed;
};

class TrimWhiteSpace : public ::testing::TestWithParam<TrimCase> {};

TEST_P(TrimWhiteSpace, RemovesUnicodeWhiteSpaceAtBothEnds) {
  EXPECT_EQ(weft::trim_unicode_white_space(GetParam().text), GetParam().trimmed);
}

INSTANTIATE_TEST_SUITE_P(
    Table, TrimWhiteSpace,
    ::testing::Values(TrimCase{"", ""}, TrimCase{" \t\r\n\v\f", ""}, TrimCase{" a b ", "a b"},
                      TrimCase{"\xE3\x80\x80x\xE3\x80\x80", "x"},         // ideographic space
                      TrimCase{"\xC2\xA0x\xC2\x85", "x"},                 // no-break space, next line
                      TrimCase{"\xE2\x80\x8Ax\xE2\x80\xA8\xE2\x80\xA9", "x"},  // hair space, line/paragraph separator
                      TrimCase{"\xE2\x80\x8Bx", "\xE2\x80\x8Bx"},         // zero-width space is not White_Space
                      TrimCase{"\xEF\xBB\xBFx", "\xEF\xBB\xBFx"},         // nor is the byte-order mark
                      // a white-space sequence cut short, or an ill-formed byte, stops the trim
                      TrimCase{"x \xE3\x80", "x \xE3\x80"}, TrimCase{"\x80 x", "\x80 x"},
                      TrimCase{" \xC0\xA0", "\xC0\xA0"},
                      // a stray continuation byte after white space is no part of it
                      TrimCase{"x\xC2\x85\x80", "x\xC2\x85\x80"}));

TEST(WhiteSpace, HasExactlyTheWhiteSpaceProperty) {
  std::vector<char32_t> listed;
  for (char32_t c = 0; c <= 0x3000; ++c)
    if (weft::is_unicode_white_space(c)) listed.push_back(c);
  std::vector<char32_t> expected = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0x85,   0xA0,   0x1680,
                                    0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006, 0x2007, 0x2008,
                                    0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
  EXPECT_EQ(listed, expected);
  EXPECT_FALSE(weft::is_unicode_white_space(0xFEFF));
  EXPECT_FALSE(weft::is_unicode_white_space(0x10FFFF));
}

// ---- hex digits and percent-decoding ------------------------------------------------------------

TEST(HexValue, ReadsBothCasesAndRefusesTheNeighbours) {
  const std::string digits = "0123456789abcdef";
  for (int v = 0; v < 16; ++v) {
    EXPECT_EQ(weft::hex_value(digits[v]), v);
    EXPECT_EQ(weft::hex_value(static_cast<char>(std::toupper(digits[v]))), v);
    EXPECT_TRUE(weft::is_hex_digit(digits[v]));
  }
  // The characters just outside each range, and bytes that are no ASCII at all.
  for (char c : {'/', ':', '@', 'G', '`', 'g', ' ', '\0', 'x', '\x80', '\xC1', '\xE6', '\xFF'}) {
    EXPECT_EQ(weft::hex_value(c), -1) << int(c);
    EXPECT_FALSE(weft::is_hex_digit(c)) << int(c);
  }
}

struct PercentCase {
  std::string encoded;
  std::string decoded;
};

class PercentDecode : public ::testing::TestWithParam<PercentCase> {};

TEST_P(PercentDecode, DecodesOnlyAPercentWithTwoHexDigits) {
  EXPECT_EQ(weft::percent_decode(GetParam().encoded), GetParam().decoded);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PercentDecode,
    ::testing::Values(PercentCase{"", ""}, PercentCase{"plain", "plain"}, PercentCase{"%41%62", "Ab"},
                      PercentCase{"%4a%4A", "JJ"}, PercentCase{"%e2%82%ac", "\xE2\x82\xAC"},
                      PercentCase{"%FF%c0", "\xFF\xC0"},  // bytes, not checked as UTF-8
                      PercentCase{std::string("a%00b"), std::string("a\0b", 3)},
                      PercentCase{"%", "%"}, PercentCase{"%4", "%4"}, PercentCase{"a%4", "a%4"},
                      PercentCase{"%G1", "%G1"}, PercentCase{"%1G", "%1G"}, PercentCase{"%%41", "%A"},
                      PercentCase{"%2541", "%41"},  // decoded once only
                      PercentCase{"a+b", "a+b"}, PercentCase{"%-1", "%-1"}));

}  // namespace
