/*
 * Checks the output table in two ways. The first test walks every row and asserts rules that hold
 * for all commands, so a new row is covered without touching the test. The second compares the
 * derived lists of a few commands with literal ones, which pins down their order.
 */
#include "services/validation/output_formats.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace sedgeway {
namespace {

// The rules the table must keep, whatever its rows say.
TEST(OutputTableTest, EveryCommandAcceptsTheSharedNamesOnceAndPrintsAListedFormat) {
  const std::vector<std::string> shared = {"multiline", "singleline",  "compact",    "csv",
                                           "json",      "json-pretty", "messageonly"};
  for (const CommandOutputs& row : OutputTable()) {
    SCOPED_TRACE(std::string(row.command));
    std::set<OutputFormat> names;
    // insert() reports false for a name already in the set, so a duplicate in the row fails here.
    for (const AcceptedOutput& a : row.accepted) EXPECT_TRUE(names.insert(a.name).second);
    const std::vector<std::string> accepted = AcceptedOutputNames(row.command);
    for (const std::string& name : shared) {
      EXPECT_NE(std::find(accepted.begin(), accepted.end(), name), accepted.end()) << name;
    }
    // What a name prints is a format the command lists; JSON prints as
    // JSON wherever it is accepted, the record agents and pipes read.
    const std::vector<std::string> listed = ListedOutputNames(row.command);
    // For example, query accepts messageonly but prints multiline, which its help lists. A row
    // that printed an unlisted format would fail.
    for (const AcceptedOutput& a : row.accepted) {
      const std::string printed(OutputFormatName(a.printed_as));
      EXPECT_NE(std::find(listed.begin(), listed.end(), printed), listed.end()) << printed;
      // A name shown in help must print itself; only hidden or schema-only names may stand for
      // another format.
      if (a.listed == Listed::kEverywhere) {
        EXPECT_EQ(a.printed_as, a.name);
      }
    }
    EXPECT_EQ(PrintedAs(row.command, "json"), OutputFormat::kJSON);
    EXPECT_NE(std::find(listed.begin(), listed.end(), OutputDefaultName(row.command)),
              listed.end());
    // The empty name takes the fallback through the default's own entry, so this also proves that
    // the default prints as itself.
    EXPECT_EQ(PrintedAs(row.command, ""), row.default_format);
  }
}

TEST(OutputTableTest, ListsFollowTheirOrders) {
  struct Case {
    const char* command;
    std::vector<std::string> accepted, listed, schema;
  };
  // tail shows the three orders apart: accepted follows the enum, listed follows the row, and
  // schema moves the default messageonly to the front. context has no row, so its lists are all
  // empty.
  const Case cases[] = {
      {"query",
       {"multiline", "singleline", "compact", "csv", "json", "json-pretty", "messageonly"},
       {"multiline", "singleline", "compact", "csv", "json", "json-pretty"},
       {"multiline", "singleline", "compact", "csv", "json", "json-pretty", "messageonly"}},
      {"tail",
       {"multiline", "singleline", "compact", "csv", "json", "json-pretty", "messageonly"},
       {"multiline", "singleline", "compact", "messageonly", "json"},
       {"messageonly", "multiline", "singleline", "compact", "json"}},
      {"facet-query",
       {"multiline", "singleline", "compact", "csv", "json", "json-pretty", "messageonly", "chart",
        "table"},
       {"csv", "json", "json-pretty", "chart", "table"},
       {"csv", "json", "json-pretty", "chart", "table"}},
      {"context", {}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    EXPECT_EQ(AcceptedOutputNames(c.command), c.accepted);
    EXPECT_EQ(ListedOutputNames(c.command), c.listed);
    EXPECT_EQ(SchemaOutputNames(c.command), c.schema);
  }
  // The usage text follows the row's order, so messageonly stands before json, and the accepted
  // but unlisted csv and json-pretty are absent.
  EXPECT_EQ(OutputUsage("tail"), "Output format: multiline|singleline|compact|messageonly|json");
}

}  // namespace
}  // namespace sedgeway
