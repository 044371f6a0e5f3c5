/*
 * Prints a query's answer page by page, so that the pages together read as one output. The
 * constructor settles the format, Print is called for each page in order, and Finish once after
 * the last, to close the JSON forms. The JSON writer fills text_, which Drain passes on to
 * standard output; the flags kept between pages tell what has already been printed.
 */
#include "cli/render_pages.h"

#include <utility>

#include "cli/exit.h"
#include "client/records.h"
#include "platform/io/output.h"

namespace sedgeway {

namespace {

// JSON text goes out in pieces of about this size within a page.
constexpr size_t kJsonChunk = 64 * 1024;

}  // namespace

PagePrinter::PagePrinter(std::string output, std::string columns, std::string fields)
    : columns_(std::move(columns)),
      selection_(fields),
      json_(&text_, /*indent=*/output == "json-pretty") {
  // Only the JSON form changes when fields are named; the other formats do not look at them here.
  if (output == "json" || output == "json-pretty") {
    kind_ = fields.empty() ? Kind::kJson : Kind::kFilteredJson;
  } else if (output == "csv") {
    kind_ = Kind::kCsv;
  } else if (output == "compact") {
    kind_ = Kind::kCompact;
  } else if (output == "singleline") {
    kind_ = Kind::kSingleLine;
  } else {
    // "multiline", and "messageonly", which has no format of its own here.
    kind_ = Kind::kMultiLine;
  }
}

void PagePrinter::Print(const QueryAnswer& page, size_t limit) {
  const Events events(page, limit);
  switch (kind_) {
    case Kind::kJson:
    case Kind::kFilteredJson:
      PrintJson(page, limit);
      break;
    case Kind::kCsv:
      if (first_page_) {
        OutputCSV(events, columns_);
      } else {
        OutputCSVRows(events, columns_);
      }
      break;
    case Kind::kCompact:
      OutputCompact(events);
      break;
    case Kind::kSingleLine:
      OutputSingleLine(events);
      break;
    case Kind::kMultiLine:
      // Depends on an event having been printed, not on the page number, so an empty first page
      // does not make the next one a continuation.
      if (printed_event_) {
        OutputMultiLineContinued(events);
      } else {
        OutputMultiLine(events);
      }
      break;
  }
  // Set after the switch, which still needs the state from before this page.
  if (!events.empty()) printed_event_ = true;
  first_page_ = false;
  Stdout().Flush();
}

// The array is opened at the first event, not at the first page, so that Finish can still choose
// between an empty list and null.
void PagePrinter::PrintJson(const QueryAnswer& page, size_t limit) {
  if (first_page_ && kind_ == Kind::kJson) {
    BeginQueryResponseJson(json_, page.Header);
  }
  if (page.HasMatches) had_list_ = true;
  Events(page, limit).ForEach([&](const LogEvent& e) {
    if (!list_open_) {
      json_.BeginArray();
      list_open_ = true;
    }
    if (kind_ == Kind::kJson) {
      e.WriteJson(json_);
    } else {
      selection_.Write(json_, e);
    }
    if (text_.size() >= kJsonChunk) Drain();
  });
  Drain();
}

void PagePrinter::Drain() {
  // Checked before writing, so text from a failed writer is not sent out.
  if (!json_.ok()) {
    HandleErrorAndExit(NewParseError("failed to marshal JSON", Error::Plain(json_.error())));
  }
  Stdout().Write(text_);
  text_.clear();
}

// For plain JSON, Print must have run at least once, as it writes the opening part that this
// completes with the token.
void PagePrinter::Finish(const std::string& token) {
  if (kind_ != Kind::kJson && kind_ != Kind::kFilteredJson) return;
  if (list_open_) {
    json_.EndArray();
  } else if (kind_ == Kind::kJson && had_list_) {
    // A list without events is printed as one, as a single answer does;
    // the reduced form prints null for no events either way.
    json_.BeginArray();
    json_.EndArray();
  } else {
    json_.Null();
  }
  if (kind_ == Kind::kJson) EndQueryResponseJson(json_, token);
  text_.push_back('\n');
  Drain();
  Stdout().Flush();
}

}  // namespace sedgeway
