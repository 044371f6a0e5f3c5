#ifndef SEDGEWAY_SERVICES_CLIENT_DECODE_SCAN_H_
#define SEDGEWAY_SERVICES_CLIENT_DECODE_SCAN_H_

// The JSON primitives of the answers read one event or row at a time
// (decode_stream.h): strings, numbers and whole values over simdjson's
// on-demand parser, and the walks of records and lists. Private to the
// decoders.

#include <simdjson.h>

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "base/json/value.h"
#include "services/client/decode_fields.h"
#include "services/client/decode_number.h"

namespace sedgeway {
namespace decode_internal {

namespace ond = simdjson::ondemand;

// Deeper answers are left to the whole-record decoder, which has the final
// word on its depth limit; this also bounds the recursion here.
inline constexpr int kMaxDepth = 1000;
inline constexpr size_t kPadding = simdjson::SIMDJSON_PADDING;

// The text of a JSON string body with its escapes resolved. False for an
// escape this reader leaves to the whole-record decoder (a malformed one, or
// an unpaired surrogate, which reads as U+FFFD there).
bool Unescape(std::string_view s, std::string* out);

// The first '"' or '\\' at or after p; there is one, as the string is
// closed. Looks at eight bytes at a time, which reads up to seven bytes past
// the one found: the parser's padding after the answer makes that safe.
inline const char* NextQuoteOrBackslash(const char* p) {
  if constexpr (std::endian::native == std::endian::little) {
    constexpr uint64_t kOnes = 0x0101010101010101ULL;
    constexpr uint64_t kHighs = 0x8080808080808080ULL;
    for (;; p += 8) {
      uint64_t word;
      std::memcpy(&word, p, sizeof word);
      const uint64_t quote = word ^ (kOnes * '"');
      const uint64_t backslash = word ^ (kOnes * '\\');
      // The lowest byte flagged is exact (flags above it may be spurious).
      const uint64_t hit =
          (((quote - kOnes) & ~quote) | ((backslash - kOnes) & ~backslash)) & kHighs;
      if (hit != 0) return p + (std::countr_zero(hit) >> 3);
    }
  }
  while (*p != '"' && *p != '\\') ++p;
  return p;
}

// The text of the string whose opening quote precedes raw: a view into the
// answer when it has no escapes, else resolved into *scratch. The parser has
// checked that every string in the answer is closed.
inline bool StringAt(const char* raw, std::string* scratch, std::string_view* out) {
  const char* p = NextQuoteOrBackslash(raw);
  bool escaped = false;
  while (*p != '"') {
    escaped = true;
    p = NextQuoteOrBackslash(p + 2);  // past the backslash and the byte it escapes
  }
  const std::string_view body(raw, static_cast<size_t>(p - raw));
  if (!escaped) {
    *out = body;
    return true;
  }
  if (!Unescape(body, scratch)) return false;
  *out = *scratch;
  return true;
}

// The readers below return false on anything unusual, malformed or of the
// wrong kind: the caller then leaves the answer to the whole-record decoder.

inline bool Type(ond::value& v, ond::json_type* t) { return v.type().get(*t) == simdjson::SUCCESS; }

inline bool TextView(ond::value& v, std::string* scratch, std::string_view* out) {
  ond::raw_json_string raw;
  if (v.get_raw_json_string().get(raw)) return false;
  return StringAt(raw.raw(), scratch, out);
}

// With a null out, only checks.
inline bool Text(ond::value& v, std::string* scratch, std::string* out) {
  std::string_view text;
  if (!TextView(v, scratch, &text)) return false;
  if (out) out->assign(text);
  return true;
}

inline bool Key(ond::field& f, std::string* scratch, std::string_view* out) {
  return StringAt(f.key().raw(), scratch, out);
}

// A number's text in the answer, without the blanks that follow it.
inline std::string_view NumberText(ond::value& v) {
  const std::string_view token = v.raw_json_token();
  return token.substr(0, token.find_last_not_of(" \t\n\r") + 1);
}

// A number wherever any number may stand, as its nearest double. The parser
// checks it; its value is taken from the text where the parser's falls short:
// the integer "-0" (read as 0, where the double keeps the sign) and a mantissa
// long enough for the parser's slow path, whose result this reader loses.
inline bool Number(ond::value& v, double* out) {
  ond::number n;
  if (v.get_number().get(n)) return false;
  switch (n.get_number_type()) {
    case ond::number_type::signed_integer:
      *out = static_cast<double>(n.get_int64());
      if (*out == 0 && NumberText(v).starts_with('-')) *out = -0.0;
      return true;
    case ond::number_type::unsigned_integer:
      *out = static_cast<double>(n.get_uint64());
      return true;
    case ond::number_type::floating_point_number: {
      const std::string_view text = NumberText(v);
      if (decode_internal::HasLongMantissa(text)) return decode_internal::NearestDouble(text, out);
      *out = n.get_double();
      return true;
    }
    default:
      return false;
  }
}

inline bool Int(ond::value& v, int64_t* out) {
  ond::json_type jt;
  if (!Type(v, &jt) || jt != ond::json_type::number) return false;
  ond::number_type t;
  if (v.get_number_type().get(t) || t != ond::number_type::signed_integer) return false;
  return v.get_int64().get(*out) == simdjson::SUCCESS;
}

inline bool IsNull(ond::value& v, bool* null) {
  return v.is_null().get(*null) == simdjson::SUCCESS;
}

// Reads a whole value of any kind; with out, also builds it.
class AnyReader {
 public:
  bool Read(ond::value& v, JSONValue* out, int depth = 0) {
    if (depth > kMaxDepth) return false;
    ond::json_type t;
    if (!Type(v, &t)) return false;
    switch (t) {
      case ond::json_type::array: {
        ond::array a;
        if (v.get_array().get(a)) return false;
        JSONArray items;
        for (auto item : a) {
          ond::value x;
          if (item.get(x)) return false;
          if (!Read(x, out ? &items.emplace_back() : nullptr, depth + 1)) return false;
        }
        if (out) *out = JSONValue::Array(std::move(items));
        return true;
      }
      case ond::json_type::object: {
        ond::object o;
        if (v.get_object().get(o)) return false;
        JSONObject members;
        if (!Members(o, out ? &members : nullptr, depth + 1)) return false;
        if (out) {
          members.Finish();
          *out = JSONValue::Object(std::move(members));
        }
        return true;
      }
      case ond::json_type::number: {
        double d = 0;
        if (!Number(v, &d)) return false;
        if (out) *out = JSONValue::Number(d);
        return true;
      }
      case ond::json_type::string: {
        std::string_view text;
        if (!TextView(v, &scratch_, &text)) return false;
        if (out) *out = JSONValue::String(std::string(text));
        return true;
      }
      case ond::json_type::boolean: {
        bool b = false;
        if (v.get_bool().get(b)) return false;
        if (out) *out = JSONValue::Bool(b);
        return true;
      }
      case ond::json_type::null: {
        bool null = false;
        if (!IsNull(v, &null) || !null) return false;
        if (out) *out = JSONValue();
        return true;
      }
    }
    return false;
  }

  // Appends the members to *out (unsorted; the caller finishes the object).
  bool Members(ond::object& o, JSONObject* out, int depth) {
    for (auto member : o) {
      ond::field f;
      if (std::move(member).get(f)) return false;
      std::string_view key;
      if (!Key(f, &key_scratch_, &key)) return false;
      if (out == nullptr) {
        if (!Read(f.value(), nullptr, depth)) return false;
        continue;
      }
      std::string name(key);
      JSONValue value;
      if (!Read(f.value(), &value, depth)) return false;
      out->Append(std::move(name), std::move(value));
    }
    return true;
  }

  // Checks a value that is not kept.
  bool Skip(ond::value& v) { return Read(v, nullptr); }

 private:
  std::string scratch_;
  std::string key_scratch_;
};

// Reads one member of an answer object named `key`: a member not in `names`
// is skipped, a null one left unset, "status" and "message" (AnswerMembers)
// go to the header, and the answer's own members to `rest(index)`.
template <size_t N, typename Header, typename Rest>
bool AnswerMember(std::string_view key, ond::value& v, const std::array<std::string_view, N>& names,
                  AnyReader& any, std::string* scratch, Header* header, Rest rest) {
  const int idx = MatchField(key, names);
  if (idx < 0) return any.Skip(v);
  bool null = false;
  if (!IsNull(v, &null)) return false;
  if (null) return true;
  if (idx == AnswerMembers::kStatus) return Text(v, scratch, &header->Status);
  if (idx == AnswerMembers::kMessage) return Text(v, scratch, &header->Message);
  return rest(idx);
}

// The members of a record: each member whose name matches a field and which is
// not null goes to set_field(index, value); the others are read and dropped.
template <size_t N, typename F>
bool Record(ond::value& v, const std::array<std::string_view, N>& names, AnyReader& any,
            std::string* key_scratch, F set_field) {
  ond::object o;
  if (v.get_object().get(o)) return false;
  for (auto member : o) {
    ond::field f;
    if (std::move(member).get(f)) return false;
    std::string_view key;
    if (!Key(f, key_scratch, &key)) return false;
    const int idx = MatchField(key, names);
    ond::value& value = f.value();
    bool null = false;
    if (idx < 0) {
      if (!any.Skip(value)) return false;
      continue;
    }
    if (!IsNull(value, &null)) return false;
    if (null) continue;
    if (!set_field(idx, value)) return false;
  }
  return true;
}

// Calls each(element, is_null) for every element of a list.
template <typename F>
bool List(ond::value& v, F each) {
  ond::array a;
  if (v.get_array().get(a)) return false;
  for (auto item : a) {
    ond::value x;
    if (item.get(x)) return false;
    bool null = false;
    if (!IsNull(x, &null)) return false;
    if (!each(x, null)) return false;
  }
  return true;
}

}  // namespace decode_internal
}  // namespace sedgeway

#endif  // SEDGEWAY_SERVICES_CLIENT_DECODE_SCAN_H_
