// The query commands run in-process, from the command line to the bytes
// printed, over a scripted transport.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cli/commands/root.h"
#include "cli/docs/agent_doc.h"
#include "cli/docs/schema.h"
#include "cli/run/run_context_test_support.h"
#include "platform/context/signals.h"
#include "platform/io/output.h"
#include "platform/log/logger.h"

namespace sedgeway {
namespace {

// Requests are expected at this base followed by /api/ and the endpoint name.
constexpr char kServer[] = "https://logs.example.test";

// Runs a command line against a TestRun, which holds the scripted replies, the recorded requests
// and the captured output. Run points the log at the err member of a TestRun that is local to the
// test body; TearDown replaces that pointer with null, so it does not outlive the object into the
// next test.
class CommandsTest : public ::testing::Test {
 protected:
  void TearDown() override { SetLogWriter(nullptr); }

  // Runs `args` in `t`, on a fresh command tree with the settings given as
  // options; the log goes to the run's standard error.
  static Error Run(TestRun& t, std::vector<std::string> args) {
    // Added after the test's own arguments, so a case lists only what it is about. The token comes
    // back in the expected request body and the server in the expected URL.
    args.insert(args.end(), {"--token", "tok", "--server", kServer});
    SetLogWriter(&t.err);
    // What the parser itself prints lands here and is dropped; the tests look at the run's own out
    // and err.
    StringWriter parser_out, parser_err;
    return NewRootCommand(t.run())->Execute(args, parser_out, parser_err);
  }
};

TEST_F(CommandsTest, EachCommandFromArgumentsToOutput) {
  // Serves as both the reply and the expected output of the query row: JSON output passes the
  // answer through unchanged and adds a newline.
  const std::string events =
      R"({"status":"success","matches":[{"timestamp":"1700000000000000000","severity":3,)"
      R"("message":"disk full"}]})";
  // Success rows are filled by position, and most failing ones by name, leaving the rest empty.
  // Bodies are compared as exact bytes with their members in key order, so a command that sends
  // one more member breaks its row. In the timeseries row the parameters sit inside a queries
  // array with the token outside it, and only the first of the two results reaches the CSV. The
  // service error row shows that a reply served as Ok still fails through its status member.
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::string reply;     // the answer served; none sent when empty
    std::string endpoint;  // the request expected; none when empty
    std::string body;      // its members before the token
    std::string out;
    std::string_view kind;  // of the error returned; empty for success
    // Compared only when kind is set; success rows leave it at 0.
    int exit_code;
  } cases[] = {
      {"numeric-query",
       {"numeric-query", "error", "--start", "1h", "--buckets", "2", "--output", "csv"},
       R"({"status":"success","values":[1,2.5]})",
       "numericQuery",
       R"("buckets":2,"filter":"error","priority":"high","queryType":"numeric","startTime":"1h")",
       "1,2.5\n"},
      {"timeseries-query",
       {"timeseries-query", "--start", "24h", "--function", "count", "--only-use-summaries",
        "--output", "csv"},
       R"({"status":"success","results":[{"values":[3,4]},{"values":[5]}]})",
       "timeseriesQuery",
       R"("queries":[{"buckets":1,"function":"count",)"
       R"("onlyUseSummaries":true,"priority":"high","queryType":"numeric","startTime":"24h"}])",
       "3,4\n"},
      {"facet-query",
       {"facet-query", "app=\"web\"", "host", "--start", "1h", "--count", "5"},
       R"({"status":"success","values":[{"value":"a","count":2}]})",
       "facetQuery",
       R"("field":"host","filter":"app=\"web\"","maxCount":5,"priority":"high",)"
       R"("queryType":"facet","startTime":"1h")",
       R"({"status":"success","values":[{"value":"a","count":2}]})"
       "\n"},
      {"power-query",
       {"power-query", "dataset | count", "--start", "1d", "--end", "1h", "--output", "csv"},
       R"({"status":"success","columns":[{"name":"n"}],"values":[[7]]})",
       "powerQuery",
       R"("endTime":"1h","priority":"high","query":"dataset | count","queryType":"complex",)"
       R"("startTime":"1d")",
       "n\n7\n"},
      {"query",
       {"query", "disk", "--count", "1", "--output", "json"},
       events,
       "query",
       R"("filter":"disk","maxCount":1,"priority":"high","queryType":"log")",
       events + "\n"},
      {.name = "validation error, before any request",
       .args = {"numeric-query", "--start", "1h", "--buckets", "0"},
       .kind = kValidationError,
       .exit_code = 6},
      {.name = "empty --start passes the parser but not the checks",
       .args = {"power-query", "q", "--start", ""},
       .kind = kValidationError,
       .exit_code = 6},
      {.name = "--cursor refused by a command that reads one answer",
       .args = {"facet-query", "f", "host", "--start", "1h", "--cursor", "c"},
       .kind = kValidationError,
       .exit_code = 6},
      {.name = "query validation error",
       .args = {"query", "--count", "0"},
       .kind = kValidationError,
       .exit_code = 6},
      {"service error",
       {"timeseries-query", "--start", "1h"},
       R"({"status":"error/client/badParam","message":"bad filter"})",
       "timeseriesQuery",
       R"("queries":[{"buckets":1,"priority":"high",)"
       R"("queryType":"numeric","startTime":"1h"}])",
       "",
       kAPIError,
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestRun t;
    // Rows without a reply are those that must fail before anything is sent, which the empty
    // request list confirms below.
    if (!c.reply.empty()) t.replies.push_back(FakeReply::Ok(c.reply));
    const Error err = Run(t, c.args);
    if (c.kind.empty()) {
      EXPECT_FALSE(err) << err.Text();
    } else {
      // An assertion rather than an expectation, because the next lines dereference the pointer. A
      // failure here leaves the whole test, so later rows do not run.
      ASSERT_NE(err.AsSedgeway(), nullptr) << err.Text();
      EXPECT_EQ(err.AsSedgeway()->type(), c.kind);
      EXPECT_EQ(err.AsSedgeway()->GetExitCode(), c.exit_code);
    }
    if (c.endpoint.empty()) {
      EXPECT_TRUE(t.requests.empty());
    } else {
      // Guards the indexing below, and also shows that one command sends exactly one request.
      ASSERT_EQ(t.requests.size(), 1u);
      EXPECT_EQ(t.requests[0].url, std::string(kServer) + "/api/" + c.endpoint);
      EXPECT_EQ(t.requests[0].body, "{" + c.body + R"(,"token":"tok"})");
    }
    // Checked for failing rows too, where nothing may have been printed.
    EXPECT_EQ(t.out.text(), c.out);
    EXPECT_EQ(t.err.text(), "");  // the exit path, not the command, reports
  }
}

TEST_F(CommandsTest, TwoTreesShareNoOptions) {
  TestRun t;
  // Both trees exist before either runs. If they shared storage for options, the 7 buckets given
  // to the first would turn up in the second's request.
  std::unique_ptr<Command> first = NewRootCommand(t.run());
  std::unique_ptr<Command> second = NewRootCommand(t.run());
  const std::string reply = R"({"status":"success","values":[1]})";
  // The test relies on this one reply answering both requests.
  t.replies = {FakeReply::Ok(reply)};
  StringWriter parser_out, parser_err;
  // Calls Execute directly because Run would build a new tree for each command line.
  ASSERT_FALSE(first->Execute(
      {"numeric-query", "--start", "1h", "--buckets", "7", "--token", "a", "--server", kServer},
      parser_out, parser_err));
  ASSERT_FALSE(
      second->Execute({"numeric-query", "--start", "1h", "--token", "b", "--server", kServer},
                      parser_out, parser_err));
  ASSERT_EQ(t.requests.size(), 2u);
  // The second command line names no buckets, so the default of 1 must appear, along with its own
  // token.
  EXPECT_EQ(t.requests[1].body,
            R"({"buckets":1,"priority":"high","queryType":"numeric","startTime":"1h",)"
            R"("token":"b"})");
}

// The documents print on the run's standard output, not on the writers the
// parser was given (the MCP server gives each call's parser writers of its
// own).
TEST_F(CommandsTest, DocumentsPrintOnTheRunsOutput) {
  // Declared before the tree that uses it, so that it is destroyed after it.
  TestRun reference;
  const std::unique_ptr<Command> root = NewRootCommand(reference.run());
  std::string schema;
  // The empty list and the compact form correspond to a bare schema command, as run below. Both
  // expected texts are generated from a command tree, so adding a command or option does not
  // require editing this test.
  ASSERT_FALSE(SchemaOutput(*root, {}, /*pretty=*/false, &schema));
  const struct {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {{{"schema"}, schema}, {{"context"}, AgentDocument(*root)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0]);
    TestRun t;
    StringWriter parser_out, parser_err;
    // Goes around Run, so no token or server is given: these two commands must work without them.
    ASSERT_FALSE(NewRootCommand(t.run())->Execute(c.args, parser_out, parser_err));
    EXPECT_EQ(t.out.text(), c.out);
    EXPECT_EQ(parser_out.text(), "");
  }
}

// The run's signal path, in-process: an interrupt that stops the run while
// the tail follows the log ends it quietly, with the events so far printed.
TEST_F(CommandsTest, InterruptEndsTheTailQuietly) {
  TestRun t;
  t.replies = {FakeReply::Ok(R"({"status":"success","matches":[{"timestamp":"1",)"
                             R"("severity":3,"message":"disk full"}]})")};
  // Stops the run from inside its own transport, so no real signal is raised. Waiting until two
  // requests are recorded lets the first answer through, which gives the tail an event to print
  // before it ends. The lambda is stored in t and refers to t, so the two live equally long.
  t.on_request = [&t](const HTTPRequest&) {
    if (t.requests.size() == 2) t.stop.Cancel(Error::CanceledBySignal(kSignalInterrupt));
  };
  const Error err = Run(t, {"tail", "--output", "messageonly"});
  // The stop carries a cancellation error, but the command must turn it into success.
  EXPECT_FALSE(err) << err.Text();
  // The event from the first answer is printed once, as its message alone.
  EXPECT_EQ(t.out.text(), "disk full\n");
  EXPECT_FALSE(t.run().JSONErrors());
}

}  // namespace
}  // namespace sedgeway
