#include "client/decode.h"

#include <simdjson.h>

#include <array>
#include <charconv>
#include <cstdint>
#include <string>
#include <utility>

#include "client/decode_fields.h"
#include "platform/format/text.h"

namespace sedgeway {
namespace {

using decode_internal::MatchField;

using simdjson::dom::element;
using simdjson::dom::element_type;

// ---------------------------------------------------------------------------
// Repair of inputs the parser refuses but the answer format accepts.
//
// The parser rejects three things that are valid answers: bytes that are not
// UTF-8 inside strings (they read as U+FFFD), \u escapes of unpaired UTF-16
// surrogates (also U+FFFD), and integers beyond the 64-bit range (they read as
// doubles wherever any number is allowed). Repair rewrites exactly those into
// forms the parser takes, leaving everything else byte for byte, so that real
// syntax errors still fail. It only runs after a failed parse.

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The code unit of a \uXXXX escape at s[i], or -1.
int EscapedUnit(std::string_view s, size_t i) {
  if (i + 6 > s.size() || s[i] != '\\' || s[i + 1] != 'u') return -1;
  return HexValue(s, i + 2, 4);
}

bool IsSurrogate(int u) { return u >= 0xD800 && u < 0xE000; }
bool IsHighSurrogate(int u) { return u >= 0xD800 && u < 0xDC00; }
bool IsLowSurrogate(int u) { return u >= 0xDC00 && u < 0xE000; }

// Copies the string body starting after its opening quote at s[*i]; stops
// after the closing quote (or at the end of s).
bool RepairString(std::string_view s, size_t* i, std::string* out) {
  bool changed = false;
  size_t p = *i;
  while (p < s.size()) {
    const char c = s[p];
    if (c == '"') {
      out->push_back(c);
      ++p;
      break;
    }
    if (c == '\\') {
      const int unit = EscapedUnit(s, p);
      if (unit < 0 || !IsSurrogate(unit)) {
        // Other escapes are copied whole so that an escaped quote stays inside.
        const size_t n = unit < 0 ? std::min<size_t>(2, s.size() - p) : 6;
        out->append(s.substr(p, n));
        p += n;
        continue;
      }
      if (IsHighSurrogate(unit) && IsLowSurrogate(EscapedUnit(s, p + 6))) {
        out->append(s.substr(p, 12));
        p += 12;
        continue;
      }
      // An unpaired surrogate reads as U+FFFD; a following escape stands alone.
      out->append("\\ufffd");
      p += 6;
      changed = true;
      continue;
    }
    if (static_cast<unsigned char>(c) < 0x80) {
      out->push_back(c);
      ++p;
      continue;
    }
    int size = 0;
    if (DecodeRune(s.substr(p), &size) == kRuneError && size == 1) {
      AppendRune(out, kRuneError);
      changed = true;
    } else {
      out->append(s.substr(p, size));
    }
    p += size;
  }
  *i = p;
  return changed;
}

// Copies the number token at s[*i]. An integer outside the signed 64-bit range
// gets ".0" appended so that it reads as a double.
bool RepairNumber(std::string_view s, size_t* i, std::string* out) {
  const size_t start = *i;
  size_t p = start;
  if (s[p] == '-') ++p;
  const size_t digits = p;
  while (p < s.size() && IsDigit(s[p])) ++p;
  const bool has_digits = p > digits;
  bool integer = has_digits;
  if (p < s.size() && (s[p] == '.' || s[p] == 'e' || s[p] == 'E')) {
    integer = false;
    // Fraction and exponent are copied as they are; the parser judges them.
    while (p < s.size() && (IsDigit(s[p]) || s[p] == '.' || s[p] == 'e' || s[p] == 'E' ||
                            s[p] == '+' || s[p] == '-')) {
      ++p;
    }
  }
  const std::string_view token = s.substr(start, p - start);
  out->append(token);
  *i = p;
  if (!integer || (s[digits] == '0' && p - digits > 1)) return false;
  int64_t v = 0;
  const auto res = std::from_chars(token.data(), token.data() + token.size(), v);
  if (res.ec != std::errc::result_out_of_range) return false;
  out->append(".0");
  return true;
}

// Returns true and fills *out when the repair changed anything.
bool Repair(std::string_view s, std::string* out) {
  out->clear();
  out->reserve(s.size() + s.size() / 8);
  bool changed = false;
  size_t i = 0;
  while (i < s.size()) {
    const char c = s[i];
    if (c == '"') {
      out->push_back(c);
      ++i;
      changed |= RepairString(s, &i, out);
    } else if (c == '-' || IsDigit(c)) {
      changed |= RepairNumber(s, &i, out);
    } else {
      out->push_back(c);
      ++i;
    }
  }
  return changed;
}

// What went wrong, for the errors the parser reports on a service's answer.
struct ParseErrorName {
  simdjson::error_code code;
  const char* text;
};
constexpr ParseErrorName kParseErrorNames[] = {
    {simdjson::EMPTY, "the answer holds no JSON value"},
    {simdjson::UTF8_ERROR, "invalid JSON: bytes that are not UTF-8 outside a string"},
    {simdjson::STRING_ERROR, "invalid JSON: malformed escape sequence in a string"},
    {simdjson::UNESCAPED_CHARS, "invalid JSON: unescaped control character in a string"},
    {simdjson::UNCLOSED_STRING, "invalid JSON: unterminated string"},
    {simdjson::NUMBER_ERROR, "invalid JSON: malformed number or number out of range"},
    {simdjson::T_ATOM_ERROR, "invalid JSON: unknown literal (expected true, false or null)"},
    {simdjson::F_ATOM_ERROR, "invalid JSON: unknown literal (expected true, false or null)"},
    {simdjson::N_ATOM_ERROR, "invalid JSON: unknown literal (expected true, false or null)"},
    {simdjson::DEPTH_ERROR, "invalid JSON: nesting too deep"},
    {simdjson::CAPACITY, "the answer is too large to decode"},
    {simdjson::MEMALLOC, "out of memory while decoding the answer"},
};

std::string ParseErrorText(simdjson::error_code code) {
  for (const ParseErrorName& name : kParseErrorNames) {
    if (name.code == code) return name.text;
  }
  return "invalid JSON: unexpected character, missing or extra separator, or content after the "
         "value";
}

// ---------------------------------------------------------------------------
// Walking the parsed document into the records.

const char* KindName(element_type t) {
  switch (t) {
    case element_type::ARRAY:
      return "an array";
    case element_type::OBJECT:
      return "an object";
    case element_type::INT64:
    case element_type::UINT64:
    case element_type::DOUBLE:
      return "a number";
    case element_type::STRING:
      return "a string";
    case element_type::BOOL:
      return "a boolean";
    case element_type::NULL_VALUE:
      return "null";
  }
  return "a value";
}

// Typed views of an element whose type the caller has checked.
template <typename T>
T As(element e) {
  T v{};
  if (e.get(v) != simdjson::SUCCESS) return T{};
  return v;
}

// One decode run. Decode functions return false on failure after recording
// what went wrong; callers on the way out prepend where it happened.
class Walker {
 public:
  bool Fail(std::string what) {
    what_ = std::move(what);
    return false;
  }
  bool Mismatch(element e, const char* expected) {
    return Fail(std::string("cannot decode ") + KindName(e.type()) + " into " + expected);
  }
  // Prepends one step ("matches", "[3]") to the location of the failure.
  bool At(std::string_view step) {
    if (!path_.empty() && path_[0] != '[') path_.insert(0, ".");
    path_.insert(0, step);
    return false;
  }
  bool AtIndex(size_t i) { return At("[" + std::to_string(i) + "]"); }

  Error ToError() const {
    if (path_.empty()) return Error::Plain(what_);
    return Error::Plain(what_ + " at \"" + path_ + "\"");
  }

  bool Text(element e, std::string* out) {
    if (e.type() != element_type::STRING) return Mismatch(e, "a text field");
    out->assign(As<std::string_view>(e));
    return true;
  }

  bool Int(element e, int64_t* out) {
    switch (e.type()) {
      case element_type::INT64:
        *out = As<int64_t>(e);
        return true;
      case element_type::UINT64:
        return Fail("number " + std::to_string(As<uint64_t>(e)) +
                    " is out of range for an integer field");
      case element_type::DOUBLE:
        return Fail("cannot decode a number with a fraction or exponent into an integer field");
      default:
        return Mismatch(e, "an integer field");
    }
  }

  bool Double(element e, double* out) {
    switch (e.type()) {
      case element_type::INT64:
      case element_type::UINT64:
      case element_type::DOUBLE:
        *out = As<double>(e);
        return true;
      default:
        return Mismatch(e, "a number field");
    }
  }

  // Any JSON value. Integers the parser kept exact become doubles.
  void Any(element e, JSONValue* out) {
    switch (e.type()) {
      case element_type::ARRAY: {
        JSONArray a;
        AppendElements(e, &a);
        *out = JSONValue::Array(std::move(a));
        return;
      }
      case element_type::OBJECT: {
        JSONObject o;
        AppendMembers(e, &o);
        o.Finish();
        *out = JSONValue::Object(std::move(o));
        return;
      }
      case element_type::INT64:
      case element_type::UINT64:
      case element_type::DOUBLE:
        *out = JSONValue::Number(As<double>(e));
        return;
      case element_type::STRING:
        *out = JSONValue::String(std::string(As<std::string_view>(e)));
        return;
      case element_type::BOOL:
        *out = JSONValue::Bool(As<bool>(e));
        return;
      case element_type::NULL_VALUE:
        *out = JSONValue();
        return;
    }
  }

  void AppendElements(element e, JSONArray* a) {
    simdjson::dom::array arr = As<simdjson::dom::array>(e);
    a->reserve(a->size() + arr.size());
    for (element x : arr) Any(x, &a->emplace_back());
  }

  void AppendMembers(element e, JSONObject* o) {
    const simdjson::dom::object obj = As<simdjson::dom::object>(e);
    o->Reserve(obj.size());
    for (simdjson::dom::key_value_pair kv : obj) {
      JSONValue v;
      Any(kv.value, &v);
      o->Append(std::string(kv.key), std::move(v));
    }
  }

  // An object of any values, merged into *out (a repeated key keeps the last value).
  bool Map(element e, JSONObject* out) {
    if (e.type() != element_type::OBJECT) return Mismatch(e, "an object field");
    AppendMembers(e, out);
    out->Finish();
    return true;
  }

  // A list field: a fresh list; null elements become the element's zero value.
  template <typename T, typename F>
  bool List(element e, std::optional<std::vector<T>>* out, F decode_element) {
    if (e.type() != element_type::ARRAY) return Mismatch(e, "a list field");
    simdjson::dom::array arr = As<simdjson::dom::array>(e);
    std::vector<T> list;
    list.reserve(arr.size());
    size_t i = 0;
    for (element x : arr) {
      T& item = list.emplace_back();
      if (!x.is_null() && !decode_element(x, &item)) return AtIndex(i);
      ++i;
    }
    *out = std::move(list);
    return true;
  }

  // The members of a record: each member that names a field (see MatchField)
  // and is not null goes to set_field(index, value).
  template <size_t N, typename F>
  bool Record(element e, const std::array<std::string_view, N>& names, F set_field) {
    if (e.type() != element_type::OBJECT) return Mismatch(e, "an object");
    for (simdjson::dom::key_value_pair kv : As<simdjson::dom::object>(e)) {
      const int idx = MatchField(kv.key, names);
      if (idx < 0 || kv.value.is_null()) continue;
      if (!set_field(idx, kv.value)) return At(names[idx]);
    }
    return true;
  }

  bool Doubles(element e, std::optional<std::vector<double>>* out) {
    return List(e, out, [this](element x, double* d) { return Double(x, d); });
  }

  // Every answer opens with "status" and "message" (names 0 and 1); `rest`
  // decodes the answer's own members, from index 2 on.
  template <size_t N, typename R, typename F>
  bool Answer(element e, const std::array<std::string_view, N>& names, R* r, F rest) {
    return Record(e, names, [&](int idx, element v) {
      if (idx == 0) return Text(v, &r->Status);
      if (idx == 1) return Text(v, &r->Message);
      return rest(idx, v);
    });
  }

  bool Event(element e, LogEvent* ev) {
    static constexpr std::array<std::string_view, 5> kNames = {"timestamp", "severity", "message",
                                                               "thread", "attributes"};
    return Record(e, kNames, [&](int idx, element v) {
      switch (idx) {
        case 0:
          return Text(v, &ev->Timestamp);
        case 1:
          return Int(v, &ev->Severity);
        case 2:
          return Text(v, &ev->Message);
        case 3:
          return Text(v, &ev->Thread);
        default:
          return Map(v, &ev->Attributes);
      }
    });
  }

  bool Query(element e, QueryResponse* r) {
    static constexpr std::array<std::string_view, 4> kNames = {"status", "message", "matches",
                                                               "continuationToken"};
    return Answer(e, kNames, r, [&](int idx, element v) {
      switch (idx) {
        case 2:
          return List(v, &r->Matches, [this](element x, LogEvent* ev) { return Event(x, ev); });
        default:
          return Text(v, &r->ContinuationToken);
      }
    });
  }

  bool Power(element e, PowerQueryResponse* r) {
    static constexpr std::array<std::string_view, 8> kNames = {
        "status",  "message", "matchingEvents", "omittedEvents",
        "columns", "values",  "warnings",       "results"};
    return Answer(e, kNames, r, [&](int idx, element v) {
      switch (idx) {
        case 2:
          return Double(v, &r->MatchingEvents);
        case 3:
          return Double(v, &r->OmittedEvents);
        case 4:
          return List(v, &r->Columns, [this](element x, PowerQueryColumn* c) {
            static constexpr std::array<std::string_view, 1> kColumn = {"name"};
            return Record(x, kColumn, [&](int, element name) { return Text(name, &c->Name); });
          });
        case 5:
          return List(v, &r->Values, [this](element x, std::optional<JSONArray>* row) {
            if (x.type() != element_type::ARRAY) return Mismatch(x, "a list");
            AppendElements(x, &row->emplace());
            return true;
          });
        case 6:
          return List(v, &r->Warnings, [this](element x, std::string* s) { return Text(x, s); });
        default:
          return List(v, &r->Results, [this](element x, std::optional<JSONObject>* o) {
            JSONObject obj;
            if (!Map(x, &obj)) return false;
            *o = std::move(obj);
            return true;
          });
      }
    });
  }

  bool Numeric(element e, NumericQueryResponse* r) {
    static constexpr std::array<std::string_view, 3> kNames = {"status", "message", "values"};
    return Answer(e, kNames, r, [&](int, element v) { return Doubles(v, &r->Values); });
  }

  bool Facet(element e, FacetQueryResponse* r) {
    static constexpr std::array<std::string_view, 3> kNames = {"status", "message", "values"};
    static constexpr std::array<std::string_view, 2> kValue = {"value", "count"};
    return Answer(e, kNames, r, [&](int, element v) {
      return List(v, &r->Values, [this](element x, FacetValue* f) {
        return Record(x, kValue, [&](int i, element m) {
          return i == 0 ? Text(m, &f->Value) : Int(m, &f->Count);
        });
      });
    });
  }

  bool Timeseries(element e, TimeseriesQueryResponse* r) {
    static constexpr std::array<std::string_view, 3> kNames = {"status", "message", "results"};
    static constexpr std::array<std::string_view, 1> kResult = {"values"};
    return Answer(e, kNames, r, [&](int, element v) {
      return List(v, &r->Results, [this](element x, TimeseriesResult* t) {
        return Record(x, kResult, [&](int, element vals) { return Doubles(vals, &t->Values); });
      });
    });
  }

 private:
  std::string what_;
  std::string path_;
};

// Parses body (repairing it when the first attempt fails) and hands the top
// value to decode, which fills the record.
// capacity is how many bytes may be read from body.data(); with room for the
// parser's padding the body is not copied.
template <typename R, typename F>
Error Decode(std::string_view body, R* out, F decode, size_t capacity = 0) {
  if (body.empty()) return Error::Plain(ParseErrorText(simdjson::EMPTY));
  simdjson::dom::parser parser;
  element root;
  const bool copy = capacity < body.size() + simdjson::SIMDJSON_PADDING;
  simdjson::error_code code = parser.parse(body.data(), body.size(), copy).get(root);
  simdjson::padded_string repaired;
  if (code) {
    std::string fixed;
    if (!Repair(body, &fixed)) return Error::Plain(ParseErrorText(code));
    repaired = simdjson::padded_string(fixed);
    code = parser.parse(repaired).get(root);
    if (code) return Error::Plain(ParseErrorText(code));
  }
  if (root.is_null()) return Error();
  if (root.type() != element_type::OBJECT) {
    return Error::Plain(std::string("cannot decode ") + KindName(root.type()) +
                        " as the answer: an object is expected");
  }
  Walker w;
  if (!decode(w, root, out)) return w.ToError();
  return Error();
}

auto QueryOf = [](Walker& w, element e, QueryResponse* r) { return w.Query(e, r); };
auto PowerOf = [](Walker& w, element e, PowerQueryResponse* r) { return w.Power(e, r); };
auto NumericOf = [](Walker& w, element e, NumericQueryResponse* r) { return w.Numeric(e, r); };
auto FacetOf = [](Walker& w, element e, FacetQueryResponse* r) { return w.Facet(e, r); };
auto TimeseriesOf = [](Walker& w, element e, TimeseriesQueryResponse* r) {
  return w.Timeseries(e, r);
};

}  // namespace

Error DecodeQueryResponse(const std::string* body, QueryResponse* out) {
  return Decode(*body, out, QueryOf, body->capacity());
}

Error DecodePowerQueryResponse(const std::string* body, PowerQueryResponse* out) {
  return Decode(*body, out, PowerOf, body->capacity());
}

Error DecodeNumericQueryResponse(const std::string* body, NumericQueryResponse* out) {
  return Decode(*body, out, NumericOf, body->capacity());
}

Error DecodeFacetQueryResponse(const std::string* body, FacetQueryResponse* out) {
  return Decode(*body, out, FacetOf, body->capacity());
}

Error DecodeTimeseriesQueryResponse(const std::string* body, TimeseriesQueryResponse* out) {
  return Decode(*body, out, TimeseriesOf, body->capacity());
}

Error DecodeQueryResponse(std::string_view body, QueryResponse* out) {
  return Decode(body, out, [](Walker& w, element e, QueryResponse* r) { return w.Query(e, r); });
}

Error DecodePowerQueryResponse(std::string_view body, PowerQueryResponse* out) {
  return Decode(body, out,
                [](Walker& w, element e, PowerQueryResponse* r) { return w.Power(e, r); });
}

Error DecodeNumericQueryResponse(std::string_view body, NumericQueryResponse* out) {
  return Decode(body, out,
                [](Walker& w, element e, NumericQueryResponse* r) { return w.Numeric(e, r); });
}

Error DecodeFacetQueryResponse(std::string_view body, FacetQueryResponse* out) {
  return Decode(body, out,
                [](Walker& w, element e, FacetQueryResponse* r) { return w.Facet(e, r); });
}

Error DecodeTimeseriesQueryResponse(std::string_view body, TimeseriesQueryResponse* out) {
  return Decode(body, out, [](Walker& w, element e, TimeseriesQueryResponse* r) {
    return w.Timeseries(e, r);
  });
}

}  // namespace sedgeway
