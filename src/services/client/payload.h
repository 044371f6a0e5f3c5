#ifndef SEDGEWAY_SERVICES_CLIENT_PAYLOAD_H_
#define SEDGEWAY_SERVICES_CLIENT_PAYLOAD_H_

// Helpers of the operations that build request payloads.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>

#include "base/json/value.h"

namespace sedgeway {

inline JSONValue IntValue(int64_t v) { return JSONValue::Number(static_cast<double>(v)); }

inline void SetIfNotEmpty(JSONObject* payload, const char* key, const std::string& value) {
  if (!value.empty()) payload->Set(key, JSONValue::String(value));
}

// Sets every member whose text is not empty.
inline void SetIfNotEmpty(
    JSONObject* payload,
    std::initializer_list<std::pair<const char*, const std::string*>> members) {
  for (const auto& [key, value] : members) SetIfNotEmpty(payload, key, *value);
}

inline void SetIfPositive(JSONObject* payload, const char* key, int64_t value) {
  if (value > 0) payload->Set(key, IntValue(value));
}

}  // namespace sedgeway

#endif  // SEDGEWAY_SERVICES_CLIENT_PAYLOAD_H_
