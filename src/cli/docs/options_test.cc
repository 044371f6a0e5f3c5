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
  for (const OptionSpec& opt : specs) {
    if (!opt.hidden) {
      shown.push_back(&opt);
      continue;
    }
    const Flag* hidden = cmd.LookupFlag(opt.name);
    ASSERT_NE(hidden, nullptr) << opt.name;
    EXPECT_TRUE(hidden->hidden) << opt.name;
  }
  ASSERT_EQ(flags.size(), shown.size());
  for (size_t i = 0; i < flags.size(); i++) {
    const Flag& f = *flags[i];
    const OptionSpec& opt = *shown[i];
    SCOPED_TRACE(opt.name);
    EXPECT_EQ(f.name, opt.name);
    EXPECT_EQ(f.shorthand, opt.shorthand);
    EXPECT_EQ(f.type, opt.type);
    EXPECT_EQ(f.def_value, opt.default_value);
    EXPECT_EQ(f.required, opt.required);
    if (opt.help.empty()) {
      // --output: its help lists the names the command gives it.
      EXPECT_FALSE(f.completion_values.empty());
      EXPECT_EQ(f.usage, "Output format: " + Join(f.completion_values, "|"));
      continue;
    }
    EXPECT_EQ(f.usage, OptionDescription(opt, OptionText::kHelp));
    EXPECT_EQ(f.completion_values, opt.values);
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
    for (const OptionSpec& opt : CommandOptions(command)) {
      SCOPED_TRACE(std::string(command) + " --" + opt.name);
      bool excepted = false;
      for (const Exception& e : exceptions) {
        excepted = excepted || (e.command == std::string_view(command) && e.option == opt.name);
      }
      for (const std::string& text : {opt.help, opt.schema_help, opt.context_help}) {
        int64_t low = 0, high = 0;
        if (!RE2::PartialMatch(text, printed, &low, &high)) continue;
        // --parallel is not offered to agents, so the table holds no range
        // for it; its runner checks 1 to kMaxParallel.
        if (opt.name == "parallel") continue;
        ASSERT_TRUE(opt.range.has_value()) << text;
        EXPECT_EQ(low, opt.range->minimum) << text;
        EXPECT_EQ(high == opt.range->maximum, !excepted) << text;
      }
    }
  }
}

}  // namespace
}  // namespace sedgeway
