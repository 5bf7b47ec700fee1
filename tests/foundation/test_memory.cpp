/*
 * Exercises the program's global allocation operators and the checks beside them, from null
 * releases to failures that print a message and exit with code 1. Requests that must fail share
 * one impossible size. Calls that end the process run inside EXPECT_EXIT, in a child process, so
 * the remaining tests still run.
 */
#include <cstddef>
#include <cstdint>
#include <limits>
#include <new>
#include <string>

#include <gtest/gtest.h>

#include "foundation/memory.h"
#include "platform/fatal_message.h"

namespace {

// Large enough that no heap can satisfy it; volatile so that the compiler cannot see the size.
volatile std::size_t g_impossibleSize = std::numeric_limits<std::size_t>::max() / 2;

TEST(MemoryTest, NullReleaseDoesNothing) {
  ::operator delete(nullptr);
  ::operator delete[](nullptr);
#if defined(__cpp_sized_deallocation)
  ::operator delete(nullptr, std::size_t{16});
#endif
  ::operator delete[](nullptr, std::nothrow);
  const int value = 0;
  CheckNotNull(&value);  // a non-null pointer passes
}

TEST(MemoryTest, NothrowFormHandsBackNullOnFailure) {
  void* block = ::operator new(g_impossibleSize, std::nothrow);
  EXPECT_EQ(block, nullptr);
  ::operator delete(block, std::nothrow);
}

TEST(MemoryTest, AllocationsAreUsableAndAligned) {
  // A request for zero bytes must still yield a non-null pointer, which is released like any
  // other.
  void* empty = ::operator new(0);
  EXPECT_NE(empty, nullptr);
  ::operator delete(empty);

  struct alignas(64) CWide {
    unsigned char bytes[64];
  };
  // The type's 64-byte alignment may exceed what plain operator new guarantees, so the array form
  // has to honour it.
  CWide* wide = new CWide[3];
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(wide) % 64, 0u);
  wide[2].bytes[63] = 1;
  delete[] wide;
}

TEST(MemoryTest, NonZeroHostBufferIdentifierPassesThrough) {
  EXPECT_EQ(CheckHostBufferAllocation(42), 42);
  // A negative identifier is no failure; zero is, as the last death test shows.
  EXPECT_EQ(CheckHostBufferAllocation(-1), -1);
}

TEST(MemoryTest, FatalMessageGoesToStandardErrorInUtf8) {
  testing::internal::CaptureStderr();
  // The lone surrogate 0xD800 has no UTF-8 form and comes out as U+FFFD, bytes EF BF BD, while the
  // pair for U+1F600 becomes one four-byte sequence.
  const int answer = ShowFatalMessage(u"caf\u00e9 \u20ac \U0001F600 \xD800!", u"Caption", 0);
  const std::string written = testing::internal::GetCapturedStderr();
  EXPECT_EQ(answer, platform::kMessageAnswerOk);
  EXPECT_EQ(written, "Caption: caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \xEF\xBF\xBD!\n");
}

TEST(MemoryDeathTest, FailedAllocationEndsTheProcessAfterTheMessage) {
  // The threadsafe style starts the test binary afresh for the child instead of continuing from a
  // bare fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        void* volatile block = ::operator new(g_impossibleSize);
        ::operator delete(block);
      },
      testing::ExitedWithCode(1), "Fatal memory error\\.: Not enough heap memory to process\\.");
  EXPECT_EXIT(
      {
        void* volatile block = ::operator new[](g_impossibleSize);
        ::operator delete[](block);
      },
      testing::ExitedWithCode(1), "Fatal memory error\\.: Not enough heap memory to process\\.");
}

TEST(MemoryDeathTest, FailedHostBufferAllocationEndsTheProcessWithTheBufferText) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(CheckHostBufferAllocation(0), testing::ExitedWithCode(1),
              "Fatal memory error\\.: Not enough buffer memory to process\\.");
  EXPECT_EXIT(CheckNotNull(nullptr), testing::ExitedWithCode(1),
              "Fatal memory error\\.: Not enough heap memory to process\\.");
}

}  // namespace
