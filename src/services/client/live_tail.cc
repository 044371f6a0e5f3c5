#include <chrono>
#include <string>
#include <utility>

#include "services/client/client.h"
#include "services/client/decode.h"
#include "services/client/event_stream.h"
#include "services/client/payload.h"
#include "services/client/records.h"

namespace sedgeway {

namespace {

constexpr std::chrono::seconds kPollInterval(2);
constexpr int64_t kPollPageSize = 1000;

JSONObject TailPayload(const TailParams& p, int64_t max_count) {
  JSONObject payload;
  payload.Set("queryType", JSONValue::String("log"));
  payload.Set("pageMode", JSONValue::String("tail"));
  payload.Set("maxCount", IntValue(max_count));
  SetIfNotEmpty(&payload, "filter", p.Filter);
  SetIfNotEmpty(&payload, "priority", p.Priority);
  return payload;
}

// Hands the answer's events over one by one, in order; each waits for the
// reader.
void HandOver(QueryResponse& answer, EventStream& stream) {
  if (!answer.Matches) return;
  for (LogEvent& event : *answer.Matches) stream.Send(std::move(event));
}

// Closes the stream on every return of Tail, after the last hand-over.
class StreamCloser {
 public:
  explicit StreamCloser(EventStream& stream) : stream_(stream) {}
  StreamCloser(const StreamCloser&) = delete;
  StreamCloser& operator=(const StreamCloser&) = delete;
  ~StreamCloser() { stream_.Close(); }

 private:
  EventStream& stream_;
};

}  // namespace

Error Client::Tail(Context& ctx, const TailParams& p, EventStream& stream) {
  StreamCloser closer(stream);

  // Status, message and continuation token carry over from answer to answer
  // when a poll answer leaves them out; the events never do.
  QueryResponse state;
  // The last non-empty token received: where a later tail may resume. An
  // answer may set the token of the next poll to "", which resumes nothing.
  std::string resume_token = p.ContinuationToken;
  auto hand_over = [&]() -> Error {
    if (p.CheckToken) {
      if (Error err = p.CheckToken(state.ContinuationToken)) return err;
    }
    HandOver(state, stream);
    if (!state.ContinuationToken.empty()) resume_token = state.ContinuationToken;
    stream.SendCheckpoint(resume_token);
    return Error();
  };

  std::string body;
  const bool resumed = !p.ContinuationToken.empty();
  if (resumed) {
    state.ContinuationToken = p.ContinuationToken;
  } else {
    // The first request asks for the latest Lines events, whatever the number.
    if (Error err = Fetch(ctx, "query", TailPayload(p, p.Lines), /*log_response=*/true, &body)) {
      return err;
    }
    if (Error err = DecodeQueryResponse(&body, &state)) {
      return NewParseError("failed to parse response", err);
    }
    if (state.Status != kSuccessStatus) return AnswerError(state.Message);
    if (Error err = hand_over()) return err;
  }

  // A resumed tail polls at once: it has waited long enough between runs.
  for (bool wait = !resumed;; wait = true) {
    // The context's own error, unwrapped: the caller tells an interrupt apart
    // from a failure by it.
    if (wait) {
      if (Error err = clock_->Sleep(ctx, kPollInterval)) return err;
    }

    JSONObject payload = TailPayload(p, kPollPageSize);
    payload.Set("continuationToken", JSONValue::String(state.ContinuationToken));
    if (Error err = Fetch(ctx, "query", std::move(payload), /*log_response=*/false, &body)) {
      return err;
    }
    // A poll's events are its own: no list left from the previous answer.
    state.Matches.reset();
    if (Error err = DecodeQueryResponse(&body, &state)) {
      return NewParseError("failed to parse response", err);
    }
    if (state.Status != kSuccessStatus) return AnswerError(state.Message);
    if (Error err = hand_over()) return err;
  }
}

}  // namespace sedgeway
