/*
 * Resolves settings once into a shared read-only record that carries any error beside them.
 */
#include "cli/run/session.h"

namespace sedgeway {

std::shared_ptr<const ResolvedSettings> ResolveSettings(const Environment& env) {
  auto settings = std::make_shared<ResolvedSettings>();
  settings->error = NewWithoutValidation(env, &settings->config);
  return settings;
}

}  // namespace sedgeway
