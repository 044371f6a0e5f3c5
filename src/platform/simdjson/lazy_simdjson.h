#ifndef SEDGEWAY_PLATFORM_SIMDJSON_LAZY_SIMDJSON_H_
#define SEDGEWAY_PLATFORM_SIMDJSON_LAZY_SIMDJSON_H_

#include "errors/error.h"

// In the normal build the program does not link libsimdjson: the library is
// loaded (dlopen) when JSON is first parsed. libsimdjson.so needs
// libstdc++.so, and loading libstdc++.so alone costs more start-up time than
// the whole run of a command that sends nothing (--version, --help, a usage
// error); the program itself links libstdc++ statically.
//
// simdjson's API is almost entirely inline; the few symbols that its inline
// code calls or reads from the library are defined in lazy_simdjson.cc, which
// forwards the functions and copies the tables once the library is loaded.
// Code that uses a simdjson feature needing another such symbol fails to link
// with "undefined reference to simdjson::...": add the symbol to the lists in
// lazy_simdjson.cc. Never link libsimdjson directly next to this library.
//
// Sanitizer and fuzz builds, and builds configured with
// -DSEDGEWAY_FAST_STARTUP=OFF, link libsimdjson as usual; there LoadSimdjson
// always succeeds.

namespace sedgeway {

// Loads libsimdjson if that has not been done yet. Returns no error when the
// library is ready, or a plain error naming the library and the reason (not
// installed, a symbol missing or of the wrong size); later calls return the
// first call's result. Thread-safe.
//
// Call it before the first simdjson parser of a run is used, so that a broken
// installation is reported as an error value. Without it, the first parse
// loads the library itself and, if it cannot, ends the process through
// HandleErrorAndExit with the same text.
Error LoadSimdjson();

namespace lazy_simdjson_internal {

// Exposed for tests; only in builds that load simdjson lazily. Loads
// `library` and resolves every symbol the program forwards, without
// installing anything. Returns the error LoadSimdjson would report for it.
Error Probe(const char* library);

}  // namespace lazy_simdjson_internal

}  // namespace sedgeway

#endif  // SEDGEWAY_PLATFORM_SIMDJSON_LAZY_SIMDJSON_H_
