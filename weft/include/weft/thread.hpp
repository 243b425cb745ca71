#pragma once
// Threads with a name and a stack size, and detached threads.
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "weft/error.hpp"

namespace weft {

namespace detail {
struct ThreadCore;
Result<std::shared_ptr<ThreadCore>> start_thread(const std::string& name, std::size_t stack_size,
                                                 std::function<void()> body);
// Waits for the thread; false when its body ended abnormally (by an exception).
bool join_thread(ThreadCore& core);
}  // namespace detail

// Thrown by a thread body to end it abnormally; join() then yields nothing.
struct AbnormalEnd {
  std::string reason;
};

template <class T>
class JoinHandle {
 public:
  // Waits for the thread. Nothing when the body ended abnormally.
  std::optional<T> join() {
    if (!detail::join_thread(*core_) || !*slot_) return std::nullopt;
    return std::move(**slot_);
  }

 private:
  template <class U>
  friend Result<JoinHandle<U>> spawn_named(std::string name, std::size_t stack_size,
                                           std::function<U()> body);
  std::shared_ptr<detail::ThreadCore> core_;
  std::shared_ptr<std::optional<T>> slot_;
};

// Starts a joinable thread whose name is `name` (the system keeps the first 15 bytes) with a stack of
// `stack_size` bytes. Fails when the thread cannot be created.
template <class T>
Result<JoinHandle<T>> spawn_named(std::string name, std::size_t stack_size, std::function<T()> body) {
  auto slot = std::make_shared<std::optional<T>>();
  auto core = detail::start_thread(name, stack_size, [slot, body = std::move(body)] { slot->emplace(body()); });
  if (!core) return tl::unexpected(core.error());
  JoinHandle<T> h;
  h.core_ = std::move(*core);
  h.slot_ = std::move(slot);
  return h;
}

// Grows the calling thread's heap by about `bytes` in a few steps, for a thread that is about to
// allocate that much in many small pieces. A new thread's heap otherwise grows a page or so at a time,
// one system call each, which made building the manifest several times slower than its work.
void reserve_heap(std::size_t bytes);

// Starts a plain detached thread with the default stack size.
Result<void> spawn_detached(std::function<void()> body);

}  // namespace weft
