// The event stream and the live tail.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "services/client/client.h"
#include "services/client/client_test_support.h"
#include "services/client/event_stream.h"

namespace sedgeway {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using ::testing::HasSubstr;

// Checks the hand-over between the thread that runs a tail and the thread that reads it, first on
// EventStream alone and then through Client::Tail. The tail tests queue canned replies on a fake
// server, run Tail on a worker thread and read the stream on the test's own thread until it
// closes. Tail polls until something fails, so each script ends in a failing answer, a missing
// login or a cancellation. The tests then compare the events, checkpoints, request bodies and
// recorded waits with the script.
LogEvent Event(std::string message) {
  LogEvent e;
  e.Message = std::move(message);
  return e;
}

// Send returns only once a reader has taken the event. The counter is set after each Send, so it
// shows how far the writer has come.
TEST(EventStreamTest, SendWaitsForTheReader) {
  EventStream stream;
  std::atomic<int> sent{0};
  std::thread writer([&] {
    stream.Send(Event("a"));
    sent = 1;
    stream.Send(Event("b"));
    sent = 2;
    stream.Close();
  });
  // Gives the writer time to reach the first Send. A Send that did not block would have set the
  // counter to 1 or more by now.
  std::this_thread::sleep_for(milliseconds(50));
  EXPECT_EQ(sent.load(), 0);  // nobody has taken "a" yet
  auto a = stream.Receive();
  ASSERT_TRUE(a.has_value());
  EXPECT_EQ(a->Message, "a");
  auto b = stream.Receive();
  ASSERT_TRUE(b.has_value());
  EXPECT_EQ(b->Message, "b");
  EXPECT_FALSE(stream.Receive().has_value());
  // Asked again after the close, the stream still reports its end and does not block.
  EXPECT_FALSE(stream.Receive().has_value());
  writer.join();
  // Read after the join, so the writer's last store is certain to have happened.
  EXPECT_EQ(sent.load(), 2);
}

// A checkpoint is held back until the reader calls Receive again, which means it has finished with
// the event before. A token recorded by the reader therefore does not run ahead of the events it
// has dealt with.
TEST(EventStreamTest, CheckpointReachesTheReaderOnlyWhenItAsksForMore) {
  EventStream stream;
  std::atomic<bool> checkpoint_taken{false};
  std::thread writer([&] {
    stream.Send(Event("a"));
    stream.SendCheckpoint("t1");
    checkpoint_taken = true;
    stream.SendCheckpoint("t2");
    stream.Close();
  });
  std::vector<std::string> tokens;
  const EventStream::CheckpointFunc record = [&](const std::string& t) { tokens.push_back(t); };
  auto a = stream.Receive(record);
  ASSERT_TRUE(a.has_value());
  // The reader is still busy with "a": the checkpoint after it waits.
  std::this_thread::sleep_for(milliseconds(50));
  EXPECT_FALSE(checkpoint_taken.load());
  EXPECT_TRUE(tokens.empty());
  // This one call passes both checkpoints, in order, and then reports the close, as no event
  // follows them.
  EXPECT_FALSE(stream.Receive(record).has_value());
  EXPECT_EQ(tokens, (std::vector<std::string>{"t1", "t2"}));
  writer.join();
  // Without a function, checkpoints are passed over.
  EventStream other;
  std::thread w2([&] {
    other.SendCheckpoint("x");
    other.Send(Event("b"));
    other.Close();
  });
  // The checkpoint "x" comes first, yet the call does not return for it: it goes on to the event
  // "b".
  auto b = other.Receive();
  ASSERT_TRUE(b.has_value());
  EXPECT_EQ(b->Message, "b");
  EXPECT_FALSE(other.Receive().has_value());
  w2.join();
}

// What a tail left behind. The worker thread writes err, so it may be read only after that thread
// is joined; the events are gathered on the reading thread.
struct TailRun {
  Error err;
  std::vector<LogEvent> events;
};

// Runs Tail on a worker thread and reads the stream until it is closed.
TailRun RunTail(Client& client, Context& ctx, const TailParams& params,
                std::function<void(const LogEvent&)> on_event = nullptr) {
  TailRun run;
  EventStream stream;
  std::thread worker([&] { run.err = client.Tail(ctx, params, stream); });
  // Ends when Tail returns, as its StreamCloser closes the stream on every path. Stopping earlier
  // would leave the worker waiting in Send and the join below would hang.
  while (auto event = stream.Receive()) {
    if (on_event) on_event(*event);
    // Moved only after on_event has seen the event whole.
    run.events.push_back(std::move(*event));
  }
  worker.join();
  return run;
}

// The expected request body. The login token goes last because the expected members stand in name
// order, and "token" sorts after "queryType". It is pasted in unescaped, so kTestToken must need
// no JSON escapes.
std::string Body(const std::string& members) {
  return "{" + members + R"(,"token":")" + kTestToken + "\"}";
}

// Five replies make one first request and four polls. A member missing from a poll answer keeps
// its earlier value: the third reply has no status and still counts as a success, because
// "success" carries over from the second.
TEST(TailTest, PollsWithTheContinuationTokenInForce) {
  TestClient t;
  // First answer: an empty continuation token.
  t.fake().Push(FakeReply::Ok(
      R"({"status":"success","continuationToken":"","matches":[)"
      R"({"timestamp":"1","severity":3,"message":"one"},{"timestamp":"2","severity":4,"message":"two"}]})"));
  // A new token, an event with thread and attributes.
  t.fake().Push(FakeReply::Ok(
      R"({"status":"success","continuationToken":"c1","matches":[)"
      R"({"timestamp":"3","severity":5,"message":"three","thread":"t9","attributes":{"k":"v"}}]})"));
  // No token member, an event without thread or attributes: the token stays "c1".
  t.fake().Push(FakeReply::Ok(R"({"matches":[{"timestamp":"4","message":"four"}]})"));
  // No matches member: nothing is handed over again; a null token keeps "c1".
  t.fake().Push(FakeReply::Ok(R"({"status":"success","continuationToken":null})"));
  // Any status other than success ends the tail, and its message becomes the text of the API
  // error.
  t.fake().Push(FakeReply::Ok(R"({"status":"error/server","message":"overloaded"})"));

  Context ctx;
  // Lines is 0 here and is still sent, as "maxCount":0; it is not left out the way an empty filter
  // or priority is.
  TailRun run = RunTail(t.client(), ctx, TailParams{"app=\"web\"", 0, "low"});

  ASSERT_NE(run.err.AsSedgeway(), nullptr) << run.err.Text();
  EXPECT_EQ(run.err.AsSedgeway()->type(), kAPIError);
  EXPECT_EQ(run.err.AsSedgeway()->message(), "overloaded");

  const std::string common = R"("filter":"app=\"web\"",)";
  // The first body has no continuationToken member at all, while the first poll sends it even
  // though it is empty. Polls ask for 1000 events whatever Lines says.
  EXPECT_EQ(
      t.SentBodies(),
      (std::vector<std::string>{
          Body(common + R"("maxCount":0,"pageMode":"tail","priority":"low","queryType":"log")"),
          Body(R"("continuationToken":"",)" + common +
               R"("maxCount":1000,"pageMode":"tail","priority":"low","queryType":"log")"),
          Body(R"("continuationToken":"c1",)" + common +
               R"("maxCount":1000,"pageMode":"tail","priority":"low","queryType":"log")"),
          Body(R"("continuationToken":"c1",)" + common +
               R"("maxCount":1000,"pageMode":"tail","priority":"low","queryType":"log")"),
          Body(R"("continuationToken":"c1",)" + common +
               R"("maxCount":1000,"pageMode":"tail","priority":"low","queryType":"log")"),
      }));
  for (const auto& r : t.fake().requests())
    EXPECT_EQ(r.url, std::string(kTestServer) + "/api/query");
  // One wait of two seconds before each of the four polls, and none before the first request.
  EXPECT_EQ(t.waits(), std::vector<std::chrono::nanoseconds>(4, seconds(2)));

  ASSERT_EQ(run.events.size(), 4u);
  EXPECT_EQ(run.events[0].Message, "one");
  EXPECT_EQ(run.events[1].Message, "two");
  EXPECT_EQ(run.events[2].Thread, "t9");
  EXPECT_EQ(run.events[2].Attributes.size(), 1u);
  // Nothing of the previous event carries over.
  EXPECT_EQ(run.events[3].Message, "four");
  EXPECT_EQ(run.events[3].Thread, "");
  EXPECT_TRUE(run.events[3].Attributes.empty());
  EXPECT_EQ(run.events[3].Severity, 0);
  EXPECT_TRUE(t.fake().AllBodiesClosed());
}

TEST(TailTest, NoFilterOrPriorityAreLeftOut) {
  TestClient t;
  t.fake().Push(FakeReply::Ok(R"({"status":"success","continuationToken":"c"})"));
  // Text that does not parse ends the tail with a parse error, whose message is the fixed outer
  // text.
  t.fake().Push(FakeReply::Ok("not json"));
  Context ctx;
  TailRun run = RunTail(t.client(), ctx, TailParams{"", 25, ""});
  ASSERT_NE(run.err.AsSedgeway(), nullptr);
  EXPECT_EQ(run.err.AsSedgeway()->type(), kParseError);
  EXPECT_EQ(run.err.AsSedgeway()->message(), "failed to parse response");
  EXPECT_EQ(
      t.SentBodies(),
      (std::vector<std::string>{
          Body(R"("maxCount":25,"pageMode":"tail","queryType":"log")"),
          Body(R"("continuationToken":"c","maxCount":1000,"pageMode":"tail","queryType":"log")"),
      }));
  EXPECT_TRUE(run.events.empty());
}

// When the first request fails, Tail returns before any hand-over, so there is neither a wait nor
// a poll.
TEST(TailTest, FirstAnswerFailures) {
  {
    TestClient t;
    t.fake().Push(FakeReply::Ok(R"({"status":"error","message":"bad filter"})"));
    Context ctx;
    TailRun run = RunTail(t.client(), ctx, TailParams{"x", 10, ""});
    ASSERT_NE(run.err.AsSedgeway(), nullptr);
    EXPECT_EQ(run.err.AsSedgeway()->type(), kAPIError);
    EXPECT_EQ(run.err.AsSedgeway()->message(), "bad filter");
    EXPECT_EQ(t.fake().requests().size(), 1u);
    EXPECT_TRUE(t.waits().empty());
  }
  {
    TestClient t(false, "");
    Context ctx;
    // No reply is queued: the error comes out of Fetch, and Tail passes it on unchanged.
    TailRun run = RunTail(t.client(), ctx, TailParams{});
    ASSERT_NE(run.err.AsSedgeway(), nullptr);
    EXPECT_EQ(run.err.AsSedgeway()->type(), kAuthError);
  }
}

TEST(TailTest, FailingPollEndsTheTailAfterDeliveredEvents) {
  TestClient t;
  t.fake().Push(FakeReply::Ok(R"({"status":"success","matches":[{"message":"kept"}]})"));
  // One poll uses up all four replies, since the request is tried four times before it is given
  // up.
  for (int i = 0; i < 4; ++i) t.fake().Push(FakeReply::Status(503));
  Context ctx;
  TailRun run = RunTail(t.client(), ctx, TailParams{"", 10, ""});
  ASSERT_NE(run.err.AsSedgeway(), nullptr);
  EXPECT_EQ(run.err.AsSedgeway()->type(), kNetworkError);
  EXPECT_EQ(run.err.AsSedgeway()->message(), "server returned status 503 after 4 attempts");
  ASSERT_EQ(run.events.size(), 1u);
  EXPECT_EQ(run.events[0].Message, "kept");
  // One first request plus four attempts at the poll.
  EXPECT_EQ(t.fake().requests().size(), 5u);
}

// Tail returns the error of the interrupted wait as it is, so a caller can tell an interrupt from
// a failure: IsCanceled holds and AsSedgeway gives null.
TEST(TailTest, InterruptDuringTheWaitReturnsTheCancellationItself) {
  TestClient t;
  // The wait has to last in real time for the cancellation to arrive in the middle of it.
  t.UseRealSleep();
  t.fake().Push(FakeReply::Ok(R"({"status":"success","matches":[{"message":"only"}]})"));
  Context ctx;
  std::thread interrupter;
  const auto start = std::chrono::steady_clock::now();
  // The callback must run exactly once, hence the single event in the reply: a second event would
  // assign over a thread still running, and none would leave nothing to join.
  TailRun run = RunTail(t.client(), ctx, TailParams{"", 10, ""}, [&](const LogEvent&) {
    // Interrupt shortly after the first wait has begun.
    interrupter = std::thread([&ctx] {
      std::this_thread::sleep_for(milliseconds(100));
      ctx.Cancel();
    });
  });
  interrupter.join();
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_TRUE(run.err.IsCanceled()) << run.err.Text();
  EXPECT_EQ(run.err.AsSedgeway(), nullptr);  // not wrapped
  // Well under the two seconds of a full wait, so the cancellation cut it short.
  EXPECT_LT(elapsed, milliseconds(1500));
  EXPECT_EQ(run.events.size(), 1u);
  EXPECT_EQ(t.fake().requests().size(), 1u);
}

// What the reader of a tail meets, in order: "event:<message>" and
// "checkpoint:<token>".
std::vector<std::string> ReadWithCheckpoints(Client& client, Context& ctx, const TailParams& params,
                                             Error* err) {
  std::vector<std::string> seen;
  EventStream stream;
  // The worker writes *err, so the caller may look at it only once this function has returned,
  // after the join.
  std::thread worker([&] { *err = client.Tail(ctx, params, stream); });
  const EventStream::CheckpointFunc checkpoint = [&](const std::string& token) {
    seen.push_back("checkpoint:" + token);
  };
  while (auto event = stream.Receive(checkpoint)) seen.push_back("event:" + event->Message);
  worker.join();
  return seen;
}

// Each successful answer is followed by a checkpoint, even one without events. The token sent with
// the next poll and the token reported for resuming are kept apart: after the third answer the
// poll sends "", while the checkpoint repeats "c1".
TEST(TailTest, CheckpointAfterEveryAnswerCarriesTheLastNonEmptyToken) {
  TestClient t;
  t.fake().Push(FakeReply::Ok(
      R"({"status":"success","continuationToken":"","matches":[{"message":"a"},{"message":"b"}]})"));
  t.fake().Push(FakeReply::Ok(R"({"continuationToken":"c1","matches":[{"message":"c"}]})"));
  // Polls go on with "" after this answer, but a later run resumes from "c1".
  t.fake().Push(FakeReply::Ok(R"({"continuationToken":"","matches":[{"message":"d"}]})"));
  t.fake().Push(FakeReply::Ok(R"({"continuationToken":"c2","matches":[]})"));
  t.fake().Push(FakeReply::Ok(R"({"status":"error/server","message":"stop"})"));
  Context ctx;
  Error err;
  const std::vector<std::string> seen =
      ReadWithCheckpoints(t.client(), ctx, TailParams{"", 10, ""}, &err);
  ASSERT_NE(err.AsSedgeway(), nullptr);
  EXPECT_EQ(err.AsSedgeway()->message(), "stop");
  EXPECT_EQ(seen, (std::vector<std::string>{"event:a", "event:b", "checkpoint:", "event:c",
                                            "checkpoint:c1", "event:d", "checkpoint:c1",
                                            "checkpoint:c2"}));
  // Index 3 is the third poll, the one sent after the answer that set the token to "".
  EXPECT_THAT(t.SentBodies()[3], HasSubstr(R"("continuationToken":"",)"));
}

// With a token in the parameters the request for the latest events is skipped, so the 10 lines
// asked for have no effect. The second answer names no token, and "r2" is therefore sent and
// reported again.
TEST(TailTest, ResumedTailPollsAtOnceFromItsToken) {
  TestClient t;
  t.fake().Push(FakeReply::Ok(
      R"({"status":"success","continuationToken":"r2","matches":[{"message":"x"}]})"));
  t.fake().Push(FakeReply::Ok(R"({"status":"success","matches":[]})"));
  t.fake().Push(FakeReply::Ok(R"({"status":"bad","message":"stop"})"));
  Context ctx;
  Error err;
  const std::vector<std::string> seen =
      ReadWithCheckpoints(t.client(), ctx, TailParams{"f", 10, "", "r1"}, &err);
  EXPECT_EQ(err.AsSedgeway()->message(), "stop");
  EXPECT_EQ(seen, (std::vector<std::string>{"event:x", "checkpoint:r2", "checkpoint:r2"}));
  // No request for the latest lines; the first poll is not preceded by a wait.
  const std::string rest = R"("filter":"f","maxCount":1000,"pageMode":"tail","queryType":"log")";
  EXPECT_EQ(t.SentBodies(), (std::vector<std::string>{
                                Body(R"("continuationToken":"r1",)" + rest),
                                Body(R"("continuationToken":"r2",)" + rest),
                                Body(R"("continuationToken":"r2",)" + rest),
                            }));
  // Three polls but two waits, as the first poll goes out at once.
  EXPECT_EQ(t.waits(), std::vector<std::chrono::nanoseconds>(2, seconds(2)));
}

TEST(TailTest, VerboseLogsOnlyTheFirstAnswer) {
  // Declared before the client, so it is destroyed after it and captures for the client's whole
  // life.
  CapturedLog log;
  TestClient t(true);
  t.fake().Push(FakeReply::Ok(R"({"status":"success","continuationToken":"c"})"));
  t.fake().Push(FakeReply::Ok(R"({"status":"success"})"));
  t.fake().Push(FakeReply::Ok(R"({"status":"bad"})"));
  Context ctx;
  RunTail(t.client(), ctx, TailParams{"", 10, ""});
  const std::string& out = log.text();
  auto count = [&out](std::string_view needle) {
    size_t n = 0;
    for (size_t pos = out.find(needle); pos != std::string::npos; pos = out.find(needle, pos + 1))
      ++n;
    return n;
  };
  // Only the first request is fetched with log_response set; requests and payloads are logged for
  // all three.
  EXPECT_EQ(count("msg=\"API response received\""), 1u);
  EXPECT_EQ(count("msg=\"Making HTTP request\""), 3u);
  EXPECT_EQ(count("msg=\"Request payload\""), 3u);
}

}  // namespace
}  // namespace sedgeway
