#pragma once
// A shell application on the headless runtime, with its own data folder.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "lib.hpp"
#include "scoped_env.hpp"
#include "weft/context.hpp"
#include "weft/headless.hpp"

namespace quillmar::testing {

using test_support::ScopedEnv;

inline std::filesystem::path fresh_temp_dir(const std::string& tag) {
  auto dir = std::filesystem::temp_directory_path() /
             ("quillmar-test-" + tag + "-" + std::to_string(::getpid()) + "-" + std::to_string(std::rand()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  // Private, as a runtime folder must be, for the runtime folders among them.
  ::chmod(dir.c_str(), 0700);
  return dir;
}

// Builds the real manifest into an application on the headless runtime; set-up is not run. Its
// single-instance plug-in, if the builder has one, claims the rendezvous where XDG_RUNTIME_DIR
// points: in a ShellTest, use the fixture's build_headless_app, which gives it one of its own.
inline weft::App build_headless_app(weft::Builder builder = weft::Builder()) {
  auto app = builder.build(weft::build_application_context(weft::generated_embedded_assets()));
  if (!app) throw std::runtime_error(app.error().message);
  weft::headless::runtime_of(*app).adopt_main_thread();
  return *app;
}

class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    data_dir_ = fresh_temp_dir("data");
    xdg_.emplace("XDG_DATA_HOME", data_dir_.string());
    // Made now, before a test points TMPDIR elsewhere: the rendezvous folders stay out of its way.
    rendezvous_root_ = fresh_temp_dir("run");
    own_rendezvous();
  }
  void TearDown() override {
    // The threads a test started end before its folders go: a sleeping one is woken to do nothing
    // more; one still at work had its last effect still to come, which the test should have waited
    // for (wait_threads).
    auto left = weft::headless::end_threads();
    EXPECT_EQ(left.working, 0) << "a thread the test started was still at work at its end";
    EXPECT_EQ(left.running, 0) << "a thread the test started did not end";
    std::filesystem::remove_all(data_dir_);
    std::filesystem::remove_all(rendezvous_root_);
  }

  // Points XDG_RUNTIME_DIR at a fresh private folder, where the next application built claims its
  // single-instance rendezvous. Each application gets one of its own: one that found another's
  // would hand its start over to it and end the test program there.
  void own_rendezvous() {
    runtime_dir_ = rendezvous_root_ / std::to_string(++rendezvous_count_);
    std::filesystem::create_directory(runtime_dir_);
    ::chmod(runtime_dir_.c_str(), 0700);
    xdg_runtime_.reset();
    xdg_runtime_.emplace("XDG_RUNTIME_DIR", runtime_dir_.string());
  }

  // Builds the real manifest into an application on the headless runtime, with a rendezvous of its
  // own (runtime_dir_ names it afterwards); set-up is not run.
  weft::App build_headless_app(weft::Builder builder = weft::Builder()) {
    own_rendezvous();
    return testing::build_headless_app(std::move(builder));
  }

  // An application whose set-up hook has run, started with `args` (the program path first).
  weft::App started_app(std::vector<std::string> args = {"/usr/bin/quillmar"}) {
    weft::Builder builder = application_builder();
    builder.args(std::move(args));
    weft::App app = build_headless_app(std::move(builder));
    auto ok = weft::runtime::run_ready_hooks(app);
    if (!ok) throw std::runtime_error(ok.error().message);
    return app;
  }

  std::filesystem::path data_dir_;
  std::optional<ScopedEnv> xdg_;
  std::filesystem::path rendezvous_root_;
  int rendezvous_count_ = 0;
  std::filesystem::path runtime_dir_;
  std::optional<ScopedEnv> xdg_runtime_;
};

}  // namespace quillmar::testing

#include <fstream>
#include <sstream>
#include <vector>

namespace quillmar::testing {

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The messages of deep-link.log, without their time stamps.
inline std::vector<std::string> log_messages(const std::filesystem::path& data_dir) {
  std::vector<std::string> out;
  std::istringstream in(read_file(data_dir / "app.quillmar.desktop" / "logs" / "deep-link.log"));
  for (std::string line; std::getline(in, line);) {
    auto close = line.find("] ");
    out.push_back(close == std::string::npos ? line : line.substr(close + 2));
  }
  return out;
}

}  // namespace quillmar::testing
