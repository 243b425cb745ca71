/*
 * A fixed set of worker threads takes tasks from one deque guarded by a single mutex. `spawn`
 * queues a task and wakes one worker, and `busy_` counts the tasks running so that the idle waits
 * can demand an empty queue and no work in progress. The destructor sets `stopping_` and joins
 * every thread.
 */
#include "async_pool.hpp"

namespace weft::detail {

AsyncPool::AsyncPool(unsigned threads) {
  for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { worker(); });
}

AsyncPool::~AsyncPool() {
  {
    std::lock_guard guard(mutex_);
    stopping_ = true;
  }
  cv_.notify_all();
  for (auto& t : threads_) t.join();
}

void AsyncPool::spawn(std::function<void()> task) {
  {
    std::lock_guard guard(mutex_);
    queue_.push_back(std::move(task));
  }
  cv_.notify_one();
}

void AsyncPool::wait_idle() {
  std::unique_lock lock(mutex_);
  idle_cv_.wait(lock, [&] { return queue_.empty() && busy_ == 0; });
}

bool AsyncPool::wait_idle_for(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return idle_cv_.wait_for(lock, timeout, [&] { return queue_.empty() && busy_ == 0; });
}

void AsyncPool::worker() {
  pthread_setname_np(pthread_self(), "weft-async");
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      cv_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
      // Workers leave only once the queue is empty, so tasks queued before destruction still run.
      if (stopping_ && queue_.empty()) return;
      task = std::move(queue_.front());
      queue_.pop_front();
      ++busy_;
    }
    try {
      task();
    } catch (...) {
      // A failing listener must not take the pool down.
    }
    {
      std::lock_guard guard(mutex_);
      --busy_;
    }
    // Sent after `busy_` drops, so idle waiters recheck their condition.
    idle_cv_.notify_all();
  }
}

}  // namespace weft::detail
