#include "platform/os/memory.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#endif

namespace sedgeway {

#if defined(__GLIBC__)
namespace {
// glibc's own limit on blocks mapped at once.
constexpr int kDefaultMmapMax = 65536;
}  // namespace
#endif

void MapLargeBlocksSeparately() {
#if defined(__GLIBC__)
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  // One heap for every thread: a thread's heap keeps what it freed for that
  // thread alone, so that workers fetching pages side by side each held a
  // page's worth or more that no other could use.
  mallopt(M_ARENA_MAX, 1);
#endif
}

#if defined(__linux__) && defined(MADV_HUGEPAGE)
namespace {

// The huge page size; 0 when transparent huge pages are not available.
uintptr_t HugePageSize() {
  static const uintptr_t huge = [] {
    uintptr_t n = 0;
    std::ifstream("/sys/kernel/mm/transparent_hugepage/hpage_pmd_size") >> n;
    return (n & (n - 1)) == 0 ? n : 0;  // a power of two, or none
  }();
  return huge;
}

}  // namespace
#endif

void AdviseHugePages([[maybe_unused]] void* data, [[maybe_unused]] size_t size) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  const uintptr_t huge = HugePageSize();
  if (huge == 0) return;
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + huge - 1) & ~(huge - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + size) & ~(huge - 1);
  // Advice only: where the kernel declines, the buffer works as before.
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#endif
}

void PrefaultForWrite([[maybe_unused]] void* data, [[maybe_unused]] size_t size) {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
  if (size == 0) return;
  static const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const uintptr_t begin = reinterpret_cast<uintptr_t>(data) & ~(page - 1);
  const uintptr_t end = reinterpret_cast<uintptr_t>(data) + size;
  // Advice only: on older kernels (EINVAL) pages are faulted in as they are
  // touched, as without this call.
  madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
#endif
}

void ReadyForFill(void* data, size_t size) {
  AdviseHugePages(data, size);
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  const uintptr_t huge = HugePageSize();
  if (huge == 0) return;
  const uintptr_t begin = reinterpret_cast<uintptr_t>(data);
  const uintptr_t head = ((begin + huge - 1) & ~(huge - 1)) - begin;
  PrefaultForWrite(data, head < size ? head : size);
#endif
}

void AllocateUnderHugePages(const std::function<void()>& allocate) {
#if defined(__GLIBC__) && defined(__linux__) && defined(MADV_HUGEPAGE)
  if (HugePageSize() == 0) {
    allocate();
    return;
  }
  // With no block mapped on its own, malloc grows the program break for a
  // large block; the span the break grew by is then advised before anything
  // touches it. Another thread allocating meanwhile only shares the advice.
  char* const before = static_cast<char*>(sbrk(0));
  mallopt(M_MMAP_MAX, 0);
  allocate();
  mallopt(M_MMAP_MAX, kDefaultMmapMax);
  char* const after = static_cast<char*>(sbrk(0));
  if (before != reinterpret_cast<char*>(-1) && after > before)
    AdviseHugePages(before, after - before);
#else
  allocate();
#endif
}

}  // namespace sedgeway
