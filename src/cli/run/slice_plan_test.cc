#include "cli/run/slice_plan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sedgeway {
namespace {

constexpr int64_t kMinute = 60'000;
constexpr int64_t kT0 = 1'797'328'800'000;  // 2026-12-15T10:00:00Z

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
    int64_t shortest = c.span, longest = 0;
    for (size_t i = 0; i < plan.size(); ++i) {
      const int64_t len = plan.end_ms(i) - plan.start_ms(i);
      shortest = std::min(shortest, len);
      longest = std::max(longest, len);
    }
    if (c.span >= kMinute) {
      EXPECT_GE(shortest, kMinute);
    }
    EXPECT_LE(longest - shortest, 1);  // equal to the millisecond
  }
}

TEST(SlicePlanTest, PlanReadsBackFromItsText) {
  const SlicePlan plan = PlanSlices(kT0, kT0 + 7 * kMinute + 5, 2);
  const std::string text = FormatSlicePlan(plan);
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
    plan.bounds = {1, 2};
    const Error err = ParseSlicePlan(c.text, &plan);
    EXPECT_EQ(err.Text(), c.want) << c.text;
    EXPECT_EQ(plan.bounds, (std::vector<int64_t>{1, 2})) << "left as it was";
  }
  std::string many = "0";
  for (size_t i = 1; i <= kMaxSlices + 1; ++i) many += "," + std::to_string(i);
  SlicePlan plan;
  EXPECT_EQ(ParseSlicePlan(many, &plan).Text(), "more than 4096 slices");
}

TEST(SlicePlanTest, TimestampsPlacedInHalfOpenSlices) {
  const struct {
    const char* timestamp;
    bool in;
  } cases[] = {
      {"1797328800000000000", true},   // the first nanosecond of the slice
      {"1797328799999999999", false},  // the last one before it
      {"1797328859999999999", true},   // the last one of the slice
      {"1797328860000000000", false},  // the first of the next slice
      {"5", false},
      // What cannot be placed is kept.
      {"", true},
      {"2026-12-15T10:00:00Z", true},
      {"-1", true},
      {"99999999999999999999", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TimestampInSlice(c.timestamp, kT0, kT0 + kMinute), c.in) << c.timestamp;
  }
}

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

TEST(SlicePlanTest, PagesKeepOnlyTheEventsOfTheirSlice) {
  // Events at the edges on either side, with the same timestamp twice.
  QueryAnswer page =
      Page({"59999999999", "60000000000", "60000000000", "119999999999", "120000000000"});
  KeepEventsInSlice(&page, 60'000, 120'000);
  EXPECT_EQ(Messages(page),
            (std::vector<std::string>{"at 60000000000", "at 60000000000", "at 119999999999"}));
  EXPECT_EQ(page.Header.Status, "success");
  EXPECT_EQ(page.Header.Message, "m");
  EXPECT_EQ(page.Header.ContinuationToken, "T");
  EXPECT_TRUE(page.HasMatches);

  QueryAnswer none = Page({"1", "2"});
  KeepEventsInSlice(&none, 60'000, 120'000);
  EXPECT_EQ(none.EventCount(), 0u);
  EXPECT_TRUE(none.HasMatches);  // still a list, if an empty one
}

}  // namespace
}  // namespace sedgeway
