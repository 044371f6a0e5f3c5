/*
 * Both templates fetch the answer text, decode it into a local record, check its status and only
 * then move it to the caller, so *out keeps its old value on every error. They differ in where the
 * text buffer comes from and in who decodes it.
 */
#ifndef SEDGEWAY_SERVICES_CLIENT_ANSWER_H_
#define SEDGEWAY_SERVICES_CLIENT_ANSWER_H_

// The part of the query operations that follows the request: judging the
// decoded answer. Private to the client's operations.

#include <string>
#include <string_view>
#include <utility>

#include "base/errors/error.h"
#include "services/client/client.h"

namespace sedgeway {

inline constexpr std::string_view kSuccessStatus = "success";

template <typename Record>
Error Client::Call(Context& ctx, const std::string& endpoint, JSONObject payload,
                   Error (*decode)(const std::string*, Record*), Record* out) {
  std::string body;
  if (Error err = Fetch(ctx, endpoint, std::move(payload), /*log_response=*/true, &body)) {
    return err;
  }
  Record answer;
  if (Error err = decode(&body, &answer)) return NewParseError("failed to parse response", err);
  // Any other status, even an empty one, becomes an API error whose message has the token masked.
  if (answer.Status != kSuccessStatus) return AnswerError(answer.Message);
  *out = std::move(answer);
  return Error();
}

template <typename Answer>
Error Client::CallKept(Context& ctx, const std::string& endpoint, JSONObject payload, Answer* out) {
  // Fetch clears this text before use, so only its capacity can carry over.
  std::string body = answer_buffers_->TakeText();
  if (Error err = Fetch(ctx, endpoint, std::move(payload), /*log_response=*/true, &body)) {
    return err;
  }
  Answer answer;
  if (Error err = answer.Decode(&body, answer_buffers_)) {
    return NewParseError("failed to parse response", err);
  }
  if (answer.Header.Status != kSuccessStatus) return AnswerError(answer.Header.Message);
  *out = std::move(answer);
  return Error();
}

}  // namespace sedgeway

#endif  // SEDGEWAY_SERVICES_CLIENT_ANSWER_H_
