/*
 * Checks that a ThreadStreams scope redirects the output of its own thread alone, nests, and gives
 * back the earlier writers when it ends.
 */
#include "platform/io/output.h"

#include <gtest/gtest.h>

#include <future>
#include <string>

namespace sedgeway {
namespace {

TEST(ThreadStreamsTest, RedirectsOnlyTheCallingThreadAndRestoresOnExit) {
  StringWriter out1, err1, out2, inner, other;
  SetStdoutForTesting(&other);
  {
    ThreadStreams scope(&out1, &err1);
    Stdout().Write("a");
    Stderr().Write("e");
    {
      ThreadStreams nested(&inner, &err1);
      Stdout().Write("n");
    }
    Stdout().Write("b");
    std::async(std::launch::async, [&] {
      ThreadStreams own(&out2, &err1);
      Stdout().Write("t");
    }).wait();
    // This thread opens no scope, so "p" goes to other, not out1; wait() puts it before the later
    // "z", hence "pz".
    std::async(std::launch::async, [] { Stdout().Write("p"); }).wait();
  }
  Stdout().Write("z");
  SetStdoutForTesting(nullptr);
  EXPECT_EQ(out1.text(), "ab");
  EXPECT_EQ(err1.text(), "e");
  EXPECT_EQ(inner.text(), "n");
  EXPECT_EQ(out2.text(), "t");
  EXPECT_EQ(other.text(), "pz");
}

}  // namespace
}  // namespace sedgeway
