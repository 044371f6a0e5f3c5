#include "base/errors/error.h"

#include "base/errors/error_kinds.h"
#include "base/format/url.h"
#include "base/json/writer.h"

namespace sedgeway {

namespace {

enum class PlainKind { kOrdinary, kCanceled, kDeadlineExceeded, kSignal };

}  // namespace

struct Error::Rep {
  // Exactly one of the two is meaningful: a SedgewayError, or a plain text.
  std::unique_ptr<SedgewayError> sedgeway;
  std::string text;
  PlainKind kind = PlainKind::kOrdinary;
  int signal = 0;  // kSignal, and kCanceled by a signal
};

Error::Error(SedgewayError e) {
  auto rep = std::make_shared<Rep>();
  rep->sedgeway = std::make_unique<SedgewayError>(std::move(e));
  rep_ = std::move(rep);
}

Error Error::Plain(std::string text) {
  auto rep = std::make_shared<Rep>();
  rep->text = std::move(text);
  return Error(std::shared_ptr<const Rep>(std::move(rep)));
}

Error Error::Canceled() {
  static const Error kCanceled = [] {
    auto rep = std::make_shared<Rep>();
    rep->text = "context canceled";
    rep->kind = PlainKind::kCanceled;
    return Error(std::shared_ptr<const Rep>(std::move(rep)));
  }();
  return kCanceled;
}

Error Error::CanceledBySignal(int sig) {
  auto rep = std::make_shared<Rep>();
  rep->text = Canceled().Text();
  rep->kind = PlainKind::kCanceled;
  rep->signal = sig;
  return Error(std::shared_ptr<const Rep>(std::move(rep)));
}

Error Error::DeadlineExceeded() {
  static const Error kDeadline = [] {
    auto rep = std::make_shared<Rep>();
    rep->text = "context deadline exceeded";
    rep->kind = PlainKind::kDeadlineExceeded;
    return Error(std::shared_ptr<const Rep>(std::move(rep)));
  }();
  return kDeadline;
}

Error Error::Signal(int sig) {
  auto rep = std::make_shared<Rep>();
  rep->text = "ended by signal " + std::to_string(sig);
  rep->kind = PlainKind::kSignal;
  rep->signal = sig;
  return Error(std::shared_ptr<const Rep>(std::move(rep)));
}

std::string Error::Text() const {
  if (!rep_) return "";
  if (rep_->sedgeway) return rep_->sedgeway->Error();
  return rep_->text;
}

const SedgewayError* Error::AsSedgeway() const { return rep_ ? rep_->sedgeway.get() : nullptr; }

bool Error::IsCanceled() const { return rep_ && rep_->kind == PlainKind::kCanceled; }

int Error::CancelSignal() const { return IsCanceled() ? rep_->signal : 0; }

bool Error::IsDeadlineExceeded() const {
  return rep_ && rep_->kind == PlainKind::kDeadlineExceeded;
}

int Error::EndedBySignal() const {
  return rep_ && rep_->kind == PlainKind::kSignal ? rep_->signal : 0;
}

SedgewayError::SedgewayError(std::string type, std::string message, std::string suggestion,
                             sedgeway::Error cause, int exit_code)
    : type_(std::move(type)),
      message_(std::move(message)),
      suggestion_(std::move(suggestion)),
      cause_(std::move(cause)),
      exit_code_(exit_code) {}

std::string SedgewayError::Error() const {
  std::string text = type_ + ": " + message_;
  if (!suggestion_.empty()) text += "\nSuggestion: " + suggestion_;
  if (cause_) text += "\nCaused by: " + cause_.Text();
  return text;
}

int SedgewayError::GetExitCode() const {
  if (exit_code_ != 0) return exit_code_;
  const ErrorKindInfo* row = FindErrorKind(type_);
  return row ? row->exit_code : 1;
}

std::string SedgewayError::ToJSON() const {
  std::string out;
  JSONWriter w(&out, /*indent=*/false);
  w.BeginObject();
  w.Key("error");
  w.BeginObject();
  w.Key("type");
  w.String(type_);
  w.Key("message");
  // A message may quote an address (a proxy, a redirect target).
  w.String(RedactURLPasswords(message_));
  if (!suggestion_.empty()) {
    w.Key("suggestion");
    w.String(suggestion_);
  }
  w.Key("exit_code");
  w.Int(GetExitCode());
  w.EndObject();
  w.EndObject();
  return out;
}

SedgewayError SedgewayError::OfKind(std::string_view type, ErrorCause why, std::string message,
                                    sedgeway::Error cause) {
  const ErrorKindInfo* row = FindErrorKind(type, why);
  SedgewayError e(std::string(type), std::move(message), row ? row->suggestion : "",
                  std::move(cause), row ? row->exit_code : 1);
  e.kind_suggestion_ = true;
  e.why_ = why;
  return e;
}

SedgewayError NewAPIError(std::string message, Error cause) {
  return SedgewayError::OfKind(kAPIError, ErrorCause::kAny, std::move(message), std::move(cause));
}

SedgewayError NewAuthError(std::string message, Error cause) {
  return SedgewayError::OfKind(kAuthError, ErrorCause::kAny, std::move(message), std::move(cause));
}

SedgewayError NewConfigError(std::string message, Error cause) {
  return SedgewayError::OfKind(kConfigError, ErrorCause::kAny, std::move(message),
                               std::move(cause));
}

SedgewayError NewContextError(std::string message, Error cause) {
  ErrorCause why = ErrorCause::kAny;
  if (cause.IsCanceled()) {
    // Signal numbers are the POSIX ones on every system; see
    // platform/context/signals.h, which this layer cannot include.
    switch (cause.CancelSignal()) {
      case 1:
        why = ErrorCause::kHangup;
        break;
      case 15:
        why = ErrorCause::kTermination;
        break;
      default:
        why = ErrorCause::kInterrupt;
        break;
    }
  } else if (cause.IsDeadlineExceeded()) {
    why = ErrorCause::kTimeout;
  }
  return SedgewayError::OfKind(kContextError, why, std::move(message), std::move(cause));
}

SedgewayError NewNetworkError(std::string message, Error cause) {
  return SedgewayError::OfKind(kNetworkError, ErrorCause::kAny, std::move(message),
                               std::move(cause));
}

SedgewayError NewParseError(std::string message, Error cause) {
  return SedgewayError::OfKind(kParseError, ErrorCause::kAny, std::move(message), std::move(cause));
}

SedgewayError NewResourceError(std::string message, Error cause) {
  return SedgewayError::OfKind(kResourceError, ErrorCause::kAny, std::move(message),
                               std::move(cause));
}

SedgewayError NewUsageError(std::string message, Error cause) {
  return SedgewayError::OfKind(kUsageError, ErrorCause::kAny, std::move(message), std::move(cause));
}

SedgewayError NewValidationError(std::string message, Error cause) {
  return SedgewayError::OfKind(kValidationError, ErrorCause::kAny, std::move(message),
                               std::move(cause));
}

}  // namespace sedgeway
