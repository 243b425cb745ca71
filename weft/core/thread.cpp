#include "weft/thread.hpp"

#include <pthread.h>

#include <cstdlib>
#include <cstring>
#include <exception>
#include <vector>

namespace weft {
namespace detail {

struct ThreadCore {
  pthread_t thread{};
  std::string name;
  std::function<void()> body;
  bool normal_end = false;
  bool joined = false;
};

namespace {

void* thread_main(void* arg) {
  // The thread owns a reference, so the handle may be dropped while it runs.
  std::unique_ptr<std::shared_ptr<ThreadCore>> owned(static_cast<std::shared_ptr<ThreadCore>*>(arg));
  ThreadCore* core = owned->get();
  if (!core->name.empty()) {
    // The kernel keeps at most 15 bytes of a thread's name.
    pthread_setname_np(pthread_self(), core->name.substr(0, 15).c_str());
  }
  try {
    core->body();
    core->normal_end = true;
  } catch (...) {
    core->normal_end = false;
  }
  core->body = nullptr;
  return nullptr;
}

}  // namespace

struct DetachedStart {
  std::function<void()> body;
};

namespace {

void* detached_main(void* arg) {
  std::unique_ptr<DetachedStart> start(static_cast<DetachedStart*>(arg));
  try {
    start->body();
  } catch (...) {
  }
  return nullptr;
}

}  // namespace

}  // namespace detail

void reserve_heap(std::size_t bytes) {
  // Pieces below the allocator's threshold for mapping blocks of their own, so that they come from
  // the thread's heap; once freed, the heap keeps its grown range for what follows.
  constexpr std::size_t PIECE = 96 * 1024;
  std::vector<void*> pieces;
  pieces.reserve(bytes / PIECE + 1);
  for (std::size_t got = 0; got < bytes; got += PIECE) {
    void* piece = std::malloc(PIECE);
    if (!piece) break;
    pieces.push_back(piece);
  }
  for (auto it = pieces.rbegin(); it != pieces.rend(); ++it) std::free(*it);
}

namespace detail {

void* run_detached(void* arg) { return detached_main(arg); }

Result<std::shared_ptr<ThreadCore>> start_thread(const std::string& name, std::size_t stack_size,
                                                 std::function<void()> body) {
  auto core = std::make_shared<ThreadCore>();
  core->name = name;
  core->body = std::move(body);
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  int rc = stack_size ? pthread_attr_setstacksize(&attr, stack_size) : 0;
  auto* ref = new std::shared_ptr<ThreadCore>(core);
  if (rc == 0) rc = pthread_create(&core->thread, &attr, thread_main, ref);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    delete ref;
    return make_error(std::strerror(rc));
  }
  return core;
}

bool join_thread(ThreadCore& core) {
  if (!core.joined) {
    pthread_join(core.thread, nullptr);
    core.joined = true;
  }
  return core.normal_end;
}

}  // namespace detail

Result<void> spawn_detached(std::function<void()> body) {
  auto* start = new detail::DetachedStart{std::move(body)};
  pthread_t thread;
  int rc = pthread_create(&thread, nullptr, detail::run_detached, start);
  if (rc != 0) {
    delete start;
    return make_error(std::strerror(rc));
  }
  pthread_detach(thread);
  return {};
}

}  // namespace weft
