// run() with a manifest construction that ends abnormally: one line on standard error, exit code 101.
#include <gtest/gtest.h>

#include "lib.hpp"

namespace {

TEST(BrokenManifestDeathTest, RunWritesOneLineAndEndsWith101) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  std::string expected = "^" + std::string(quillmar::MANIFEST_FAILURE_MESSAGE) + "\n$";
  EXPECT_EXIT(quillmar::run(), ::testing::ExitedWithCode(101), expected);
}

}  // namespace
