#ifndef SEDGEWAY_PLATFORM_OS_MEMORY_H_
#define SEDGEWAY_PLATFORM_OS_MEMORY_H_

namespace sedgeway {

// Asks the C library to map blocks of 1 MiB and more on their own and to
// give them back to the system when freed. For runs that allocate and free
// buffers of megabytes again and again (one per page of an answer): left to
// its own sliding threshold, glibc's malloc soon serves them from the heap,
// where they fragment and the run's memory grows with its length. Does
// nothing where the C library has no such setting.
void MapLargeBlocksSeparately();

}  // namespace sedgeway

#endif  // SEDGEWAY_PLATFORM_OS_MEMORY_H_
