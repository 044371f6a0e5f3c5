#include "cli/run/run_context.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>

#include "cli/run/run_context_test_support.h"
#include "platform/context/signals.h"

namespace sedgeway {
namespace {

TEST(RunContextTest, CommandContextsEndWithTheirOwnRunOnly) {
  TestRun a, b;
  const std::shared_ptr<Context> in_a = a.run().NewCommandContext(std::chrono::hours(1));
  // Another thread runs its own run, stopped on its own.
  std::promise<void> stopped;
  auto other = std::async(std::launch::async, [&] {
    const std::shared_ptr<Context> in_b = b.run().NewCommandContext(std::nullopt);
    stopped.get_future().wait();
    return in_b->Done();
  });
  ASSERT_TRUE(in_a->deadline().has_value());
  a.stop.Cancel(Error::CanceledBySignal(kSignalInterrupt));
  // The command's context ends for the reason its run did.
  EXPECT_EQ(in_a->Err().CancelSignal(), kSignalInterrupt);
  stopped.set_value();
  EXPECT_FALSE(other.get());
  // A run stopped before the command starts ends its context at once.
  EXPECT_TRUE(a.run().NewCommandContext(std::nullopt)->Done());
}

TEST(RunContextTest, OutputCutEndsTheRunByTheSignalThatStoppedIt) {
  TestRun t;
  EXPECT_FALSE(t.run().OutputError());
  t.stop.Cancel(Error::CanceledBySignal(kSignalTerminate));
  EXPECT_FALSE(t.run().OutputError());  // stopped, but nothing was dropped
  t.run().NoteOutputCut();
  EXPECT_EQ(t.run().OutputError().EndedBySignal(), kSignalTerminate);
  EXPECT_FALSE(t.run().OutputFailure());  // an interrupt is no failure
}

// A failed write fails the run with the first reason noted, as a
// RESOURCE_ERROR with a suggestion of its own; an interrupt that also cut
// the output still ends the run by its signal.
TEST(RunContextTest, FailedOutputFailsTheRunWithItsReason) {
  TestRun t;
  EXPECT_FALSE(t.run().OutputFailure());
  t.run().NoteOutputFailed("No space left on device");
  t.run().NoteOutputFailed("Input/output error");
  for (const Error& err : {t.run().OutputFailure(), t.run().OutputError()}) {
    const SedgewayError* se = err.AsSedgeway();
    ASSERT_NE(se, nullptr);
    EXPECT_EQ(se->Error(),
              "RESOURCE_ERROR: cannot write standard output: No space left on device\n"
              "Suggestion: Make room where standard output goes (or check the device), then run "
              "again");
    EXPECT_EQ(se->GetExitCode(), 1);
  }
  t.stop.Cancel(Error::CanceledBySignal(kSignalInterrupt));
  t.run().NoteOutputCut();
  EXPECT_EQ(t.run().OutputError().EndedBySignal(), kSignalInterrupt);
}

TEST(RunContextTest, ProgressLineOnlyWhereATerminalShowsStandardError) {
  const struct {
    bool stderr_terminal;
    bool verbose;
    const char* want;
  } cases[] = {
      {true, false, "\r\x1b[K1 page, 2 events, 0.0s\r\x1b[K"},
      {true, true, ""},    // the request trace has the terminal
      {false, false, ""},  // a file or a pipe
  };
  for (const auto& c : cases) {
    TestRun t;
    t.terminal.stderr_reaches_terminal = c.stderr_terminal;
    ProgressLine& progress = t.run().StartProgress(c.verbose);
    progress.Show(1, 2, true);
    t.run().ClearProgress();
    EXPECT_EQ(t.err.text(), c.want);
  }
}

}  // namespace
}  // namespace sedgeway
