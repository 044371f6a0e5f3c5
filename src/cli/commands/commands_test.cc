// The query commands run in-process, from the command line to the bytes
// printed, over a scripted transport.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cli/commands/root.h"
#include "cli/run/query_run.h"
#include "platform/io/captured_stdout.h"
#include "platform/io/output.h"
#include "platform/os/fake_env.h"
#include "services/client/fake_clock.h"
#include "services/client/fake_http_client.h"

namespace sedgeway {
namespace {

constexpr char kServer[] = "https://logs.example.test";

class CommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetStderrForTesting(&err_);
    SetClientFactoryForTesting([this](const Config& config) {
      auto fake = std::make_unique<FakeHTTPClient>();
      for (const FakeReply& reply : replies_) fake->Push(reply);
      fake->set_on_do([this](const HTTPRequest& request) { requests_.push_back(request); });
      std::unique_ptr<Client> client =
          Client::NewWithHTTPClient(config.Token, config.Server, config.Verbose, std::move(fake));
      client->set_clock(clock_);
      return client;
    });
  }
  void TearDown() override {
    SetClientFactoryForTesting(nullptr);
    SetStderrForTesting(nullptr);
  }

  // Runs `args` on a fresh command tree with the settings given as options.
  Error Run(std::vector<std::string> args) {
    args.insert(args.end(), {"--token", "tok", "--server", kServer});
    StringWriter parser_out, parser_err;
    return NewRootCommand(env_)->Execute(args, parser_out, parser_err);
  }

  // No settings file or variable of the machine running the tests.
  FakeEnvironment env_;
  FakeClock clock_;
  StringWriter err_;
  std::vector<FakeReply> replies_;
  std::vector<HTTPRequest> requests_;
};

TEST_F(CommandsTest, EachCommandFromArgumentsToOutput) {
  const std::string events =
      R"({"status":"success","matches":[{"timestamp":"1700000000000000000","severity":3,)"
      R"("message":"disk full"}]})";
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::string reply;     // the answer served; none sent when empty
    std::string endpoint;  // the request expected; none when empty
    std::string body;      // its members before the token
    std::string out;
    std::string_view kind;  // of the error returned; empty for success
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
    replies_.clear();
    requests_.clear();
    err_.clear();
    if (!c.reply.empty()) replies_.push_back(FakeReply::Ok(c.reply));
    CapturedStdout out;
    const Error err = Run(c.args);
    Stdout().Flush();
    if (c.kind.empty()) {
      EXPECT_FALSE(err) << err.Text();
    } else {
      ASSERT_NE(err.AsSedgeway(), nullptr) << err.Text();
      EXPECT_EQ(err.AsSedgeway()->type(), c.kind);
      EXPECT_EQ(err.AsSedgeway()->GetExitCode(), c.exit_code);
    }
    if (c.endpoint.empty()) {
      EXPECT_TRUE(requests_.empty());
    } else {
      ASSERT_EQ(requests_.size(), 1u);
      EXPECT_EQ(requests_[0].url, std::string(kServer) + "/api/" + c.endpoint);
      EXPECT_EQ(requests_[0].body, "{" + c.body + R"(,"token":"tok"})");
    }
    EXPECT_EQ(out.text(), c.out);
    EXPECT_EQ(err_.text(), "");  // the exit path, not the command, reports
  }
}

TEST_F(CommandsTest, TwoTreesShareNoOptions) {
  std::unique_ptr<Command> first = NewRootCommand();
  std::unique_ptr<Command> second = NewRootCommand();
  const std::string reply = R"({"status":"success","values":[1]})";
  replies_ = {FakeReply::Ok(reply)};
  CapturedStdout out;
  StringWriter parser_out, parser_err;
  ASSERT_FALSE(first->Execute(
      {"numeric-query", "--start", "1h", "--buckets", "7", "--token", "a", "--server", kServer},
      parser_out, parser_err));
  ASSERT_FALSE(
      second->Execute({"numeric-query", "--start", "1h", "--token", "b", "--server", kServer},
                      parser_out, parser_err));
  ASSERT_EQ(requests_.size(), 2u);
  EXPECT_EQ(requests_[1].body,
            R"({"buckets":1,"priority":"high","queryType":"numeric","startTime":"1h",)"
            R"("token":"b"})");
}

}  // namespace
}  // namespace sedgeway
