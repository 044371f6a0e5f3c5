/*
 * Tests the gate by itself, one attempt at a time, then with threads that wait on it, and last
 * behind a client whose replies are queued in a fake. The limits in each test follow from the
 * statuses given to Leave before them, so the order of the steps matters.
 */
#include "services/client/request_gate.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "services/client/client_test_support.h"

namespace sedgeway {
namespace {

TEST(AdaptiveGateTest, HalvesOnTooManyRequestsAndGrowsBackOneAtATime) {
  AdaptiveGate gate(8);
  Context ctx;
  struct Step {
    int status;
    bool narrowed;
    int limit;
  };
  // A 429 at limit 1 reports no narrowing, and status 0 leaves the limit alone. A 500 widens it
  // like a 200, since it is an answer other than 429.
  const Step steps[] = {
      {429, true, 4},  {429, true, 2},  {429, true, 1},  {429, false, 1}, {0, false, 1},
      {200, false, 2}, {500, false, 3}, {200, false, 4}, {200, false, 5}, {200, false, 6},
      {200, false, 7}, {200, false, 8}, {200, false, 8},
  };
  for (const Step& s : steps) {
    ASSERT_FALSE(gate.Enter(ctx));
    EXPECT_EQ(gate.Leave(s.status), s.narrowed) << s.status;
    EXPECT_EQ(gate.limit(), s.limit) << s.status;
    EXPECT_EQ(gate.in_flight(), 0);
  }
}

TEST(AdaptiveGateTest, AFullGateHoldsTheNextAttemptUntilOneLeavesOrTheContextEnds) {
  AdaptiveGate gate(2);
  Context ctx;
  ASSERT_FALSE(gate.Enter(ctx));
  ASSERT_FALSE(gate.Enter(ctx));
  // Narrowed to 1 with one still in flight: the next waits for it too.
  EXPECT_TRUE(gate.Leave(429));
  bool entered = false;
  std::thread waiter([&] {
    // Can be admitted only once in_flight is 0. The flag is read after the join, so it needs no
    // lock.
    entered = !gate.Enter(ctx);
    gate.Leave(200);
  });
  // Gives the waiter time to reach the gate. A slow start cannot fail the check below, as the
  // count is 1 either way.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(gate.in_flight(), 1);
  gate.Leave(200);
  waiter.join();
  EXPECT_TRUE(entered);

  Context cancelled;
  // The two 200s above brought the limit back to 2, so both enter at once and the gate is full
  // again.
  ASSERT_FALSE(gate.Enter(ctx));
  ASSERT_FALSE(gate.Enter(ctx));
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    cancelled.Cancel();
  });
  EXPECT_TRUE(gate.Enter(cancelled).IsCanceled());
  stopper.join();
  Context late(std::chrono::steady_clock::now() + std::chrono::milliseconds(20));
  EXPECT_TRUE(gate.Enter(late).IsDeadlineExceeded());
  // The cancelled and the late attempt took no place; the two admitted above are still counted.
  EXPECT_EQ(gate.in_flight(), 2);
}

// A client behind a gate: a 429 that narrows the gate is retried without
// using up the retry budget; once the gate is at one, 429s count again.
TEST(AdaptiveGateTest, ClientRetriesNarrowingRefusalsFreely) {
  TestClient t;
  AdaptiveGate gate(4);
  t.client().set_request_gate(&gate);
  // The first two refusals narrow the gate from 4 to 2 to 1 and are free; the other three count.
  // The sixth request gets the 200, which widens the limit from 1 to 2.
  for (int i = 0; i < 5; ++i) t.fake().Push(FakeReply::Status(429, "busy"));
  t.fake().Push(FakeReply::Ok("done"));
  Context ctx;
  HTTPResponse response;
  ASSERT_FALSE(t.client().MakeRequest(ctx, "query", JSONObject(), &response));
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(t.fake().requests().size(), 6u);
  EXPECT_EQ(gate.limit(), 2);
  EXPECT_EQ(gate.in_flight(), 0);

  TestClient narrow;
  AdaptiveGate one(1);
  // Starts at 1 and cannot narrow, so each refusal counts and the client gives up after the
  // fourth.
  narrow.client().set_request_gate(&one);
  for (int i = 0; i < 4; ++i) narrow.fake().Push(FakeReply::Status(429, "busy"));
  const Error err = narrow.client().MakeRequest(ctx, "query", JSONObject(), &response);
  ASSERT_NE(err.AsSedgeway(), nullptr);
  EXPECT_EQ(err.AsSedgeway()->message(), "server returned status 429 after 4 attempts");
  EXPECT_EQ(one.in_flight(), 0);
}

}  // namespace
}  // namespace sedgeway
