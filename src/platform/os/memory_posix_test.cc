#include "platform/os/memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

// The sanitizers bring their own allocator, which has no program break and
// no mapping settings to look at.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define SEDGEWAY_OWN_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define SEDGEWAY_OWN_ALLOCATOR 1
#endif
#endif

namespace sedgeway {
namespace {

#if defined(__GLIBC__) && defined(__linux__) && !defined(SEDGEWAY_OWN_ALLOCATOR)
bool HasHugePages() {
  size_t n = 0;
  std::ifstream("/sys/kernel/mm/transparent_hugepage/hpage_pmd_size") >> n;
  return n != 0;
}

TEST(AllocateUnderHugePagesTest, TheBlockComesFromTheHeapAndLaterBlocksAreMappedAgain) {
  MapLargeBlocksSeparately();
  constexpr size_t kBlock = 24 << 20;
  const size_t mapped_before = mallinfo2().hblks;
  std::unique_ptr<char[]> block;
  AllocateUnderHugePages([&] { block.reset(new char[kBlock]); });
  ASSERT_NE(block, nullptr);
  std::memset(block.get(), 1, kBlock);
  if (HasHugePages()) {
    EXPECT_EQ(mallinfo2().hblks, mapped_before);
  }

  // The setting is back: the next large block is mapped on its own.
  const size_t mapped_now = mallinfo2().hblks;
  auto later = std::make_unique<char[]>(1 << 20);
  EXPECT_EQ(mallinfo2().hblks, mapped_now + 1);
}
#endif

TEST(AllocateUnderHugePagesTest, RunsTheAllocationOnce) {
  int runs = 0;
  AllocateUnderHugePages([&] { ++runs; });
  EXPECT_EQ(runs, 1);
}

}  // namespace
}  // namespace sedgeway
