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
#include "services/client/decode_repair.h"

namespace sedgeway {
namespace {

using decode_internal::AnswerMembers;
using decode_internal::ColumnMembers;
using decode_internal::EventMembers;
using decode_internal::FacetValueMembers;
using decode_internal::MatchField;
using decode_internal::MayHoldNegativeZero;
using decode_internal::NegativeZeros;
using decode_internal::OutOfRangeNumber;
using decode_internal::ParseErrorText;
using decode_internal::PowerQueryMembers;
using decode_internal::QueryMembers;
using decode_internal::Repair;
using decode_internal::TimeseriesMembers;
using decode_internal::TimeseriesResultMembers;
using decode_internal::ValuesMembers;
using decode_internal::WideInteger;
using decode_internal::WideIntegers;

using simdjson::dom::element;
using simdjson::dom::element_type;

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

  // Every answer opens with "status" and "message" (AnswerMembers); `rest`
  // decodes the answer's own members, from index 2 on.
  template <size_t N, typename R, typename F>
  bool Answer(element e, const std::array<std::string_view, N>& names, R* r, F rest) {
    return Record(e, names, [&](int idx, element v) {
      if (idx == AnswerMembers::kStatus) return Text(v, &r->Status);
      if (idx == AnswerMembers::kMessage) return Text(v, &r->Message);
      return rest(idx, v);
    });
  }

  bool Event(element e, LogEvent* ev) {
    return Record(e, EventMembers::kNames, [&](int idx, element v) {
      switch (idx) {
        case EventMembers::kTimestamp:
          return Text(v, &ev->Timestamp);
        case EventMembers::kSeverity:
          return Int(v, &ev->Severity);
        case EventMembers::kMessage:
          return Text(v, &ev->Message);
        case EventMembers::kThread:
          return Text(v, &ev->Thread);
        default:  // EventMembers::kAttributes
          return Map(v, &ev->Attributes);
      }
    });
  }

  bool Query(element e, QueryResponse* r) {
    return Answer(e, QueryMembers::kNames, r, [&](int idx, element v) {
      switch (idx) {
        case QueryMembers::kMatches:
          return List(v, &r->Matches, [this](element x, LogEvent* ev) { return Event(x, ev); });
        default:  // QueryMembers::kContinuationToken
          return Text(v, &r->ContinuationToken);
      }
    });
  }

  bool Power(element e, PowerQueryResponse* r) {
    return Answer(e, PowerQueryMembers::kNames, r, [&](int idx, element v) {
      switch (idx) {
        case PowerQueryMembers::kMatchingEvents:
          return Double(v, &r->MatchingEvents);
        case PowerQueryMembers::kOmittedEvents:
          return Double(v, &r->OmittedEvents);
        case PowerQueryMembers::kColumns:
          return List(v, &r->Columns, [this](element x, PowerQueryColumn* c) {
            return Record(x, ColumnMembers::kNames,
                          [&](int, element name) {  // ColumnMembers::kName
                            return Text(name, &c->Name);
                          });
          });
        case PowerQueryMembers::kValues:
          return List(v, &r->Values, [this](element x, std::optional<JSONArray>* row) {
            if (x.type() != element_type::ARRAY) return Mismatch(x, "a list");
            AppendElements(x, &row->emplace());
            return true;
          });
        case PowerQueryMembers::kWarnings:
          return List(v, &r->Warnings, [this](element x, std::string* s) { return Text(x, s); });
        default:  // PowerQueryMembers::kResults
          return List(v, &r->Results, [this](element x, std::optional<JSONObject>* o) {
            JSONObject obj;
            if (!Map(x, &obj)) return false;
            *o = std::move(obj);
            return true;
          });
      }
    });
  }

  // The answer's one member of its own (ValuesMembers::kValues).
  bool Numeric(element e, NumericQueryResponse* r) {
    return Answer(e, ValuesMembers::kNames, r,
                  [&](int, element v) { return Doubles(v, &r->Values, &r->Nulls); });
  }

  bool Facet(element e, FacetQueryResponse* r) {
    return Answer(e, ValuesMembers::kNames, r, [&](int, element v) {
      return List(v, &r->Values, [this](element x, FacetValue* f) {
        return Record(x, FacetValueMembers::kNames, [&](int i, element m) {
          return i == FacetValueMembers::kValue ? Text(m, &f->Value) : Int(m, &f->Count);
        });
      });
    });
  }

  // The answer's one member of its own (kResults), each with one (kValues).
  bool Timeseries(element e, TimeseriesQueryResponse* r) {
    return Answer(e, TimeseriesMembers::kNames, r, [&](int, element v) {
      return List(v, &r->Results, [this](element x, TimeseriesResult* t) {
        return Record(x, TimeseriesResultMembers::kNames,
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
