#include "cli/run/query_run.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>

namespace sedgeway {
namespace {

TEST(CommandCallScopeTest, ContextsEndWithTheirOwnParentOnly) {
  Context parent_a, parent_b;
  CommandCallScope scope_a(parent_a);
  const std::shared_ptr<Context> a = StartCommandContext(std::chrono::hours(1));
  // Another thread runs its own call under its own parent.
  std::promise<void> cancelled;
  auto other = std::async(std::launch::async, [&] {
    CommandCallScope scope_b(parent_b);
    const std::shared_ptr<Context> b = StartCommandContext(std::nullopt);
    cancelled.get_future().wait();
    return b->Done();
  });
  ASSERT_TRUE(a->deadline().has_value());
  parent_a.Cancel();
  EXPECT_TRUE(a->Err().IsCanceled());
  cancelled.set_value();
  EXPECT_FALSE(other.get());
  // A parent cancelled before the call starts ends its context at once.
  EXPECT_TRUE(StartCommandContext(std::nullopt)->Done());
}

}  // namespace
}  // namespace sedgeway
