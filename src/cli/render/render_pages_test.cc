/*
 * Checks PagePrinter against an independent reference: Single prints an answer with the plain
 * event and JSON renderers, Paged prints pages through one PagePrinter, and the two texts must be
 * equal. Answers are decoded from JSON literals, so the header, the token and the presence of a
 * list come from real decoding. Most tests loop over kFormats and name the format in a
 * SCOPED_TRACE, so that a failure tells which one broke.
 */
#include "cli/render/render_pages.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "cli/render/json_output.h"
#include "cli/render/render_events.h"
#include "platform/io/output.h"

namespace sedgeway {
namespace {

// A decoding error is recorded as a test failure with its text, but the test goes on with the
// answer as it stands.
QueryAnswer Answer(std::string body) {
  QueryAnswer a;
  const Error err = a.Decode(&body);
  EXPECT_FALSE(err) << err.Text();
  return a;
}

// The three events differ on purpose: the first has a comma for CSV quoting, angle brackets for
// JSON escaping, a thread and attributes; the second has a line feed and neither thread nor
// attributes; the third has attributes but no thread.
const char kE1[] =
    R"({"timestamp":"1","severity":3,"message":"one, <a>","thread":"t","attributes":{"k":1e6,"s":"x"}})";
const char kE2[] = R"({"timestamp":"2","severity":5,"message":"two\nlines"})";
const char kE3[] = R"({"timestamp":"3","severity":4,"message":"three","attributes":{"s":"y"}})";

std::string List(std::initializer_list<const char*> events) {
  std::string list;
  for (const char* e : events) list += (list.empty() ? "" : ",") + std::string(e);
  return list;
}

// What one answer prints as, written from the answer's own JSON record and
// the event renderers, apart from the printer of pages: messageonly prints
// as multiline.
std::string Single(const std::string& output, const std::string& fields,
                   const QueryAnswer& answer) {
  StringWriter out;
  const Events events(answer);
  // Has to be the same list that Paged passes, or the CSV comparisons fail. `s` is an attribute
  // that kE2 lacks, so one row has an empty cell.
  const std::string columns = "timestamp,s,message";
  if (output == "json" || output == "json-pretty") {
    const bool indent = output == "json-pretty";
    if (!fields.empty()) {
      EXPECT_FALSE(OutputFilteredJSON(out, events, fields, indent));
    } else {
      EXPECT_FALSE(OutputStreamedJSON(
          out,
          [&](JSONWriter& w, const std::function<void()>& drain) { answer.WriteJSON(w, drain); },
          indent));
    }
  } else if (output == "csv") {
    OutputCSV(out, events, columns);
  } else if (output == "compact") {
    OutputCompact(out, events);
  } else if (output == "singleline") {
    OutputSingleLine(out, events);
  } else {
    OutputMultiLine(out, events);
  }
  return out.text();
}

// The token is a separate argument because it reaches the document through Finish; the tokens in
// the pages themselves are not printed.
std::string Paged(const std::string& output, const std::string& fields,
                  const std::vector<const QueryAnswer*>& pages, const std::string& token) {
  StringWriter out;
  PagePrinter printer(out, PrintedAs("query", output), "timestamp,s,message", fields);
  for (const QueryAnswer* page : pages) printer.Print(*page);
  printer.Finish(token);
  return out.text();
}

struct Format {
  std::string output, fields;
};

// A format with `fields` prints the reduced list of objects, one without prints the full answer.
const Format kFormats[] = {
    {"json", ""},          {"json-pretty", ""},
    {"json", "message,s"}, {"json-pretty", "severity,message"},
    {"csv", ""},           {"compact", ""},
    {"singleline", ""},    {"multiline", ""},
    {"messageonly", ""},
};

// Pages print as the one answer that holds all of their events, with the
// last page's token, whatever the format.
TEST(PagePrinterTest, PagesPrintAsTheAnswerThatHoldsThemAll) {
  // The first page's token t1 must not show up in the output, its message must head the document,
  // and the empty third page must add nothing, neither a comma nor an empty line.
  const QueryAnswer p1 = Answer(R"({"status":"success","message":"note","matches":[)" +
                                List({kE1, kE2}) + R"(],"continuationToken":"t1"})");
  const QueryAnswer p2 =
      Answer(R"({"status":"success","matches":[)" + List({kE3}) + R"(],"continuationToken":"t2"})");
  const QueryAnswer p3 = Answer(R"({"status":"success","matches":[]})");
  const QueryAnswer whole = Answer(R"({"status":"success","message":"note","matches":[)" +
                                   List({kE1, kE2, kE3}) + R"(],"continuationToken":"t2"})");
  for (const Format& f : kFormats) {
    SCOPED_TRACE(f.output + " " + f.fields);
    EXPECT_EQ(Paged(f.output, f.fields, {&p1, &p2, &p3}, "t2"), Single(f.output, f.fields, whole));
  }
}

// A single page prints byte for byte as the single answer does, including
// the edge cases of its list.
TEST(PagePrinterTest, OnePagePrintsAsTheSingleAnswer) {
  // The second and third answers differ only in whether there is a "matches" list at all, which
  // decides between [] and null in the full JSON form. The fourth is an empty list without a
  // token.
  const std::string answers[] = {
      R"({"status":"success","matches":[)" + List({kE1, kE2}) + R"(],"continuationToken":"c"})",
      R"({"status":"success","matches":[],"continuationToken":"c"})",
      R"({"status":"success","continuationToken":"c"})",
      R"({"status":"success","matches":[]})",
  };
  for (const std::string& text : answers) {
    const QueryAnswer page = Answer(text);
    for (const Format& f : kFormats) {
      SCOPED_TRACE(text + " " + f.output + " " + f.fields);
      EXPECT_EQ(Paged(f.output, f.fields, {&page}, page.Header.ContinuationToken),
                Single(f.output, f.fields, page));
    }
  }
}

TEST(PagePrinterTest, EachPageIsOutWhenPrintReturns) {
  const QueryAnswer p1 = Answer(R"({"status":"success","matches":[)" + List({kE1, kE2}) + "]}");
  const QueryAnswer p2 = Answer(R"({"status":"success","matches":[)" + List({kE3}) + "]}");
  for (const Format& f : kFormats) {
    SCOPED_TRACE(f.output + " " + f.fields);
    StringWriter out;
    // The empty column list means the default columns, which include the message; the searches for
    // "two" and "three" need that in CSV.
    PagePrinter printer(out, PrintedAs("query", f.output), "", f.fields);
    printer.Print(p1);
    const std::string after_first = out.text();
    // "two" is in the page's last event. The page is far smaller than one JSON piece, so finding
    // it shows that Print hands on the remainder before it returns.
    EXPECT_NE(after_first.find("two"), std::string::npos) << after_first;
    printer.Print(p2);
    EXPECT_NE(out.text().find("three"), std::string::npos);
    // What the first page printed must be an exact prefix of the later output: a second page may
    // only add to it.
    EXPECT_EQ(out.text().compare(0, after_first.size(), after_first), 0);
  }
}

// What decides whether a progress line may be drawn on the same terminal:
// JSON stands in the middle of a line between pages, the line formats never.
TEST(PagePrinterTest, AtLineStartSaysWhetherTheOutputEndsALine) {
  const QueryAnswer none = Answer(R"({"status":"success","matches":[]})");
  const QueryAnswer p1 = Answer(R"({"status":"success","matches":[)" + List({kE1, kE2}) + "]}");
  for (const Format& f : kFormats) {
    SCOPED_TRACE(f.output + " " + f.fields);
    const bool json = f.output.rfind("json", 0) == 0;
    StringWriter out;
    PagePrinter printer(out, PrintedAs("query", f.output), "", f.fields);
    EXPECT_TRUE(printer.AtLineStart());
    auto ends_line = [&out] { return out.text().empty() || out.text().back() == '\n'; };
    // The empty page comes first to cover output that has hardly begun, and again last to check
    // that a page without events leaves the state right.
    for (const QueryAnswer* page : {&none, &p1, &none}) {
      printer.Print(*page);
      // Compared with the real text, not a constant, because the formats differ on the first empty
      // page: full JSON has already printed its head, while reduced JSON has printed nothing and
      // so still counts as at a line start.
      EXPECT_EQ(printer.AtLineStart(), ends_line()) << out.text();
      if (page == &p1) {
        // After events the text formats and CSV end in a line feed, while JSON stops right behind
        // the last object.
        EXPECT_EQ(printer.AtLineStart(), !json);
      }
    }
    printer.Finish("");
    EXPECT_TRUE(printer.AtLineStart());
    EXPECT_TRUE(ends_line());
  }
}

// The text ends after the event's own closing brace: the list, the outer object and the final line
// feed are left to Finish, which is not called here.
TEST(PagePrinterTest, RunThatIsNotFinishedLeavesItsJSONOpen) {
  const QueryAnswer p1 = Answer(R"({"status":"success","matches":[)" + List({kE1}) + "]}");
  StringWriter out;
  PagePrinter printer(out, OutputFormat::kJSON, "", "");
  printer.Print(p1);
  EXPECT_EQ(out.text(),
            R"({"status":"success","matches":[{"timestamp":"1","severity":3,"message":"one, )"
            R"(\u003ca\u003e","thread":"t","attributes":{"k":1000000,"s":"x"}})");
}

TEST(PagePrinterTest, LimitPrintsTheFirstEventsOfAPage) {
  const QueryAnswer p1 =
      Answer(R"({"status":"success","matches":[)" + List({kE1, kE2, kE3}) + "]}");
  const QueryAnswer first_two =
      Answer(R"({"status":"success","matches":[)" + List({kE1, kE2}) + "]}");
  const QueryAnswer none = Answer(R"({"status":"success","matches":[]})");
  // Each limit gets a printer of its own, because a printer remembers what it has printed. Two of
  // three events must print as an answer that holds just those two.
  for (const Format& f : kFormats) {
    SCOPED_TRACE(f.output + " " + f.fields);
    const std::string want_two = Single(f.output, f.fields, first_two);
    // An empty list, as the answer with no events prints it.
    const std::string want_none = Single(f.output, f.fields, none);
    StringWriter out;
    {
      PagePrinter printer(out, PrintedAs("query", f.output), "timestamp,s,message", f.fields);
      printer.Print(p1, 2);
      printer.Finish("");
    }
    EXPECT_EQ(out.text(), want_two);
    out.clear();
    {
      PagePrinter printer(out, PrintedAs("query", f.output), "timestamp,s,message", f.fields);
      // With a limit of 0 the page's list still counts as present, so full JSON prints [], reduced
      // JSON prints null, and CSV prints its header alone.
      printer.Print(p1, 0);
      printer.Finish("");
    }
    EXPECT_EQ(out.text(), want_none);
  }
}

}  // namespace
}  // namespace sedgeway
