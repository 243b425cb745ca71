#include "weft/thread.hpp"

#include <pthread.h>

#include <cstring>
#include <exception>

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
