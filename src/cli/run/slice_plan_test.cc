/*
 * Checks the slice arithmetic, the plan's text form, timestamp reading and the trimming of pages
 * to a slice. The tests share a fixed start time, and pages are built in memory by Page and read
 * back through Messages, so a kept event is recognised by the timestamp in its message. Output
 * arguments are filled with marker values before a call, which lets a test prove that a failing
 * call, or one with nothing to report, did not write to them. DropLeadingEvents is not exercised
 * here.
 */
#include "cli/run/slice_plan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sedgeway {
namespace {

constexpr int64_t kMinute = 60'000;
constexpr int64_t kT0 = 1'797'328'800'000;  // 2026-12-15T10:00:00Z

// The expected counts are the smaller of four per worker and the whole minutes in the span, but at
// least one. With 16 workers, ten minutes gives min(64, 10) = 10; with 3 workers, 1000003 ms gives
// min(12, 16) = 12.
TEST(SlicePlanTest, CutsTheWholeRangeIntoSlicesOfAMinuteAtLeast) {
  const struct {
    int64_t span;
    int workers;
    size_t want_slices;
  } cases[] = {
      {30 * 24 * 60 * kMinute, 16, 64},  // a month: four slices a worker
      {30 * 24 * 60 * kMinute, 1, 4},
      {10 * kMinute, 16, 10},   // too short for 64 slices of a minute
      {kMinute * 3 - 1, 4, 2},  // 2.99 minutes: two slices, not three
      {kMinute, 8, 1},
      {1, 8, 1},           // shorter than a minute: one slice
      {1'000'003, 3, 12},  // uneven: the rest spread over the slices
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.span);
    const SlicePlan plan = PlanSlices(kT0, kT0 + c.span, c.workers);
    ASSERT_EQ(plan.size(), c.want_slices);
    EXPECT_EQ(plan.bounds.front(), kT0);
    EXPECT_EQ(plan.bounds.back(), kT0 + c.span);
    // Both start at the far end of their range, the span being the longest a slice can be, so the
    // first slice replaces them.
    int64_t shortest = c.span, longest = 0;
    for (size_t i = 0; i < plan.size(); ++i) {
      const int64_t len = plan.end_ms(i) - plan.start_ms(i);
      shortest = std::min(shortest, len);
      longest = std::max(longest, len);
    }
    // A range under a minute is a single slice as short as itself, so the minimum cannot hold for
    // it.
    if (c.span >= kMinute) {
      EXPECT_GE(shortest, kMinute);
    }
    EXPECT_LE(longest - shortest, 1);  // equal to the millisecond
  }
}

// Seven minutes and 5 ms for two workers makes 7 slices with step 60000 and rest 5. The remainder
// adds 5 * 1 / 7 = 0 to the second bound, which is why it lies exactly one minute after the first;
// later bounds carry the extra milliseconds.
TEST(SlicePlanTest, PlanReadsBackFromItsText) {
  const SlicePlan plan = PlanSlices(kT0, kT0 + 7 * kMinute + 5, 2);
  const std::string text = FormatSlicePlan(plan);
  // Two bounds of 13 digits and the comma between them make 27 characters.
  EXPECT_EQ(text.substr(0, 27), "1797328800000,1797328860000");
  SlicePlan back;
  ASSERT_FALSE(ParseSlicePlan(text, &back));
  EXPECT_EQ(back.bounds, plan.bounds);
}

TEST(SlicePlanTest, RefusesTextsThatAreNoPlan) {
  const struct {
    const char* text;
    const char* want;
  } cases[] = {
      {"", "slice bound 1 is not an integer"},
      {"5", "a slice plan needs a start and an end"},
      {"5,x", "slice bound 2 is not an integer"},
      {"5,,9", "slice bound 2 is not an integer"},
      {"5,9,", "slice bound 3 is not an integer"},
      {" 5,9", "slice bound 1 is not an integer"},
      {"5,5", "slice bounds do not increase"},
      {"9,5", "slice bounds do not increase"},
      {"99999999999999999999,1", "slice bound 1 is not an integer"},
  };
  for (const auto& c : cases) {
    SlicePlan plan;
    // A valid plan is put in first, so that a parser writing its output before the last check
    // would show up below.
    plan.bounds = {1, 2};
    const Error err = ParseSlicePlan(c.text, &plan);
    EXPECT_EQ(err.Text(), c.want) << c.text;
    EXPECT_EQ(plan.bounds, (std::vector<int64_t>{1, 2})) << "left as it was";
  }
  std::string many = "0";
  // Gives the bounds 0 to 4097, which is 4098 bounds or 4097 slices, one over the limit. They
  // increase, so neither the integer check nor the order check can fail first.
  for (size_t i = 1; i <= kMaxSlices + 1; ++i) many += "," + std::to_string(i);
  SlicePlan plan;
  EXPECT_EQ(ParseSlicePlan(many, &plan).Text(), "more than 4096 slices");
}

// Division drops the part of a millisecond, so one nanosecond before kT0 reads as kT0 - 1. Leading
// zeros are accepted, while a plus sign or a space is not. A negative number too long for 64 bits
// is reported as negative, since the sign is looked at before the size.
TEST(SlicePlanTest, TimestampsReadAsTheMillisecondTheyFallIn) {
  const struct {
    const char* timestamp;
    int64_t ms;  // -1: cannot be placed
    const char* why;
  } cases[] = {
      {"1797328800000000000", kT0, ""},
      {"1797328799999999999", kT0 - 1, ""},
      {"0001797328800000000000", kT0, ""},
      {"5", 0, ""},
      {"9223372036854775807", 9223372036854, ""},
      {"", -1, "its timestamp is missing or empty"},
      {"2026-12-15T10:00:00Z", -1, "its timestamp \"2026-12-15T10:00:00Z\" is not a number"},
      {"1.5", -1, "its timestamp \"1.5\" is not a number"},
      {"+5", -1, "its timestamp \"+5\" is not a number"},
      {" 5", -1, "its timestamp \" 5\" is not a number"},
      {"-", -1, "its timestamp \"-\" is not a number"},
      {"-1", -1, "its timestamp \"-1\" is negative"},
      {"-99999999999999999999", -1, "its timestamp \"-99999999999999999999\" is negative"},
      {"9223372036854775808", -1, "its timestamp \"9223372036854775808\" is beyond 64 bits"},
      {"99999999999999999999", -1, "its timestamp \"99999999999999999999\" is beyond 64 bits"},
  };
  for (const auto& c : cases) {
    // The rows that fail expect this -1 back, which shows that an error leaves the output alone.
    int64_t ms = -1;
    const Error err = ReadTimestampMs(c.timestamp, &ms);
    EXPECT_EQ(err.Text(), c.why) << c.timestamp;
    EXPECT_EQ(ms, c.ms) << c.timestamp;
  }
  // A long text is shown in part, never cut inside a character.
  int64_t ms = 0;
  // The two-byte character fills bytes 63 and 64, so a cut at 64 would split it. The cut steps
  // back to 63 and leaves just the x's.
  EXPECT_EQ(ReadTimestampMs(std::string(63, 'x') + "\u00e9tail", &ms).Text(),
            "its timestamp \"" + std::string(63, 'x') + "\"... is not a number");
}

// Builds a page with one event per timestamp, in the given order. The header fields get
// recognisable values so that a test can tell whether they survive a rebuild of the page.
QueryAnswer Page(const std::vector<std::string>& stamps) {
  QueryResponse r;
  r.Status = "success";
  r.Message = "m";
  r.ContinuationToken = "T";
  r.Matches.emplace();
  for (const std::string& ts : stamps) {
    LogEvent e;
    e.Timestamp = ts;
    e.Message = "at " + ts;
    r.Matches->push_back(e);
  }
  return QueryAnswer::FromRecord(std::move(r));
}

std::vector<std::string> Messages(const QueryAnswer& page) {
  std::vector<std::string> out;
  page.ForEachEvent([&](const LogEvent& e) { out.push_back(e.Message); });
  return out;
}

// Between them the three slices take each of the nine events exactly once: five, one and three. An
// event on a bound goes to the slice that starts there, so 120000000000 ns is in slice 1 and not
// in slice 0.
TEST(SlicePlanTest, SlicesAreCutFromEachOtherNotAtTheRangesEdges) {
  // Three slices of a minute; events before the range, at each cut and at
  // and after its end, with the same timestamp twice.
  SlicePlan plan;
  plan.bounds = {60'000, 120'000, 180'000, 240'000};
  const std::vector<std::string> stamps = {"5",
                                           "59999999999",
                                           "60000000000",
                                           "60000000000",
                                           "119999999999",
                                           "120000000000",
                                           "239999999999",
                                           "240000000000",
                                           "300000000000"};
  const struct {
    size_t slice;
    std::vector<std::string> want;
  } cases[] = {
      {0, {"at 5", "at 59999999999", "at 60000000000", "at 60000000000", "at 119999999999"}},
      {1, {"at 120000000000"}},
      {2, {"at 239999999999", "at 240000000000", "at 300000000000"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.slice);
    QueryAnswer page = Page(stamps);
    size_t unplaced = 99;
    ASSERT_FALSE(KeepEventsInSlice(&page, plan, c.slice, &unplaced));
    EXPECT_EQ(Messages(page), c.want);
    // Still the marker, as the event number is written just for an event that cannot be placed.
    EXPECT_EQ(unplaced, 99u);
    EXPECT_EQ(page.Header.Status, "success");
    EXPECT_EQ(page.Header.Message, "m");
    EXPECT_EQ(page.Header.ContinuationToken, "T");
    EXPECT_TRUE(page.HasMatches);
  }

  // Both events fall in millisecond 0, before slice 1 starts at 120000, so nothing is kept.
  QueryAnswer none = Page({"1", "2"});
  size_t unplaced = 0;
  ASSERT_FALSE(KeepEventsInSlice(&none, plan, 1, &unplaced));
  EXPECT_EQ(none.EventCount(), 0u);
  EXPECT_TRUE(none.HasMatches);  // still a list, if an empty one
}

TEST(SlicePlanTest, AnEventNoSliceCanPlaceFailsItsPageUnlessNothingIsCut) {
  SlicePlan plan;
  plan.bounds = {60'000, 120'000, 180'000};
  const std::vector<std::string> stamps = {"60000000000", "-1", "", "x"};
  // Slice 0 is cut only at its end and slice 1 only at its start; one cut is enough to need each
  // event's time.
  for (size_t slice : {0, 1}) {
    SCOPED_TRACE(slice);
    QueryAnswer page = Page(stamps);
    size_t unplaced = 99;
    EXPECT_EQ(KeepEventsInSlice(&page, plan, slice, &unplaced).Text(),
              "its timestamp \"-1\" is negative");
    // Events are numbered from 0 and the walk reports the first bad one, so "-1" is named and not
    // the empty or "x" stamps after it.
    EXPECT_EQ(unplaced, 1u);
    // For slice 1 the first event would have been dropped, yet it is still there, because the page
    // is rebuilt only once each event has been placed.
    EXPECT_EQ(Messages(page).size(), 4u) << "left as it was";
  }
  // A range of one slice cuts nothing: every event stays, as a run in one
  // piece prints it.
  SlicePlan whole;
  whole.bounds = {60'000, 120'000};
  QueryAnswer page = Page(stamps);
  size_t unplaced = 99;
  // With no cut on either side the call returns before reading a timestamp, so the bad ones raise
  // no error.
  ASSERT_FALSE(KeepEventsInSlice(&page, whole, 0, &unplaced));
  EXPECT_EQ(Messages(page), (std::vector<std::string>{"at 60000000000", "at -1", "at ", "at x"}));
}

}  // namespace
}  // namespace sedgeway
