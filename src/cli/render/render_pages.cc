/*
 * Prints the pages of a query so that their output joins into that of a single answer. Print
 * chooses a renderer by the kind fixed at construction: CSV and text go straight to the writer,
 * while JSON is built in text_ by one JSONWriter that stays open from page to page and is drained
 * in pieces. Flags kept between calls record what earlier pages did, so pages must be printed in
 * order and Finish called once after the last.
 */
#include "cli/render/render_pages.h"

#include <string_view>
#include <utility>

#include "cli/render/json_output.h"
#include "platform/io/output.h"
#include "services/client/records.h"

namespace sedgeway {

namespace {

// JSON text goes out in pieces of about this size within a page.
constexpr size_t kJSONChunk = 64 * 1024;

// Passes what the printer writes on to its writer as it is, noting
// whether it ends with a line end.
class LineEndWatch : public Writer {
 public:
  // The flag belongs to the printer, not to this object, so the state outlives the short-lived
  // watch that each Print or Finish makes.
  LineEndWatch(Writer& out, bool* at_line_start) : out_(out), at_line_start_(at_line_start) {}

  void Write(std::string_view data) override {
    Note(data);
    out_.Write(data);
  }
  void WriteControl(std::string_view data) override {
    Note(data);
    out_.WriteControl(data);
  }
  void Flush() override { out_.Flush(); }

 private:
  void Note(std::string_view data) {
    // An empty write leaves the flag alone, since it does not move the end of the output.
    if (!data.empty()) *at_line_start_ = data.back() == '\n';
  }

  Writer& out_;
  bool* at_line_start_;
};

}  // namespace

PagePrinter::Kind PagePrinter::KindOf(OutputFormat format, bool filtered) {
  switch (format) {
    case OutputFormat::kJSON:
    case OutputFormat::kJSONPretty:
      return filtered ? Kind::kFilteredJSON : Kind::kJSON;
    case OutputFormat::kCSV:
      return Kind::kCSV;
    case OutputFormat::kCompact:
      return Kind::kCompact;
    case OutputFormat::kSingleLine:
      return Kind::kSingleLine;
    default:
      return Kind::kMultiLine;
  }
}

// `fields` is copied, not moved, because both kind_ and selection_ read it. json_ keeps writing
// into text_, so text_ has to stay declared before json_ in the class.
PagePrinter::PagePrinter(Writer& out, OutputFormat format, std::string columns, std::string fields)
    : out_(out),
      kind_(KindOf(format, !fields.empty())),
      columns_(std::move(columns)),
      selection_(fields),
      json_(&text_, /*indent=*/format == OutputFormat::kJSONPretty) {}

Error PagePrinter::Print(const QueryAnswer& page, size_t limit) {
  LineEndWatch watch(out_, &at_line_start_);
  const Events events(page, limit);
  switch (kind_) {
    case Kind::kJSON:
    case Kind::kFilteredJSON:
      if (Error err = PrintJSON(watch, page, limit)) return err;
      break;
    case Kind::kCSV:
      if (first_page_) {
        OutputCSV(watch, events, columns_);
      } else {
        OutputCSVRows(watch, events, columns_);
      }
      break;
    case Kind::kCompact:
      OutputCompact(watch, events);
      break;
    case Kind::kSingleLine:
      OutputSingleLine(watch, events);
      break;
    case Kind::kMultiLine:
      if (printed_event_) {
        OutputMultiLineContinued(watch, events);
      } else {
        OutputMultiLine(watch, events);
      }
      break;
  }
  // Set only once an event is out, so that pages without events, or a limit of 0, do not make the
  // first block begin with an empty line.
  if (!events.empty()) printed_event_ = true;
  first_page_ = false;
  out_.Flush();
  return Error();
}

Error PagePrinter::PrintJSON(Writer& out, const QueryAnswer& page, size_t limit) {
  if (first_page_ && kind_ == Kind::kJSON) {
    BeginQueryResponseJSON(json_, page.Header);
  }
  // Noted even if the list is empty or the limit is 0: Finish needs it to choose between [] and
  // null.
  if (page.HasMatches) had_list_ = true;
  Error err;
  Events(page, limit).ForEach([&](const LogEvent& e) {
    // The callback cannot stop ForEach, so after a failure the remaining events are passed over
    // here.
    if (err) return;
    // The list is opened by the first event of the run, not by a page, because a run without
    // events may have to end in null instead.
    if (!list_open_) {
      json_.BeginArray();
      list_open_ = true;
    }
    if (kind_ == Kind::kJSON) {
      e.WriteJSON(json_);
    } else {
      selection_.Write(json_, e);
    }
    // Checked after a whole event, so a piece can exceed kJSONChunk by up to the length of one
    // event.
    if (text_.size() >= kJSONChunk) err = Drain(out);
  });
  if (err) return err;
  return Drain(out);
}

Error PagePrinter::Drain(Writer& out) {
  // Checked before writing, so that text from a failed encoding is not handed on.
  if (!json_.ok()) return MarshalError(json_);
  out.Write(text_);
  text_.clear();
  return Error();
}

Error PagePrinter::Finish(const std::string& token) {
  if (kind_ != Kind::kJSON && kind_ != Kind::kFilteredJSON) return Error();
  LineEndWatch watch(out_, &at_line_start_);
  if (list_open_) {
    json_.EndArray();
  } else if (kind_ == Kind::kJSON && had_list_) {
    // A list without events is printed as one, as a single answer does;
    // the reduced form prints null for no events either way.
    json_.BeginArray();
    json_.EndArray();
  } else {
    json_.Null();
  }
  if (kind_ == Kind::kJSON) EndQueryResponseJSON(json_, token);
  text_.push_back('\n');
  Error err = Drain(watch);
  out_.Flush();
  return err;
}

Error OutputQueryAnswer(Writer& out, const QueryAnswer& answer, OutputFormat format,
                        std::string_view columns, std::string_view fields) {
  PagePrinter printer(out, format, std::string(columns), std::string(fields));
  if (Error err = printer.Print(answer)) return err;
  return printer.Finish(answer.Header.ContinuationToken);
}

}  // namespace sedgeway
