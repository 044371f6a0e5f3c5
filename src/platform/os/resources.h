#ifndef SEDGEWAY_PLATFORM_OS_RESOURCES_H_
#define SEDGEWAY_PLATFORM_OS_RESOURCES_H_

namespace sedgeway {

// Whether the process (or the system) is out of file descriptors: fewer than
// one connection needs at its peak (socket, wake-up pair, a certificate file)
// can be opened now. Asked after a connection failed, when the failed attempt
// has given its own back: tells a connection that could not be made for want
// of descriptors from one the network refused. Windows has no such limit on
// its handles: always false there.
bool OutOfFileDescriptors();

}  // namespace sedgeway

#endif  // SEDGEWAY_PLATFORM_OS_RESOURCES_H_
