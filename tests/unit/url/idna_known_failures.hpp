// Cases of toascii.json and IdnaTestV2.json that fail only because ICU 72's UTS #46 data
// (Unicode 15.0) is older than the data the files were generated from (UTS #46 16.0 and later).
// Each entry: the input as written in the file, and why ICU 72 gives another answer.
#pragma once

#include <map>
#include <string>

namespace weft::test {

inline const std::map<std::string, std::string>& toascii_known_failures() {
  static const std::map<std::string, std::string> table = {
    {"look\u180Eout.net", "U+180E is disallowed in ICU 72 (Unicode 15.0); UTS #46 16.0 ignores it"},
    {"look\u206Bout.net", "U+206B is disallowed in ICU 72 (Unicode 15.0); UTS #46 16.0 ignores it"},
    {"\u04C0.com", "U+04C0 CYRILLIC LETTER PALOCHKA is disallowed in ICU 72 (Unicode 15.0); UTS #46 16.0 maps it to U+04CF"},
    {"\U0002F868.com", "U+2F868 CJK COMPATIBILITY IDEOGRAPH is disallowed in ICU 72 (Unicode 15.0); UTS #46 16.0 maps it"},
    {"\u2183.com", "U+2183 is disallowed in ICU 72 (Unicode 15.0); UTS #46 16.0 maps it to its lowercase"},
    {"\u1E9E.com", "U+1E9E LATIN CAPITAL LETTER SHARP S maps to \"ss\" in ICU 72 (Unicode 15.0); UTS #46 16.0 maps it to U+00DF"},
    {"\u1E9E.foo.com", "U+1E9E LATIN CAPITAL LETTER SHARP S maps to \"ss\" in ICU 72 (Unicode 15.0); UTS #46 16.0 maps it to U+00DF"},
  };
  // The reference stays valid for the whole run because it refers to the static. Callers can keep
  // it across calls but cannot modify the map through it, since both the reference and the map are
  // const.
  return table;
}

inline const std::map<std::string, std::string>& idna_v2_known_failures() {
  static const std::map<std::string, std::string> table = {
    {"FA\u1E9E.de", "U+1E9E LATIN CAPITAL LETTER SHARP S maps to \"ss\" in ICU 72 (Unicode 15.0); UTS #46 16.0 maps it to U+00DF"},
    {"FA\u1E9E.DE", "U+1E9E LATIN CAPITAL LETTER SHARP S maps to \"ss\" in ICU 72 (Unicode 15.0); UTS #46 16.0 maps it to U+00DF"},
    {"\uF951\U0002F868\U0002F874\U0002F91F\U0002F95F\U0002F9BF", "U+2F868 CJK COMPATIBILITY IDEOGRAPH is disallowed in ICU 72 (Unicode 15.0); UTS #46 16.0 maps it"},
    {"=\u0338\u1899>\u0338.\u1109\u1169\u11BE-\u1874\u10A0", "U+10A0 GEORGIAN CAPITAL LETTER is disallowed in ICU 72 (Unicode 15.0); UTS #46 16.0 maps it to the lowercase letter"},
    {"\u2260\u1899\u226F.\uC1A3-\u1874\u10A0", "U+10A0 GEORGIAN CAPITAL LETTER is disallowed in ICU 72 (Unicode 15.0); UTS #46 16.0 maps it to the lowercase letter"},
    {"\U0001E925\U000E016E\uFF0E\u1844\u10AE", "U+10AE GEORGIAN CAPITAL LETTER is disallowed in ICU 72 (Unicode 15.0); UTS #46 16.0 maps it to the lowercase letter"},
    {"\U0001E925\U000E016E.\u1844\u10AE", "U+10AE GEORGIAN CAPITAL LETTER is disallowed in ICU 72 (Unicode 15.0); UTS #46 16.0 maps it to the lowercase letter"},
    {"\U0001E903\U000E016E.\u1844\u10AE", "U+10AE GEORGIAN CAPITAL LETTER is disallowed in ICU 72 (Unicode 15.0); UTS #46 16.0 maps it to the lowercase letter"},
    {"\U0001E903.\u1844\u10AE", "U+10AE GEORGIAN CAPITAL LETTER is disallowed in ICU 72 (Unicode 15.0); UTS #46 16.0 maps it to the lowercase letter"},
    {"\U0001E903\U000E016E\uFF0E\u1844\u10AE", "U+10AE GEORGIAN CAPITAL LETTER is disallowed in ICU 72 (Unicode 15.0); UTS #46 16.0 maps it to the lowercase letter"},
    {"\U0001E925.\u1844\u10AE", "U+10AE GEORGIAN CAPITAL LETTER is disallowed in ICU 72 (Unicode 15.0); UTS #46 16.0 maps it to the lowercase letter"},
    {"\u00DF\uFF61\U000102F3\u10AC\u0FB8", "U+10AC GEORGIAN CAPITAL LETTER is disallowed in ICU 72 (Unicode 15.0); UTS #46 16.0 maps it to the lowercase letter"},
    {"\u00DF\u3002\U000102F3\u10AC\u0FB8", "U+10AC GEORGIAN CAPITAL LETTER is disallowed in ICU 72 (Unicode 15.0); UTS #46 16.0 maps it to the lowercase letter"},
    {"SS\u3002\U000102F3\u10AC\u0FB8", "U+10AC GEORGIAN CAPITAL LETTER is disallowed in ICU 72 (Unicode 15.0); UTS #46 16.0 maps it to the lowercase letter"},
    {"Ss\u3002\U000102F3\u10AC\u0FB8", "U+10AC GEORGIAN CAPITAL LETTER is disallowed in ICU 72 (Unicode 15.0); UTS #46 16.0 maps it to the lowercase letter"},
    {"SS.\U000102F3\u10AC\u0FB8", "U+10AC GEORGIAN CAPITAL LETTER is disallowed in ICU 72 (Unicode 15.0); UTS #46 16.0 maps it to the lowercase letter"},
    {"Ss.\U000102F3\u10AC\u0FB8", "U+10AC GEORGIAN CAPITAL LETTER is disallowed in ICU 72 (Unicode 15.0); UTS #46 16.0 maps it to the lowercase letter"},
    {"SS\uFF61\U000102F3\u10AC\u0FB8", "U+10AC GEORGIAN CAPITAL LETTER is disallowed in ICU 72 (Unicode 15.0); UTS #46 16.0 maps it to the lowercase letter"},
    {"Ss\uFF61\U000102F3\u10AC\u0FB8", "U+10AC GEORGIAN CAPITAL LETTER is disallowed in ICU 72 (Unicode 15.0); UTS #46 16.0 maps it to the lowercase letter"},
    {"\u10BA\U000102F8\U000E0104\u3002\U0001D7DD\uD7F6\u103A", "U+10BA GEORGIAN CAPITAL LETTER is disallowed in ICU 72 (Unicode 15.0); UTS #46 16.0 maps it to the lowercase letter"},
    {"\u10BA\U000102F8\U000E0104\u30025\uD7F6\u103A", "U+10BA GEORGIAN CAPITAL LETTER is disallowed in ICU 72 (Unicode 15.0); UTS #46 16.0 maps it to the lowercase letter"},
    {"\u10BA\U000102F8.5\uD7F6\u103A", "U+10BA GEORGIAN CAPITAL LETTER is disallowed in ICU 72 (Unicode 15.0); UTS #46 16.0 maps it to the lowercase letter"},
    {"\uA846\u3002\u2183\u0FB5\uB1AE-", "U+2183 is disallowed in ICU 72 (Unicode 15.0); UTS #46 16.0 maps it to its lowercase"},
    {"\uA846\u3002\u2183\u0FB5\u1102\u116A\u11C1-", "U+2183 is disallowed in ICU 72 (Unicode 15.0); UTS #46 16.0 maps it to its lowercase"},
    {"\u2132\u17D2.=\u0338", "U+2132 is disallowed in ICU 72 (Unicode 15.0); UTS #46 16.0 maps it to its lowercase"},
    {"\u2132\u17D2.\u2260", "U+2132 is disallowed in ICU 72 (Unicode 15.0); UTS #46 16.0 maps it to its lowercase"},
    {"\uA9D0\u04C0\u1BAA\u08F6\uFF0E\uB235", "U+04C0 CYRILLIC LETTER PALOCHKA is disallowed in ICU 72 (Unicode 15.0); UTS #46 16.0 maps it to U+04CF"},
    {"\uA9D0\u04C0\u1BAA\u08F6\uFF0E\u1102\u116F\u11BC", "U+04C0 CYRILLIC LETTER PALOCHKA is disallowed in ICU 72 (Unicode 15.0); UTS #46 16.0 maps it to U+04CF"},
    {"\uA9D0\u04C0\u1BAA\u08F6.\uB235", "U+04C0 CYRILLIC LETTER PALOCHKA is disallowed in ICU 72 (Unicode 15.0); UTS #46 16.0 maps it to U+04CF"},
    {"\uA9D0\u04C0\u1BAA\u08F6.\u1102\u116F\u11BC", "U+04C0 CYRILLIC LETTER PALOCHKA is disallowed in ICU 72 (Unicode 15.0); UTS #46 16.0 maps it to U+04CF"},
    {"\u3002\u3002\u10A3\u226F", "U+10A3 GEORGIAN CAPITAL LETTER is disallowed in ICU 72 (Unicode 15.0); UTS #46 16.0 maps it to the lowercase letter"},
    {"\u3002\u3002\u10A3>\u0338", "U+10A3 GEORGIAN CAPITAL LETTER is disallowed in ICU 72 (Unicode 15.0); UTS #46 16.0 maps it to the lowercase letter"},
    {"\u06B9\uFF0E\u1873\u115F", "U+115F HANGUL FILLER is disallowed in ICU 72 (Unicode 15.0); UTS #46 16.0 ignores it"},
    {"\u06B9.\u1873\u115F", "U+115F HANGUL FILLER is disallowed in ICU 72 (Unicode 15.0); UTS #46 16.0 ignores it"},
    {"SS\uAAF6\u18A5.\u22B6\u10C1\u10B6", "U+10C1 GEORGIAN CAPITAL LETTER is disallowed in ICU 72 (Unicode 15.0); UTS #46 16.0 maps it to the lowercase letter"},
    {"Ss\uAAF6\u18A5.\u22B6\u10C1\u2D16", "U+10C1 GEORGIAN CAPITAL LETTER is disallowed in ICU 72 (Unicode 15.0); UTS #46 16.0 maps it to the lowercase letter"},
    {"\u10BA.\u03A3", "U+10BA GEORGIAN CAPITAL LETTER is disallowed in ICU 72 (Unicode 15.0); UTS #46 16.0 maps it to the lowercase letter"},
    {"\u10BA.\u03C2", "U+10BA GEORGIAN CAPITAL LETTER is disallowed in ICU 72 (Unicode 15.0); UTS #46 16.0 maps it to the lowercase letter"},
    {"\u10BA.\u03C3", "U+10BA GEORGIAN CAPITAL LETTER is disallowed in ICU 72 (Unicode 15.0); UTS #46 16.0 maps it to the lowercase letter"},
    {"\u10A1\u755D.<\u0338", "U+10A1 GEORGIAN CAPITAL LETTER is disallowed in ICU 72 (Unicode 15.0); UTS #46 16.0 maps it to the lowercase letter"},
    {"\u10A1\u755D.\u226E", "U+10A1 GEORGIAN CAPITAL LETTER is disallowed in ICU 72 (Unicode 15.0); UTS #46 16.0 maps it to the lowercase letter"},
    {"\U0001F57C\uFF0E\uFFA0", "U+FFA0 HANGUL FILLER is disallowed in ICU 72 (Unicode 15.0); UTS #46 16.0 ignores it"},
    {"\U0001F57C.\u1160", "U+1160 HANGUL FILLER is disallowed in ICU 72 (Unicode 15.0); UTS #46 16.0 ignores it"},
    {"\u03C2\u10C5\u3002\u075A", "U+10C5 GEORGIAN CAPITAL LETTER is disallowed in ICU 72 (Unicode 15.0); UTS #46 16.0 maps it to the lowercase letter"},
    {"\u03A3\u10C5\u3002\u075A", "U+10C5 GEORGIAN CAPITAL LETTER is disallowed in ICU 72 (Unicode 15.0); UTS #46 16.0 maps it to the lowercase letter"},
    {"\u03A3\u10C5.\u075A", "U+10C5 GEORGIAN CAPITAL LETTER is disallowed in ICU 72 (Unicode 15.0); UTS #46 16.0 maps it to the lowercase letter"},
    {"\U00010A57.\u10A9\u10B5", "U+10A9 GEORGIAN CAPITAL LETTER is disallowed in ICU 72 (Unicode 15.0); UTS #46 16.0 maps it to the lowercase letter"},
    {"\U00010A57.\u10A9\u2D15", "U+10A9 GEORGIAN CAPITAL LETTER is disallowed in ICU 72 (Unicode 15.0); UTS #46 16.0 maps it to the lowercase letter"},
    {"\U0003293120.\u97F3.\uA8661.", "U+32931 is unassigned in ICU 72 (Unicode 15.0); newer Unicode data assigns it"},
    {"\u10B5\u3002\u06F0\u226E\u00DF\u0745", "U+10B5 GEORGIAN CAPITAL LETTER is disallowed in ICU 72 (Unicode 15.0); UTS #46 16.0 maps it to the lowercase letter"},
    {"\u10B5\u3002\u06F0<\u0338\u00DF\u0745", "U+10B5 GEORGIAN CAPITAL LETTER is disallowed in ICU 72 (Unicode 15.0); UTS #46 16.0 maps it to the lowercase letter"},
    {"\u10B5\u3002\u06F0\u226ESS\u0745", "U+10B5 GEORGIAN CAPITAL LETTER is disallowed in ICU 72 (Unicode 15.0); UTS #46 16.0 maps it to the lowercase letter"},
    {"\u10B5\u3002\u06F0<\u0338SS\u0745", "U+10B5 GEORGIAN CAPITAL LETTER is disallowed in ICU 72 (Unicode 15.0); UTS #46 16.0 maps it to the lowercase letter"},
    {"\u10B5\u3002\u06F0\u226ESs\u0745", "U+10B5 GEORGIAN CAPITAL LETTER is disallowed in ICU 72 (Unicode 15.0); UTS #46 16.0 maps it to the lowercase letter"},
    {"\u10B5\u3002\u06F0<\u0338Ss\u0745", "U+10B5 GEORGIAN CAPITAL LETTER is disallowed in ICU 72 (Unicode 15.0); UTS #46 16.0 maps it to the lowercase letter"},
    {"\u10B5.\u06F0<\u0338SS\u0745", "U+10B5 GEORGIAN CAPITAL LETTER is disallowed in ICU 72 (Unicode 15.0); UTS #46 16.0 maps it to the lowercase letter"},
    {"\u10B5.\u06F0\u226ESS\u0745", "U+10B5 GEORGIAN CAPITAL LETTER is disallowed in ICU 72 (Unicode 15.0); UTS #46 16.0 maps it to the lowercase letter"},
    {"\u10B5.\u06F0\u226ESs\u0745", "U+10B5 GEORGIAN CAPITAL LETTER is disallowed in ICU 72 (Unicode 15.0); UTS #46 16.0 maps it to the lowercase letter"},
    {"\u10B5.\u06F0<\u0338Ss\u0745", "U+10B5 GEORGIAN CAPITAL LETTER is disallowed in ICU 72 (Unicode 15.0); UTS #46 16.0 maps it to the lowercase letter"},
    {"\U00032B9A9\uA369\u17D3.ss", "U+32B9A is unassigned in ICU 72 (Unicode 15.0); newer Unicode data assigns it"},
    {"\U00032B9A9\uA369\u17D3.SS", "U+32B9A is unassigned in ICU 72 (Unicode 15.0); newer Unicode data assigns it"},
    {"\u10B6\u0366.", "U+10B6 GEORGIAN CAPITAL LETTER is disallowed in ICU 72 (Unicode 15.0); UTS #46 16.0 maps it to the lowercase letter"},
    {"\u08BB.\u10A3\U0001E012", "U+10A3 GEORGIAN CAPITAL LETTER is disallowed in ICU 72 (Unicode 15.0); UTS #46 16.0 maps it to the lowercase letter"},
    {"\u650C\uABED.\u1896-\u10B8", "U+10B8 GEORGIAN CAPITAL LETTER is disallowed in ICU 72 (Unicode 15.0); UTS #46 16.0 maps it to the lowercase letter"},
    {"\U0001F0B4\u10AB.\u226E", "U+10AB GEORGIAN CAPITAL LETTER is disallowed in ICU 72 (Unicode 15.0); UTS #46 16.0 maps it to the lowercase letter"},
    {"\U0001F0B4\u10AB.<\u0338", "U+10AB GEORGIAN CAPITAL LETTER is disallowed in ICU 72 (Unicode 15.0); UTS #46 16.0 maps it to the lowercase letter"},
    {"\U0001D175\u30029\U0001E008\u4B3A1.", "U+1D175 is disallowed in ICU 72 (Unicode 15.0); UTS #46 16.0 ignores it"},
    {"\u17B4.\uCB87-", "U+17B4 is disallowed in ICU 72 (Unicode 15.0); UTS #46 16.0 ignores it"},
    {"\u17B4.\u110D\u1170\u11AE-", "U+17B4 is disallowed in ICU 72 (Unicode 15.0); UTS #46 16.0 ignores it"},
    {"\u10C1\u10B16\u0318\u3002\u00DF\u1B03", "U+10C1 GEORGIAN CAPITAL LETTER is disallowed in ICU 72 (Unicode 15.0); UTS #46 16.0 maps it to the lowercase letter"},
    {"\u10C1\u10B16\u0318\u3002SS\u1B03", "U+10C1 GEORGIAN CAPITAL LETTER is disallowed in ICU 72 (Unicode 15.0); UTS #46 16.0 maps it to the lowercase letter"},
    {"\u10C1\u2D116\u0318\u3002Ss\u1B03", "U+10C1 GEORGIAN CAPITAL LETTER is disallowed in ICU 72 (Unicode 15.0); UTS #46 16.0 maps it to the lowercase letter"},
    {"\u10C1\u10B16\u0318.SS\u1B03", "U+10C1 GEORGIAN CAPITAL LETTER is disallowed in ICU 72 (Unicode 15.0); UTS #46 16.0 maps it to the lowercase letter"},
    {"\u10C1\u2D116\u0318.Ss\u1B03", "U+10C1 GEORGIAN CAPITAL LETTER is disallowed in ICU 72 (Unicode 15.0); UTS #46 16.0 maps it to the lowercase letter"},
  };
  // Returns the same static map on every call. Because the map is const, it can only be searched
  // with find, count or at. The subscript operator is not available, so a lookup of an unlisted
  // input cannot insert an empty reason by accident.
  return table;
}

}  // namespace weft::test
