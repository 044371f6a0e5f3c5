#include "platform/os/memory.h"

namespace sedgeway {

// The Windows heap has no setting of this kind: large blocks are already
// given their own virtual allocations.
void MapLargeBlocksSeparately() {}

// Large pages on Windows need a privilege that users do not hold; no advice.
void AdviseHugePages(void*, size_t) {}

// No single call maps a range in ahead of use; pages fault in as touched.
void PrefaultForWrite(void*, size_t) {}

void ReadyForFill(void*, size_t) {}

void AllocateUnderHugePages(const std::function<void()>& allocate) { allocate(); }

}  // namespace sedgeway
