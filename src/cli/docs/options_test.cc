// The parser registers every option of the table as the table declares it,
// for the root and for every command; an option left without a binding would
// be missing here.

#include "cli/docs/options.h"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include <string>
#include <vector>

#include "base/format/text.h"
#include "cli/commands/commands_test_support.h"

namespace sedgeway {
namespace {

void ExpectRegisteredAsDeclared(const Command& cmd, bool persistent,
                                const std::vector<OptionSpec>& specs) {
  const std::vector<const Flag*> flags = cmd.DefinedFlags(persistent);
  std::vector<const OptionSpec*> shown;
  for (const OptionSpec& spec : specs) {
    if (!spec.hidden) {
      shown.push_back(&spec);
      continue;
    }
    const Flag* hidden = cmd.LookupFlag(spec.name);
    ASSERT_NE(hidden, nullptr) << spec.name;
    EXPECT_TRUE(hidden->hidden) << spec.name;
  }
  ASSERT_EQ(flags.size(), shown.size());
  for (size_t i = 0; i < flags.size(); i++) {
    const Flag& f = *flags[i];
    const OptionSpec& spec = *shown[i];
    SCOPED_TRACE(spec.name);
    EXPECT_EQ(f.name, spec.name);
    EXPECT_EQ(f.shorthand, spec.shorthand);
    EXPECT_EQ(f.type, spec.type);
    EXPECT_EQ(f.def_value, spec.default_value);
    EXPECT_EQ(f.required, spec.required);
    if (spec.help.empty()) {
      // --output: its help lists the names the command gives it.
      EXPECT_FALSE(f.completion_values.empty());
      EXPECT_EQ(f.usage, "Output format: " + Join(f.completion_values, "|"));
      continue;
    }
    EXPECT_EQ(f.usage, OptionDescription(spec, OptionText::kHelp));
    EXPECT_EQ(f.completion_values, spec.values);
  }
}

TEST(OptionTable, TheRootAndEveryCommandRegisterTheirOptionsAsDeclared) {
  TestTree root;
  ExpectRegisteredAsDeclared(*root, /*persistent=*/true, GlobalOptions());
  for (const Command* cmd : root->Commands()) {
    SCOPED_TRACE(cmd->Name());
    ExpectRegisteredAsDeclared(*cmd, /*persistent=*/false, CommandOptions(cmd->Name()));
  }
}

// Texts that print a range, "(1-5000)", print the range the checks enforce.
// The exceptions are fixed texts that name another range than the one
// accepted, each listed here with why.
TEST(OptionTable, RangesInTheTextsAreTheEnforcedOnes) {
  struct Exception {
    const char* command;
    const char* option;
  };
  // facet-query --count says 1-1000 in its texts and accepts up to the
  // common count limit.
  const std::vector<Exception> exceptions = {{"facet-query", "count"}};
  const RE2 printed(R"(\((\d+)-(\d+)\))");
  for (const char* command :
       {"query", "power-query", "numeric-query", "facet-query", "timeseries-query", "tail"}) {
    for (const OptionSpec& spec : CommandOptions(command)) {
      SCOPED_TRACE(std::string(command) + " --" + spec.name);
      bool excepted = false;
      for (const Exception& e : exceptions) {
        excepted = excepted || (e.command == std::string_view(command) && e.option == spec.name);
      }
      for (const std::string& text : {spec.help, spec.schema_help, spec.context_help}) {
        int64_t low = 0, high = 0;
        if (!RE2::PartialMatch(text, printed, &low, &high)) continue;
        // --parallel is not offered to agents, so the table holds no range
        // for it; its runner checks 1 to kMaxParallel.
        if (spec.name == "parallel") continue;
        ASSERT_TRUE(spec.range.has_value()) << text;
        EXPECT_EQ(low, spec.range->minimum) << text;
        EXPECT_EQ(high == spec.range->maximum, !excepted) << text;
      }
    }
  }
}

}  // namespace
}  // namespace sedgeway
