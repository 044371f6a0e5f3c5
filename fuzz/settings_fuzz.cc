// Fuzzes the settings loader over configuration files: each input is written
// as the YAML settings file of a private home folder and loaded the way the
// program loads it, then checked. Loading fails only with CONFIG_ERROR (exit
// 5), and the checks only with their own kinds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <string_view>

#include "config/config.h"
#include "errors/error.h"

namespace {

std::filesystem::path g_file;

void ExpectKind(const sedgeway::Error& err, std::initializer_list<std::string_view> kinds) {
  if (!err) return;
  const sedgeway::SedgewayError* se = err.AsSedgeway();
  if (se == nullptr) abort();
  for (std::string_view kind : kinds) {
    if (se->type() == kind) return;
  }
  abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  namespace fs = std::filesystem;
  char pattern[] = "/tmp/sedgeway-settings-fuzz-XXXXXX";
  if (mkdtemp(pattern) == nullptr) abort();
  const fs::path home(pattern);
  fs::create_directories(home / ".config" / "sedgeway");
  g_file = home / ".config" / "sedgeway" / "sedgeway.yaml";
  setenv("HOME", pattern, 1);
  // Only the file decides: no setting may come from the environment.
  for (const char* name :
       {"SCALYR_TOKEN", "SCALYR_SERVER", "SCALYR_VERBOSE", "SCALYR_PRIORITY", "SCALYR_LOG_LEVEL",
        "scalyr_readlog_token", "scalyr_server", "scalyr_log_level", "XDG_CONFIG_HOME"}) {
    unsetenv(name);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace sedgeway;
  {
    std::ofstream out(g_file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  Config config;
  const Error err = NewWithoutValidation(&config);
  ExpectKind(err, {"CONFIG_ERROR"});
  if (!err) ExpectKind(ValidateConfig(config), {"AUTH_ERROR", "CONFIG_ERROR", "VALIDATION_ERROR"});
  return 0;
}
