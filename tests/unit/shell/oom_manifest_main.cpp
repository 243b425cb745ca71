// run() with a manifest construction that exhausts memory: the process ends at once, naming the
// requested size, instead of reporting the manifest failure line.
#include <gtest/gtest.h>

#include "lib.hpp"

namespace {

TEST(OutOfMemoryManifestDeathTest, RunEndsNamingTheRequestedSize) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(quillmar::run(), ::testing::ExitedWithCode(101),
              "^out of memory: memory allocation of 4611686018427387904 bytes failed\n$");
}

}  // namespace
