#include "cli/run/pager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/os/stdout_child.h"

namespace sedgeway {
namespace {

using Words = std::vector<std::string>;

TEST(PagerCommandTest, SplitsAtWhiteSpaceWithoutQuoting) {
  const struct {
    std::string env;
    Words want;
  } cases[] = {
      {"more", {"more"}},
      {"  less   -R\t-S  ", {"less", "-R", "-S"}},
      // No shell and no quoting: quotes and shell syntax are plain characters.
      {"\"my pager\" -x", {"\"my", "pager\"", "-x"}},
      {"less; rm -rf x", {"less;", "rm", "-rf", "x"}},
  };
  for (const auto& c : cases) EXPECT_EQ(PagerCommand(c.env), c.want) << c.env;
}

// Without PAGER, less where the system has it, else no pager at all.
TEST(PagerCommandTest, UnsetOrBlankMeansLessWhereTheSystemHasIt) {
  const Words want = kSystemHasLess ? Words{"less", "-RF"} : Words{};
  for (const char* env : {"", " \t\n "}) EXPECT_EQ(PagerCommand(env), want) << env;
}

}  // namespace
}  // namespace sedgeway
