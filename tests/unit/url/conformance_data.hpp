// Reads a web-platform-tests data file from the shared conformance folder.
#pragma once

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

namespace weft::test {

// JavaScript strings may hold lone surrogates, which the JSON files keep as escapes; a browser turns
// them into U+FFFD on the way into the URL parser (USVString), so the loader does the same.
inline std::string replace_lone_surrogates(const std::string& text) {
  auto hex4 = [&](size_t i) -> int {
    if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u') return -1;
    return std::stoi(text.substr(i + 2, 4), nullptr, 16);
  };
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out.push_back(text[i]);
      continue;
    }
    int v = hex4(i);
    if (v >= 0xD800 && v <= 0xDBFF) {
      int w = hex4(i + 6);
      if (w >= 0xDC00 && w <= 0xDFFF) {
        out.append(text, i, 12);
        i += 11;
      } else {
        out.append("\\uFFFD");
        i += 5;
      }
    } else if (v >= 0xDC00 && v <= 0xDFFF) {
      out.append("\\uFFFD");
      i += 5;
    } else {
      out.append(text, i, 2);  // any other escape, including an escaped backslash
      i += 1;
    }
  }
  return out;
}

inline nlohmann::json load_conformance(const std::string& name) {
  std::ifstream in(std::string(WEFT_CONFORMANCE_DIR) + "/wpt-url/" + name, std::ios::binary);
  if (!in) return nlohmann::json();
  std::stringstream ss;
  ss << in.rdbuf();
  return nlohmann::json::parse(replace_lone_surrogates(ss.str()));
}

}  // namespace weft::test
