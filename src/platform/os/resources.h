#ifndef SEDGEWAY_PLATFORM_OS_RESOURCES_H_
#define SEDGEWAY_PLATFORM_OS_RESOURCES_H_

namespace sedgeway {

// Whether the process (or the system) has run out of file descriptors: a
// probe open fails for that reason. Tells a connection that could not be
// made for want of a descriptor from one the network refused. Windows has no
// such limit on its handles: always false there.
bool OutOfFileDescriptors();

}  // namespace sedgeway

#endif  // SEDGEWAY_PLATFORM_OS_RESOURCES_H_
