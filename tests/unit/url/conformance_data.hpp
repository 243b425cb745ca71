// Reads a web-platform-tests data file from the shared conformance folder.
#pragma once

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

namespace weft::test {

inline nlohmann::json load_conformance(const std::string& name) {
  std::ifstream in(std::string(WEFT_CONFORMANCE_DIR) + "/wpt-url/" + name, std::ios::binary);
  if (!in) return nlohmann::json();
  std::stringstream ss;
  ss << in.rdbuf();
  return nlohmann::json::parse(ss.str());
}

}  // namespace weft::test
