#include "cli/run/query_all.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <thread>
#include <unordered_set>
#include <utility>

#include "cli/run/paging_loop.h"
#include "cli/run/query_run.h"
#include "platform/os/memory.h"

namespace sedgeway {

namespace {

// The next page, asked for on a thread of its own while the current one is
// printed.
class Prefetch {
 public:
  Prefetch(Client& client, Context& ctx, std::chrono::nanoseconds timeout, QueryParams params)
      : thread_([this, &client, &ctx, timeout, params = std::move(params)] {
          err_ = FetchPage(client, ctx, timeout, params, &answer_);
        }) {}
  Prefetch(const Prefetch&) = delete;
  Prefetch& operator=(const Prefetch&) = delete;
  ~Prefetch() {
    if (thread_.joinable()) thread_.join();
  }

  // Waits for the answer.
  Error Wait(QueryAnswer* out) {
    thread_.join();
    if (!err_) *out = std::move(answer_);
    return err_;
  }

 private:
  QueryAnswer answer_;
  Error err_;
  std::thread thread_;  // last: starts once the members it fills exist
};

// The pages of a run in one piece: one chain of continuation tokens, each
// page asked for while the one before is printed.
class TokenChain final : public PageSource {
 public:
  TokenChain(Client& client, Context& ctx, std::chrono::nanoseconds timeout, QueryParams params,
             int64_t max_events)
      : client_(client),
        ctx_(ctx),
        timeout_(timeout),
        params_(std::move(params)),
        first_wanted_(max_events > 0 ? max_events : INT64_MAX) {
    // Every token this run has sent: a service that hands one out again
    // would send the run round the same pages for ever.
    if (!params_.ContinuationToken.empty()) sent_.insert(params_.ContinuationToken);
  }

  Error Next(SlicePage* page, bool* done) override {
    *done = false;
    const Error err =
        next_ ? next_->Wait(&page->answer)
              : FetchPage(client_, ctx_, timeout_,
                          Request(params_.ContinuationToken, first_wanted_), &page->answer);
    next_.reset();
    if (err) return err;
    ++pages_;
    page->next_token = page->answer.Header.ContinuationToken;
    // A repeated token leads back to pages already printed: the page that
    // brings it is the last.
    repeated_ = !page->next_token.empty() && !sent_.insert(page->next_token).second;
    if (repeated_) page->next_token.clear();
    return Error();
  }

  // A page without events does not end the range: only the token says
  // whether more follow (the service may scan a stretch and find nothing).
  bool IsLast(const SlicePage& page) const override { return page.next_token.empty(); }

  void Ahead(const SlicePage& page, int64_t wanted) override {
    if (page.next_token.empty() || wanted <= 0) return;
    next_.emplace(client_, ctx_, timeout_, Request(page.next_token, wanted));
  }

  Error After() const override {
    if (!repeated_) return Error();
    return NewAPIError("service repeated a continuation token",
                       Error::Plain("page " + std::to_string(pages_) +
                                    " brought a token already sent in this run"));
  }

  // The run's context ends the page in flight.
  void Stop() override {}

 private:
  // The request for the page that `token` brings: the page size, or less
  // when fewer events are still `wanted`, so that the last page ends
  // exactly at --max-events and is printed whole.
  QueryParams Request(const std::string& token, int64_t wanted) const {
    QueryParams p = params_;
    p.ContinuationToken = token;
    p.MaxCount = std::min(params_.MaxCount, wanted);
    return p;
  }

  Client& client_;
  Context& ctx_;
  const std::chrono::nanoseconds timeout_;
  const QueryParams params_;
  // The events wanted of the whole run.
  const int64_t first_wanted_;
  std::unordered_set<std::string> sent_;
  std::optional<Prefetch> next_;
  int64_t pages_ = 0;
  bool repeated_ = false;
};

// The place of a run in one piece: the continuation token in force.
class TokenPlace final : public PlaceKeeper {
 public:
  TokenPlace(CursorFile* cursor, const std::string& token)
      : PlaceKeeper(cursor), token_(token), document_token_(token) {}

  void Pass(const SlicePage& page, size_t limit) override {
    // A page cut short (a service that sent more than was asked for)
    // leaves the token where it was: the next run prints the rest of it
    // again rather than never. A repeated token (never handed on) leads
    // back to pages already printed, so it is never kept; the range counts
    // as done, and a rerun with the cursor prints nothing again.
    const bool whole = limit == page.answer.EventCount();
    if (whole) {
      document_token_ = page.next_token;
      if (!page.next_token.empty()) token_ = page.next_token;
    }
    finished_ = whole && page.next_token.empty();
  }

  // The place after the last page is kept once the output is whole.
  bool KeepsBeforeEnd(bool goes_on) const override { return goes_on; }

  Error Save() override { return cursor_->Save(token_, finished_); }

  std::string DocumentToken() const override { return document_token_; }

 private:
  // The last non-empty token of a page printed whole: where the next run
  // resumes.
  std::string token_;
  // What brings the page after the last one printed whole, as that answer
  // gave it: empty once the range is done. The JSON document ends with it.
  std::string document_token_;
  // Whether the last page printed ends the range.
  bool finished_ = false;
};

}  // namespace

Error RunPagedQuery(RunContext& run_ctx, Command& cmd, const Session& session, std::string* output,
                    const PagedQuery& query) {
  // A page's buffers (its text, the parser's index of it) are megabytes each
  // and come and go with every page: mapped and unmapped each time, the
  // run's memory stays that of a page or two however long it runs.
  MapLargeBlocksSeparately();
  std::unique_ptr<Client> client = run_ctx.NewClient(session.config);
  // No deadline for the run: each page has its own.
  const std::shared_ptr<Context> ctx = run_ctx.NewCommandContext(std::nullopt);
  TokenChain source(*client, *ctx, session.timeout, query.params, query.max_events);
  TokenPlace place(query.cursor, query.params.ContinuationToken);
  return RunPagingLoop(run_ctx, cmd, session, output, query, *ctx, source, place);
}

}  // namespace sedgeway
