#include "services/client/decode.h"

#include <simdjson.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "base/format/integer.h"
#include "base/format/text.h"
#include "services/client/decode_fields.h"
#include "services/client/decode_number.h"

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
  if (ParseInt64(token)) return false;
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

// ---------------------------------------------------------------------------
// Numbers the parser reads otherwise than as their nearest double.
//
// The parser reads an integer written "-0" as the integer 0, which has no
// sign, where the nearest double is -0; and it refuses a number beyond the
// range of a double without saying which. A scan of the text finds both.

// Walks the numbers of a JSON text in order, knowing where each one lies.
// On text that is not JSON it stays safe but may name places wrongly.
class NumberScan {
 public:
  // Calls fn(token) for each number outside the strings, in the order of the
  // text, until fn returns false.
  template <typename F>
  void Run(std::string_view s, F fn) {
    size_t i = 0;
    while (i < s.size()) {
      const char c = s[i];
      if (c == '"') {
        const size_t end = StringEnd(s, i + 1);
        if (!frames_.empty() && frames_.back().want_key) {
          frames_.back().key = s.substr(i + 1, end - i - 1);
          frames_.back().want_key = false;
        }
        i = end + 1;
      } else if (c == '-' || IsDigit(c)) {
        const size_t n = decode_internal::NumberTokenLength(s.substr(i));
        if (!fn(s.substr(i, n))) return;
        i += n;
      } else {
        Structure(c);
        ++i;
      }
    }
  }

  // Where the current number lies, as the decoders name places
  // ("matches[0].attributes.n"); keys as the text writes them.
  std::string Path() const {
    std::string path;
    for (const Frame& f : frames_) {
      if (f.object) {
        if (!path.empty()) path.push_back('.');
        path.append(f.key);
      } else {
        path += "[" + std::to_string(f.index) + "]";
      }
    }
    return path;
  }

 private:
  struct Frame {
    bool object = false;
    bool want_key = false;
    size_t index = 0;
    std::string_view key;
  };

  // The index of the quote that closes the string whose body starts at i.
  static size_t StringEnd(std::string_view s, size_t i) {
    while (i < s.size() && s[i] != '"') i += s[i] == '\\' ? 2 : 1;
    return std::min(i, s.size());
  }

  void Structure(char c) {
    switch (c) {
      case '{':
        frames_.push_back({.object = true, .want_key = true});
        break;
      case '[':
        frames_.push_back({.object = false});
        break;
      case '}':
      case ']':
        if (!frames_.empty()) frames_.pop_back();
        break;
      case ',':
        if (!frames_.empty()) {
          Frame& f = frames_.back();
          f.want_key = f.object;
          ++f.index;
        }
        break;
      default:
        break;
    }
  }

  std::vector<Frame> frames_;
};

// A quick look for an integer written "-0" outside a string: "-0" after a
// separator and not followed by more of a number. Strings rarely hold that,
// and when one does, NegativeZeros only spends a scan.
bool MayHoldNegativeZero(std::string_view s) {
  for (size_t i = s.find("-0"); i != std::string_view::npos; i = s.find("-0", i + 2)) {
    const char before = i == 0 ? ' ' : s[i - 1];
    const char after = i + 2 < s.size() ? s[i + 2] : ' ';
    const bool starts = before == ':' || before == '[' || before == ',' || before == ' ' ||
                        before == '\t' || before == '\n' || before == '\r';
    if (starts && decode_internal::NumberTokenLength(std::string_view(&after, 1)) == 0) return true;
  }
  return false;
}

// The ordinals, among the numbers of the text in order, of the integers
// written "-0".
std::vector<size_t> NegativeZeros(std::string_view s) {
  std::vector<size_t> zeros;
  size_t ordinal = 0;
  NumberScan().Run(s, [&](std::string_view token) {
    if (token == "-0") zeros.push_back(ordinal);
    ++ordinal;
    return true;
  });
  return zeros;
}

// An integer of the text outside the signed 64-bit range, which the repair
// made a double: where it stands among the numbers, and as it is written.
struct WideInteger {
  size_t ordinal;
  std::string_view token;
};

// The integers of the text beyond the signed 64-bit range, in order.
std::vector<WideInteger> WideIntegers(std::string_view s) {
  std::vector<WideInteger> wide;
  size_t ordinal = 0;
  NumberScan().Run(s, [&](std::string_view token) {
    if (decode_internal::IsJSONNumber(token) &&
        token.find_first_of(".eE") == std::string_view::npos && !ParseInt64(token)) {
      wide.push_back({ordinal, token});
    }
    ++ordinal;
    return true;
  });
  return wide;
}

// The error for a number of the text beyond the range of a double, or none.
Error OutOfRangeNumber(std::string_view s) {
  Error err;
  NumberScan scan;
  scan.Run(s, [&](std::string_view token) {
    // The parser stops at the first bad number: a malformed one keeps the
    // parser's own words.
    if (!decode_internal::IsJSONNumber(token)) return false;
    double d = 0;
    if (decode_internal::NearestDouble(token, &d)) return true;
    std::string text =
        "number " + decode_internal::NumberForError(token) + " is beyond the range of a double";
    const std::string path = scan.Path();
    if (!path.empty()) text += " at \"" + path + "\"";
    err = Error::Plain(std::move(text));
    return false;
  });
  return err;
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
  // negative_zeros: see NegativeZeros; wide_integers: see WideIntegers.
  Walker(std::vector<size_t> negative_zeros, std::vector<WideInteger> wide_integers)
      : negative_zeros_(std::move(negative_zeros)), wide_integers_(std::move(wide_integers)) {}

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
        Counted();
        return true;
      case element_type::UINT64:
        return BeyondInt64(std::to_string(As<uint64_t>(e)));
      case element_type::DOUBLE:
        // An integer beyond the signed 64-bit range reads as a double once
        // the text is repaired: it is named as written.
        if (const WideInteger* wide = WideIntegerHere()) return BeyondInt64(wide->token);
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
        *out = NumberOf(e);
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
        *out = JSONValue::Number(NumberOf(e));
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
      if (idx < 0) {
        Skip(kv.value);
        continue;
      }
      if (kv.value.is_null()) continue;
      if (!set_field(idx, kv.value)) return At(names[idx]);
    }
    return true;
  }

  // A list of numbers, as List reads it (a null is 0); the positions of
  // its nulls go to *nulls.
  bool Doubles(element e, std::optional<std::vector<double>>* out, std::vector<size_t>* nulls) {
    nulls->clear();
    if (!List(e, out, [this](element x, double* d) { return Double(x, d); })) return false;
    size_t i = 0;
    for (element x : As<simdjson::dom::array>(e)) {
      if (x.is_null()) nulls->push_back(i);
      ++i;
    }
    return true;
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
    return Answer(e, kNames, r, [&](int, element v) { return Doubles(v, &r->Values, &r->Nulls); });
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
        return Record(x, kResult,
                      [&](int, element vals) { return Doubles(vals, &t->Values, &t->Nulls); });
      });
    });
  }

 private:
  // A number read as a double, in the order of the text.
  double NumberOf(element e) { return Counted() ? -0.0 : As<double>(e); }

  // Counts a number read or skipped; true when it is written "-0".
  bool Counted() {
    const size_t ordinal = numbers_++;
    if (next_zero_ == negative_zeros_.size() || negative_zeros_[next_zero_] != ordinal) {
      return false;
    }
    ++next_zero_;
    return true;
  }

  bool BeyondInt64(std::string_view token) {
    return Fail("number " + decode_internal::NumberForError(token) +
                " is beyond the 64-bit range of an integer field");
  }

  // The wide integer that the number about to be read was written as, if
  // it is one.
  const WideInteger* WideIntegerHere() const {
    const auto it =
        std::lower_bound(wide_integers_.begin(), wide_integers_.end(), numbers_,
                         [](const WideInteger& w, size_t ordinal) { return w.ordinal < ordinal; });
    return it != wide_integers_.end() && it->ordinal == numbers_ ? &*it : nullptr;
  }

  // Whether the numbers must be counted: a "-0" or a wide integer lies ahead.
  bool Counting() const {
    return next_zero_ < negative_zeros_.size() ||
           (!wide_integers_.empty() && numbers_ <= wide_integers_.back().ordinal);
  }

  // Counts the numbers of a value not read, while Counting.
  void Skip(element e) {
    if (!Counting()) return;
    switch (e.type()) {
      case element_type::ARRAY:
        for (element x : As<simdjson::dom::array>(e)) Skip(x);
        return;
      case element_type::OBJECT:
        for (simdjson::dom::key_value_pair kv : As<simdjson::dom::object>(e)) Skip(kv.value);
        return;
      case element_type::INT64:
      case element_type::UINT64:
      case element_type::DOUBLE:
        Counted();
        return;
      default:
        return;
    }
  }

  std::string what_;
  std::string path_;
  std::vector<size_t> negative_zeros_;
  size_t next_zero_ = 0;
  std::vector<WideInteger> wide_integers_;
  size_t numbers_ = 0;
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
  bool was_repaired = false;
  if (code) {
    std::string fixed;
    if (Repair(body, &fixed)) {
      repaired = simdjson::padded_string(fixed);
      was_repaired = true;
      code = parser.parse(repaired).get(root);
    }
  }
  if (code == simdjson::NUMBER_ERROR) {
    if (Error err = OutOfRangeNumber(body)) return err;
  }
  if (code) return Error::Plain(ParseErrorText(code));
  if (root.is_null()) return Error();
  if (root.type() != element_type::OBJECT) {
    return Error::Plain(std::string("cannot decode ") + KindName(root.type()) +
                        " as the answer: an object is expected");
  }
  // The repair leaves "-0" as it is, so the text as sent tells where they
  // are, and what the integers it made doubles were.
  Walker w(MayHoldNegativeZero(body) ? NegativeZeros(body) : std::vector<size_t>(),
           was_repaired ? WideIntegers(body) : std::vector<WideInteger>());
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
