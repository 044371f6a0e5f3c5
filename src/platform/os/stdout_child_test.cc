#include "platform/os/stdout_child.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sedgeway {
namespace {

// Each line must come back as the words it was made from when a program's C
// runtime (CommandLineToArgvW) splits it; the expected lines follow those
// rules: 2n backslashes before a quote give n, 2n+1 give n and a quote.
TEST(WindowsCommandLineTest, QuotesWhatTheRuntimeWouldSplitOrUnescape) {
  const struct {
    std::vector<std::string> words;
    std::string want;
  } cases[] = {
      {{"less"}, "less"},
      {{"less", "-R", "-S"}, "less -R -S"},
      {{"C:\\Program Files\\Less\\less.exe", "-R"}, "\"C:\\Program Files\\Less\\less.exe\" -R"},
      {{"p", ""}, "p \"\""},
      {{"p", "a b", "tab\there", "line\nend"}, "p \"a b\" \"tab\there\" \"line\nend\""},
      // Backslashes are literal where no quote follows them.
      {{"p", "C:\\dir\\", "a\\\\b"}, "p C:\\dir\\ a\\\\b"},
      // Before a closing quote they are doubled.
      {{"p", "C:\\my dir\\"}, "p \"C:\\my dir\\\\\""},
      // A quote is escaped, and the backslashes before it doubled.
      {{"p", "say \"hi\""}, "p \"say \\\"hi\\\"\""},
      {{"p", "a\\\"b"}, "p \"a\\\\\\\"b\""},
      {{"p", "\""}, "p \"\\\"\""},
      // Shell syntax means nothing here: no shell reads the line.
      {{"p", "a&b|c>d"}, "p a&b|c>d"},
  };
  for (const auto& c : cases) EXPECT_EQ(WindowsCommandLine(c.words), c.want) << c.want;
}

}  // namespace
}  // namespace sedgeway
