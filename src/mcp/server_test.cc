/*
 * Drives the server from outside: JSON-RPC lines go in through HandleLine, and the lines it writes
 * to a StringWriter are checked. Tool calls reach runners defined here, on the server's worker
 * threads, so the tests wait for the calls to end before they read the output. Tests about
 * cancelling or queueing first wait until the calls they depend on are inside the runner, by a run
 * counter or by a gate that holds them; otherwise the outcome would hang on thread timing. Two
 * tests check the free functions TameHugeNumbers and ErrorRecord directly, without a server.
 */
#include "mcp/server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "base/json/writer.h"
#include "cli/commands/commands_test_support.h"

namespace sedgeway {
namespace {

// A server over the real tool table whose runner answers from the command
// line it is given, without a service: "fail" in the filter fails the call,
// "block" waits until the call is cancelled, "mute" prints nothing, "huge"
// and "large" print a record of about 16 MiB.
class ServerTest : public ::testing::Test {
 protected:
  // Takes the default limits, so up to ServerLimits::kMaxRunning calls run at once. The runner
  // captures `this` and uses runs_ from worker threads.
  ServerTest()
      : server_(
            ToolTable(*TestTree()),
            {{"sedgeway://context", "context", "Context", "About", "text/markdown", "# Doc\n"}},
            [this](const std::vector<std::string>& argv, Context& ctx, Writer& out) {
              // Counted before the runner looks at the filter, so a test that sees the count rise
              // knows that the call has left the queue and is in here. A "block" call would
              // otherwise give no sign of having started.
              runs_.fetch_add(1);
              // For tool query the filter is the last word of the command line, which has four
              // words when the filter is the only argument: hence the {"argc":4} that the tests
              // expect.
              const std::string& last = argv.back();
              // Nothing but its context ends this loop, so a test must cancel a "block" call
              // before it calls Lines(), whose Wait would not return otherwise.
              if (last == "block") {
                while (!ctx.Done()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                return ctx.Err();
              }
              if (last == "fail") return Error(NewValidationError("bad <filter>"));
              // Success without output: the server has no record to send and must answer with an
              // API_ERROR instead.
              if (last == "mute") return Error();
              // The record ends in a line feed, as a printed line does. The answer expected for id
              // 9 holds it without one, which would break the rule of one line per message.
              out.Write("{\"argc\":" + std::to_string(argv.size()) + "}\n");
              return Error();
            },
            out_) {}

  // The lines written since the last call, once every call has answered.
  std::vector<std::string> Lines() {
    // Once no call is left, no worker writes to out_ any more, so the loop below can read and
    // clear it without a lock.
    server_.Wait();
    std::vector<std::string> lines;
    size_t begin = 0;
    // Takes only text that ends in a line feed: from "a\nb" it would return "a", and the clear
    // below would drop "b".
    for (size_t nl; (nl = out_.text().find('\n', begin)) != std::string::npos; begin = nl + 1) {
      lines.push_back(out_.text().substr(begin, nl - begin));
    }
    out_.clear();
    return lines;
  }

  // out_ and runs_ must be declared before server_. Members are destroyed in reverse order, so the
  // server's destructor, which waits for running calls, finishes while the writer and the counter
  // they use still exist.
  StringWriter out_;
  std::atomic<int> runs_{0};
  Server server_;
};

TEST_F(ServerTest, AnswersEachRequestLineWithOneLine) {
  struct Case {
    std::string in;
    std::string out;  // a part of the one answer; empty for none
  };
  // An id that can be read comes back even when the rest of the request is invalid (ids 4 and 5);
  // one that is an object or too large a number is answered under null. A message without an id is
  // a notification and gets no answer, not even for tools/call, and neither does a message that is
  // itself a result. An unknown protocol version gets the newest one the server speaks.
  const std::vector<Case> cases = {
      {R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18"}})",
       R"({"jsonrpc":"2.0","id":1,"result":{"protocolVersion":"2025-06-18","capabilities":{"tools":)"},
      {R"({"jsonrpc":"2.0","id":2,"method":"initialize","params":{"protocolVersion":"2099-01-01"}})",
       R"("result":{"protocolVersion":"2025-11-25")"},
      {R"({"jsonrpc":"2.0","id":"p","method":"ping"})",
       R"({"jsonrpc":"2.0","id":"p","result":{}})"},
      {R"({"jsonrpc":"2.0","id":3,"method":"ping","params":null})", R"("id":3,"result":{})"},
      {"{oops", R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,)"},
      {R"([{"jsonrpc":"2.0","id":1,"method":"ping"}])", R"("id":null,"error":{"code":-32600,)"},
      {R"({"jsonrpc":"2.0","id":{},"method":"ping"})", R"("id":null,"error":{"code":-32600,)"},
      {R"({"jsonrpc":"2.0","id":null,"method":"ping"})",
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid Request: id must not be null"}})"},
      {R"({"jsonrpc":"2.0","id":100000000000000000000,"method":"ping"})",
       R"("id":null,"error":{"code":-32600,)"},
      // A number no 64-bit type holds fails its call only, naming the argument.
      {R"({"jsonrpc":"2.0","id":15,"method":"tools/call","params":{"name":"query","arguments":{"count":100000000000000000000}}})",
       R"("id":15,"result":{"content":[{"type":"text","text":"{\"error\":{\"type\":\"USAGE_ERROR\",\"message\":\"argument \\\"count\\\" is out of range\")"},
      {R"({"jsonrpc":"2.0","id":16,"method":"tools/call","params":{"name":"query","arguments":{"count":-1e400,"filter":"a"}}})",
       R"(\"argument \\\"count\\\" is out of range\")"},
      {R"({"jsonrpc":"2.0","id":17,"method":"tools/call","params":{"name":"query","arguments":{"filter":1e999}}})",
       R"(\"argument \\\"filter\\\" must be a string, not a number\")"},
      {R"({"jsonrpc":"2.0","id":18,"method":"tools/call","params":{"name":"power_query","arguments":{"query":"x"}}})",
       R"(\"USAGE_ERROR\",\"message\":\"missing required argument \\\"start\\\" for tool power_query\")"},
      // Not a number of JSON's grammar: still a parse error.
      {R"({"jsonrpc":"2.0","id":19,"method":"ping","params":{"n":00}})",
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,)"},
      {R"({"id":4,"method":"ping"})", R"("id":4,"error":{"code":-32600,)"},
      {R"({"jsonrpc":"2.0","id":5})", R"("id":5,"error":{"code":-32600,)"},
      {R"({"jsonrpc":"2.0","id":6,"method":"nope"})",
       R"("id":6,"error":{"code":-32601,"message":"Method not found: nope"}})"},
      {R"({"jsonrpc":"2.0","id":7,"method":"tools/call","params":{"name":"tail"}})",
       R"("id":7,"error":{"code":-32602,"message":"Unknown tool: tail"}})"},
      {R"({"jsonrpc":"2.0","id":8,"method":"tools/call","params":{"name":"query","arguments":{"x":1}}})",
       R"("id":8,"result":{"content":[{"type":"text","text":"{\"error\":{\"type\":\"USAGE_ERROR\",\"message\":\"unknown argument \\\"x\\\" for tool query\")"},
      {R"({"jsonrpc":"2.0","id":9,"method":"tools/call","params":{"name":"query","arguments":{"filter":"a"}}})",
       R"({"jsonrpc":"2.0","id":9,"result":{"content":[{"type":"text","text":"{\"argc\":4}"}],"structuredContent":{"argc":4},"isError":false}})"},
      {R"({"jsonrpc":"2.0","id":10,"method":"tools/call","params":{"name":"query","arguments":{"filter":"fail"}}})",
       R"("structuredContent":{"error":{"type":"VALIDATION_ERROR","message":"bad \u003cfilter\u003e",)"},
      {R"({"jsonrpc":"2.0","id":12,"method":"resources/read","params":{"uri":"sedgeway://context"}})",
       R"("id":12,"result":{"contents":[{"uri":"sedgeway://context","mimeType":"text/markdown","text":"# Doc\n"}]}})"},
      {R"({"jsonrpc":"2.0","id":13,"method":"resources/read","params":{"uri":"file:///etc/passwd"}})",
       R"("id":13,"error":{"code":-32002,"message":"Resource not found: file:///etc/passwd"}})"},
      {R"({"jsonrpc":"2.0","id":14,"method":"tools/call","params":{"name":"query","arguments":{"filter":"mute"}}})",
       R"("structuredContent":{"error":{"type":"API_ERROR","message":"the command printed no JSON record",)"},
      {R"({"jsonrpc":"2.0","method":"notifications/initialized"})", ""},
      {R"({"jsonrpc":"2.0","method":"tools/call","params":{"name":"query"}})", ""},
      {R"({"jsonrpc":"2.0","id":11,"result":{}})", ""},
      {"   ", ""},
  };
  // The cases share one server and run one at a time, since Lines() waits for each call to end
  // before the next line goes in.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    server_.HandleLine(c.in);
    const std::vector<std::string> lines = Lines();
    // An empty part means that the server must stay silent. It has to be handled apart, because
    // searching for an empty string succeeds in any line.
    if (c.out.empty()) {
      EXPECT_TRUE(lines.empty());
      continue;
    }
    // ASSERT rather than EXPECT, since lines[0] does not exist when no answer came.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(c.out), std::string::npos) << lines[0];
  }
  // These are ids 9, 10 and 14 (filters "a", "fail" and "mute"). The calls with an unknown tool, a
  // bad or missing argument or no id must be turned away before the runner.
  EXPECT_EQ(runs_.load(), 3);  // only the calls with good arguments ran
}

TEST(TameHugeNumbersTest, RewritesOnlyNumbersNoTypeHolds) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {R"({"a":1,"b":-2.5e3,"c":18446744073709551615,"d":-9223372036854775808})", std::nullopt},
      {R"({"a":100000000000000000000})", R"({"a":1e300})"},
      {R"({"a":[-9223372036854775809, 18446744073709551616]})", R"({"a":[-1e300, 1e300]})"},
      {R"({"a":1e400,"b":-1.5E+999,"c":1e-400})", R"({"a":1e300,"b":-1e300,"c":1e-400})"},
      {R"({"s":"100000000000000000000 \" 1e999","n":1e999})",
       R"({"s":"100000000000000000000 \" 1e999","n":1e300})"},
      {R"({"a":00000000000000000000001})", std::nullopt},  // not JSON's grammar
      {R"({"s":"\\","n":123456789012345678901234})", R"({"s":"\\","n":1e300})"},
      {R"({"open":"1e999)", std::nullopt},
  };
  for (const auto& [in, want] : cases) {
    SCOPED_TRACE(in);
    EXPECT_EQ(TameHugeNumbers(in), want);
  }
}

TEST(ErrorRecordTest, SuggestionsSpeakToAnAgent) {
  const std::vector<Error> errors = {
      NewAPIError("m"),
      NewAuthError("m"),
      NewConfigError("m"),
      NewContextError("m", Error::Canceled()),
      NewContextError("m", Error::DeadlineExceeded()),
      NewNetworkError("m"),
      NewParseError("m"),
      NewResourceError("m"),
      NewUsageError("m"),
      NewValidationError("m"),
  };
  for (const Error& err : errors) {
    const std::string record = ErrorRecord(err);
    SCOPED_TRACE(record);
    // The reference points into `err`, which outlives it in this loop.
    const SedgewayError& se = *err.AsSedgeway();
    EXPECT_NE(record.find("\"suggestion\":"), std::string::npos);
    // The suggestion must be present but differ from the one the error carries, which is worded
    // for the command line.
    EXPECT_EQ(record.find(se.suggestion()), std::string::npos);
    for (const char* cli : {"--verbose", "--help", "Ctrl+C", "--timeout flag"}) {
      EXPECT_EQ(record.find(cli), std::string::npos) << cli;
    }
    // Type, message and exit code stay what the command line prints.
    const std::string head = "{\"error\":{\"type\":\"" + se.type() + "\",\"message\":\"m\",";
    // rfind with position 0 can match only at the start, so this is a prefix test that does not
    // scan the rest of the record.
    EXPECT_EQ(record.rfind(head, 0), 0u);
    EXPECT_NE(record.find(",\"exit_code\":" + std::to_string(se.GetExitCode()) + "}}"),
              std::string::npos);
  }
  EXPECT_NE(ErrorRecord(NewAuthError("m")).find("SCALYR_TOKEN in the env block"),
            std::string::npos);
  // A suggestion of the error's own, not its kind's, is kept, even one that
  // reads like the kind's.
  const Error own(SedgewayError("CONFIG_ERROR", "m", "Move the file away", Error(), 5));
  // Compared whole, so this also pins the order of the fields and the absence of a line feed at
  // the end.
  EXPECT_EQ(
      ErrorRecord(own),
      R"({"error":{"type":"CONFIG_ERROR","message":"m","suggestion":"Move the file away","exit_code":5}})");
  // The text is that of the usage kind, but the error is built by hand with it as its own
  // suggestion. It must survive, so a match of type and text alone is not enough reason to reword.
  const std::string usage = NewUsageError("").suggestion();
  EXPECT_NE(ErrorRecord(SedgewayError("USAGE_ERROR", "m", usage, Error(), 2)).find(usage),
            std::string::npos);
  // A cause without an agent's wording keeps the command line's.
  const SedgewayError term = NewContextError("m", Error::CanceledBySignal(15));
  EXPECT_NE(ErrorRecord(term).find(term.suggestion()), std::string::npos);
}

TEST_F(ServerTest, CancelledCallEndsWithoutAnswerWhileOthersAnswer) {
  // This call stays in the runner until the notice below cancels it, so the fast call must get
  // through on another worker.
  server_.HandleLine(
      R"({"jsonrpc":"2.0","id":"slow","method":"tools/call","params":{"name":"query","arguments":{"filter":"block"}}})");
  server_.HandleLine(
      R"({"jsonrpc":"2.0","id":"fast","method":"tools/call","params":{"name":"query","arguments":{"filter":"a"}}})");
  while (runs_.load() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Sent only once both calls are in the runner, so it reaches a running call and not a queued
  // one. The notice has no id and gets no answer itself.
  server_.HandleLine(
      R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":"slow"}})");
  // Lines() also waits for the cancelled call to end, so an answer it wrongly sent would be
  // counted here.
  const std::vector<std::string> lines = Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find(R"("id":"fast")"), std::string::npos) << lines[0];
}

TEST_F(ServerTest, CancelAllEndsEveryCallSilently) {
  for (const char* id : {"1", "2"}) {
    server_.HandleLine(
        std::string(R"({"jsonrpc":"2.0","id":)") + id +
        R"(,"method":"tools/call","params":{"name":"query","arguments":{"filter":"block"}}})");
  }
  while (runs_.load() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Returns only after both calls have left the runner, which they do because their contexts are
  // cancelled.
  server_.CancelAll();
  EXPECT_TRUE(Lines().empty());
}

// A call line for tool query with `filter` as its one argument.
std::string QueryCall(const std::string& id, const std::string& filter) {
  // Both parts are pasted in as they are. `id` is JSON text, so a string id brings its own quotes
  // ("\"b0\"") while 1 stays a number, and `filter` must already be escaped.
  return R"({"jsonrpc":"2.0","id":)" + id +
         R"(,"method":"tools/call","params":{"name":"query","arguments":{"filter":")" + filter +
         R"("}}})";
}

// Works on a copy of the writer's text and does not wait, so the caller must call Wait on the
// server first. Text after the last line feed is left out.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t begin = 0;
  for (size_t nl; (nl = text.find('\n', begin)) != std::string::npos; begin = nl + 1) {
    lines.push_back(text.substr(begin, nl - begin));
  }
  return lines;
}

// The record {"s":"<n times fill>"}.
std::string Record(size_t n, char fill) { return "{\"s\":\"" + std::string(n, fill) + "\"}"; }

// The result includes the surrounding quotes, which callers that need only the escaped text have
// to cut off.
std::string Quote(std::string_view s) {
  std::string out;
  AppendJSONString(&out, s);
  return out;
}

// The answer to call 1 with `record`, as written.
std::string AnswerLine(const std::string& record) {
  // Builds the expected bytes apart from the server. The record goes in twice, escaped as text and
  // then raw, so for n plain letters the line takes 2n + 130 bytes: 4130 for n = 2000.
  return R"({"jsonrpc":"2.0","id":1,"result":{"content":[{"type":"text","text":)" + Quote(record) +
         R"(}],"structuredContent":)" + record + R"(,"isError":false}})";
}

TEST(ServerCapTest, TheCapIsOnTheBytesOfTheAnswerAsWritten) {
  // A record of 2000 characters fits exactly.
  const size_t cap = AnswerLine(Record(2000, 'x')).size();
  // The runner prints the filter it is given, 100 bytes at a time, and
  // notes whether its run was told to stop.
  std::atomic<bool> stopped{false};
  // Declared before the server, as is `stopped`, so that both outlive its workers.
  StringWriter out;
  Server server(
      ToolTable(*TestTree()), {},
      [&](const std::vector<std::string>& argv, Context& ctx, Writer& w) {
        const std::string& record = argv.back();
        // Writing in pieces lets the server act on a record while it is still being printed, as it
        // would with a long real answer.
        for (size_t i = 0; i < record.size(); i += 100) w.Write(record.substr(i, 100));
        // Read after the last write. The runner then returns no error even if it was stopped, so
        // the RESOURCE_ERROR in the answer has to come from the server.
        stopped.store(ctx.Done());
        return Error();
      },
      out, ServerLimits{.max_result_bytes = cap});
  // With a cap of 4130 the message names 2065 bytes as the bound for the record.
  const std::string too_large =
      R"("structuredContent":{"error":{"type":"RESOURCE_ERROR","message":"the answer would pass )" +
      std::to_string(cap) +
      " bytes as sent: it carries the record twice, as text and as structuredContent, so the "
      "record must stay under " +
      std::to_string(cap / 2) +
      R"( bytes","suggestion":"Ask for fewer events (a smaller max_events or count), or narrow the time range or the filter","exit_code":1}},"isError":true}})";
  struct Case {
    std::string name;
    std::string record;
    bool served;
    bool stopped = false;
  };
  // The cap is 4130 here. 2001 letters give 4132 bytes. A '<' costs seven bytes over both copies,
  // so cap / 7 = 590 of them give 590 * 7 + 130 = 4260, too many, and 560 give 4050, which fits.
  // Only the last record, 2065 letters plus 8 bytes around them, passes half the cap by itself, so
  // it is the only one whose run is told to stop.
  const Case cases[] = {
      {"exactly the cap", Record(2000, 'x'), true},
      // Two bytes more as written, though the record is far under half.
      {"one character more", Record(2001, 'x'), false},
      // Each '<' is one byte in structuredContent and six in the text.
      {"escapes count", Record(cap / 7, '<'), false},
      {"escapes within it", Record(cap / 7 - 30, '<'), true},
      // No answer can hold it: the run ends as soon as it passes half.
      {"past half", Record(cap / 2, 'x'), false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string quoted = Quote(c.record);
    // QueryCall puts its own quotes around the filter, so those of the quoted record are cut off.
    // The server's parser undoes the escapes, and the runner gets the record as it was.
    server.HandleLine(QueryCall("1", quoted.substr(1, quoted.size() - 2)));
    server.Wait();
    const std::vector<std::string> lines = SplitLines(out.text());
    out.clear();
    ASSERT_EQ(lines.size(), 1u);
    if (c.served) {
      EXPECT_EQ(lines[0], AnswerLine(c.record));
      EXPECT_LE(lines[0].size(), cap);
    } else {
      // Checks the case itself: the answer refused would really have passed the cap.
      EXPECT_GT(AnswerLine(c.record).size(), cap);
      EXPECT_NE(lines[0].find(too_large), std::string::npos) << lines[0];
    }
    EXPECT_EQ(stopped.load(), c.stopped);
  }
}

// Calls that wait until the test opens the gate, and what the runner saw.
struct Gate {
  std::mutex mu;
  std::condition_variable cv;
  // Never set back to false, so calls that begin after Open pass straight through.
  bool open = false;
  int running = 0, most_running = 0;
  std::vector<std::string> started;  // filters, in the order the calls began

  // Ignores the call's context, so only Open lets a held call end. A test must open the gate
  // before it waits for the server or lets it go out of scope. `mu` guards all the counts; the
  // wait gives it up, which lets other calls enter and be counted.
  Error Run(const std::vector<std::string>& argv, Writer& out) {
    std::unique_lock<std::mutex> lock(mu);
    started.push_back(argv.back());
    most_running = std::max(most_running, ++running);
    // notify_all, because held calls and WaitStarted sleep on the same variable: waking a single
    // thread could pick a held call and leave the test asleep.
    cv.notify_all();
    cv.wait(lock, [this] { return open; });
    --running;
    out.Write("{}");
    return Error();
  }
  void WaitStarted(size_t n) {
    std::unique_lock<std::mutex> lock(mu);
    // The condition is tested before sleeping, so calls that began before this point are not
    // missed.
    cv.wait(lock, [&] { return started.size() >= n; });
  }
  void Open() {
    std::lock_guard<std::mutex> lock(mu);
    open = true;
    cv.notify_all();
  }
};

TEST(ServerPoolTest, AtMostTheLimitRunAndTheRestWaitInOrder) {
  for (const size_t limit : {size_t{1}, size_t{3}}) {
    SCOPED_TRACE(limit);
    Gate gate;
    StringWriter out;
    Server server(
        ToolTable(*TestTree()), {},
        [&](const std::vector<std::string>& argv, Context&, Writer& w) {
          return gate.Run(argv, w);
        },
        out, ServerLimits{.max_running = limit});
    // The gate is shut while these arrive, so no call can finish and make room: the first `limit`
    // calls fill the workers and the rest must queue.
    for (int i = 0; i < 12; ++i)
      server.HandleLine(QueryCall(std::to_string(i), "c" + std::to_string(i)));
    gate.WaitStarted(limit);
    {
      std::lock_guard<std::mutex> lock(gate.mu);
      // Catches a call that has already started beyond the limit. One that started a moment later
      // would slip past, which is why the peak is checked as well at the end.
      EXPECT_EQ(gate.started.size(), limit);  // the others wait
    }
    gate.Open();
    server.Wait();
    EXPECT_EQ(gate.most_running, static_cast<int>(limit));
    std::vector<std::string> want;
    for (int i = 0; i < 12; ++i) want.push_back("c" + std::to_string(i));
    // The first `limit` calls are the ones that ran while the others waited.
    std::vector<std::string> first(gate.started.begin(), gate.started.begin() + limit);
    // Plain string order is enough here: with a limit of at most 3 the names are c0 to c2, one
    // digit each.
    std::sort(first.begin(), first.end());
    EXPECT_EQ(first, std::vector<std::string>(want.begin(), want.begin() + limit));
    // One worker takes them strictly in order; several workers take them in
    // order too, but may start them in any order among themselves.
    std::vector<std::string> started = gate.started;
    // With several workers the sort leaves a check that each call ran exactly once. It must
    // compare numbers, since as strings "c10" would come before "c2".
    if (limit > 1)
      std::sort(started.begin(), started.end(), [](const auto& x, const auto& y) {
        return std::stoi(x.substr(1)) < std::stoi(y.substr(1));
      });
    EXPECT_EQ(started, want);
    const std::vector<std::string> lines = SplitLines(out.text());
    EXPECT_EQ(lines.size(), 12u);
    for (const std::string& line : lines)
      EXPECT_NE(line.find(R"("isError":false)"), std::string::npos);
  }
}

TEST(ServerPoolTest, AThreadThatCannotBeHadFailsOnlyWhenNoWorkerIsLeft) {
  // No thread at all: each call answers with what ran out, the server goes on.
  {
    StringWriter out;
    Server server(
        ToolTable(*TestTree()), {},
        [](const std::vector<std::string>&, Context&, Writer& w) {
          w.Write("{}");
          return Error();
        },
        out, {},
        [](std::function<void()>) -> std::thread {
          // The exception that std::thread's constructor throws when the system has no thread to
          // give.
          throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        });
    server.HandleLine(QueryCall("1", "a"));
    // A ping needs no worker, so it must still be answered after the call before it failed.
    server.HandleLine(R"({"jsonrpc":"2.0","id":2,"method":"ping"})");
    server.Wait();
    const std::vector<std::string> lines = SplitLines(out.text());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(
        lines[0].find(
            R"("id":1,"result":{"content":[{"type":"text","text":"{\"error\":{\"type\":\"RESOURCE_ERROR\",\"message\":\"no thread could be started for this call: )"),
        std::string::npos)
        << lines[0];
    EXPECT_NE(lines[0].find(R"("isError":true)"), std::string::npos);
    // The position matters too: with no worker to write it later, the failed call's answer is
    // already out when the ping arrives.
    EXPECT_EQ(lines[1], R"({"jsonrpc":"2.0","id":2,"result":{}})");
  }
  // One thread, then none: the calls wait for the one worker and all answer.
  {
    Gate gate;
    StringWriter out;
    int started = 0;
    Server server(
        ToolTable(*TestTree()), {},
        [&](const std::vector<std::string>& argv, Context&, Writer& w) {
          return gate.Run(argv, w);
        },
        out, {},
        [&](std::function<void()> body) -> std::thread {
          // The first request for a thread sees 0 and gets one; each later request is refused.
          if (started++ > 0) {
            throw std::system_error(
                std::make_error_code(std::errc::resource_unavailable_try_again));
          }
          return std::thread(std::move(body));
        });
    // The id serves as the filter too, so gate.started lists the ids. With the gate shut, call 1
    // cannot end before 2 and 3 arrive, so they have to wait for the one worker there is.
    for (const char* id : {"1", "2", "3"}) server.HandleLine(QueryCall(id, id));
    gate.WaitStarted(1);
    gate.Open();
    server.Wait();
    EXPECT_EQ(gate.started, (std::vector<std::string>{"1", "2", "3"}));
    EXPECT_EQ(gate.most_running, 1);
    const std::vector<std::string> lines = SplitLines(out.text());
    ASSERT_EQ(lines.size(), 3u);
    for (const std::string& line : lines) {
      EXPECT_NE(line.find(R"("isError":false)"), std::string::npos) << line;
    }
  }
}

TEST_F(ServerTest, CancelledIdIsFreeAtOnceAndTheOldCallNeverTouchesTheNewOne) {
  server_.HandleLine(QueryCall("1", "block"));
  while (runs_.load() < 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  server_.HandleLine(
      R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":1}})");
  // The id is free before the old call has ended, and the new call under it
  // still runs after the old one ends...
  server_.HandleLine(QueryCall("1", "block"));
  while (runs_.load() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // The second call still holds id 1, so this one is refused at once and never runs. That also
  // shows that the end of the first call did not release the id the second one had taken.
  server_.HandleLine(QueryCall("1", "a"));
  server_.HandleLine(R"({"jsonrpc":"2.0","id":"x","method":"ping"})");
  // ...and answers alone under that id once it ends.
  server_.HandleLine(
      R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":1}})");
  // Accepted at once, though the cancelled call before it may still be on its way out of the
  // runner.
  server_.HandleLine(QueryCall("1", "a"));
  const std::vector<std::string> lines = Lines();
  // The refusal, the ping and the last call. The two cancelled calls leave no line.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(
      lines[0],
      R"({"jsonrpc":"2.0","id":1,"error":{"code":-32600,"message":"Invalid Request: a call with this id is still running"}})");
  EXPECT_EQ(lines[1], R"({"jsonrpc":"2.0","id":"x","result":{}})");
  EXPECT_NE(
      lines[2].find(
          R"({"jsonrpc":"2.0","id":1,"result":{"content":[{"type":"text","text":"{\"argc\":4}"})"),
      std::string::npos)
      << lines[2];
}

TEST_F(ServerTest, CancelledCallThatWaitsForAWorkerNeverRuns) {
  std::vector<std::string> ids;
  // Fills the whole pool with calls that do not end by themselves, so that the next one can only
  // queue.
  for (size_t i = 0; i < ServerLimits::kMaxRunning; ++i) {
    ids.push_back("\"b" + std::to_string(i) + "\"");
    server_.HandleLine(QueryCall(ids.back(), "block"));
  }
  // All of them must be in the runner first; the count is then exactly kMaxRunning, and the check
  // at the end can tell whether one more ran.
  while (runs_.load() < static_cast<int>(ServerLimits::kMaxRunning)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  server_.HandleLine(QueryCall("\"queued\"", "a"));
  // Must come before the blocked calls are cancelled: the first worker set free would otherwise
  // take the queued call and run it.
  server_.HandleLine(
      R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":"queued"}})");
  for (const std::string& id : ids) {
    server_.HandleLine(
        R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":)" + id +
        "}}");
  }
  EXPECT_TRUE(Lines().empty());
  // Read after Lines() has waited for all calls, so the count is final. Silence alone would not
  // prove the point, since a call cancelled while running is silent too.
  EXPECT_EQ(runs_.load(), static_cast<int>(ServerLimits::kMaxRunning));
}

}  // namespace
}  // namespace sedgeway
