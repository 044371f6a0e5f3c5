#ifndef SEDGEWAY_BASE_APP_VERSION_H_
#define SEDGEWAY_BASE_APP_VERSION_H_

namespace sedgeway {

// The program's version, fixed when it is built.
#ifndef SEDGEWAY_VERSION
#define SEDGEWAY_VERSION "0.5.0"
#endif
inline constexpr const char kVersion[] = SEDGEWAY_VERSION;

// The page where users find API tokens.
inline constexpr const char kAPIKeyPage[] = "https://app.scalyr.com/keys";

}  // namespace sedgeway

#endif  // SEDGEWAY_BASE_APP_VERSION_H_
