// Memory exhaustion ends the process at once and names the size that was asked for.
#include <gtest/gtest.h>

#include <cstdio>
#include <new>
#include <vector>

namespace {

constexpr std::size_t HUGE_REQUEST = std::size_t(1) << 62;  // more than any address space here

TEST(OutOfMemoryDeathTest, AnAllocationThatCannotBeMetEndsTheProcessNamingItsSize) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        try {
          std::vector<char> v(HUGE_REQUEST);
        } catch (...) {
          std::_Exit(1);  // a std::bad_alloc that someone could swallow
        }
      },
      ::testing::ExitedWithCode(101), "^out of memory: memory allocation of 4611686018427387904 bytes failed\n$");
  EXPECT_EXIT((void)::operator new(HUGE_REQUEST, std::align_val_t(64)), ::testing::ExitedWithCode(101),
              "memory allocation of 4611686018427387904 bytes failed");
}

TEST(OutOfMemory, TheNothrowFormsStillAnswerWithNull) {
  EXPECT_EQ(::operator new(HUGE_REQUEST, std::nothrow), nullptr);
  EXPECT_EQ(::operator new[](HUGE_REQUEST, std::align_val_t(64), std::nothrow), nullptr);
  void* small = ::operator new(16, std::nothrow);
  EXPECT_NE(small, nullptr);
  ::operator delete(small);
}

// An installed new-handler is asked first; when it gives up (removes itself), the process ends.
void give_up() {
  std::fputs("the handler ran\n", stderr);
  std::set_new_handler(nullptr);
}

TEST(OutOfMemoryDeathTest, TheNewHandlerRunsBeforeTheProcessEnds) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        std::set_new_handler(give_up);
        (void)::operator new(HUGE_REQUEST);
      },
      ::testing::ExitedWithCode(101), "^the handler ran\nout of memory: memory allocation of [0-9]+ bytes failed\n$");
}

}  // namespace
