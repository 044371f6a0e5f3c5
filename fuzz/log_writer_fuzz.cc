// Fuzzes the key=value log line writer: the line must stay on one line and
// read back into the same message and field values (a value is either bare or
// quoted with Go's escapes), with the fields sorted by key.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/format/url.h"
#include "platform/log/logger.h"

namespace {

// Picks the length from the size of r: 0xE9 is below 0x800, so it becomes the two bytes 0xC3 (0xC0
// | 3) and 0xA9 (0x80 | 0x29). Surrogates and values past 0x10FFFF are not checked here; the
// caller must rule them out first.
void AppendUTF8(std::string* out, uint32_t r) {
  if (r < 0x80) {
    out->push_back(static_cast<char>(r));
  } else if (r < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (r >> 6)));
    out->push_back(static_cast<char>(0x80 | (r & 0x3F)));
  } else if (r < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (r >> 12)));
    out->push_back(static_cast<char>(0x80 | ((r >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (r & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (r >> 18)));
    out->push_back(static_cast<char>(0x80 | ((r >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((r >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (r & 0x3F)));
  }
}

// Gives -1 for a character that is not a hex digit, so that the caller can tell it from the digit
// 0.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads one value at line[*pos]: bare up to the next blank, or a Go-quoted
// text. Aborts on anything else.
std::string ReadValue(std::string_view line, size_t* pos) {
  std::string value;
  // A bare value may be empty: at the end of the line or on a blank nothing is consumed. The blank
  // itself stays unread, because the caller checks for it before the next key.
  if (*pos >= line.size() || line[*pos] != '"') {
    while (*pos < line.size() && line[*pos] != ' ') value.push_back(line[(*pos)++]);
    return value;
  }
  ++*pos;
  for (;;) {
    if (*pos >= line.size()) abort();  // unterminated quote
    const char c = line[(*pos)++];
    if (c == '"') return value;
    if (c != '\\') {
      value.push_back(c);
      continue;
    }
    if (*pos >= line.size()) abort();
    const char e = line[(*pos)++];
    // Stays 0 for the one-letter escapes, which are complete already; otherwise it is the exact
    // number of hex digits that must follow.
    int digits = 0;
    switch (e) {
      case 'a':
        value.push_back('\a');
        break;
      case 'b':
        value.push_back('\b');
        break;
      case 'f':
        value.push_back('\f');
        break;
      case 'n':
        value.push_back('\n');
        break;
      case 'r':
        value.push_back('\r');
        break;
      case 't':
        value.push_back('\t');
        break;
      case 'v':
        value.push_back('\v');
        break;
      case '\\':
        value.push_back('\\');
        break;
      case '"':
        value.push_back('"');
        break;
      case 'x':
        digits = 2;
        break;
      case 'u':
        digits = 4;
        break;
      case 'U':
        digits = 8;
        break;
      default:
        abort();
    }
    if (digits == 0) continue;
    // Eight hex digits are the most read here, and they just fill 32 bits, so r cannot overflow.
    uint32_t r = 0;
    for (int i = 0; i < digits; ++i) {
      if (*pos >= line.size() || HexDigit(line[*pos]) < 0) abort();
      r = r * 16 + static_cast<uint32_t>(HexDigit(line[(*pos)++]));
    }
    if (e == 'x') {
      value.push_back(static_cast<char>(r));
    } else {
      if (r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) abort();
      AppendUTF8(&value, r);
    }
  }
}

// Takes everything up to the next equals sign and leaves *pos just after it, where ReadValue
// starts.
std::string ReadKey(std::string_view line, size_t* pos) {
  const size_t eq = line.find('=', *pos);
  if (eq == std::string_view::npos) abort();
  std::string key(line.substr(*pos, eq - *pos));
  *pos = eq + 1;
  return key;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace sedgeway;
  static constexpr std::string_view kKeys[] = {"error",  "url",          "body",       "attempt",
                                               "status", "request_data", "error_type", "delay"};
  FuzzedDataProvider in(data, size);
  const std::string msg = in.ConsumeRandomLengthString(512);
  std::vector<std::pair<std::string, std::string>> fields;
  while (in.remaining_bytes() > 0 && fields.size() < 8) {
    std::string key(kKeys[in.ConsumeIntegralInRange<size_t>(0, std::size(kKeys) - 1)]);
    fields.emplace_back(std::move(key), in.ConsumeRandomLengthString(256));
  }
  const LogLevel level = static_cast<LogLevel>(in.ConsumeIntegralInRange<int>(0, 6));

  // The fixed time point keeps the line dependent on the input alone, so a failing input can be
  // replayed.
  const std::string line =
      FormatLogLine(std::chrono::system_clock::time_point(), level, msg, fields);
  if (line.find('\n') != std::string::npos || line.find('\r') != std::string::npos) abort();

  size_t pos = 0;
  if (ReadKey(line, &pos) != "time") abort();
  // The time and level values only have to be well formed; their text is not compared.
  ReadValue(line, &pos);
  if (line.substr(pos, 7) != " level=") abort();
  pos += 7;
  ReadValue(line, &pos);
  std::vector<std::pair<std::string, std::string>> read;
  while (pos < line.size()) {
    // ReadValue stops at a blank, at the end or right after a closing quote, so this also catches
    // text stuck to a quoted value.
    if (line[pos++] != ' ') abort();
    // The key is read in its own statement because both readers advance pos, and the evaluation
    // order of function arguments is not fixed.
    std::string key = ReadKey(line, &pos);
    read.emplace_back(std::move(key), ReadValue(line, &pos));
  }
  // The message and the values read back as written, but for the passwords
  // of any URLs in them, which the log never shows.
  std::vector<std::pair<std::string, std::string>> expected;
  // An empty message must leave no msg field at all.
  if (!msg.empty()) expected.emplace_back("msg", RedactURLPasswords(msg));
  // Keys can be drawn more than once, so the sort must be stable: body=1, attempt=2, body=3 is
  // expected as attempt=2, body=1, body=3.
  std::stable_sort(fields.begin(), fields.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [key, value] : fields) expected.emplace_back(key, RedactURLPasswords(value));
  if (read != expected) abort();
  return 0;
}
