#ifndef SEDGEWAY_PLATFORM_OS_ENV_H_
#define SEDGEWAY_PLATFORM_OS_ENV_H_

#include <string>
#include <string_view>

namespace sedgeway {

// Whether the system treats environment variable names without regard to
// letter case (Windows does, so "SCALYR_SERVER" and "scalyr_server" are one
// variable there). False on Linux.
#ifdef _WIN32
inline constexpr bool kEnvNamesIgnoreCase = true;
#else
inline constexpr bool kEnvNamesIgnoreCase = false;
#endif

// Looks up an environment variable. Returns false when it is not set; a
// variable set to the empty text gives true and an empty *value. The name is
// matched the way the system matches names (see kEnvNamesIgnoreCase).
bool LookupEnv(std::string_view name, std::string* value);

// The value of a variable, or the empty text when it is unset.
std::string GetEnv(std::string_view name);

// The user's home directory: the user-profile directory on Windows, $HOME
// elsewhere. Returns false when it cannot be determined (unset or empty).
bool UserHomeDir(std::string* dir);

}  // namespace sedgeway

#endif  // SEDGEWAY_PLATFORM_OS_ENV_H_
