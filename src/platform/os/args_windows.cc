#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include "platform/os/args.h"
#include "platform/os/utf16_windows.h"

namespace sedgeway {

std::vector<std::string> ProgramArguments(int, char**) {
  std::vector<std::string> args;
  int count = 0;
  wchar_t** words = CommandLineToArgvW(GetCommandLineW(), &count);
  if (words == nullptr) return args;
  for (int i = 1; i < count; ++i) args.push_back(NarrowUTF16(words[i]));
  LocalFree(words);
  return args;
}

}  // namespace sedgeway
