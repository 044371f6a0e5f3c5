#ifndef SEDGEWAY_CLI_RENDER_RENDER_EVENTS_H_
#define SEDGEWAY_CLI_RENDER_RENDER_EVENTS_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <functional>

#include "base/errors/error.h"
#include "base/json/value.h"
#include "base/json/writer.h"
#include "platform/io/output.h"
#include "services/client/decode_stream.h"
#include "services/client/records.h"
#include "services/validation/output_formats.h"

namespace sedgeway {

// The events to print, visited in order: a decoded list, or an answer read one
// event at a time. Refers to its source, which must outlive it.
class Events {
 public:
  Events(const std::vector<LogEvent>& list) : list_(&list) {}  // NOLINT: a list is events
  Events(const QueryAnswer& answer) : answer_(&answer) {}      // NOLINT: so is an answer
  // The first `limit` events of an answer.
  Events(const QueryAnswer& answer, size_t limit) : answer_(&answer), limit_(limit) {}
  bool empty() const { return list_ ? list_->empty() : answer_->EventCount() == 0 || limit_ == 0; }
  // Without `attributes`, events may arrive without their attributes.
  void ForEach(const std::function<void(const LogEvent&)>& fn, bool attributes = true) const;

 private:
  const std::vector<LogEvent>* list_ = nullptr;
  const QueryAnswer* answer_ = nullptr;
  size_t limit_ = SIZE_MAX;
};

// Renderers of log events. Every renderer writes to the writer it is given
// (the run's standard output), keeps no state and ignores write errors.

// The plain value text of a decoded JSON value: a text as is, a number in its
// shortest %v form (1e+06), true/false, <nil>, [a b], map[a:x b:1] (keys in
// byte order), applied recursively.
void AppendPlainValue(std::string* out, const JSONValue& value);

// One letter for a severity: D (2 or less), I (3), W (4), E (5), F (6 or more).
char SeverityChar(int64_t severity);

// The time of day in UTC ("15:04:05", fraction dropped) of a timestamp that is
// a count of nanoseconds since 1970 or an RFC 3339 date-time; empty for an
// empty timestamp; any other text is returned unchanged.
std::string FormatCompactTimestamp(std::string_view timestamp);

// An event reduced to the comma-separated `fields` (timestamp, severity,
// message, thread, or attribute names lifted to the top level) as one JSON
// object, keys in byte order; a field the event lacks is left out.
class FieldSelection {
 public:
  explicit FieldSelection(std::string_view fields);
  void Write(JSONWriter& w, const LogEvent& e) const;

 private:
  std::vector<std::string> fields_;
};

// The events reduced by FieldSelection, as one JSON document: a list of
// objects, or null when there are no events. An encoding failure returns
// PARSE_ERROR "failed to marshal JSON".
Error OutputFilteredJSON(Writer& out, const Events& events, std::string_view fields, bool indent);

// A CSV table with the comma-separated `columns` (timestamp,severity,message
// when empty): a header row of the trimmed names, then one row per event.
void OutputCSV(Writer& out, const Events& events, std::string_view columns);
// The rows of OutputCSV alone, for events that continue a table already
// begun.
void OutputCSVRows(Writer& out, const Events& events, std::string_view columns);

// "<timestamp> [<severity>] <message>", " (thread: ...)", " [k=v, ...]".
void OutputSingleLine(Writer& out, const Events& events);
// "<hh:mm:ss> <severity letter> <message>".
void OutputCompact(Writer& out, const Events& events);
// Blocks of "Timestamp:", "Severity:", "Message:", "Thread:", "Attributes:"
// lines, separated by one empty line.
void OutputMultiLine(Writer& out, const Events& events);
// The blocks of OutputMultiLine for events that follow blocks already
// printed: the first one, too, comes after an empty line.
void OutputMultiLineContinued(Writer& out, const Events& events);

// The live-tail renderers: one event each, written and flushed at once.
void OutputTailMessageOnly(Writer& out, const LogEvent& event);
// One compact JSON object and a line feed; an event that cannot be encoded
// prints nothing.
void OutputTailJSON(Writer& out, const LogEvent& event);
void OutputTailCompact(Writer& out, const LogEvent& event);
void OutputTailSingleLine(Writer& out, const LogEvent& event);
// The multi-line block followed by a line "---".
void OutputTailMultiLine(Writer& out, const LogEvent& event);

// The live-tail renderer of `format`: what tail prints for its --output name
// (output_formats.h); the message alone for a format without one of its own.
using TailPrinter = void (*)(Writer&, const LogEvent&);
TailPrinter TailPrinterFor(OutputFormat format);

}  // namespace sedgeway

#endif  // SEDGEWAY_CLI_RENDER_RENDER_EVENTS_H_
