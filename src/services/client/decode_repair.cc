#include "services/client/decode_repair.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "base/format/integer.h"
#include "base/format/text.h"
#include "services/client/decode_number.h"

namespace sedgeway {
namespace decode_internal {
namespace {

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

}  // namespace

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

namespace {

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

}  // namespace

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

namespace {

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

}  // namespace

std::string ParseErrorText(simdjson::error_code code) {
  for (const ParseErrorName& name : kParseErrorNames) {
    if (name.code == code) return name.text;
  }
  return "invalid JSON: unexpected character, missing or extra separator, or content after the "
         "value";
}

}  // namespace decode_internal
}  // namespace sedgeway
