/*
 * Pins the exact text that the event renderers print. The first tests run tables of cases through
 * the value, severity and timestamp helpers; the later ones render small lists of events into a
 * StringWriter and compare its whole text, so a changed space, quote or line feed fails. The
 * events are built in memory by Event and Obj and need no decoded answer. A deliberate change of
 * format means changing the expected strings here too.
 */
#include "cli/render/render_events.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/io/output.h"

namespace sedgeway {
namespace {

// Captures standard output for the duration of a test.
JSONValue Str(const char* s) { return JSONValue::String(s); }
JSONValue Num(double d) { return JSONValue::Number(d); }

// Takes the members by value so that each JSONValue can be moved into the object. They are set in
// the order given, which lets a test pass keys out of order and see that the renderer sorts them.
JSONObject Obj(std::vector<std::pair<std::string, JSONValue>> members) {
  JSONObject o;
  for (auto& [k, v] : members) o.Set(k, std::move(v));
  return o;
}

// An empty `thread` and an object without members stand for an event that has neither: the text
// renderers then leave out the thread and attribute parts altogether.
LogEvent Event(std::string ts, int64_t sev, std::string msg, std::string thread = "",
               JSONObject attrs = JSONObject()) {
  LogEvent e;
  e.Timestamp = std::move(ts);
  e.Severity = sev;
  e.Message = std::move(msg);
  e.Thread = std::move(thread);
  e.Attributes = std::move(attrs);
  return e;
}

// The number cases sit on both sides of the switch to exponent form: 123456 (exponent 5) stays
// plain while 1000000 (exponent 6) becomes 1e+06, and 0.0001 (exponent -4) stays plain while
// 0.00001 becomes 1e-05.
TEST(AppendPlainValueTest, FollowsGoPercentV) {
  JSONArray list;
  list.push_back(Str("a"));
  list.push_back(Str("b"));
  // A null, an object and an empty list inside one list check that the recursion uses the same
  // forms at depth as at the top.
  JSONArray nested;
  nested.push_back(JSONValue());
  nested.push_back(JSONValue::Object(Obj({{"k", Num(1)}})));
  nested.push_back(JSONValue::Array({}));
  const struct {
    JSONValue value;
    const char* want;
  } cases[] = {
      {Str("plain text, kept"), "plain text, kept"},
      {Num(200), "200"},
      {Num(1.5), "1.5"},
      {Num(123456), "123456"},
      {Num(1000000), "1e+06"},
      {Num(1234567), "1.234567e+06"},
      {Num(0.0001), "0.0001"},
      {Num(0.00001), "1e-05"},
      {Num(-2.5), "-2.5"},
      {JSONValue::Bool(true), "true"},
      {JSONValue::Bool(false), "false"},
      {JSONValue(), "<nil>"},
      {JSONValue::Array(list), "[a b]"},
      {JSONValue::Object(Obj({{"b", Num(1)}, {"a", Str("x")}})), "map[a:x b:1]"},
      {JSONValue::Object(JSONObject()), "map[]"},
      {JSONValue::Array(nested), "[<nil> map[k:1] []]"},
  };
  for (const auto& c : cases) {
    // The text already in the string must survive: AppendPlainValue adds to its output and does
    // not replace it.
    std::string text = "after ";
    AppendPlainValue(&text, c.value);
    EXPECT_EQ(text, std::string("after ") + c.want);
  }
}

// Both ends of int64_t are included because the outer letters are open ranges: whatever is 2 or
// less gives D, whatever is 6 or more gives F.
TEST(SeverityCharTest, MapsRanges) {
  const struct {
    int64_t severity;
    char want;
  } cases[] = {{INT64_MIN, 'D'}, {-1, 'D'}, {0, 'D'}, {2, 'D'}, {3, 'I'},
               {4, 'W'},         {5, 'E'},  {6, 'F'}, {7, 'F'}, {INT64_MAX, 'F'}};
  for (const auto& c : cases) EXPECT_EQ(SeverityChar(c.severity), c.want) << c.severity;
}

// The first number is 1705312805 whole seconds, which leaves 36005 after full days, so 10:00:05.
// Negative counts round down: -1 ns falls in the second before 1970, 23:59:59, where rounding
// toward zero would give 00:00:00. One more than the largest int64_t is no longer a count and
// comes back as text. Offsets are taken off to reach UTC, so 23:30 at -01:00 is 00:30 of the next
// day.
TEST(FormatCompactTimestampTest, NanosecondsAndRfc3339) {
  const struct {
    const char* in;
    const char* want;
  } cases[] = {
      {"", ""},
      {"1705312805123456789", "10:00:05"},
      {"+1705312805123456789", "10:00:05"},
      {"0", "00:00:00"},
      // Before 1970: the fraction is dropped toward the past.
      {"-1", "23:59:59"},
      {"-86400000000000", "00:00:00"},
      {"9223372036854775807", "23:47:16"},
      {"-9223372036854775808", "00:12:43"},
      // Out of range or not a plain integer: not a nanosecond count.
      {"9223372036854775808", "9223372036854775808"},
      {"1_000", "1_000"},
      {"12.5", "12.5"},
      {"-", "-"},
      {"2024-01-15T12:00:05+02:00", "10:00:05"},
      {"2024-01-15T10:00:05Z", "10:00:05"},
      {"2024-01-15T10:00:05.999999999Z", "10:00:05"},
      {"2024-01-15T10:00:05,5Z", "10:00:05"},
      {"2024-01-15T23:30:00-01:00", "00:30:00"},
      {"2024-01-15T00:10:00+24:00", "00:10:00"},
      {"2024-01-15T9:00:05Z", "09:00:05"},
      {"2024-02-29T01:02:03Z", "01:02:03"},
      // Not RFC 3339 as Go reads it: returned unchanged.
      {"2023-02-29T01:02:03Z", "2023-02-29T01:02:03Z"},
      {"2024-01-15T24:00:00Z", "2024-01-15T24:00:00Z"},
      {"2024-01-15T10:00:60Z", "2024-01-15T10:00:60Z"},
      {"2024-01-15 10:00:05Z", "2024-01-15 10:00:05Z"},
      {"2024-01-15T10:00:05", "2024-01-15T10:00:05"},
      {"2024-01-15T10:00:05z", "2024-01-15T10:00:05z"},
      {"2024-01-15T10:00:05+0200", "2024-01-15T10:00:05+0200"},
      {"2024-01-15T10:00:05+25:00", "2024-01-15T10:00:05+25:00"},
      {"2024-01-15T10:00:05.Z", "2024-01-15T10:00:05.Z"},
      {"2024-1-15T10:00:05Z", "2024-1-15T10:00:05Z"},
      {"yesterday", "yesterday"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatCompactTimestamp(c.in), c.want) << c.in;
}

// The first event fills in each part, with its attributes set in the order status, path; the
// second has no timestamp, thread or attributes and a message of two lines. Line feeds within a
// message are printed as they are in these three formats.
TEST(TextRenderersTest, SingleLineCompactAndMultiLine) {
  const std::vector<LogEvent> events = {
      Event("1705312805123456789", 3, "Request done", "worker-1",
            Obj({{"status", Num(200)}, {"path", Str("/api")}})),
      Event("", 7, "line one\nline two"),
  };
  {
    // The separator after the timestamp stays when the timestamp is empty, so the second event's
    // line begins with a space.
    StringWriter out;
    OutputSingleLine(out, events);
    EXPECT_EQ(out.text(),
              "1705312805123456789 [3] Request done (thread: worker-1) [path=/api, status=200]\n"
              " [7] line one\nline two\n");
  }
  {
    StringWriter out;
    OutputCompact(out, events);
    EXPECT_EQ(out.text(), "10:00:05 I Request done\n F line one\nline two\n");
  }
  {
    // The empty line stands between blocks, not after the last one. "Timestamp:" is printed even
    // when its value is empty, while "Thread:" and "Attributes:" are dropped.
    StringWriter out;
    OutputMultiLine(out, events);
    EXPECT_EQ(out.text(),
              "Timestamp: 1705312805123456789\n"
              "Severity: 3\n"
              "Message: Request done\n"
              "Thread: worker-1\n"
              "Attributes:\n"
              "  path: /api\n"
              "  status: 200\n"
              "\n"
              "Timestamp: \n"
              "Severity: 7\n"
              "Message: line one\nline two\n");
  }
}

// The three renderers share one writer, so a stray byte from whichever of them fails the single
// check.
TEST(TextRenderersTest, NoEventsPrintNothing) {
  StringWriter out;
  OutputSingleLine(out, std::vector<LogEvent>{});
  OutputCompact(out, std::vector<LogEvent>{});
  OutputMultiLine(out, std::vector<LogEvent>{});
  EXPECT_EQ(out.text(), "");
}

// Each message needs quotes for a different reason: a comma, a quote (doubled inside), a line
// feed, a leading blank, and the text \. on its own. The empty message of t6 stays unquoted. The
// empty column list selects the default three.
TEST(OutputCSVTest, DefaultColumnsAndQuoting) {
  const std::vector<LogEvent> events = {
      Event("t1", 3, "has, comma"),     Event("t2", 4, "say \"hi\""), Event("t3", 5, "two\nlines"),
      Event("t4", 6, " leading blank"), Event("t5", 2, "\\."),        Event("t6", 1, ""),
  };
  StringWriter out;
  OutputCSV(out, events, "");
  EXPECT_EQ(out.text(),
            "timestamp,severity,message\n"
            "t1,3,\"has, comma\"\n"
            "t2,4,\"say \"\"hi\"\"\"\n"
            "t3,5,\"two\nlines\"\n"
            "t4,6,\" leading blank\"\n"
            "t5,2,\"\\.\"\n"
            "t6,1,\n");
}

// Names are trimmed before the lookup as well as in the header, so " thread " finds the thread.
// Case counts: "Message" is not the event's message "m" but the attribute of that name. A missing
// attribute gives an empty cell, a null one gives <nil>.
TEST(OutputCSVTest, ColumnsAreTrimmedAndLookedUpAsAttributes) {
  JSONArray tags;
  tags.push_back(Str("a"));
  tags.push_back(Str("b"));
  const std::vector<LogEvent> events = {
      Event("t1", 3, "m", "th",
            Obj({{"size", Num(1000000)},
                 {"Message", Str("attr")},
                 {"tags", JSONValue::Array(tags)},
                 {"none", JSONValue()}})),
  };
  StringWriter out;
  OutputCSV(out, events, " thread , size,Message,missing,tags,none");
  EXPECT_EQ(out.text(),
            "thread,size,Message,missing,tags,none\n"
            "th,1e+06,attr,,[a b],<nil>\n");
}

TEST(OutputCSVTest, NoEventsPrintHeaderAlone) {
  StringWriter out;
  OutputCSV(out, std::vector<LogEvent>{}, "a,b");
  EXPECT_EQ(out.text(), "a,b\n");
}

TEST(OutputFilteredJSONTest, SelectsFieldsAndLiftsAttributes) {
  const std::vector<LogEvent> events = {
      Event("t1", 3, "<b>&", "", Obj({{"host", Str("web-1")}, {"size", Num(1000000)}})),
      Event("t2", 4, "no host"),
  };
  {
    StringWriter out;
    // Asking for `message` twice yields one member, and the order of the request does not matter.
    // `thread` belongs to each event and prints as "" when empty, whereas `host` is an attribute
    // and is left out of the second object. The size keeps its JSON form 1000000, not the 1e+06 of
    // the text formats.
    OutputFilteredJSON(out, events, " size ,message,thread,host,message,severity", false);
    EXPECT_EQ(out.text(),
              "[{\"host\":\"web-1\",\"message\":\"\\u003cb\\u003e\\u0026\",\"severity\":3,"
              "\"size\":1000000,\"thread\":\"\"},"
              "{\"message\":\"no host\",\"severity\":4,\"thread\":\"\"}]\n");
  }
  {
    StringWriter out;
    // `attributes` does not select the whole attribute object: it is taken as the name of one
    // attribute, which neither event has, so nothing is printed for it.
    OutputFilteredJSON(out, events, "message,host,attributes", true);
    EXPECT_EQ(out.text(),
              "[\n"
              "  {\n"
              "    \"host\": \"web-1\",\n"
              "    \"message\": \"\\u003cb\\u003e\\u0026\"\n"
              "  },\n"
              "  {\n"
              "    \"message\": \"no host\"\n"
              "  }\n"
              "]\n");
  }
}

// When an attribute has the same name as one of the event's own fields, the event's field wins.
TEST(OutputFilteredJSONTest, EventFieldsShadowAttributesAndNoEventsIsNull) {
  const std::vector<LogEvent> events = {
      Event("t1", 3, "real", "", Obj({{"message", Str("attr")}, {"timestamp", Str("x")}})),
  };
  {
    StringWriter out;
    OutputFilteredJSON(out, events, "message", false);
    EXPECT_EQ(out.text(), "[{\"message\":\"real\"}]\n");
  }
  {
    StringWriter out;
    OutputFilteredJSON(out, std::vector<LogEvent>{}, "message", false);
    EXPECT_EQ(out.text(), "null\n");
  }
}

// Both events go to the same writer one after the other, which shows that each call ends its own
// output. The bare event shows what is dropped: its JSON has no thread or attributes member, while
// the compact and single-line forms keep the space before an empty message.
TEST(TailRenderersTest, OneEventEach) {
  const LogEvent full = Event("2024-01-15T10:00:05Z", 4, "disk <full>", "io",
                              Obj({{"n", Num(1e21)}, {"tags", JSONValue::Array({})}}));
  const LogEvent bare = Event("1705312805000000000", 3, "");
  const struct {
    void (*render)(Writer&, const LogEvent&);
    const char* want_full;
    const char* want_bare;
  } cases[] = {
      {OutputTailMessageOnly, "disk <full>\n", "\n"},
      {OutputTailJSON,
       "{\"timestamp\":\"2024-01-15T10:00:05Z\",\"severity\":4,\"message\":\"disk "
       "\\u003cfull\\u003e\",\"thread\":\"io\",\"attributes\":{\"n\":1e+21,\"tags\":[]}}\n",
       "{\"timestamp\":\"1705312805000000000\",\"severity\":3,\"message\":\"\"}\n"},
      {OutputTailCompact, "10:00:05 W disk <full>\n", "10:00:05 I \n"},
      {OutputTailSingleLine,
       "2024-01-15T10:00:05Z [4] disk <full> (thread: io) [n=1e+21, tags=[]]\n",
       "1705312805000000000 [3] \n"},
      {OutputTailMultiLine,
       "Timestamp: 2024-01-15T10:00:05Z\nSeverity: 4\nMessage: disk <full>\nThread: io\n"
       "Attributes:\n  n: 1e+21\n  tags: []\n---\n",
       "Timestamp: 1705312805000000000\nSeverity: 3\nMessage: \n---\n"},
  };
  for (const auto& c : cases) {
    StringWriter out;
    c.render(out, full);
    c.render(out, bare);
    EXPECT_EQ(out.text(), std::string(c.want_full) + c.want_bare);
  }
}

}  // namespace
}  // namespace sedgeway
