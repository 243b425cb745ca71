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
#include "weft/context.hpp"
#include "weft/headless.hpp"

namespace quillmar::testing {

// Sets or clears an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      ::setenv(name, value->c_str(), 1);
    else
      ::unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

inline std::filesystem::path fresh_temp_dir(const std::string& tag) {
  auto dir = std::filesystem::temp_directory_path() /
             ("quillmar-test-" + tag + "-" + std::to_string(::getpid()) + "-" + std::to_string(std::rand()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  // Private, as a runtime folder must be: every application here claims its single-instance
  // rendezvous in the folder it is given.
  ::chmod(dir.c_str(), 0700);
  return dir;
}

// Builds the real manifest into an application on the headless runtime; set-up is not run.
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
    runtime_dir_ = fresh_temp_dir("run");
    xdg_runtime_.emplace("XDG_RUNTIME_DIR", runtime_dir_.string());
  }
  void TearDown() override {
    std::filesystem::remove_all(data_dir_);
    std::filesystem::remove_all(runtime_dir_);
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
