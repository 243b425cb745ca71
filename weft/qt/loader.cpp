// The program's side of the Qt runtime. The runtime lives in a module of its own (libweft-qt.so), so
// that a program that ends before it needs a window (a second start handing over to the running one)
// never loads Qt WebEngine and its hundred libraries. No Qt header here.
#include <dlfcn.h>

#include <memory>
#include <string>

#include "weft/runtime.hpp"

namespace weft::runtime {

namespace {

// Found through the program's run path: beside the program, or in the build tree.
constexpr const char* MODULE = "libweft-qt.so";
constexpr const char* ENTRY = "weft_qt_create_runtime";

}  // namespace

Result<std::unique_ptr<Runtime>> make_runtime() {
  // Never unloaded: Qt keeps threads and atexit handlers in it until the process ends.
  void* module = ::dlopen(MODULE, RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    const char* why = ::dlerror();
    return make_error(std::string("the Qt runtime cannot be loaded: ") + (why ? why : MODULE));
  }
  using Create = Runtime* (*)();
  auto create = reinterpret_cast<Create>(::dlsym(module, ENTRY));
  if (!create) return make_error(std::string("the Qt runtime module has no ") + ENTRY);
  return std::unique_ptr<Runtime>(create());
}

}  // namespace weft::runtime
