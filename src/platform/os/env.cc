#include "platform/os/env.h"

#include <cstdlib>
#include <utility>

namespace sedgeway {

bool LookupEnv(std::string_view name, std::string* value) {
  // getenv needs a terminated name; the system does the case matching.
  const std::string key(name);
  const char* v = std::getenv(key.c_str());
  if (v == nullptr) return false;
  *value = v;
  return true;
}

std::string GetEnv(std::string_view name) {
  std::string value;
  LookupEnv(name, &value);
  return value;
}

bool UserHomeDir(std::string* dir) {
#ifdef _WIN32
  std::string home = GetEnv("USERPROFILE");
#else
  std::string home = GetEnv("HOME");
#endif
  if (home.empty()) return false;
  *dir = std::move(home);
  return true;
}

}  // namespace sedgeway
