// Fuzzes the JSON writer: a value tree built from the input is written compact
// and indented; both texts must parse (simdjson) into the same tree, with
// texts whose invalid UTF-8 bytes became U+FFFD and numbers that read back to
// the same double. A compact text never holds a line break, "<", ">" or "&".
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <simdjson.h>

#include "base/json/value.h"
#include "base/json/writer.h"

namespace sedgeway {
namespace {

// Go's repair: each byte that does not start a valid UTF-8 sequence becomes
// U+FFFD, one replacement per byte.
std::string RepairUTF8(std::string_view s) {
  std::string out;
  size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    size_t n = 0;
    uint32_t min = 0, r = 0;
    if (b < 0x80) {
      out.push_back(s[i++]);
      continue;
    } else if (b >= 0xC2 && b <= 0xDF) {
      n = 2, min = 0x80, r = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
      n = 3, min = 0x800, r = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      n = 4, min = 0x10000, r = b & 0x07;
    }
    bool ok = n != 0 && i + n <= s.size();
    for (size_t k = 1; ok && k < n; ++k) {
      const auto c = static_cast<unsigned char>(s[i + k]);
      if ((c & 0xC0) != 0x80) ok = false;
      r = (r << 6) | (c & 0x3F);
    }
    if (ok && (r < min || r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF))) ok = false;
    if (ok) {
      out.append(s.substr(i, n));
      i += n;
    } else {
      out.append("\xEF\xBF\xBD");
      ++i;
    }
  }
  return out;
}

JSONValue Build(FuzzedDataProvider& in, int depth, bool* finite) {
  const int kind = in.ConsumeIntegralInRange<int>(0, depth < 8 ? 5 : 3);
  switch (kind) {
    case 0:
      return JSONValue();
    case 1:
      return JSONValue::Bool(in.ConsumeBool());
    case 2: {
      const double d = in.ConsumeFloatingPoint<double>();
      if (!std::isfinite(d)) *finite = false;
      return JSONValue::Number(d);
    }
    case 3:
      return JSONValue::String(in.ConsumeRandomLengthString(64));
    case 4: {
      JSONArray a;
      const size_t n = in.ConsumeIntegralInRange<size_t>(0, 6);
      for (size_t i = 0; i < n && in.remaining_bytes() > 0; ++i)
        a.push_back(Build(in, depth + 1, finite));
      return JSONValue::Array(std::move(a));
    }
    default: {
      JSONObject o;
      const size_t n = in.ConsumeIntegralInRange<size_t>(0, 6);
      for (size_t i = 0; i < n && in.remaining_bytes() > 0; ++i) {
        std::string key = in.ConsumeRandomLengthString(16);
        o.Set(std::move(key), Build(in, depth + 1, finite));
      }
      return JSONValue::Object(std::move(o));
    }
  }
}

void Same(const JSONValue& want, simdjson::dom::element got) {
  using simdjson::dom::element_type;
  switch (want.kind()) {
    case JSONValue::Kind::kNull:
      if (!got.is_null()) abort();
      return;
    case JSONValue::Kind::kBool:
      if (got.type() != element_type::BOOL || bool(got) != want.as_bool()) abort();
      return;
    case JSONValue::Kind::kNumber: {
      double d = 0;
      switch (got.type()) {
        case element_type::INT64:
          d = static_cast<double>(int64_t(got));
          break;
        case element_type::UINT64:
          d = static_cast<double>(uint64_t(got));
          break;
        case element_type::DOUBLE:
          d = double(got);
          break;
        default:
          abort();
      }
      if (d != want.as_number()) abort();
      return;
    }
    case JSONValue::Kind::kString:
      if (got.type() != element_type::STRING) abort();
      if (std::string_view(got) != RepairUTF8(want.as_string())) abort();
      return;
    case JSONValue::Kind::kArray: {
      if (got.type() != element_type::ARRAY) abort();
      simdjson::dom::array arr = got;
      if (arr.size() != want.as_array().size()) abort();
      size_t i = 0;
      for (simdjson::dom::element e : arr) Same(want.as_array()[i++], e);
      return;
    }
    case JSONValue::Kind::kObject: {
      if (got.type() != element_type::OBJECT) abort();
      simdjson::dom::object obj = got;
      // Keys that differ only in invalid bytes may repair to the same text;
      // compare member by member in order.
      if (obj.size() != want.as_object().size()) abort();
      auto it = want.as_object().begin();
      for (simdjson::dom::key_value_pair kv : obj) {
        if (kv.key != RepairUTF8(it->first)) abort();
        Same(it->second, kv.value);
        ++it;
      }
      return;
    }
  }
}

void Check(const JSONValue& value, bool finite, bool indent) {
  std::string text;
  JSONWriter writer(&text, indent);
  writer.Value(value);
  if (writer.ok() != finite) abort();  // only NaN and infinities are refused
  if (!finite) return;
  if (!indent && text.find_first_of("\n<>&") != std::string::npos) abort();
  static simdjson::dom::parser parser;
  simdjson::dom::element root;
  if (parser.parse(text).get(root) != simdjson::SUCCESS) abort();
  Same(value, root);
}

}  // namespace
}  // namespace sedgeway

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace sedgeway;
  FuzzedDataProvider in(data, size);
  bool finite = true;
  const JSONValue value = Build(in, 0, &finite);
  Check(value, finite, false);
  Check(value, finite, true);
  return 0;
}
