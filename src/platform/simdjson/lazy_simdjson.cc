#include "platform/simdjson/lazy_simdjson.h"

#ifdef SEDGEWAY_LAZY_SIMDJSON

#include <dlfcn.h>
#include <link.h>

#include <cstddef>
#include <cstring>
#include <mutex>
#include <string>

#include "errors/exit.h"

// The definitions below carry simdjson's own (mangled) symbol names, so that
// simdjson's inline code in this program binds to them. This file does not
// include simdjson.h: the declarations there have other types (references,
// const arrays of unknown size), and what matters here is only the ABI.
namespace sedgeway::lazy_simdjson_internal {

// simdjson::get_active_implementation(): returns a reference, which the ABI
// passes as a pointer.
void* GetActiveImplementation() __asm__("_ZN8simdjson25get_active_implementationEv");
// simdjson::internal::from_chars(const char*): the slow path of the on-demand
// parser's float parsing.
double FromChars(const char* first) __asm__("_ZN8simdjson8internal10from_charsEPKc");

// Tables read by simdjson's inline code (error_message and the on-demand
// parser). They are filled from the library's own tables when it is loaded,
// which happens before any parser can exist: every parser gets its buffers
// through get_active_implementation(). The sizes are those of libsimdjson 3.0;
// a library whose table is smaller is refused when it is loaded.
alignas(64) unsigned char g_error_codes[496] __asm__("_ZN8simdjson8internal11error_codesE");
alignas(64) unsigned char g_power_of_ten[184] __asm__("_ZN8simdjson8internal12power_of_tenE");
alignas(64) unsigned char g_power_of_five_128[10416] __asm__(
    "_ZN8simdjson8internal17power_of_five_128E");
alignas(64) unsigned char g_structural_or_whitespace_negated[256] __asm__(
    "_ZN8simdjson8internal32structural_or_whitespace_negatedE");
alignas(64) unsigned char g_structural_or_whitespace[256] __asm__(
    "_ZN8simdjson8internal24structural_or_whitespaceE");

namespace {

// The soname of the library the program was built against, e.g. "libsimdjson.so.14".
constexpr const char* kLibrary = SEDGEWAY_SIMDJSON_LIBRARY;

struct Function {
  const char* symbol;
  const char* name;  // for error messages
};

struct Table {
  const char* symbol;
  const char* name;
  void* storage;
  size_t size;
};

enum FunctionIndex { kGetActiveImplementation, kFromChars, kNumFunctions };

constexpr Function kFunctions[kNumFunctions] = {
    {"_ZN8simdjson25get_active_implementationEv", "simdjson::get_active_implementation()"},
    {"_ZN8simdjson8internal10from_charsEPKc", "simdjson::internal::from_chars(const char*)"},
};

const Table kTables[] = {
    {"_ZN8simdjson8internal11error_codesE", "simdjson::internal::error_codes", g_error_codes,
     sizeof g_error_codes},
    {"_ZN8simdjson8internal12power_of_tenE", "simdjson::internal::power_of_ten", g_power_of_ten,
     sizeof g_power_of_ten},
    {"_ZN8simdjson8internal17power_of_five_128E", "simdjson::internal::power_of_five_128",
     g_power_of_five_128, sizeof g_power_of_five_128},
    {"_ZN8simdjson8internal32structural_or_whitespace_negatedE",
     "simdjson::internal::structural_or_whitespace_negated", g_structural_or_whitespace_negated,
     sizeof g_structural_or_whitespace_negated},
    {"_ZN8simdjson8internal24structural_or_whitespaceE",
     "simdjson::internal::structural_or_whitespace", g_structural_or_whitespace,
     sizeof g_structural_or_whitespace},
};
constexpr size_t kNumTables = sizeof kTables / sizeof kTables[0];

struct Resolved {
  void* functions[kNumFunctions] = {};
  const void* tables[kNumTables] = {};
};

// Written once inside the std::call_once of LoadSimdjson, read only after it.
void* g_functions[kNumFunctions] = {};

Error LoadError(const std::string& reason) {
  return Error::Plain("cannot load the JSON parser library (simdjson): " + reason);
}

// Loads `library` and finds every forwarded symbol in it. The library stays
// loaded on success (it is never unloaded: the program keeps pointers into it).
Error Resolve(const char* library, Resolved* out) {
  void* handle = dlopen(library, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = dlerror();
    return LoadError(why != nullptr ? why : library);
  }
  for (size_t i = 0; i < kNumFunctions; ++i) {
    out->functions[i] = dlsym(handle, kFunctions[i].symbol);
    if (out->functions[i] == nullptr) {
      dlclose(handle);
      return LoadError(std::string(library) + " has no " + kFunctions[i].name);
    }
  }
  for (size_t i = 0; i < kNumTables; ++i) {
    const Table& t = kTables[i];
    void* address = dlsym(handle, t.symbol);
    Dl_info info;
    void* entry = nullptr;  // the symbol's ElfW(Sym), which holds its size
    if (address == nullptr || dladdr1(address, &info, &entry, RTLD_DL_SYMENT) == 0 ||
        entry == nullptr || static_cast<const ElfW(Sym)*>(entry)->st_size < t.size) {
      dlclose(handle);
      return LoadError(std::string(library) + " has no " + t.name + " of at least " +
                       std::to_string(t.size) + " bytes");
    }
    out->tables[i] = address;
  }
  return Error();
}

void Install(const Resolved& r) {
  for (size_t i = 0; i < kNumFunctions; ++i) g_functions[i] = r.functions[i];
  for (size_t i = 0; i < kNumTables; ++i) {
    std::memcpy(kTables[i].storage, r.tables[i], kTables[i].size);
  }
}

// The forwarders' entry: simdjson's inline code has no way to receive an
// error here, so a library that cannot be loaded ends the run.
void* Forward(FunctionIndex f) {
  if (Error err = LoadSimdjson()) HandleErrorAndExit(err);
  return g_functions[f];
}

}  // namespace

void* GetActiveImplementation() {
  return reinterpret_cast<void* (*)()>(Forward(kGetActiveImplementation))();
}

double FromChars(const char* first) {
  return reinterpret_cast<double (*)(const char*)>(Forward(kFromChars))(first);
}

Error Probe(const char* library) {
  Resolved r;
  return Resolve(library, &r);
}

}  // namespace sedgeway::lazy_simdjson_internal

namespace sedgeway {

Error LoadSimdjson() {
  using namespace lazy_simdjson_internal;
  static std::once_flag once;
  static Error result;
  std::call_once(once, [] {
    Resolved r;
    result = Resolve(kLibrary, &r);
    if (result.ok()) Install(r);
  });
  return result;
}

}  // namespace sedgeway

#else  // the build links libsimdjson

namespace sedgeway {

Error LoadSimdjson() { return Error(); }

}  // namespace sedgeway

#endif
