#ifndef SEDGEWAY_BASE_ERRORS_ERROR_H_
#define SEDGEWAY_BASE_ERRORS_ERROR_H_

#include <memory>
#include <string>
#include <string_view>

namespace sedgeway {

// Error kinds. A kind is a text so that records built by hand may carry any
// kind; the constructors below only ever use these nine.
inline constexpr std::string_view kAPIError = "API_ERROR";
inline constexpr std::string_view kAuthError = "AUTH_ERROR";
inline constexpr std::string_view kConfigError = "CONFIG_ERROR";
inline constexpr std::string_view kContextError = "CONTEXT_ERROR";
inline constexpr std::string_view kNetworkError = "NETWORK_ERROR";
inline constexpr std::string_view kParseError = "PARSE_ERROR";
// The system could not give what the run needed (a thread, a file
// descriptor, memory): neither the service's fault nor the network's.
inline constexpr std::string_view kResourceError = "RESOURCE_ERROR";
inline constexpr std::string_view kUsageError = "USAGE_ERROR";
inline constexpr std::string_view kValidationError = "VALIDATION_ERROR";

// What brought an error about, where its kind's suggestion depends on it
// (CONTEXT_ERROR: an interrupt, a hang-up, a termination signal, the
// deadline); kAny for every other error.
enum class ErrorCause { kAny, kInterrupt, kHangup, kTermination, kTimeout };

class SedgewayError;

// An error value: either no error, a plain error (only a text, such as a
// command-line parser message or a library failure), or a SedgewayError.
// Cheap to copy; the payload is shared and immutable.
//
// Three plain errors are special: the cancellation and the deadline expiry of a
// Context, and the end of a run by a signal. They are recognised by identity
// (IsCanceled / IsDeadlineExceeded / EndedBySignal), never by their text.
class Error {
 public:
  Error() = default;       // no error
  Error(SedgewayError e);  // NOLINT(google-explicit-constructor): errors convert freely

  static Error Plain(std::string text);
  static Error Canceled();  // "context canceled"
  // The same cancellation, caused by signal `sig` (see CancelSignal).
  static Error CanceledBySignal(int sig);
  static Error DeadlineExceeded();  // "context deadline exceeded"
  // The run was cut short by signal `sig`: the process is to end as if
  // killed by it, printing nothing ("ended by signal N").
  static Error Signal(int sig);

  explicit operator bool() const { return rep_ != nullptr; }
  bool ok() const { return rep_ == nullptr; }

  // The error's full text (for a SedgewayError, its Error() text). Empty when ok().
  std::string Text() const;

  // The SedgewayError held, or nullptr for none and for plain errors.
  const SedgewayError* AsSedgeway() const;

  bool IsCanceled() const;
  // The signal behind a cancellation (Error::CanceledBySignal); 0 for any
  // other error, a cancellation without one included.
  int CancelSignal() const;
  bool IsDeadlineExceeded() const;
  // The signal of an Error::Signal; 0 for any other error and for none.
  int EndedBySignal() const;

 private:
  struct Rep;
  explicit Error(std::shared_ptr<const Rep> rep) : rep_(std::move(rep)) {}
  std::shared_ptr<const Rep> rep_;
};

// The program's error type: kind, message, suggestion, optional cause and exit code.
class SedgewayError {
 public:
  // An error with a suggestion of its own, not its kind's.
  SedgewayError(std::string type, std::string message, std::string suggestion,
                sedgeway::Error cause, int exit_code);

  // An error of a kind of the table (error_kinds.h) carrying the kind's
  // suggestion and exit code for `why`.
  static SedgewayError OfKind(std::string_view type, ErrorCause why, std::string message,
                              sedgeway::Error cause);

  const std::string& type() const { return type_; }
  const std::string& message() const { return message_; }
  const std::string& suggestion() const { return suggestion_; }
  const sedgeway::Error& cause() const { return cause_; }
  int exit_code() const { return exit_code_; }
  // Whether the suggestion is the kind's (OfKind) rather than the error's own,
  // and for which cause: other texts (an agent's) are found by these, never
  // by comparing the suggestion.
  bool HasKindSuggestion() const { return kind_suggestion_; }
  ErrorCause why() const { return why_; }

  // "KIND: message", then "\nSuggestion: ..." when there is a suggestion, then
  // "\nCaused by: ..." when there is a cause.
  std::string Error() const;

  // exit_code() when it is not 0, otherwise the code of the kind.
  int GetExitCode() const;

  // Compact JSON: {"error":{"type":..,"message":..,"suggestion":..,"exit_code":N}};
  // "suggestion" is left out when empty; the cause is never included. The
  // password of any URL in the message is redacted.
  std::string ToJSON() const;

 private:
  std::string type_;
  std::string message_;
  std::string suggestion_;
  sedgeway::Error cause_;
  int exit_code_;
  bool kind_suggestion_ = false;
  ErrorCause why_ = ErrorCause::kAny;
};

// Constructors of the nine kinds (SedgewayError::OfKind).
SedgewayError NewAPIError(std::string message, Error cause = Error());
SedgewayError NewAuthError(std::string message, Error cause = Error());
SedgewayError NewConfigError(std::string message, Error cause = Error());
// The suggestion depends on the cause: cancellation, deadline expiry, or other.
SedgewayError NewContextError(std::string message, Error cause = Error());
SedgewayError NewNetworkError(std::string message, Error cause = Error());
SedgewayError NewParseError(std::string message, Error cause = Error());
SedgewayError NewResourceError(std::string message, Error cause = Error());
SedgewayError NewUsageError(std::string message, Error cause = Error());
SedgewayError NewValidationError(std::string message, Error cause = Error());

}  // namespace sedgeway

#endif  // SEDGEWAY_BASE_ERRORS_ERROR_H_
