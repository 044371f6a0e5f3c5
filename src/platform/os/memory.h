#ifndef SEDGEWAY_PLATFORM_OS_MEMORY_H_
#define SEDGEWAY_PLATFORM_OS_MEMORY_H_

#include <cstddef>
#include <functional>

namespace sedgeway {

// Asks the C library to map blocks of 128 KiB and more on their own and to
// give them back to the system when freed, and to serve every thread from
// one heap. For runs that allocate and free buffers of a page of an answer
// again and again, on several threads: left to its own sliding threshold,
// glibc's malloc soon serves them from the heap, where they fragment and the
// run's memory grows with its length, and each thread's heap keeps what that
// thread freed. Does nothing where the C library has no such setting
// (Windows).
void MapLargeBlocksSeparately();

// Asks the kernel to back the whole huge pages that lie inside
// [data, data + size) with huge pages. For a large buffer about to be filled
// from start to end (an answer's body): one page fault then serves a huge page
// instead of hundreds of small ones, and on virtual machines each fault is
// dear. The huge page size is the system's; does nothing where there is none
// (Windows, where large pages need a privilege users lack).
void AdviseHugePages(void* data, size_t size);

// Maps in [data, data + size) for writing with one call, where the system
// can (Linux 5.14 and later), instead of a page fault at the first touch of
// each page: for a buffer that is about to be filled whole. Call after
// AdviseHugePages, so that the huge pages are the ones mapped. Contents stay
// as they are; does nothing where the system has no such call.
void PrefaultForWrite(void* data, size_t size);

// For a large reserved buffer filled from its start, of which an unknown
// part will be used: AdviseHugePages over all of it, and PrefaultForWrite
// over its start up to the first huge page (at most one huge page's worth),
// which the advice cannot cover. The rest is faulted in a huge page at a
// time as it fills.
void ReadyForFill(void* data, size_t size);

// Runs `allocate`, which makes a large block that a library allocates for
// itself (a parser's index, of which an unknown part is touched), so that
// the block comes from the heap under huge page advice instead of a mapping
// of its own: a library's block cannot be advised after the fact without its
// address, and a fresh mapping faults in page by page. On glibc this serves
// the block from the program break and advises the break's new span; the
// block is still freed as usual. Elsewhere it only runs `allocate`.
void AllocateUnderHugePages(const std::function<void()>& allocate);

}  // namespace sedgeway

#endif  // SEDGEWAY_PLATFORM_OS_MEMORY_H_
