/*
 * Prints log events as filtered JSON, CSV, or one of several text layouts, either as a whole set
 * or one at a time for a tail. Whole-set functions walk the set through Events::ForEach, which
 * hides whether the events come from a list or from a decoded answer, and write as they go. The
 * tail functions format one event with the same line builders and flush after it, and
 * TailPrinterFor picks among them. Attribute values in text and CSV all pass through
 * AppendPlainValue.
 */
#include "cli/render/render_events.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <variant>

#include "base/format/calendar.h"
#include "base/format/integer.h"
#include "base/format/number.h"
#include "base/format/text.h"
#include "base/json/writer.h"
#include "cli/render/json_output.h"
#include "platform/csv/csv_writer.h"
#include "platform/io/output.h"

namespace sedgeway {

namespace {

constexpr int64_t kSecondsPerDay = 24 * 60 * 60;
constexpr int64_t kNanosPerSecond = 1000 * 1000 * 1000;

// Parses an RFC 3339 date-time as Go's time.Parse(time.RFC3339, s) does (a
// fraction of a second after "." or "," is allowed, the hour may have one
// digit, the zone is "Z" or ±hh:mm) and returns the second of the day in UTC.
std::optional<int64_t> Rfc3339SecondOfDay(std::string_view s) {
  using F = TimeField;
  static constexpr TimeLayoutItem kRfc3339[] = {
      {F::kYear},   {F::kLiteral, "-"}, {F::kMonth},  {F::kLiteral, "-"},
      {F::kDay},    {F::kLiteral, "T"}, {F::kHour},   {F::kLiteral, ":"},
      {F::kMinute}, {F::kLiteral, ":"}, {F::kSecond}, {F::kZoneOffset}};
  ParsedTime t;
  if (!ParseTimeLayout(s, kRfc3339, &t)) return std::nullopt;
  // The remainder of a negative number is negative in C++, so a day is added and the remainder
  // taken again: -1 becomes 86399, the last second of the day before.
  return (t.UnixSeconds() % kSecondsPerDay + kSecondsPerDay) % kSecondsPerDay;
}

// Holds for 0 to 99 only; a larger value would give a first character that is no digit. Callers
// pass hours, minutes and seconds of a day.
void AppendTwoDigits(std::string* out, int64_t v) {
  out->push_back(static_cast<char>('0' + v / 10));
  out->push_back(static_cast<char>('0' + v % 10));
}

// The members of `object` as "<name><pair><plain value>", joined by `separator`.
void AppendMembers(std::string* out, const JSONObject& object, std::string_view separator,
                   char pair) {
  bool first = true;
  for (const auto& [name, value] : object) {
    if (!first) out->append(separator);
    first = false;
    out->append(name);
    out->push_back(pair);
    AppendPlainValue(out, value);
  }
}

// Starts with a space so that it can follow other text on the line, as in " [host=a, port=80]".
void AppendAttributesInline(std::string* out, const JSONObject& attributes) {
  out->append(" [");
  AppendMembers(out, attributes, ", ", '=');
  out->push_back(']');
}

// With a thread and one attribute a line reads "<timestamp> [3] started (thread: main) [host=a]";
// an empty thread or attribute set leaves out its part, brackets included.
std::string SingleLine(const LogEvent& e) {
  std::string line = e.Timestamp;
  line.append(" [");
  AppendInt(&line, e.Severity);
  line.append("] ");
  line.append(e.Message);
  if (!e.Thread.empty()) {
    line.append(" (thread: ");
    line.append(e.Thread);
    line.push_back(')');
  }
  if (!e.Attributes.empty()) AppendAttributesInline(&line, e.Attributes);
  line.push_back('\n');
  return line;
}

std::string CompactLine(const LogEvent& e) {
  std::string line = FormatCompactTimestamp(e.Timestamp);
  line.push_back(' ');
  line.push_back(SeverityChar(e.Severity));
  line.push_back(' ');
  line.append(e.Message);
  line.push_back('\n');
  return line;
}

// The block ends with a line break, which the callers count on when they add a blank line or "---"
// after it.
std::string MultiLineBlock(const LogEvent& e) {
  std::string block = "Timestamp: " + e.Timestamp + "\nSeverity: ";
  AppendInt(&block, e.Severity);
  block.append("\nMessage: ");
  block.append(e.Message);
  block.push_back('\n');
  if (!e.Thread.empty()) {
    block.append("Thread: ");
    block.append(e.Thread);
    block.push_back('\n');
  }
  if (!e.Attributes.empty()) {
    block.append("Attributes:\n");
    for (const auto& [name, value] : e.Attributes) {
      block.append("  ");
      block.append(name);
      block.append(": ");
      AppendPlainValue(&block, value);
      block.push_back('\n');
    }
  }
  return block;
}

// Order and repeated names are kept, so " a, b,a" gives a, b, a. CSV columns rely on this;
// FieldSelection drops the repeats later.
std::vector<std::string> TrimmedPieces(std::string_view list) {
  std::vector<std::string> pieces;
  for (std::string_view piece : Split(list, ',')) pieces.emplace_back(TrimSpace(piece));
  return pieces;
}

// The events reduced to the selected fields: a list, or null without events.
class FilteredEvents {
 public:
  FilteredEvents(const Events& events, std::string_view fields)
      : events_(events), selection_(fields) {}

  void WriteJSON(JSONWriter& w, const std::function<void()>& drain) const {
    if (events_.empty()) {
      w.Null();
      return;
    }
    w.BeginArray();
    events_.ForEach([&](const LogEvent& e) {
      selection_.Write(w, e);
      // Called after a complete element, though text moves on only once 64 KiB is waiting, so a
      // long list is never held whole as JSON.
      drain();
    });
    w.EndArray();
  }

 private:
  // Held by reference, so the events must outlive this object. OutputFilteredJSON meets this by
  // finishing the writing before it returns.
  const Events& events_;
  FieldSelection selection_;
};

// The flush makes each tailed event appear at once instead of waiting in a buffer for the next.
void WriteAndFlush(Writer& out, const std::string& text) {
  out.Write(text);
  out.Flush();
}

}  // namespace

// Arrays and objects recurse, objects by way of AppendMembers, giving forms such as "[a b]" and
// "map[k:v]". Strings are not quoted, so the text cannot be read back: ["a b"] and ["a","b"] both
// print "[a b]".
void AppendPlainValue(std::string* out, const JSONValue& value) {
  switch (value.kind()) {
    case JSONValue::Kind::kNull:
      out->append("<nil>");
      return;
    case JSONValue::Kind::kBool:
      out->append(value.as_bool() ? "true" : "false");
      return;
    case JSONValue::Kind::kNumber:
      AppendFloatPlain(out, value.as_number());
      return;
    case JSONValue::Kind::kString:
      out->append(value.as_string());
      return;
    case JSONValue::Kind::kArray: {
      out->push_back('[');
      bool first = true;
      for (const JSONValue& element : value.as_array()) {
        if (!first) out->push_back(' ');
        first = false;
        AppendPlainValue(out, element);
      }
      out->push_back(']');
      return;
    }
    case JSONValue::Kind::kObject: {
      out->append("map[");
      AppendMembers(out, value.as_object(), " ", ':');
      out->push_back(']');
      return;
    }
  }
}

// Every number has a letter: 2 and below, negatives included, give D, and anything outside 3 to 5
// above that gives F.
char SeverityChar(int64_t severity) {
  if (severity <= 2) return 'D';
  switch (severity) {
    case 3:
      return 'I';
    case 4:
      return 'W';
    case 5:
      return 'E';
    default:
      return 'F';
  }
}

// A whole number is read as nanoseconds since 1970, anything else as RFC 3339, and text that is
// neither comes back unchanged. 1700000000000000000 is 1700000000 seconds, 80000 seconds into its
// UTC day, so it prints 22:13:20.
std::string FormatCompactTimestamp(std::string_view timestamp) {
  if (timestamp.empty()) return "";
  std::optional<int64_t> second_of_day;
  if (std::optional<int64_t> nanos = ParseInt64(timestamp)) {
    // Floor division: instants before 1970 count back from midnight.
    int64_t seconds = *nanos / kNanosPerSecond;
    // Division rounds towards zero, so -1 nanosecond gives 0 with remainder -1; stepping down to
    // -1 second makes it 23:59:59 and not 00:00:00.
    if (*nanos % kNanosPerSecond < 0) --seconds;
    second_of_day = (seconds % kSecondsPerDay + kSecondsPerDay) % kSecondsPerDay;
  } else {
    second_of_day = Rfc3339SecondOfDay(timestamp);
  }
  if (!second_of_day) return std::string(timestamp);
  std::string text;
  AppendTwoDigits(&text, *second_of_day / 3600);
  text.push_back(':');
  AppendTwoDigits(&text, *second_of_day / 60 % 60);
  text.push_back(':');
  AppendTwoDigits(&text, *second_of_day % 60);
  return text;
}

void Events::ForEach(const std::function<void(const LogEvent&)>& fn, bool attributes) const {
  // A list is passed on whole: the limit and `attributes` matter only for events read from an
  // answer.
  if (list_) {
    for (const LogEvent& e : *list_) fn(e);
  } else if (limit_ >= answer_->EventCount()) {
    answer_->ForEachEvent(fn, attributes);
  } else {
    size_t seen = 0;
    answer_->ForEachEvent(
        [&](const LogEvent& e) {
          // The callback has no way to end the walk, so events past the limit are dropped here.
          // With a limit of 2, those seen as 0 and 1 get through.
          if (seen++ < limit_) fn(e);
        },
        attributes);
  }
}

FieldSelection::FieldSelection(std::string_view fields) : fields_(TrimmedPieces(fields)) {}

// Keys come out in byte order whatever the order of the field list, and a
// name given twice yields one key.
void FieldSelection::Write(JSONWriter& w, const LogEvent& e) const {
  using Field = std::variant<const std::string*, int64_t, const JSONValue*>;
  // The map only borrows: its keys view into fields_ and its pointers lead into `e`, both of which
  // stay alive until the object is written.
  std::map<std::string_view, Field> selected;
  for (const std::string& name : fields_) {
    // The four fixed names win over an attribute of the same name. A name found nowhere gives no
    // key, while an empty thread still gives an empty string.
    if (name == "timestamp") {
      selected[name] = &e.Timestamp;
    } else if (name == "severity") {
      selected[name] = e.Severity;
    } else if (name == "message") {
      selected[name] = &e.Message;
    } else if (name == "thread") {
      selected[name] = &e.Thread;
    } else if (const JSONValue* value = e.Attributes.Find(name)) {
      selected[name] = value;
    }
  }
  w.BeginObject();
  for (const auto& [name, field] : selected) {
    w.Key(name);
    if (const auto* text = std::get_if<const std::string*>(&field)) {
      w.String(**text);
    } else if (const auto* number = std::get_if<int64_t>(&field)) {
      w.Int(*number);
    } else {
      w.Value(*std::get<const JSONValue*>(field));
    }
  }
  w.EndObject();
}

Error OutputFilteredJSON(Writer& out, const Events& events, std::string_view fields, bool indent) {
  const FilteredEvents filtered(events, fields);
  return OutputStreamedJSON(
      out, [&](JSONWriter& w, const std::function<void()>& drain) { filtered.WriteJSON(w, drain); },
      indent);
}

namespace {

void WriteCSVTable(Writer& out, const Events& events, std::string_view columns, bool header) {
  const std::vector<std::string> names =
      TrimmedPieces(columns.empty() ? "timestamp,severity,message" : columns);
  CSVWriter csv(out);
  if (header) csv.Write(names);
  std::vector<std::string> row(names.size());
  // Attributes are asked for only if some column needs them. This list of names must match the
  // chain below: a fixed field added there alone would still have attributes read for it.
  const bool attributes = std::any_of(names.begin(), names.end(), [](const std::string& name) {
    return name != "timestamp" && name != "severity" && name != "message" && name != "thread";
  });
  events.ForEach(
      [&](const LogEvent& e) {
        for (size_t i = 0; i < names.size(); ++i) {
          const std::string& name = names[i];
          std::string& cell = row[i];
          // The row is reused between events, so without this an event lacking the attribute would
          // show the previous event's value. It gets an empty cell instead, which keeps the
          // columns aligned.
          cell.clear();
          if (name == "timestamp") {
            cell = e.Timestamp;
          } else if (name == "severity") {
            AppendInt(&cell, e.Severity);
          } else if (name == "message") {
            cell = e.Message;
          } else if (name == "thread") {
            cell = e.Thread;
          } else if (const JSONValue* value = e.Attributes.Find(name)) {
            AppendPlainValue(&cell, *value);
          }
        }
        csv.Write(row);
      },
      attributes);
  csv.Flush();
}

}  // namespace

void OutputCSV(Writer& out, const Events& events, std::string_view columns) {
  WriteCSVTable(out, events, columns, /*header=*/true);
}

void OutputCSVRows(Writer& out, const Events& events, std::string_view columns) {
  WriteCSVTable(out, events, columns, /*header=*/false);
}

void OutputSingleLine(Writer& out, const Events& events) {
  events.ForEach([&out](const LogEvent& e) { out.Write(SingleLine(e)); });
}

// CompactLine uses only timestamp, severity and message, so the attributes are not asked for.
void OutputCompact(Writer& out, const Events& events) {
  events.ForEach([&out](const LogEvent& e) { out.Write(CompactLine(e)); },
                 /*attributes=*/false);
}

// The blank line goes before each block but the first, so none trails the output.
void OutputMultiLine(Writer& out, const Events& events) {
  bool first = true;
  events.ForEach([&](const LogEvent& e) {
    if (!first) out.Write("\n");
    first = false;
    out.Write(MultiLineBlock(e));
  });
}

// Carries on after blocks already printed: the leading line break is the separator that
// OutputMultiLine leaves out before its first block. Without events nothing is written, so no
// stray blank line appears.
void OutputMultiLineContinued(Writer& out, const Events& events) {
  if (events.empty()) return;
  out.Write("\n");
  OutputMultiLine(out, events);
}

void OutputTailMessageOnly(Writer& out, const LogEvent& event) {
  WriteAndFlush(out, event.Message + "\n");
}

void OutputTailJSON(Writer& out, const LogEvent& event) {
  std::string text;
  JSONWriter w(&text, /*indent=*/false);
  event.WriteJSON(w);
  // The event is encoded in full before anything is written, so a failed one leaves no partial
  // line behind.
  if (!w.ok()) return;
  text.push_back('\n');
  WriteAndFlush(out, text);
}

void OutputTailCompact(Writer& out, const LogEvent& event) {
  WriteAndFlush(out, CompactLine(event));
}

void OutputTailSingleLine(Writer& out, const LogEvent& event) {
  WriteAndFlush(out, SingleLine(event));
}

// Each block is closed by its own "---" line, as a single event is printed without knowing whether
// another follows.
void OutputTailMultiLine(Writer& out, const LogEvent& event) {
  WriteAndFlush(out, MultiLineBlock(event) + "---\n");
}

// Formats without a tail layout of their own fall back to the bare message.
TailPrinter TailPrinterFor(OutputFormat format) {
  switch (format) {
    case OutputFormat::kJSON:
      return OutputTailJSON;
    case OutputFormat::kCompact:
      return OutputTailCompact;
    case OutputFormat::kMultiLine:
      return OutputTailMultiLine;
    case OutputFormat::kSingleLine:
      return OutputTailSingleLine;
    default:
      return OutputTailMessageOnly;
  }
}

}  // namespace sedgeway
