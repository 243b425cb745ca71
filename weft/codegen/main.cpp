// weft-codegen --config <file> --out-dir <dir> --platform-permissions <dir> [--frontend <dir>]
//              [--capabilities <dir>] [--app-permissions <dir>] [--expect-permissions <file>]
//              [--page-script <file>]...
//
// Writes <out-dir>/assets.gen.cpp and <out-dir>/context.gen.cpp. Every input is read here, at build
// time; the generated code reads nothing when it runs.
#include <iostream>

#include "codegen.hpp"

namespace fs = std::filesystem;
using namespace weft::codegen;

namespace {

Expected<GenerateOptions> parse_args(int argc, char** argv) {
  GenerateOptions o;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (i + 1 >= argc) return tl::unexpected("option " + arg + " needs a value");
    fs::path value = argv[++i];
    if (arg == "--config") o.config = value;
    else if (arg == "--out-dir") o.out_dir = value;
    else if (arg == "--platform-permissions") o.platform_permissions = value;
    else if (arg == "--frontend") o.frontend = value;
    else if (arg == "--capabilities") o.capabilities = value;
    else if (arg == "--app-permissions") o.app_permissions = value;
    else if (arg == "--expect-permissions") o.expected_permissions = value;
    else if (arg == "--page-script") o.page_scripts.push_back(value);
    else return tl::unexpected("unknown option " + arg);
  }
  if (o.config.empty() || o.out_dir.empty() || o.platform_permissions.empty())
    return tl::unexpected(std::string("--config, --out-dir and --platform-permissions are required"));
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  auto options = parse_args(argc, argv);
  if (!options) {
    std::cerr << "weft-codegen: " << options.error() << "\n";
    return 2;
  }
  try {
    if (auto r = generate(*options); !r) {
      std::cerr << "weft-codegen: error: " << r.error() << "\n";
      return 1;
    }
  } catch (const std::exception& e) {
    std::cerr << "weft-codegen: error: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
