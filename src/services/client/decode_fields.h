#ifndef SEDGEWAY_SERVICES_CLIENT_DECODE_FIELDS_H_
#define SEDGEWAY_SERVICES_CLIENT_DECODE_FIELDS_H_

// The member names of the service's answers and how the decoders match a
// member to a record's field. Private to the decoders.

#include <array>
#include <cstddef>
#include <string_view>

namespace sedgeway {
namespace decode_internal {

inline char LowerASCII(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// Case-insensitive match of a member name against an ASCII field name, with
// the two non-ASCII characters that fold to ASCII letters: KELVIN SIGN (k) and
// LATIN SMALL LETTER LONG S (s).
inline bool EqualFold(std::string_view key, std::string_view name) {
  size_t i = 0;
  for (const char n : name) {
    if (i >= key.size()) return false;
    const char lower = LowerASCII(n);
    if (static_cast<unsigned char>(key[i]) < 0x80) {
      if (LowerASCII(key[i]) != lower) return false;
      ++i;
    } else if (lower == 'k' && key.substr(i, 3) == "\xE2\x84\xAA") {
      i += 3;
    } else if (lower == 's' && key.substr(i, 2) == "\xC5\xBF") {
      i += 2;
    } else {
      return false;
    }
  }
  return i == key.size();
}

// The index of the field a member name matches: exact first, then ignoring
// letter case; -1 for none.
template <size_t N>
int MatchField(std::string_view key, const std::array<std::string_view, N>& names) {
  for (size_t i = 0; i < N; ++i) {
    if (key == names[i]) return static_cast<int>(i);
  }
  for (size_t i = 0; i < N; ++i) {
    if (EqualFold(key, names[i])) return static_cast<int>(i);
  }
  return -1;
}

// The members of the service's answers and of the records inside them, in
// the order of each table: the one place both decoders (decode.cc, and the
// answers read one event or row at a time) take the names from. A member
// matches a name as MatchField says. Every answer opens with "status" and
// "message".
struct AnswerMembers {
  enum : int { kStatus, kMessage };
};

struct QueryMembers : AnswerMembers {
  enum : int { kMatches = 2, kContinuationToken };
  static constexpr std::array<std::string_view, 4> kNames = {"status", "message", "matches",
                                                             "continuationToken"};
};

struct EventMembers {
  enum : int { kTimestamp, kSeverity, kMessage, kThread, kAttributes };
  static constexpr std::array<std::string_view, 5> kNames = {"timestamp", "severity", "message",
                                                             "thread", "attributes"};
};

struct PowerQueryMembers : AnswerMembers {
  enum : int { kMatchingEvents = 2, kOmittedEvents, kColumns, kValues, kWarnings, kResults };
  static constexpr std::array<std::string_view, 8> kNames = {
      "status",  "message", "matchingEvents", "omittedEvents",
      "columns", "values",  "warnings",       "results"};
};

struct ColumnMembers {
  enum : int { kName };
  static constexpr std::array<std::string_view, 1> kNames = {"name"};
};

// The numeric and the facet query answers.
struct ValuesMembers : AnswerMembers {
  enum : int { kValues = 2 };
  static constexpr std::array<std::string_view, 3> kNames = {"status", "message", "values"};
};

struct FacetValueMembers {
  enum : int { kValue, kCount };
  static constexpr std::array<std::string_view, 2> kNames = {"value", "count"};
};

struct TimeseriesMembers : AnswerMembers {
  enum : int { kResults = 2 };
  static constexpr std::array<std::string_view, 3> kNames = {"status", "message", "results"};
};

struct TimeseriesResultMembers {
  enum : int { kValues };
  static constexpr std::array<std::string_view, 1> kNames = {"values"};
};

// What the decoders take for granted of every answer's table.
template <size_t N>
constexpr bool OpensAnAnswer(const std::array<std::string_view, N>& names) {
  return N > 2 && names[AnswerMembers::kStatus] == "status" &&
         names[AnswerMembers::kMessage] == "message";
}
static_assert(OpensAnAnswer(QueryMembers::kNames));
static_assert(OpensAnAnswer(PowerQueryMembers::kNames));
static_assert(OpensAnAnswer(ValuesMembers::kNames));
static_assert(OpensAnAnswer(TimeseriesMembers::kNames));

}  // namespace decode_internal
}  // namespace sedgeway

#endif  // SEDGEWAY_SERVICES_CLIENT_DECODE_FIELDS_H_
