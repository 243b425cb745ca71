// Small helpers for reading inputs and writing C++ source text.
#include <cstdio>
#include <fstream>
#include <sstream>

#include "codegen.hpp"
#include "json_reader.hpp"

namespace weft::codegen {

Expected<std::vector<std::uint8_t>> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return tl::unexpected(path.string() + ": cannot be read");
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return tl::unexpected(path.string() + ": read error");
  return bytes;
}

nlohmann::json parse_json_file(const std::string& path) {
  auto bytes = read_file(path);
  if (!bytes) throw InputError(bytes.error());
  auto doc = nlohmann::json::parse(bytes->begin(), bytes->end(), nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded()) throw InputError(path + ": not valid JSON");
  return doc;
}

// A string literal; each line of the text becomes its own piece. Octal escapes are always three
// digits, so the next character can never extend them.
std::string cpp_string(std::string_view bytes) {
  std::string out = "\"";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '?': out += "\\?"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\n':
        out += "\\n";
        if (i + 1 < bytes.size()) out += "\"\n    \"";
        break;
      default:
        if (c < 0x20 || c >= 0x7f) {
          char buf[5];
          std::snprintf(buf, sizeof buf, "\\%03o", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

std::string cpp_bytes(const std::vector<std::uint8_t>& bytes, std::string_view indent) {
  std::string out;
  char buf[8];
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i % 16 == 0) out += (i ? ",\n" : "") + std::string(indent);
    else out += ", ";
    std::snprintf(buf, sizeof buf, "0x%02x", bytes[i]);
    out += buf;
  }
  return out;
}

}  // namespace weft::codegen
