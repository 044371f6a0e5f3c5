// The parser registers every option of the table as the table declares it.

#include "cli/docs/options.h"

#include <gtest/gtest.h>

#include <vector>

#include "cli/commands/commands_test_support.h"

namespace sedgeway {
namespace {

void ExpectRegisteredAsDeclared(const std::vector<const Flag*>& flags,
                                const std::vector<OptionSpec>& specs) {
  std::vector<const OptionSpec*> shown;
  for (const OptionSpec& spec : specs) {
    if (!spec.hidden) shown.push_back(&spec);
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
    EXPECT_EQ(f.usage, OptionDescription(spec, OptionText::kHelp));
    EXPECT_EQ(f.required, spec.required);
    EXPECT_EQ(f.completion_values, spec.values);
  }
}

TEST(OptionTable, TheRootRegistersEveryGlobalOption) {
  TestTree root;
  ExpectRegisteredAsDeclared(root->DefinedFlags(/*persistent=*/true), GlobalOptions());
}

}  // namespace
}  // namespace sedgeway
