/*
 * Settles how standard output is drawn: its width, UTF-8 or ASCII characters, and colour.
 * DisplayFor takes width and character set from the two helpers and decides colour itself, keeping
 * nothing between calls.
 */
#include "cli/render/display.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

#include "base/format/integer.h"
#include "base/format/text.h"

namespace sedgeway {

namespace {

bool IsUTF8Locale(const Environment& env) {
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    std::string value;
    // An empty variable is passed over like an unset one, but the first non-empty one decides
    // alone: LC_ALL=C gives false even with LANG=en_US.UTF-8.
    if (!env.LookupVar(name, &value) || value.empty()) continue;
    const std::string lower = ToLowerASCII(value);
    return lower.find("utf-8") != std::string::npos || lower.find("utf8") != std::string::npos;
  }
  return kUnnamedLocaleIsUTF8;
}

int WidthFor(const Environment& env, const TerminalFacts& terminal) {
  int64_t width = 0;
  std::string columns;
  if (env.LookupVar("COLUMNS", &columns)) {
    const std::optional<int64_t> parsed = ParseInt64(TrimSpace(columns));
    if (parsed && *parsed > 0) width = *parsed;
  }
  if (width == 0) width = terminal.StdoutColumns();
  if (width <= 0) width = 80;
  // Clamping in 64 bits before narrowing turns COLUMNS=5000000000 into 4096 instead of a wrapped
  // int.
  return static_cast<int>(std::clamp<int64_t>(width, Display::kMinWidth, Display::kMaxWidth));
}

}  // namespace

Display DisplayFor(const Environment& env, const TerminalFacts& terminal) {
  Display d;
  d.width = WidthFor(env, terminal);
  d.unicode = IsUTF8Locale(env);
  std::string term;
  std::string no_color;
  // NO_COLOR counts when it is set and not empty.
  d.color = terminal.StdoutIsCharacterDevice() &&
            !(env.LookupVar("NO_COLOR", &no_color) && !no_color.empty()) &&
            !(env.LookupVar("TERM", &term) && term == "dumb");
  return d;
}

}  // namespace sedgeway
