#include "base/format/number.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>

namespace sedgeway {
namespace {

// The shortest decimal digits that read back to |v|: value = 0.d1d2...dn × 10^dp.
// Zero has no digits.
struct Decimal {
  char digits[32];
  int nd = 0;
  int dp = 0;
};

Decimal ShortestDigits(double abs) {
  Decimal d;
  if (abs == 0) return d;
  // Whole numbers below 2^53 are exact, so their shortest digits are their
  // own decimal digits without trailing zeros: no float conversion needed.
  if (abs < 9007199254740992.0 && abs == std::trunc(abs)) {
    const auto res =
        std::to_chars(d.digits, d.digits + sizeof(d.digits), static_cast<uint64_t>(abs));
    d.dp = static_cast<int>(res.ptr - d.digits);
    d.nd = d.dp;
    while (d.digits[d.nd - 1] == '0') --d.nd;
    return d;
  }
  char buf[64];
  // Scientific form is "d[.ddd]e±XX" with the shortest round-trip digits.
  const auto res = std::to_chars(buf, buf + sizeof(buf) - 1, abs, std::chars_format::scientific);
  *res.ptr = '\0';
  const char* p = buf;
  while (p < res.ptr && *p != 'e') {
    if (*p != '.') d.digits[d.nd++] = *p;
    ++p;
  }
  // The exponent is "+XX" or "-XX" (up to three digits).
  int exp = 0;
  for (const char* q = p + 2; q < res.ptr; ++q) exp = exp * 10 + (*q - '0');
  d.dp = (p[1] == '-' ? -exp : exp) + 1;
  return d;
}

bool AppendNonFinite(std::string* out, double v) {
  if (std::isnan(v)) {
    out->append("NaN");
    return true;
  }
  if (std::isinf(v)) {
    out->append(v > 0 ? "+Inf" : "-Inf");
    return true;
  }
  return false;
}

// d.ddde±X with at least min_exp_digits exponent digits.
void AppendExponent(std::string* out, const Decimal& d, int min_exp_digits) {
  if (d.nd == 0) {
    out->push_back('0');
  } else {
    out->push_back(d.digits[0]);
    if (d.nd > 1) {
      out->push_back('.');
      out->append(d.digits + 1, d.nd - 1);
    }
  }
  int exp = d.nd == 0 ? 0 : d.dp - 1;
  out->push_back('e');
  out->push_back(exp < 0 ? '-' : '+');
  if (exp < 0) exp = -exp;
  char buf[8];
  const auto res = std::to_chars(buf, buf + sizeof(buf), exp);
  for (int n = static_cast<int>(res.ptr - buf); n < min_exp_digits; ++n) out->push_back('0');
  out->append(buf, res.ptr);
}

// Positional digits with exactly as many fraction digits as the shortest form needs.
void AppendPositional(std::string* out, const Decimal& d) {
  if (d.dp > 0) {
    const int whole = d.nd < d.dp ? d.nd : d.dp;
    out->append(d.digits, whole);
    out->append(d.dp - whole, '0');
  } else {
    out->push_back('0');
  }
  const int frac = d.nd - d.dp;
  if (frac <= 0) return;
  out->push_back('.');
  for (int i = 0; i < frac; ++i) {
    const int j = d.dp + i;
    out->push_back(j >= 0 && j < d.nd ? d.digits[j] : '0');
  }
}

// `d` rounded half up to at most `digits` (at least 1) significant digits,
// trailing zeros dropped.
Decimal Rounded(Decimal d, int digits) {
  if (d.nd <= digits) return d;
  const bool up = d.digits[digits] >= '5';
  d.nd = digits;
  if (up) {
    int i = digits - 1;
    while (i >= 0 && d.digits[i] == '9') --i;
    if (i < 0) {
      d.digits[0] = '1';
      d.nd = 1;
      ++d.dp;
    } else {
      ++d.digits[i];
      d.nd = i + 1;
    }
  }
  while (d.nd > 0 && d.digits[d.nd - 1] == '0') --d.nd;
  return d;
}

// The plain layout of `exact` rounded to `digits` significant digits. Zeros
// never stand in for digits dropped before the point: "123457" for 123456.7
// at six digits, "1.23e+05" at three.
void AppendRounded(std::string* out, bool negative, const Decimal& exact, int digits) {
  if (negative) out->push_back('-');
  const Decimal d = Rounded(exact, digits);
  const int exp = d.nd == 0 ? -1 : d.dp - 1;
  const bool whole_kept = exact.nd <= digits || digits >= exact.dp;
  if (exp < -4 || exp >= 6 || !whole_kept) {
    AppendExponent(out, d, 2);
  } else {
    AppendPositional(out, d);
  }
}

}  // namespace

void AppendFloatJSON(std::string* out, double v) {
  if (AppendNonFinite(out, v)) return;
  if (std::signbit(v)) out->push_back('-');
  const double abs = std::fabs(v);
  const Decimal d = ShortestDigits(abs);
  if (abs != 0 && (abs < 1e-6 || abs >= 1e21)) {
    AppendExponent(out, d, 1);
  } else {
    AppendPositional(out, d);
  }
}

void AppendFloatPlain(std::string* out, double v) {
  if (AppendNonFinite(out, v)) return;
  if (std::signbit(v)) out->push_back('-');
  const Decimal d = ShortestDigits(std::fabs(v));
  // Zero has no digits and counts as exponent -1, which is plain.
  const int exp = d.dp - 1;
  if (exp < -4 || exp >= 6) {
    AppendExponent(out, d, 2);
  } else {
    AppendPositional(out, d);
  }
}

std::string FormatFloatPlain(double v) {
  std::string s;
  AppendFloatPlain(&s, v);
  return s;
}

void AppendFloatRounded(std::string* out, double v, int digits) {
  if (AppendNonFinite(out, v)) return;
  AppendRounded(out, std::signbit(v), ShortestDigits(std::fabs(v)), std::max(digits, 1));
}

void AppendFloatWithin(std::string* out, double v, size_t width) {
  const size_t start = out->size();
  AppendFloatPlain(out, v);
  if (out->size() - start <= width || !std::isfinite(v)) return;
  const Decimal exact = ShortestDigits(std::fabs(v));
  for (int digits = exact.nd - 1; digits >= 1; --digits) {
    out->resize(start);
    AppendRounded(out, std::signbit(v), exact, digits);
    if (out->size() - start <= width) return;
  }
}

void AppendFloatPositional(std::string* out, double v) {
  if (AppendNonFinite(out, v)) return;
  if (std::signbit(v)) out->push_back('-');
  AppendPositional(out, ShortestDigits(std::fabs(v)));
}

bool IsShortestPlainNumber(std::string_view text) {
  size_t i = text.starts_with('-') ? 1 : 0;
  const size_t int_start = i;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
  const size_t int_digits = i - int_start;
  // Seven integer digits reach 1e+06, which the plain layout writes with an
  // exponent.
  if (int_digits == 0 || int_digits > 6) return false;
  const bool zero_int = text[int_start] == '0';
  if (zero_int && int_digits > 1) return false;
  if (i == text.size()) return true;
  if (text[i] != '.' || text.back() == '0') return false;
  const size_t frac_start = ++i;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
  if (i != text.size() || i == frac_start) return false;
  size_t significant = zero_int ? 0 : int_digits;
  size_t leading_zeros = 0;
  for (size_t k = frac_start; k < text.size(); ++k) {
    if (significant == 0 && text[k] == '0') {
      ++leading_zeros;
    } else {
      ++significant;
    }
  }
  // Below 1e-4 the plain layout uses an exponent ("1e-05").
  return significant <= 15 && leading_zeros <= 3;
}

void AppendInt(std::string* out, int64_t v) {
  char buf[24];
  const auto res = std::to_chars(buf, buf + sizeof(buf), v);
  out->append(buf, res.ptr);
}

bool IsPlainExponentInteger(std::string_view text) {
  const std::string_view digits = text.substr(text.starts_with('-') ? 1 : 0);
  // Up to 15 digits every integer is a double exactly, so its shortest digits
  // are its own; from 7 digits on the plain layout has an exponent.
  if (digits.size() < 7 || digits.size() > 15 || digits[0] == '0') return false;
  for (const char c : digits) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

bool AppendPlainInteger(std::string* out, std::string_view text) {
  if (!IsPlainExponentInteger(text)) return false;
  const bool negative = text.starts_with('-');
  const std::string_view digits = text.substr(negative ? 1 : 0);
  size_t significant = digits.size();
  while (digits[significant - 1] == '0') --significant;
  if (negative) out->push_back('-');
  out->push_back(digits[0]);
  if (significant > 1) {
    out->push_back('.');
    out->append(digits.data() + 1, significant - 1);
  }
  const size_t exp = digits.size() - 1;  // 6 to 14: two digits
  out->append("e+");
  out->push_back(static_cast<char>('0' + exp / 10));
  out->push_back(static_cast<char>('0' + exp % 10));
  return true;
}

}  // namespace sedgeway
