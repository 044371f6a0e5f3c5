#ifndef SEDGEWAY_MCP_RESULT_BUDGET_H_
#define SEDGEWAY_MCP_RESULT_BUDGET_H_

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include "platform/context/context.h"
#include "platform/io/output.h"

namespace sedgeway {

// The memory that the records of the tool calls running together may hold
// at once. A call takes more as its record grows and gives all of it back
// once its answer is written. A call that would take the total past the
// budget waits until others give theirs back, unless no call older than it
// holds any: the oldest goes on whatever the total, so that some call always
// moves and the waits end. The total may so pass the budget by what the
// oldest call takes beyond it, never by more.
class ResultBudget {
 public:
  explicit ResultBudget(size_t total) : total_(total) {}
  ResultBudget(const ResultBudget&) = delete;
  ResultBudget& operator=(const ResultBudget&) = delete;

  // One call's part, from its start to the end of its answer; older parts
  // are the ones made first.
  class Share {
   public:
    explicit Share(ResultBudget& budget);
    ~Share();  // gives back what it holds
    Share(const Share&) = delete;
    Share& operator=(const Share&) = delete;

    // Makes what the share holds `bytes`, when that is more than it holds,
    // waiting as the budget says; false, without taking any, when `stop`
    // ends before it may (at once, when it has ended already).
    bool GrowTo(size_t bytes, Context& stop);
    size_t held() const;

   private:
    ResultBudget& budget_;
    const uint64_t age_;
    size_t held_ = 0;  // guarded by budget_.mu_
  };

  size_t held() const;  // by every share

 private:
  const size_t total_;
  mutable std::mutex mu_;
  std::condition_variable cv_;  // a share gave some back, or a wait was stopped
  size_t held_ = 0;
  uint64_t next_age_ = 0;
  // The shares that hold some or wait for some, by age: the first may
  // always take.
  std::set<uint64_t> taking_;
};

// A tool call's standard output, which is its record, kept whole up to
// `cap` bytes: past that, the answer is refused anyway, so the text is
// dropped with whatever comes after it and `stop` is cancelled (a max_events
// call would go on fetching pages for nothing). The memory the text takes
// beyond its first `free` bytes comes from `share`: a write that needs more
// waits there. When `stop` ends that wait, the text is dropped too: the
// call was cancelled and answers nothing.
class RecordWriter : public Writer {
 public:
  RecordWriter(size_t cap, size_t free, ResultBudget::Share& share, Context& stop)
      : cap_(cap), free_(free), share_(share), stop_(stop) {}
  void Write(std::string_view data) override;
  const std::string& text() const { return text_; }
  bool over() const { return over_; }

 private:
  const size_t cap_;
  const size_t free_;
  ResultBudget::Share& share_;
  Context& stop_;
  std::string text_;
  bool over_ = false;
  bool dropped_ = false;
};

}  // namespace sedgeway

#endif  // SEDGEWAY_MCP_RESULT_BUDGET_H_
