#include "mcp/result_budget.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace sedgeway {
namespace {

// A context that has ended: GrowTo then takes only what it may at once.
struct Ended : Context {
  Ended() { Cancel(); }
};

TEST(ResultBudgetTest, AShareWaitsPastTheBudgetUnlessNoOlderOneHoldsAny) {
  ResultBudget budget(100);
  Ended now;
  auto a = std::make_unique<ResultBudget::Share>(budget);
  ResultBudget::Share b(budget);
  ResultBudget::Share c(budget);
  struct Step {
    ResultBudget::Share* share;
    size_t bytes;
    bool taken;
    size_t total;  // held by all, after the step
  };
  const Step steps[] = {
      {&b, 60, true, 60},        // the oldest that takes
      {&c, 50, false, 60},       // past the budget, with b older
      {&c, 40, true, 100},       // up to the budget
      {&c, 30, true, 100},       // it holds that much already
      {a.get(), 30, true, 130},  // past it, but the oldest of all goes on
      {&b, 70, false, 130},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(testing::Message() << (s.share == &b   ? "b"
                                        : s.share == &c ? "c"
                                                        : "a")
                                    << " " << s.bytes);
    EXPECT_EQ(s.share->GrowTo(s.bytes, now), s.taken);
    EXPECT_EQ(budget.held(), s.total);
  }
  EXPECT_EQ(b.held(), 60u);
  // Once a has answered, b is the oldest: it goes on, and c, younger, waits.
  a.reset();
  EXPECT_EQ(budget.held(), 100u);
  EXPECT_TRUE(b.GrowTo(70, now));
  EXPECT_FALSE(c.GrowTo(41, now));
  EXPECT_EQ(budget.held(), 110u);
}

TEST(ResultBudgetTest, AWaitEndsWhenAnOlderShareGivesBackOrTheCallIsCancelled) {
  ResultBudget budget(100);
  auto older = std::make_unique<ResultBudget::Share>(budget);
  Context live;
  ASSERT_TRUE(older->GrowTo(80, live));
  ResultBudget::Share waiting(budget);
  ResultBudget::Share cancelled(budget);
  std::atomic<bool> given_back{false};
  std::optional<bool> taken, taken_cancelled;
  bool after_given_back = false;
  Context stop;
  std::thread t([&] {
    taken = waiting.GrowTo(50, live);
    after_given_back = given_back.load();
  });
  std::thread u([&] { taken_cancelled = cancelled.GrowTo(90, stop); });
  stop.Cancel();
  u.join();
  EXPECT_EQ(taken_cancelled, false);
  given_back.store(true);
  older.reset();
  t.join();
  EXPECT_EQ(taken, true);
  EXPECT_TRUE(after_given_back);
  EXPECT_EQ(budget.held(), 50u);
}

TEST(RecordWriterTest, KeepsTheTextUpToTheCapAndPaysForItsMemoryPastTheFreePart) {
  ResultBudget budget(1000);
  ResultBudget::Share share(budget);
  Context stop;
  RecordWriter out(/*cap=*/300, /*free=*/64, share, stop);
  const std::string chunk(50, 'x');
  for (int i = 0; i < 6; ++i) out.Write(chunk);
  EXPECT_EQ(out.text(), std::string(300, 'x'));
  EXPECT_FALSE(out.over());
  // What the text took from the system, less the free part.
  EXPECT_EQ(share.held(), out.text().capacity() - 64);
  EXPECT_LE(out.text().capacity(), 300u);
  EXPECT_FALSE(stop.Done());
  // One byte more can never be answered: the text goes, and so does the run.
  out.Write("y");
  out.Write("z");
  EXPECT_TRUE(out.over());
  EXPECT_EQ(out.text(), "");
  EXPECT_TRUE(stop.Done());
}

TEST(RecordWriterTest, AWaitEndedByTheCallDropsTheText) {
  ResultBudget budget(100);
  Context live;
  ResultBudget::Share older(budget);
  ASSERT_TRUE(older.GrowTo(100, live));
  ResultBudget::Share share(budget);
  Ended cancelled;
  RecordWriter out(/*cap=*/1000, /*free=*/20, share, cancelled);
  out.Write("{\"a\":1}");  // within the free part: never waits
  EXPECT_EQ(out.text(), "{\"a\":1}");
  out.Write(std::string(40, 'x'));
  out.Write("}");
  EXPECT_EQ(out.text(), "");
  EXPECT_FALSE(out.over());
  EXPECT_EQ(share.held(), 0u);
}

}  // namespace
}  // namespace sedgeway
