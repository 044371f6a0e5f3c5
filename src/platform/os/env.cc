#include "platform/os/env.h"

namespace sedgeway {

std::string GetEnv(std::string_view name) {
  std::string value;
  LookupEnv(name, &value);
  return value;
}

FileFacts PosixFileFacts(uint32_t user, uint32_t owner, uint32_t mode) {
  // S_IWOTH, the same bit on every POSIX system.
  constexpr uint32_t kOthersMayWrite = 0002;
  FileFacts facts;
  if (owner != user && owner != 0) facts.other_owner = "uid " + std::to_string(owner);
  if ((mode & kOthersMayWrite) != 0) facts.other_writers = "every user";
  return facts;
}

}  // namespace sedgeway
