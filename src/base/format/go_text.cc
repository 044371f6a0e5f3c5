/*
 * Converts durations, integers and booleans from text as Go's time and strconv packages do, down
 * to the wording of the errors, and writes durations back. The parsers keep the original text for
 * the message while they consume their own view of it, and they write *out only once the whole
 * text is accepted. Magnitudes are gathered in uint64_t and the sign is applied last, which lets
 * the minimum of int64_t through. ParseGoInt and ParseGoUint share ParseUint64, and Reported turns
 * its outcome into a message under the caller's Go name.
 */
#include "base/format/go_text.h"

#include <map>
#include <utility>

#include "base/format/integer.h"
#include "base/format/text.h"

namespace sedgeway {

namespace {

// The largest magnitude a negative result may have; a positive one ends at kHalf - 1.
constexpr uint64_t kHalf = uint64_t{1} << 63;  // |min int64|

// Quoting of the duration parser's messages: printable ASCII stays (with \" and
// \\), every byte of a non-ASCII or control character becomes \xNN.
std::string DurationQuote(std::string_view s) {
  std::string out = "\"";
  size_t i = 0;
  while (i < s.size()) {
    // Unsigned, so that bytes from 0x80 up compare as large values even where char is signed.
    const auto b = static_cast<unsigned char>(s[i]);
    if (b >= 0x80 || b < ' ') {
      int size = 1;
      // The rune is decoded just for its length, then its bytes are escaped one by one: é gives
      // \xc3\xa9. A control character keeps size 1, so a tab gives \x09.
      if (b >= 0x80) DecodeRune(s.substr(i), &size);
      for (int j = 0; j < size; j++) {
        const auto c = static_cast<unsigned char>(s[i + j]);
        out += "\\x";
        AppendHex(&out, c, 2);
      }
      i += size;
      continue;
    }
    if (b == '"' || b == '\\') out += '\\';
    out += static_cast<char>(b);
    i++;
  }
  out += '"';
  return out;
}

// Returns false so that a parser can report and leave in one return statement.
bool Fail(std::string* error, std::string message) {
  *error = std::move(message);
  return false;
}

bool InvalidDuration(std::string_view orig, std::string* error) {
  return Fail(error, "time: invalid duration " + DurationQuote(orig));
}

// Nanoseconds in one unit, or 0 for an unknown one, which no entry of the table can be confused
// with. The match is exact: "s" is known, "S" is not.
uint64_t UnitNanos(std::string_view u) {
  static const std::map<std::string_view, uint64_t> kUnits = {
      {"ns", 1},
      {"us", 1000},
      {"\xC2\xB5s", 1000},  // micro sign
      {"\xCE\xBCs", 1000},  // Greek small letter mu
      {"ms", 1000000},
      {"s", 1000000000},
      {"m", 60ull * 1000000000},
      {"h", 3600ull * 1000000000},
  };
  const auto it = kUnits.find(u);
  return it == kUnits.end() ? 0 : it->second;
}

void AppendUint(std::string* out, uint64_t v) { out->append(std::to_string(v)); }

// Prepends the fraction v / 10^prec (without trailing zeros, and without the
// point when it is zero) to *tail and returns v / 10^prec.
uint64_t PrependFraction(std::string* tail, uint64_t v, int prec) {
  // Digits come off the right end, so trailing zeros are met first and skipped until print turns
  // true. For v = 1500 and prec = 3 the digits are 0, 0, 5: ".5" is prepended and 1 returned.
  std::string digits;
  bool print = false;
  for (int i = 0; i < prec; i++) {
    const uint64_t digit = v % 10;
    print = print || digit != 0;
    if (print) digits.insert(digits.begin(), static_cast<char>('0' + digit));
    v /= 10;
  }
  if (print) tail->insert(0, "." + digits);
  return v;
}

bool SyntaxError(const char* fn, std::string_view s, std::string* error) {
  return Fail(error, std::string("strconv.") + fn + ": parsing " + GoQuote(s) + ": invalid syntax");
}

bool RangeError(const char* fn, std::string_view s, std::string* error) {
  return Fail(error,
              std::string("strconv.") + fn + ": parsing " + GoQuote(s) + ": value out of range");
}

// Sets the bit that separates the cases. It is meant for comparisons with letters only: no
// character but a letter can land in a..z this way.
char Lower(char c) { return static_cast<char>(c | ('x' - 'X')); }

// Underscores may only stand between digits, or between a base prefix and a digit.
bool UnderscoreOK(std::string_view s) {
  // The kind of the last character: '^' for none yet, '0' for a digit or base prefix, '_' for an
  // underscore, '!' for anything else. "_1" fails on '^', "1__0" on the second '_', and "1_" by
  // ending on '_'.
  char saw = '^';
  size_t i = 0;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) s.remove_prefix(1);
  bool hex = false;
  if (s.size() >= 2 && s[0] == '0' &&
      (Lower(s[1]) == 'b' || Lower(s[1]) == 'o' || Lower(s[1]) == 'x')) {
    i = 2;
    // The prefix counts as a digit, which makes "0x_1F" valid.
    saw = '0';
    hex = Lower(s[1]) == 'x';
  }
  for (; i < s.size(); i++) {
    if (IsDigit(s[i]) || (hex && Lower(s[i]) >= 'a' && Lower(s[i]) <= 'f')) {
      saw = '0';
      continue;
    }
    if (s[i] == '_') {
      if (saw != '0') return false;
      saw = '_';
      continue;
    }
    if (saw == '_') return false;
    saw = '!';
  }
  return saw != '_';
}

enum class UintResult { kOk, kSyntax, kRange };

// The unsigned part with base prefixes (base 0 rules of Go's strconv).
UintResult ParseUint64(std::string_view s, uint64_t* out) {
  if (s.empty()) return UintResult::kSyntax;
  const std::string_view s0 = s;
  int base = 10;
  if (s[0] == '0') {
    // A prefix needs at least one character after it. "0x" alone drops to the octal branch, where
    // 'x' is no digit, and so becomes a syntax error. "0" also goes there and leaves no digits to
    // read, which yields 0.
    if (s.size() >= 3 && Lower(s[1]) == 'b') {
      base = 2;
      s.remove_prefix(2);
    } else if (s.size() >= 3 && Lower(s[1]) == 'o') {
      base = 8;
      s.remove_prefix(2);
    } else if (s.size() >= 3 && Lower(s[1]) == 'x') {
      base = 16;
      s.remove_prefix(2);
    } else {
      base = 8;
      s.remove_prefix(1);
    }
  }
  const uint64_t max = ~uint64_t{0};
  // The smallest n for which n * base no longer fits. In base 16 it is 2^60, which
  // "0x10000000000000000" reaches before its last digit.
  const uint64_t cutoff = max / static_cast<uint64_t>(base) + 1;
  bool underscores = false;
  uint64_t n = 0;
  for (const char c : s) {
    unsigned d = 0;
    if (c == '_') {
      underscores = true;
      continue;
    } else if (IsDigit(c)) {
      d = static_cast<unsigned>(c - '0');
    } else if (Lower(c) >= 'a' && Lower(c) <= 'z') {
      d = static_cast<unsigned>(Lower(c) - 'a' + 10);
    } else {
      return UintResult::kSyntax;
    }
    // Letters count from 10 whatever the base, so this one test refuses 'a' in base 10, 'g' in
    // base 16 and '8' in base 8.
    if (d >= static_cast<unsigned>(base)) return UintResult::kSyntax;
    if (n >= cutoff) return UintResult::kRange;
    n *= static_cast<uint64_t>(base);
    const uint64_t n1 = n + d;
    // The product fitted but the added digit may still wrap: for 18446744073709551616 the sum
    // comes out as 0, below n. Range errors return at once, before later characters are looked at.
    if (n1 < n) return UintResult::kRange;
    n = n1;
  }
  // Checked on s0, which still has the prefix that an underscore may follow.
  if (underscores && !UnderscoreOK(s0)) return UintResult::kSyntax;
  *out = n;
  return UintResult::kOk;
}

// True for kOk; otherwise writes the message of `fn` failing on `s`.
bool Reported(UintResult result, const char* fn, std::string_view s, std::string* error) {
  if (result == UintResult::kSyntax) return SyntaxError(fn, s, error);
  if (result == UintResult::kRange) return RangeError(fn, s, error);
  return true;
}

}  // namespace

bool ParseGoDuration(std::string_view s, std::chrono::nanoseconds* out, std::string* error) {
  const std::string_view orig = s;
  uint64_t d = 0;
  bool neg = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  // The sign is already gone, so "-0" and "+0" are zero too. Other spellings of zero need a unit:
  // "00" fails for the lack of one.
  if (s == "0") {
    *out = std::chrono::nanoseconds(0);
    return true;
  }
  if (s.empty()) return InvalidDuration(orig, error);
  while (!s.empty()) {
    if (!(s[0] == '.' || IsDigit(s[0]))) return InvalidDuration(orig, error);
    // Integer part.
    uint64_t v = 0;
    size_t i = 0;
    for (; i < s.size() && IsDigit(s[i]); i++) {
      // Keeps v * 10 from wrapping. The test after the addition is still needed, because a last
      // digit of 9 can take v one past kHalf.
      if (v > kHalf / 10) return InvalidDuration(orig, error);
      v = v * 10 + static_cast<uint64_t>(s[i] - '0');
      if (v > kHalf) return InvalidDuration(orig, error);
    }
    const bool pre = i > 0;
    s.remove_prefix(i);
    // Fraction: keeps as many digits as fit, ignores the rest.
    uint64_t f = 0;
    double scale = 1;
    bool post = false;
    if (!s.empty() && s[0] == '.') {
      s.remove_prefix(1);
      size_t j = 0;
      bool overflow = false;
      for (; j < s.size() && IsDigit(s[j]); j++) {
        // Digits that no longer fit are still consumed, so that the unit is found behind them, but
        // they change neither f nor scale.
        if (overflow) continue;
        if (f > (kHalf - 1) / 10) {
          overflow = true;
          continue;
        }
        const uint64_t y = f * 10 + static_cast<uint64_t>(s[j] - '0');
        if (y > kHalf) {
          overflow = true;
          continue;
        }
        f = y;
        scale *= 10;
      }
      post = j > 0;
      s.remove_prefix(j);
    }
    // Digits on one side of the point are enough: "1.s" and ".5s" pass, ".s" does not.
    if (!pre && !post) return InvalidDuration(orig, error);
    // The unit runs up to the next digit or point, which is how "1h30m" splits into two parts and
    // why "3 s" has the unit " s".
    size_t u = 0;
    while (u < s.size() && s[u] != '.' && !IsDigit(s[u])) u++;
    if (u == 0) return Fail(error, "time: missing unit in duration " + DurationQuote(orig));
    const std::string_view unit_text = s.substr(0, u);
    s.remove_prefix(u);
    const uint64_t unit = UnitNanos(unit_text);
    if (unit == 0) {
      return Fail(error, "time: unknown unit " + DurationQuote(unit_text) + " in duration " +
                             DurationQuote(orig));
    }
    // Tested by division before multiplying, so the product cannot wrap. For hours the limit is
    // 2562047, hence "3000000h" fails.
    if (v > kHalf / unit) return InvalidDuration(orig, error);
    v *= unit;
    if (f > 0) {
      // f / scale is the fraction of one unit. "3.5s" has f = 5 and scale = 10, which adds
      // 500000000 to 3000000000. The cast cuts off what is smaller than a nanosecond.
      v += static_cast<uint64_t>(static_cast<double>(f) * (static_cast<double>(unit) / scale));
      if (v > kHalf) return InvalidDuration(orig, error);
    }
    d += v;
    if (d > kHalf) return InvalidDuration(orig, error);
  }
  // Negating in unsigned arithmetic also works for d = kHalf, which becomes the minimum of
  // int64_t.
  if (neg) {
    *out = std::chrono::nanoseconds(static_cast<int64_t>(0 - d));
    return true;
  }
  if (d > kHalf - 1) return InvalidDuration(orig, error);
  *out = std::chrono::nanoseconds(static_cast<int64_t>(d));
  return true;
}

std::string FormatGoDuration(std::chrono::nanoseconds d) {
  const int64_t n = d.count();
  const bool neg = n < 0;
  // Negating after the conversion to unsigned gives the right magnitude even for the minimum,
  // whose signed negation would overflow.
  uint64_t u = neg ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
  std::string text;
  if (u < 1000000000) {
    // Below one second: the largest of ns, µs, ms that keeps an integer part.
    if (u == 0) return "0s";
    int prec = 0;
    std::string unit;
    if (u < 1000) {
      unit = "ns";
    } else if (u < 1000000) {
      prec = 3;
      unit = "\xC2\xB5s";
    } else {
      prec = 6;
      unit = "ms";
    }
    text = unit;
    u = PrependFraction(&text, u, prec);
    std::string whole;
    AppendUint(&whole, u);
    text.insert(0, whole);
  } else {
    // The text grows leftwards from the seconds. 90 seconds start as "s", have no fraction, give
    // "30s" with u = 1 left over, and end as "1m30s".
    text = "s";
    u = PrependFraction(&text, u, 9);
    std::string part;
    AppendUint(&part, u % 60);
    text.insert(0, part);
    u /= 60;
    if (u > 0) {
      part.clear();
      AppendUint(&part, u % 60);
      text.insert(0, part + "m");
      u /= 60;
      // Nested in the minutes' branch, so hours always come with minutes and seconds, as in
      // "1h0m0s". Hours are the largest unit and are not reduced further.
      if (u > 0) {
        part.clear();
        AppendUint(&part, u);
        text.insert(0, part + "h");
      }
    }
  }
  if (neg) text.insert(0, "-");
  return text;
}

bool ParseGoInt(std::string_view s, int64_t* out, std::string* error) {
  if (s.empty()) return SyntaxError("ParseInt", s, error);
  const std::string_view s0 = s;
  bool neg = false;
  if (s[0] == '+') {
    s.remove_prefix(1);
  } else if (s[0] == '-') {
    neg = true;
    s.remove_prefix(1);
  }
  uint64_t un = 0;
  if (!Reported(ParseUint64(s, &un), "ParseInt", s0, error)) return false;
  // ParseUint64 refuses only what exceeds 64 bits unsigned, so the signed range is checked here.
  // It reaches one further on the negative side.
  if (!neg && un >= kHalf) return RangeError("ParseInt", s0, error);
  if (neg && un > kHalf) return RangeError("ParseInt", s0, error);
  *out = neg ? static_cast<int64_t>(0 - un) : static_cast<int64_t>(un);
  return true;
}

bool ParseGoUint(std::string_view s, uint64_t* out, std::string* error) {
  // A sign needs no test of its own: ParseUint64 takes it for a character that is no digit.
  return Reported(ParseUint64(s, out), "ParseUint", s, error);
}

bool ParseGoBool(std::string_view s, bool* out, std::string* error) {
  if (s == "1" || s == "t" || s == "T" || s == "TRUE" || s == "true" || s == "True") {
    *out = true;
    return true;
  }
  if (s == "0" || s == "f" || s == "F" || s == "FALSE" || s == "false" || s == "False") {
    *out = false;
    return true;
  }
  return SyntaxError("ParseBool", s, error);
}

std::string GoBackquote(std::string_view s) {
  size_t i = 0;
  bool ok = true;
  while (ok && i < s.size()) {
    int size = 0;
    const char32_t r = DecodeRune(s.substr(i), &size);
    i += size;
    if (size > 1) {
      ok = r != 0xFEFF;
      continue;
    }
    // kRuneError counts against the text only at this size. U+FFFD written out properly takes
    // three bytes and passes through the branch above.
    ok = r != kRuneError && !(r < ' ' && r != '\t') && r != '`' && r != 0x7F;
  }
  if (ok) return "`" + std::string(s) + "`";
  return GoQuote(s);
}

}  // namespace sedgeway
