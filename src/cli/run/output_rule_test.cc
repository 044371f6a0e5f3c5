#include "cli/run/query_run.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/run/exit.h"
#include "platform/io/terminal.h"

namespace sedgeway {
namespace {

// Parses `args` for a command with an --output option defaulting to "csv" and
// returns the output value after the default rule, with the terminal test
// answering `terminal`.
std::string OutputAfterRule(const std::vector<std::string>& args, bool terminal) {
  SetStdoutIsTerminalForTesting([terminal] { return terminal; });
  Command root("prog", "", "");
  std::string output;
  auto child = std::make_unique<Command>("sub", "", "");
  child->AddStringFlag(&output, "output", "", "csv", "Output format");
  child->SetRun([&output](Command& cmd, const std::vector<std::string>&) {
    ApplyOutputDefault(cmd, &output);
    return Error();
  });
  root.AddCommand(std::move(child));
  StringWriter out, err;
  Error e = root.Execute(args, out, err);
  EXPECT_FALSE(e) << e.Text();
  SetStdoutIsTerminalForTesting(nullptr);
  return output;
}

// JSONErrors can only be switched on, so the cases that must leave it off run
// first, in this one test.
TEST(ApplyOutputDefaultTest, PipeWithoutExplicitOutputSwitchesToJSON) {
  // At a terminal the default stays; an explicit value always stays, even
  // one equal to the default.
  EXPECT_EQ(OutputAfterRule({"sub"}, true), "csv");
  EXPECT_EQ(OutputAfterRule({"sub", "--output", "csv"}, false), "csv");
  EXPECT_EQ(OutputAfterRule({"sub", "--output=multiline"}, false), "multiline");
  EXPECT_FALSE(JSONErrors());

  EXPECT_EQ(OutputAfterRule({"sub"}, false), "json");
  EXPECT_TRUE(JSONErrors());
}

}  // namespace
}  // namespace sedgeway
