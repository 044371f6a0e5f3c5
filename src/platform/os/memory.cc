/*
 * Fixes glibc's mmap threshold at 1 MiB; elsewhere it does nothing.
 */
#include "platform/os/memory.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace sedgeway {

void MapLargeBlocksSeparately() {
#if defined(__GLIBC__)
  mallopt(M_MMAP_THRESHOLD, 1024 * 1024);
#endif
}

}  // namespace sedgeway
