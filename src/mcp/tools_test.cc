/*
 * Checks the table of tools and the way a call's JSON arguments become a command line, with
 * TestTree() as the source of the commands. One table, built on first use, serves the whole run,
 * and FindTool picks from it by name. The table tests work out what a tool should offer from the
 * schema, the option table and the validation limits. The command line tests put lists of JSON
 * texts through ToolCommandLine and compare either the argv or the error.
 */
#include "mcp/tools.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "cli/commands/commands_test_support.h"
#include "cli/docs/schema.h"
#include "services/validation/validation.h"

namespace sedgeway {
namespace {

// Built once and not deleted, so the references that FindTool hands out hold until the program
// ends.
const std::vector<Tool>& Tools() {
  static const std::vector<Tool>* const tools = new std::vector<Tool>(ToolTable(*TestTree()));
  return *tools;
}

// An unknown name records a failure and then yields the first tool, because a reference has to
// refer to something. Mismatches reported after "no tool" may just follow from that. The table
// must not be empty.
const Tool& FindTool(const std::string& name) {
  for (const Tool& t : Tools()) {
    if (t.name == name) return t;
  }
  ADD_FAILURE() << "no tool " << name;
  return Tools().front();
}

// The expected list is put together in BuildTool's order, positional words first and then options,
// so a change of order fails as well as a missing or renamed parameter.
TEST(ToolTableTest, ParamsAreTheSchemaTargetsOptionsLessThePrintingOnes) {
  const std::map<std::string, CommandSchema> table = SchemaTable(*TestTree());
  ASSERT_EQ(Tools().size(), 5u);
  for (const Tool& tool : Tools()) {
    SCOPED_TRACE(tool.name);
    const CommandSchema& schema = table.at(tool.command);
    std::vector<std::string> want, got;
    for (const ParamSchema& p : schema.args) want.push_back(p.name + ":" + p.type);
    for (const ParamSchema& p : schema.flags) {
      const OptionSpec* opt = FindOption(tool.command, p.name);
      // BuildTool passes over an option that the option table lacks. Here that is a failure, so a
      // new option cannot drop out of the tools unnoticed.
      ASSERT_NE(opt, nullptr) << p.name;
      if (!opt->argument.empty()) want.push_back(opt->argument + ":" + p.type);
    }
    for (const ToolParam& p : tool.params) got.push_back(p.name + ":" + p.type);
    EXPECT_EQ(got, want);
    // The quotes are part of the search: "continuation_token" is a proper argument of query and
    // contains token, but not the quoted word.
    for (const char* secret : {"\"token\"", "\"server\"", "\"output\"", "\"cursor\"", "\"all\""}) {
      EXPECT_EQ(tool.input_schema.find(secret), std::string::npos) << secret;
    }
  }
}

// One call and its outcome. With `error` empty, `argv` is compared; otherwise `argv` is ignored
// and `error` and `type` are checked.
struct LineCase {
  std::string tool;
  std::string args;  // JSON text
  std::vector<std::string> argv;
  std::string error;  // a part of the error message; empty when none
  // Stands last with a default, so that just the cases with another error type need to spell it
  // out.
  std::string type = "USAGE_ERROR";
};

TEST(ToolCommandLineTest, MapsArgumentsToTheCommandLineOrNamesTheBadOne) {
  // Expected options follow the order of the tool's parameters, not that of the JSON. An empty
  // string is a given word and stays in argv as "", while null counts as not given. For integers,
  // 1e20 and -9.3e18 arrive as doubles of at least 2^63 (about 9.22e18) in size and
  // 18446744073709551615 as an unsigned 64-bit value, so all three are out of range; 5.0 and 1.5
  // are small doubles and get the type error instead.
  const std::vector<LineCase> cases = {
      {"query", "{}", {"query", "--output=json", "--"}, ""},
      {"query", "null", {"query", "--output=json", "--"}, ""},
      {"query",
       R"({"filter":"-a = b","count":5,"mode":"tail","start":null})",
       {"query", "--output=json", "--count=5", "--mode=tail", "--", "-a = b"},
       ""},
      {"facet_query",
       R"({"field":"f","filter":"","count":-1,"start":"1h"})",
       {"facet-query", "--output=json", "--start=1h", "--count=-1", "--", "", "f"},
       ""},
      // A word after one not given cannot be placed; the parser counts them.
      {"numeric_query",
       R"({"start":"1h"})",
       {"numeric-query", "--output=json", "--start=1h", "--"},
       ""},
      // What the command requires is named as the agent knows it.
      {"facet_query",
       R"({"field":"f","start":"1h"})",
       {},
       "missing required argument \"filter\" for tool facet_query"},
      {"power_query",
       R"({"query":"q","start":null})",
       {},
       "missing required argument \"start\" for tool power_query"},
      // Several pages are what --all fetches; the token goes to --continue.
      {"query",
       R"({"max_events":120,"count":50,"continuation_token":"T x"})",
       {"query", "--output=json", "--count=50", "--all", "--max-events=120", "--continue=T x",
        "--"},
       ""},
      {"query",
       R"({"continuation_token":"T"})",
       {"query", "--output=json", "--continue=T", "--"},
       ""},
      {"query",
       R"({"max_events":0})",
       {},
       "max_events must be from 1 to 50000",
       "VALIDATION_ERROR"},
      {"query",
       R"({"max_events":50001})",
       {},
       "max_events must be from 1 to 50000",
       "VALIDATION_ERROR"},
      {"query", R"({"max_events":"5"})", {}, "argument \"max_events\" must be an integer"},
      {"query", R"({"max_events":1e20})", {}, "argument \"max_events\" is out of range"},
      {"query",
       R"({"max_events":50000})",
       {"query", "--output=json", "--all", "--max-events=50000", "--"},
       ""},
      {"query", R"({"count":1e20})", {}, "argument \"count\" is out of range"},
      {"query", R"({"count":-9.3e18})", {}, "argument \"count\" is out of range"},
      {"query", R"({"count":5.0})", {}, "argument \"count\" must be an integer, not a number"},
      {"timeseries_query",
       R"({"start":"1h","only_use_summaries":false})",
       {"timeseries-query", "--output=json", "--start=1h", "--only-use-summaries=false", "--"},
       ""},
      {"query", R"({"count":"10"})", {}, "argument \"count\" must be an integer, not a string"},
      {"query", R"({"count":1.5})", {}, "argument \"count\" must be an integer, not a number"},
      {"query", R"({"count":18446744073709551615})", {}, "argument \"count\" is out of range"},
      {"timeseries_query",
       R"({"only_use_summaries":1})",
       {},
       "argument \"only_use_summaries\" must be a boolean, not an integer"},
      {"query", R"({"filter":["a"]})", {}, "argument \"filter\" must be a string, not an array"},
      {"query", R"({"token":"t"})", {}, "unknown argument \"token\" for tool query"},
      {"query", R"({"output":"csv"})", {}, "unknown argument \"output\""},
      {"query", R"({"all":true})", {}, "unknown argument \"all\""},
      {"timeseries_query", R"({"only-use-summaries":true})", {}, "unknown argument"},
      {"query", R"(["x"])", {}, "the arguments of tool query must be an object, not an array"},
  };
  // The parser owns the parsed document, and the next parse overwrites it. An element is therefore
  // good for one turn of the loop.
  simdjson::dom::parser parser;
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.tool + " " + c.args);
    simdjson::dom::element args = parser.parse(simdjson::padded_string(c.args)).value();
    std::vector<std::string> argv;
    const Error err = ToolCommandLine(FindTool(c.tool), &args, &argv);
    if (c.error.empty()) {
      EXPECT_FALSE(err) << err.Text();
      EXPECT_EQ(argv, c.argv);
    } else {
      // Must stop the test here when there is no error, since the lines below dereference
      // AsSedgeway().
      ASSERT_TRUE(err);
      EXPECT_EQ(err.AsSedgeway()->type(), c.type);
      // A part of the message is enough, which lets a case give just the words that matter to it.
      EXPECT_NE(err.AsSedgeway()->message().find(c.error), std::string::npos) << err.Text();
    }
  }
}

// A null start counts as missing, and neither an end nor a continuation token makes up for it.
TEST(ToolCommandLineTest, PagesFromTheEndNeedAStartAndTheRefusalSaysWhatTheToolsCanDo) {
  const Tool& query = FindTool("query");
  simdjson::dom::parser parser;
  for (const char* refused : {R"({"max_events":100,"mode":"tail"})",
                              R"({"max_events":100,"mode":"tail","start":null,"end":"5m"})",
                              R"({"max_events":1,"mode":"tail","continuation_token":"T"})"}) {
    SCOPED_TRACE(refused);
    simdjson::dom::element args =
        parser.parse(simdjson::padded_string(std::string_view(refused))).value();
    std::vector<std::string> argv;
    const Error err = ToolCommandLine(query, &args, &argv);
    ASSERT_TRUE(err);
    const SedgewayError& e = *err.AsSedgeway();
    EXPECT_EQ(e.type(), "USAGE_ERROR");
    EXPECT_EQ(e.exit_code(), 2);
    // Message and suggestion are compared whole, unlike in the table above, because their exact
    // wording is what this test guards.
    EXPECT_EQ(e.message(),
              "max_events with mode \"tail\" needs \"start\": it pages back from the end of the "
              "range to its start");
    // What the tools offer: no option of the command line, no other command.
    EXPECT_EQ(e.suggestion(),
              "Give start (such as 1h), or leave out max_events for one page of the newest events "
              "(count of them); to follow the log as it grows, call query again with mode "
              "\"tail\" and the continuationToken of the last answer as continuation_token");
  }
  // Each way out the suggestion names is a call the tool takes.
  const std::vector<std::pair<std::string, std::vector<std::string>>> taken = {
      {R"({"max_events":100,"mode":"tail","start":"1h"})",
       {"query", "--output=json", "--start=1h", "--mode=tail", "--all", "--max-events=100", "--"}},
      {R"({"mode":"tail","count":50})",
       {"query", "--output=json", "--count=50", "--mode=tail", "--"}},
      {R"({"mode":"tail","continuation_token":"T"})",
       {"query", "--output=json", "--mode=tail", "--continue=T", "--"}},
      {R"({"max_events":100,"mode":"head"})",
       {"query", "--output=json", "--mode=head", "--all", "--max-events=100", "--"}},
  };
  // The last case uses mode "head" without a start and passes, which shows that the refusal
  // depends on "tail" and not on max_events alone.
  for (const auto& [text, want] : taken) {
    SCOPED_TRACE(text);
    simdjson::dom::element args = parser.parse(simdjson::padded_string(text)).value();
    std::vector<std::string> argv;
    const Error err = ToolCommandLine(query, &args, &argv);
    EXPECT_FALSE(err) << err.Text();
    EXPECT_EQ(argv, want);
  }
}

// The expected ranges come from DefaultLimits(), so a limit changed there but not in the option
// table fails here. The range of max_events belongs to the tools and is written out as a number.
TEST(ToolTableTest, IntegersCarryTheLimitsTheCommandsCheck) {
  const ValidationLimits limits = DefaultLimits();
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      {"query", "count", "\"minimum\":1,\"maximum\":" + std::to_string(limits.MaxCount)},
      {"query", "max_events", "\"minimum\":1,\"maximum\":50000"},
      {"facet_query", "count", "\"minimum\":1,\"maximum\":" + std::to_string(limits.MaxCount)},
      {"numeric_query", "buckets",
       "\"minimum\":1,\"maximum\":" + std::to_string(limits.MaxBuckets)},
      {"timeseries_query", "buckets",
       "\"minimum\":1,\"maximum\":" + std::to_string(limits.MaxBuckets)},
  };
  simdjson::dom::parser parser;
  for (const auto& [tool, name, range] : cases) {
    SCOPED_TRACE(tool + "." + name);
    const std::string& schema = FindTool(tool).input_schema;
    // The colon and brace tie the match to the property's own definition, not to its name in the
    // "required" list. This relies on the schema being written without spaces.
    const size_t at = schema.find("\"" + name + "\":{");
    ASSERT_NE(at, std::string::npos);
    // Searching from the property onwards keeps the range of an earlier one from matching.
    EXPECT_NE(schema.find(range, at), std::string::npos) << schema;
    // The searches above treat the schema as plain text; this confirms that it is well-formed JSON
    // too.
    EXPECT_EQ(parser.parse(simdjson::padded_string(schema)).error(), simdjson::SUCCESS);
  }
}

}  // namespace
}  // namespace sedgeway
