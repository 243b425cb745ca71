#include "gpu_device.hpp"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

// A stand-in for /dev holding the given entries ("dri/card0" makes the folder dri too).
class FakeDev {
 public:
  explicit FakeDev(const std::vector<std::string>& entries) {
    root_ = fs::temp_directory_path() / ("weft-fake-dev-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++));
    fs::remove_all(root_);
    fs::create_directories(root_);
    for (const auto& entry : entries) {
      fs::create_directories((root_ / entry).parent_path());
      std::ofstream(root_ / entry).put('\0');
    }
  }
  ~FakeDev() { fs::remove_all(root_); }
  const fs::path& path() const { return root_; }

 private:
  static inline int counter_ = 0;
  fs::path root_;
};

TEST(GpuDevicePresent, TellsGraphicsDevicesFromOtherDevices) {
  struct Case {
    std::vector<std::string> entries;
    bool present;
  };
  const Case cases[] = {
      {{}, false},
      {{"null", "tty0", "shm/x", "fb0"}, false},
      {{"dri/by-path/pci-0000:00:02.0-card"}, false},  // only a folder of links, no node of its own
      {{"dri/renderD128"}, true},
      {{"dri/card0"}, true},
      {{"nvidia0", "nvidiactl"}, true},
      {{"nvidiactl"}, false},  // the control node alone is no GPU
      {{"dxg"}, true},
  };
  for (const auto& c : cases) {
    FakeDev dev(c.entries);
    std::string names;
    for (const auto& e : c.entries) names += e + " ";
    EXPECT_EQ(weft::qt::gpu_device_present(dev.path()), c.present) << "entries: " << names;
  }
}

TEST(GpuDevicePresent, AMissingFolderHasNoDevice) {
  EXPECT_FALSE(weft::qt::gpu_device_present("/nonexistent/weft-no-dev"));
}

}  // namespace
