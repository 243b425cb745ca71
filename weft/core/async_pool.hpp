#pragma once
// A small pool of Weft's own threads; listeners of events that pages emit run here.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace weft::detail {

class AsyncPool {
 public:
  explicit AsyncPool(unsigned threads = 2);
  ~AsyncPool();
  AsyncPool(const AsyncPool&) = delete;
  AsyncPool& operator=(const AsyncPool&) = delete;
  void spawn(std::function<void()> task);
  // Waits until the queue is empty and no task runs (tests use it).
  void wait_idle();
  // The same, for at most `timeout`; whether the pool is idle.
  bool wait_idle_for(std::chrono::milliseconds timeout);

 private:
  void worker();
  std::mutex mutex_;
  std::condition_variable cv_;
  std::condition_variable idle_cv_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::thread> threads_;
  unsigned busy_ = 0;
  bool stopping_ = false;
};

}  // namespace weft::detail
