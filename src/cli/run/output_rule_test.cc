#include "cli/run/query_run.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/run/run_context_test_support.h"

namespace sedgeway {
namespace {

// Parses `args` for a command with an --output option defaulting to "csv" in
// `t` and returns the output value after the default rule.
std::string OutputAfterRule(TestRun& t, const std::vector<std::string>& args) {
  Command root("prog", "", "");
  std::string output;
  auto child = std::make_unique<Command>("sub", "", "");
  child->AddStringFlag(&output, "output", "", "csv", "Output format");
  child->SetRun([&t, &output](Command& cmd, const std::vector<std::string>&) {
    ApplyOutputDefault(t.run(), cmd, &output);
    return Error();
  });
  root.AddCommand(std::move(child));
  StringWriter out, err;
  Error e = root.Execute(args, out, err);
  EXPECT_FALSE(e) << e.Text();
  return output;
}

TEST(ApplyOutputDefaultTest, PipeWithoutExplicitOutputSwitchesToJSON) {
  // At a terminal the default stays; an explicit value always stays, even
  // one equal to the default. The run's errors stay text.
  const struct {
    std::vector<std::string> args;
    bool terminal;
    std::string want;
  } keep[] = {
      {{"sub"}, true, "csv"},
      {{"sub", "--output", "csv"}, false, "csv"},
      {{"sub", "--output=multiline"}, false, "multiline"},
  };
  for (const auto& c : keep) {
    TestRun t;
    t.terminal.stdout_is_character_device = c.terminal;
    EXPECT_EQ(OutputAfterRule(t, c.args), c.want);
    EXPECT_FALSE(t.run().JSONErrors());
  }

  TestRun t;
  EXPECT_EQ(OutputAfterRule(t, {"sub"}), "json");
  EXPECT_TRUE(t.run().JSONErrors());
}

}  // namespace
}  // namespace sedgeway
