#include "weft/fatal.hpp"

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <new>

namespace weft {

namespace {

// Nothing here allocates (standard error is unbuffered), so running out of memory ends this way too.
[[noreturn]] void end_process(std::initializer_list<std::string_view> parts) {
  std::fflush(stdout);
  for (std::string_view part : parts) std::fwrite(part.data(), 1, part.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
  // No static destructors: other threads (a sleeping reconnect thread, the web engine) may still run.
  std::_Exit(FATAL_EXIT_CODE);
}

}  // namespace

[[noreturn]] void fatal_line(std::string_view line) { end_process({line}); }

[[noreturn]] void fatal(std::string_view message, std::string_view cause) { end_process({message, ": ", cause}); }

[[noreturn]] void fatal_out_of_memory(std::size_t size) {
  char digits[24];
  char* start = digits + sizeof digits;
  do {
    *--start = static_cast<char>('0' + size % 10);
    size /= 10;
  } while (size);
  std::string_view count(start, static_cast<std::size_t>(digits + sizeof digits - start));
  end_process({"out of memory: memory allocation of ", count, " bytes failed"});
}

}  // namespace weft

// The process's allocation functions. A request that cannot be met, once any installed new-handler
// has had its say, ends the process with the size named instead of throwing: a std::bad_alloc would
// be caught on its way (the manifest thread reports any abnormal end as its own failure) and the size
// lost. The nothrow forms still answer with a null pointer.
namespace {

void* allocate(std::size_t size, std::size_t alignment, bool may_fail) {
  if (size == 0) size = 1;
  for (;;) {
    void* p = nullptr;
    if (alignment <= alignof(std::max_align_t)) {
      p = std::malloc(size);
    } else if (::posix_memalign(&p, alignment, size) != 0) {
      p = nullptr;
    }
    if (p) return p;
    std::new_handler handler = std::get_new_handler();
    if (!handler) {
      if (may_fail) return nullptr;
      weft::fatal_out_of_memory(size);
    }
    handler();
  }
}

constexpr std::size_t PLAIN = alignof(std::max_align_t);

}  // namespace

void* operator new(std::size_t size) { return allocate(size, PLAIN, false); }
void* operator new[](std::size_t size) { return allocate(size, PLAIN, false); }
void* operator new(std::size_t size, std::align_val_t a) { return allocate(size, std::size_t(a), false); }
void* operator new[](std::size_t size, std::align_val_t a) { return allocate(size, std::size_t(a), false); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size, PLAIN, true); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size, PLAIN, true); }
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
  return allocate(size, std::size_t(a), true);
}
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
  return allocate(size, std::size_t(a), true);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
