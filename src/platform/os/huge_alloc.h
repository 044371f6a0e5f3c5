#ifndef SEDGEWAY_PLATFORM_OS_HUGE_ALLOC_H_
#define SEDGEWAY_PLATFORM_OS_HUGE_ALLOC_H_

#include <cstddef>

namespace sedgeway {

// Large allocations on huge pages.
//
// The process replaces the global operator new and operator delete: a request
// of kHugeAllocThreshold bytes or more made on a thread inside a
// HugePagesScope (an answer's body, the parser's index of a large answer) is
// served from its own mapping, aligned to 2 MiB and advised for transparent
// huge pages, so that filling it costs one page fault per 2 MiB instead of one
// per 4 KiB (a first touch of a page costs several microseconds on virtual
// machines, which made faults the largest cost of a large answer). Only whole
// 2 MiB ranges get huge pages, and a huge page that is touched at all counts
// whole, so the scope is for blocks that will be filled. Other requests, and
// large ones the system refuses to map, go to malloc. Builds with a sanitizer
// keep the sanitizer's own operators.
inline constexpr std::size_t kHugeAllocThreshold = std::size_t{1} << 20;

// While alive (and `enable`), large allocations of this thread get huge pages.
// Scopes nest; each restores what was in force before it.
class HugePagesScope {
 public:
  explicit HugePagesScope(bool enable = true);
  ~HugePagesScope();
  HugePagesScope(const HugePagesScope&) = delete;
  HugePagesScope& operator=(const HugePagesScope&) = delete;

 private:
  bool previous_;
};

// True when p is the start of a live block served from a huge-page mapping.
bool IsHugeAllocBlock(const void* p);

}  // namespace sedgeway

#endif  // SEDGEWAY_PLATFORM_OS_HUGE_ALLOC_H_
