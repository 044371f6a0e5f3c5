#include "cli/run/slice_scheduler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace sedgeway {
namespace {

// A service of `pages[s]` pages for slice s: page p of slice s brings the
// token "s/p+1"; the last brings none. Each page holds one event naming it.
struct FakeSlices {
  std::vector<int> pages;
  // Waits before each answer, per slice.
  std::vector<std::chrono::milliseconds> latency;
  std::atomic<int> in_flight{0}, most_in_flight{0};
  // Pages fetched, in flight included, less those the test has printed.
  std::atomic<int> held{0}, most_held{0};
  std::mutex mu;
  std::vector<std::string> asked;

  // Fetch, as the scheduler calls it.
  SliceScheduler::Fetch AsFetch() {
    return [this](Context& ctx, size_t s, const std::string& t, QueryAnswer* out) {
      return Fetch(ctx, s, t, out);
    };
  }

  Error Fetch(Context& ctx, size_t slice, const std::string& token, QueryAnswer* out) {
    const int now = ++in_flight;
    for (int seen = most_in_flight;
         now > seen && !most_in_flight.compare_exchange_weak(seen, now);) {
    }
    const int h = ++held;
    for (int seen = most_held; h > seen && !most_held.compare_exchange_weak(seen, h);) {
    }
    {
      std::lock_guard<std::mutex> lock(mu);
      asked.push_back(std::to_string(slice) + ":" + token);
    }
    const Error slept = ctx.Sleep(slice < latency.size() ? latency[slice] : latency.back());
    --in_flight;
    if (slept) {
      --held;
      return slept;
    }
    const int page = token.empty() ? 0 : std::stoi(token.substr(token.find('/') + 1));
    QueryResponse r;
    r.Status = "success";
    r.Matches.emplace();
    LogEvent e;
    e.Message = std::to_string(slice) + "." + std::to_string(page);
    r.Matches->push_back(e);
    if (page + 1 < pages[slice])
      r.ContinuationToken = std::to_string(slice) + "/" + std::to_string(page + 1);
    *out = QueryAnswer::FromRecord(std::move(r));
    return Error();
  }
};

std::string Name(const SlicePage& page) {
  std::string name;
  page.answer.ForEachEvent([&](const LogEvent& e) { name = e.Message; });
  return name;
}

// Every page in print order, as the printer takes them; stops at a failure.
std::vector<std::string> Drain(SliceScheduler& scheduler, FakeSlices& service, Error* err,
                               std::chrono::milliseconds print_time = {}) {
  std::vector<std::string> out;
  for (;;) {
    SlicePage page;
    bool done = false;
    if (!out.empty()) --service.held;  // the page before is printed
    *err = scheduler.Next(&page, &done);
    if (*err || done) return out;
    out.push_back(Name(page));
    std::this_thread::sleep_for(print_time);
  }
}

using std::chrono::milliseconds;

TEST(SliceSchedulerTest, PagesComeOutInTimeOrderWithinTheBudget) {
  FakeSlices service;
  // The first slice is the slowest and has the most pages: later slices
  // fill the budget meanwhile and must leave it room.
  service.pages = {6, 1, 3, 2, 5, 1, 4};
  service.latency = {milliseconds(8), milliseconds(1)};
  Context run;
  std::vector<std::string> want;
  for (size_t s = 0; s < service.pages.size(); ++s) {
    for (int p = 0; p < service.pages[s]; ++p)
      want.push_back(std::to_string(s) + "." + std::to_string(p));
  }
  for (int workers : {1, 3}) {
    SCOPED_TRACE(workers);
    service.held = 0;
    service.most_held = 0;
    service.most_in_flight = 0;
    SliceScheduler scheduler(run, service.pages.size(), 0, "", workers, 2 * workers,
                             service.AsFetch());
    Error err;
    EXPECT_EQ(Drain(scheduler, service, &err, milliseconds(2)), want);
    EXPECT_FALSE(err) << err.Text();
    EXPECT_LE(service.most_in_flight, workers);
    EXPECT_LE(service.most_held, 2 * workers);
  }
}

TEST(SliceSchedulerTest, ResumesFromASliceAndItsToken) {
  FakeSlices service;
  service.pages = {3, 3, 2};
  service.latency = {milliseconds(0)};
  Context run;
  SliceScheduler scheduler(run, 3, 1, "1/2", 2, 4, service.AsFetch());
  Error err;
  EXPECT_EQ(Drain(scheduler, service, &err), (std::vector<std::string>{"1.2", "2.0", "2.1"}));
  EXPECT_FALSE(err);
  // Slice 0 is never asked for; slice 2 starts from its first page.
  for (const std::string& a : service.asked) EXPECT_NE(a[0], '0') << a;
}

TEST(SliceSchedulerTest, AFailureComesAfterThePagesBeforeIt) {
  FakeSlices service;
  service.pages = {2, 3, 2};
  service.latency = {milliseconds(0)};
  Context run;
  SliceScheduler scheduler(run, 3, 0, "", 3, 6,
                           [&](Context& ctx, size_t s, const std::string& t, QueryAnswer* out) {
                             if (s == 1 && t == "1/1") return Error::Plain("page failed");
                             return service.Fetch(ctx, s, t, out);
                           });
  Error err;
  EXPECT_EQ(Drain(scheduler, service, &err), (std::vector<std::string>{"0.0", "0.1", "1.0"}));
  EXPECT_EQ(err.Text(), "page failed");
}

TEST(SliceSchedulerTest, ARepeatedTokenEndsTheRunAfterItsPage) {
  Context run;
  FakeSlices service;
  service.pages = {1, 1};
  service.latency = {milliseconds(0)};
  SliceScheduler scheduler(run, 2, 0, "", 2, 4,
                           [&](Context&, size_t, const std::string&, QueryAnswer* out) {
                             QueryResponse r;
                             r.Status = "success";
                             r.Matches.emplace();
                             r.ContinuationToken = "again";
                             *out = QueryAnswer::FromRecord(std::move(r));
                             return Error();
                           });
  Error err;
  EXPECT_EQ(Drain(scheduler, service, &err).size(), 2u);  // "again" once, then again
  const std::string text = err.Text();
  EXPECT_EQ(text.rfind("API_ERROR: service repeated a continuation token\n", 0), 0u) << text;
  EXPECT_NE(text.find("Caused by: page 2 of time slice 1 brought a token already sent for it"),
            std::string::npos)
      << text;
}

TEST(SliceSchedulerTest, EndsItsWorkersWhenStoppedOrWhenTheRunEnds) {
  for (bool by_run : {false, true}) {
    FakeSlices service;
    service.pages = {100, 100, 100, 100};
    service.latency = {milliseconds(0), milliseconds(60'000)};  // later slices hang
    Context run;
    SliceScheduler scheduler(run, 4, 0, "", 4, 8, service.AsFetch());
    SlicePage page;
    bool done = false;
    ASSERT_FALSE(scheduler.Next(&page, &done));
    if (by_run) {
      run.Cancel();
      // Pages already there may still come; then the run's end.
      Error err;
      while (!(err = scheduler.Next(&page, &done)) && !done) {
      }
      EXPECT_TRUE(err);
    } else {
      scheduler.Stop();
    }
    // The destructor joins workers that were waiting in requests and for room.
  }
}

}  // namespace
}  // namespace sedgeway
