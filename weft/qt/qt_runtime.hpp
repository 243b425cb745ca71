#pragma once
// The Qt 6 WebEngine runtime.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <QtWidgets/QApplication>
#include <QtWebEngineCore/QWebEngineProfile>

#include "page_registry.hpp"
#include "scheme_handler.hpp"
#include "weft/runtime.hpp"

namespace weft::qt {

class QtRuntime final : public runtime::Runtime {
 public:
  QtRuntime();
  ~QtRuntime() override;

  Result<void> attach(runtime::Host& host) override;
  Result<std::unique_ptr<runtime::RuntimeWindow>> create_window(const WindowConfig& config) override;
  void run(std::function<void()> on_ready) override;
  bool on_main_thread() const override;
  void post(std::function<void()> task) override;
  // Built-in pages live on the local scheme (Chromium cannot serve an http origin from memory).
  bool serves_local_asset_host() const override { return false; }

  runtime::Host& host() { return *host_; }
  QWebEngineProfile& profile() { return *profile_; }
  PageRegistry& pages() { return pages_; }
  // A window has closed for good: with the last one the loop begins to end, and from then on runs
  // none of the tasks posted to it.
  void window_closed();
  // A window's close has been reported; the loop ends with the last one.
  void window_gone();
  // Queues the runtime's own `task`, which runs also while the loop ends (so that a window's close
  // is reported); on the main thread only.
  void queue_own(std::function<void()> task);

 private:
  // Tears Qt WebEngine down in order; the runtime is unattached afterwards.
  void shut_down();

  runtime::Host* host_ = nullptr;
  std::string program_name_;
  int argc_ = 1;
  char* argv_[2] = {nullptr, nullptr};
  std::thread::id main_thread_;
  std::unique_ptr<QApplication> app_;
  PageRegistry pages_;
  QWebEngineProfile* profile_ = nullptr;  // owned by app_
  int live_windows_ = 0;
  int open_windows_ = 0;
  std::atomic<bool> ending_{false};
  std::mutex post_mutex_;
  QApplication* post_target_ = nullptr;  // what post() queues to; cleared before app_ goes
};

}  // namespace weft::qt
