#ifndef SEDGEWAY_BASE_FORMAT_TEXT_H_
#define SEDGEWAY_BASE_FORMAT_TEXT_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sedgeway {

inline constexpr char32_t kRuneError = 0xFFFD;

// Decodes one UTF-8 character at the start of s (s not empty). An invalid or
// truncated sequence gives kRuneError with *size 1.
char32_t DecodeRune(std::string_view s, int* size);
void AppendRune(std::string* out, char32_t r);

// Unicode white space (the set Go's unicode.IsSpace uses).
bool IsUnicodeSpace(char32_t r);
// Trims Unicode white space from both ends.
std::string_view TrimSpace(std::string_view s);
// Splits at every occurrence of sep (an empty text gives one empty piece).
std::vector<std::string_view> Split(std::string_view s, char sep);
// Splits at runs of Unicode white space, dropping empty pieces.
std::vector<std::string_view> Fields(std::string_view s);
std::string ToLowerASCII(std::string_view s);
// Equality without regard to the case of ASCII letters.
bool EqualFoldASCII(std::string_view a, std::string_view b);
std::string Join(const std::vector<std::string>& parts, std::string_view sep);

// Appends the low `digits` hexadecimal digits of v, lower case, most
// significant first ("\u001b", "\xff" and the like are built from it).
void AppendHex(std::string* out, uint32_t v, int digits);
// The value of one hexadecimal digit of either case; -1 when c is none.
int HexDigitValue(char c);
// The value of the n (at most 7) hexadecimal digits at s[i]; -1 when s ends
// before them or one of them is no digit.
int HexValue(std::string_view s, size_t i, size_t n);

// Double-quoted text with Go's %q escapes: \" \\ \a \b \f \n \r \t \v, \xNN
// for invalid bytes, \uNNNN / \UNNNNNNNN for non-printable characters;
// printable non-ASCII characters stay as they are.
std::string GoQuote(std::string_view s);
// Appends the escaped body of GoQuote without the surrounding quotes.
void AppendGoQuotedBody(std::string* out, std::string_view s);
// Go's %q of a single byte taken as a character: 'x'.
std::string GoQuoteRune(char32_t r);
bool IsPrintRune(char32_t r);

}  // namespace sedgeway

#endif  // SEDGEWAY_BASE_FORMAT_TEXT_H_
