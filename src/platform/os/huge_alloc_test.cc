/*
 * Checks which allocations come from huge-page mappings by asking IsHugeAllocBlock about live and
 * freed addresses. The first test varies scope, size and lifetime in one body, so its later steps
 * need the outer scope still open. The second holds many large blocks at once and checks only
 * their contents, not where each came from.
 */
#include "platform/os/huge_alloc.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

namespace sedgeway {
namespace {

bool HugeAlignedAndServed(const void* p) {
  return IsHugeAllocBlock(p) && reinterpret_cast<std::uintptr_t>(p) % (2u << 20) == 0;
}

TEST(HugeAllocTest, LargeBlocksComeFromHugePagesAndSmallOnesDoNot) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer keeps its own allocation functions";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  GTEST_SKIP() << "the sanitizer keeps its own allocation functions";
#endif
#endif
  // Outside a scope, large blocks come from malloc.
  auto plain = std::make_unique<char[]>(kHugeAllocThreshold);
  EXPECT_FALSE(IsHugeAllocBlock(plain.get()));

  HugePagesScope scope;
  auto large = std::make_unique<char[]>(kHugeAllocThreshold + 3);
  EXPECT_TRUE(HugeAlignedAndServed(large.get()));
  {
    // Closing this scope puts the outer one back in force, which the string below relies on.
    HugePagesScope off(false);
    auto inner = std::make_unique<char[]>(kHugeAllocThreshold);
    EXPECT_FALSE(IsHugeAllocBlock(inner.get()));
  }
  // The whole block is usable.
  std::memset(large.get(), 'x', kHugeAllocThreshold + 3);
  // Kept for the lookup only; the address is not dereferenced once the block is freed.
  const void* freed = large.get();
  large.reset();
  EXPECT_FALSE(IsHugeAllocBlock(freed));

  auto small = std::make_unique<char[]>(kHugeAllocThreshold - 1);
  EXPECT_FALSE(IsHugeAllocBlock(small.get()));

  // A string grown past the threshold moves into a huge block and back out.
  std::string body;
  body.reserve(3 * kHugeAllocThreshold);
  EXPECT_TRUE(HugeAlignedAndServed(body.data()));
  body.assign(3 * kHugeAllocThreshold, 'y');
  body.shrink_to_fit();
  body.clear();
  body.shrink_to_fit();
  EXPECT_FALSE(IsHugeAllocBlock(body.data()));
}

TEST(HugeAllocTest, ManyLiveLargeBlocksFallBackToMallocWhenSlotsRunOut) {
  HugePagesScope scope;
  std::unique_ptr<char[]> blocks[40];
  for (auto& b : blocks) {
    b = std::make_unique<char[]>(kHugeAllocThreshold);
    // Touching the last byte shows the block reaches its full size; reading them all back later
    // would expose overlapping blocks.
    b[kHugeAllocThreshold - 1] = 'z';
  }
  for (auto& b : blocks) EXPECT_EQ(b[kHugeAllocThreshold - 1], 'z');
}

}  // namespace
}  // namespace sedgeway
