#include "base/errors/error.h"

#include "base/app/version.h"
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
  if (type_ == kAuthError) return 4;
  if (type_ == kConfigError) return 5;
  if (type_ == kNetworkError) return 3;
  if (type_ == kValidationError) return 6;
  if (type_ == kUsageError) return 2;
  return 1;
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

SedgewayError NewAPIError(std::string message, Error cause) {
  return SedgewayError(std::string(kAPIError), std::move(message),
                       "Please check your query syntax and try again. Use --verbose for more "
                       "details",
                       std::move(cause), 1);
}

SedgewayError NewAuthError(std::string message, Error cause) {
  return SedgewayError(
      std::string(kAuthError), std::move(message),
      std::string("Please check your API token. You can find API tokens at ") + kAPIKeyPage,
      std::move(cause), 4);
}

SedgewayError NewConfigError(std::string message, Error cause) {
  return SedgewayError(std::string(kConfigError), std::move(message),
                       "Check your configuration file syntax", std::move(cause), 5);
}

SedgewayError NewContextError(std::string message, Error cause) {
  std::string suggestion = "Operation was cancelled or timed out";
  if (cause.IsCanceled()) {
    // Signal numbers are the POSIX ones on every system; see
    // platform/context/signals.h, which this layer cannot include.
    switch (cause.CancelSignal()) {
      case 1:
        suggestion = "Operation was cancelled because its terminal closed (SIGHUP)";
        break;
      case 15:
        suggestion = "Operation was cancelled by a termination signal (SIGTERM)";
        break;
      default:
        suggestion = "Operation was cancelled by user (Ctrl+C)";
        break;
    }
  } else if (cause.IsDeadlineExceeded()) {
    suggestion = "Operation timed out. Try increasing the timeout with --timeout flag";
  }
  return SedgewayError(std::string(kContextError), std::move(message), std::move(suggestion),
                       std::move(cause), 1);
}

SedgewayError NewNetworkError(std::string message, Error cause) {
  return SedgewayError(std::string(kNetworkError), std::move(message),
                       "Check your internet connection and server URL. Use --verbose for more "
                       "details",
                       std::move(cause), 3);
}

SedgewayError NewParseError(std::string message, Error cause) {
  return SedgewayError(std::string(kParseError), std::move(message),
                       "Check the response format or try again later", std::move(cause), 1);
}

SedgewayError NewResourceError(std::string message, Error cause) {
  return SedgewayError(std::string(kResourceError), std::move(message),
                       "Try again when fewer programs compete for the system's resources",
                       std::move(cause), 1);
}

SedgewayError NewUsageError(std::string message, Error cause) {
  return SedgewayError(std::string(kUsageError), std::move(message),
                       "Use --help to see available commands and options", std::move(cause), 2);
}

SedgewayError NewValidationError(std::string message, Error cause) {
  return SedgewayError(std::string(kValidationError), std::move(message),
                       "Please check the command usage with --help", std::move(cause), 6);
}

}  // namespace sedgeway
