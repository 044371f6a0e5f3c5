#include "platform/os/huge_alloc.h"

#include <sys/mman.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer) || \
    __has_feature(thread_sanitizer)
#define SEDGEWAY_KEEP_SANITIZER_NEW 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define SEDGEWAY_KEEP_SANITIZER_NEW 1
#endif

namespace sedgeway {
namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;
constexpr std::size_t kPage = 4096;
// Live huge blocks at any one time: an answer, its index and a few buffers.
// When every slot is taken, further large requests go to malloc.
constexpr int kSlots = 32;

struct Slot {
  std::atomic<std::uintptr_t> start{0};
  std::atomic<std::size_t> length{0};
};

Slot g_slots[kSlots];
thread_local bool g_huge_pages = false;
std::atomic<int> g_live{0};

std::size_t RoundUp(std::size_t n, std::size_t to) { return (n + to - 1) / to * to; }

// A 2 MiB-aligned mapping of at least n bytes advised for huge pages, or
// nullptr.
void* MapHuge(std::size_t n, std::size_t* length) {
  if (n > SIZE_MAX / 2) return nullptr;
  // Only whole 2 MiB ranges of the mapping get huge pages; the tail keeps
  // small ones, so a block costs no more memory than its size.
  const std::size_t len = RoundUp(n, kPage);
  // Map one huge page more than needed and trim, so the block starts on a
  // huge-page boundary.
  void* raw =
      mmap(nullptr, len + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  const auto base = reinterpret_cast<std::uintptr_t>(raw);
  const std::uintptr_t start = RoundUp(base, kHugePage);
  if (start > base) munmap(raw, start - base);
  const std::uintptr_t end = base + len + kHugePage;
  if (end > start + len) munmap(reinterpret_cast<void*>(start + len), end - (start + len));
  void* p = reinterpret_cast<void*>(start);
  // Advice only: without transparent huge pages the block still works.
  madvise(p, len, MADV_HUGEPAGE);
  *length = len;
  return p;
}

[[maybe_unused]] void* HugeAlloc(std::size_t n) {
  std::size_t len = 0;
  void* p = MapHuge(n, &len);
  if (p == nullptr) return nullptr;
  for (Slot& slot : g_slots) {
    std::uintptr_t expected = 0;
    if (slot.start.compare_exchange_strong(expected, reinterpret_cast<std::uintptr_t>(p))) {
      slot.length.store(len);
      g_live.fetch_add(1);
      return p;
    }
  }
  munmap(p, len);
  return nullptr;
}

[[maybe_unused]] bool HugeFree(void* p) {
  if (g_live.load(std::memory_order_relaxed) == 0) return false;
  const auto key = reinterpret_cast<std::uintptr_t>(p);
  for (Slot& slot : g_slots) {
    if (slot.start.load() != key) continue;
    const std::size_t len = slot.length.load();
    slot.start.store(0);
    g_live.fetch_sub(1);
    munmap(p, len);
    return true;
  }
  return false;
}

}  // namespace

HugePagesScope::HugePagesScope(bool enable) : previous_(g_huge_pages) { g_huge_pages = enable; }

HugePagesScope::~HugePagesScope() { g_huge_pages = previous_; }

bool IsHugeAllocBlock(const void* p) {
  const auto key = reinterpret_cast<std::uintptr_t>(p);
  for (const Slot& slot : g_slots) {
    if (key != 0 && slot.start.load() == key) return true;
  }
  return false;
}

}  // namespace sedgeway

#ifndef SEDGEWAY_KEEP_SANITIZER_NEW

// The replaceable allocation functions. The array and nothrow forms of the
// standard library call these.
void* operator new(std::size_t n) {
  if (n >= sedgeway::kHugeAllocThreshold && sedgeway::g_huge_pages) {
    if (void* p = sedgeway::HugeAlloc(n)) return p;
  }
  for (;;) {
    if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
    std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
  }
}

void operator delete(void* p) noexcept {
  if (p == nullptr || sedgeway::HugeFree(p)) return;
  std::free(p);
}

void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

#endif
