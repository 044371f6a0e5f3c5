#ifndef SEDGEWAY_CLI_RENDER_RENDER_PAGES_H_
#define SEDGEWAY_CLI_RENDER_RENDER_PAGES_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/errors/error.h"
#include "base/json/writer.h"
#include "cli/render/render_events.h"
#include "platform/io/output.h"
#include "services/client/decode_stream.h"
#include "services/validation/output_formats.h"

namespace sedgeway {

// Prints the pages of a query that runs through many answers as the output
// of one answer in the same format, one page at a time, so that memory holds
// a page, never the whole run: one CSV header; the text formats event after
// event, multi-line blocks separated as within a page; "json" and
// "json-pretty" as one document of a single answer's shape whose "matches"
// holds the events of every page ("--fields" gives one list of every page's
// events). Writes to `out` as the renderers of render_events.h do.
class PagePrinter {
 public:
  // `format` is what query prints for its --output name after the output
  // default rule (output_formats.h): the text formats of render_events.h,
  // multi-line for any format without one of its own here; `columns` for
  // CSV, `fields` for JSON as the query command has them. `out` must outlive
  // the printer.
  PagePrinter(Writer& out, OutputFormat format, std::string columns, std::string fields);
  PagePrinter(const PagePrinter&) = delete;
  PagePrinter& operator=(const PagePrinter&) = delete;

  // Prints at most `limit` events of the next page. The first page's status
  // and message head a JSON document. When it returns, everything printed so
  // far is flushed out of `out`. An encoding failure returns PARSE_ERROR
  // "failed to marshal JSON", as a single answer does; the printer is then
  // done with.
  Error Print(const QueryAnswer& page, size_t limit = SIZE_MAX);

  // Ends the output after the last page: closes a JSON document, with
  // `token` as its continuationToken (left out when empty). A run that fails
  // does not call it, so that its JSON reads as cut short.
  Error Finish(const std::string& token);

  // Whether everything printed so far ends with a line end, or nothing is
  // printed yet: where a line drawn on the same terminal erases nothing.
  bool AtLineStart() const { return at_line_start_; }

 private:
  enum class Kind { kJSON, kFilteredJSON, kCSV, kCompact, kSingleLine, kMultiLine };
  static Kind KindOf(OutputFormat format, bool filtered);

  Error PrintJSON(Writer& out, const QueryAnswer& page, size_t limit);
  // Hands the JSON text so far to `out`.
  Error Drain(Writer& out);

  Writer& out_;
  Kind kind_;
  std::string columns_;
  FieldSelection selection_;
  bool first_page_ = true;
  bool at_line_start_ = true;
  bool printed_event_ = false;
  // JSON: the text not yet written, the writer of the one document, and
  // whether the list of events has been opened, or would be an empty list.
  std::string text_;
  JSONWriter json_;
  bool list_open_ = false;
  bool had_list_ = false;
};

// One answer of the query command, printed as the one page of a run:
// JSON (reduced by `fields` when given), a CSV table of `columns`, or a
// text format. Encoding failures as PagePrinter::Print.
Error OutputQueryAnswer(Writer& out, const QueryAnswer& answer, OutputFormat format,
                        std::string_view columns, std::string_view fields);

}  // namespace sedgeway

#endif  // SEDGEWAY_CLI_RENDER_RENDER_PAGES_H_
