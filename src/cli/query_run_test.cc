#include "cli/query_run.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

namespace sedgeway {
namespace {

TEST(CommandCallScopeTest, ContextsEndWithTheirOwnParentOnly) {
  Context parent_a, parent_b;
  Context* a = nullptr;
  Context* b = nullptr;
  CommandCallScope scope_a(parent_a);
  a = &StartCommandContext(std::chrono::hours(1));
  // Another thread runs its own call under its own parent.
  std::promise<void> cancelled;
  auto other = std::async(std::launch::async, [&] {
    CommandCallScope scope_b(parent_b);
    b = &StartCommandContext(std::nullopt);
    cancelled.get_future().wait();
    return b->Done();
  });
  ASSERT_TRUE(a->deadline().has_value());
  parent_a.Cancel();
  EXPECT_TRUE(a->Err().IsCanceled());
  cancelled.set_value();
  EXPECT_FALSE(other.get());
  // A parent cancelled before the call starts ends its context at once.
  EXPECT_TRUE(StartCommandContext(std::nullopt).Done());
}

}  // namespace
}  // namespace sedgeway
