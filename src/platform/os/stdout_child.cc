#include "platform/os/stdout_child.h"

namespace sedgeway {

std::string WindowsCommandLine(const std::vector<std::string>& words) {
  std::string line;
  for (const std::string& word : words) {
    if (!line.empty()) line.push_back(' ');
    if (!word.empty() && word.find_first_of(" \t\n\v\"") == std::string::npos) {
      line += word;
      continue;
    }
    line.push_back('"');
    size_t backslashes = 0;
    for (const char c : word) {
      if (c == '\\') {
        ++backslashes;
        continue;
      }
      // Backslashes are literal unless a quote follows them: then each is
      // doubled and the quote escaped.
      line.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
      backslashes = 0;
      line.push_back(c);
    }
    // The closing quote follows: the backslashes before it are doubled.
    line.append(2 * backslashes, '\\');
    line.push_back('"');
  }
  return line;
}

}  // namespace sedgeway
