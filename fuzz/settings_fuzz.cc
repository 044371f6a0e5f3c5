// Fuzzes the settings loader over configuration files: each input is the
// YAML settings file of a made-up home folder, loaded the way the program
// loads it, then checked. Loading fails only with CONFIG_ERROR (exit 5), and
// the checks only with their own kinds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <string_view>

#include "base/errors/error.h"
#include "platform/os/fake_env.h"
#include "services/config/config.h"

namespace {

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

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace sedgeway;
  // Only the file decides: the made-up world has no variables.
  FakeEnvironment env;
  env.home = "/home/fuzz";
  env.cwd = "/work";
  env.files["/home/fuzz/.config/sedgeway/sedgeway.yaml"].content =
      std::string(reinterpret_cast<const char*>(data), size);
  Config config;
  const Error err = NewWithoutValidation(env, &config);
  ExpectKind(err, {"CONFIG_ERROR"});
  if (!err) ExpectKind(ValidateConfig(config), {"AUTH_ERROR", "CONFIG_ERROR", "VALIDATION_ERROR"});
  return 0;
}
