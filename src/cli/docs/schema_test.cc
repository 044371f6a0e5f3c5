/*
 * Pins the exact text that SchemaOutput gives for the command tree returned by TestTree(). With no
 * argument it gives a listing of names and descriptions, with one argument the full schema of that
 * target, and each form comes compact or pretty. The successful cases go through Output(), which
 * also checks that no error came back, while the failing case calls SchemaOutput directly to look
 * at the error. Comparisons cover whole strings, so a changed description, member order or blank
 * fails a test, and the expected text must be edited along with the schema.
 */
#include "cli/docs/schema.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/commands/commands_test_support.h"

namespace sedgeway {
namespace {

// Runs SchemaOutput and hands back what it wrote, for cases that must succeed. An empty args asks
// for the listing; a single element names the target. The result is returned unaltered, so the
// line break that ends the output stays in it, which is why the expected literals close on a line
// of their own.
std::string Output(const std::vector<std::string>& args, bool pretty) {
  std::string out;
  Error err = SchemaOutput(*TestTree(), args, pretty, &out);
  // EXPECT rather than ASSERT, because ASSERT needs a function returning void. After an unexpected
  // error the helper therefore still returns out, and the caller's comparison is reported as well;
  // err.Text() says what really went wrong.
  EXPECT_FALSE(err) << err.Text();
  return out;
}

// With no target the answer is one array holding just name and description for each entry, without
// args or flags. The order is fixed too: query comes first and global last. Compact means no
// blanks after colons or commas and a single line break at the very end.
TEST(SchemaTest, ListingIsOneCompactLine) {
  // The js delimiter is needed because descriptions such as the last one end in a parenthesis
  // followed by a quote, which would close a plain raw string early. Adjacent literals are joined
  // by the compiler, so a break in the middle of a word, as in "ti" and "meseries-query", adds
  // nothing to the expected text.
  EXPECT_EQ(
      Output({}, false),
      R"js([{"name":"query","description":"Retrieve log data"},{"name":"power-query","description":)js"
      R"js("Execute PowerQuery"},{"name":"numeric-query","description":"Retrieve numeric/graph data)js"
      R"js("},{"name":"facet-query","description":"Retrieve common values for a field"},{"name":"ti)js"
      R"js(meseries-query","description":"Retrieve timeseries data"},{"name":"tail","description":")js"
      R"js(Provide a live tail of a log"},{"name":"global","description":"Flags shared by every com)js"
      R"js(mand (schema target only, not a runnable command)"}]
)js");
}

// Same entries and order as the compact listing; only the white space differs. Each nesting level
// adds two blanks, so the objects start at column two and their members at column four, with one
// blank after each colon. The slash in "numeric/graph" stays unescaped in both forms.
TEST(SchemaTest, ListingPrettyIsIndentedByTwoBlanks) {
  EXPECT_EQ(Output({}, true),
            R"js([
  {
    "name": "query",
    "description": "Retrieve log data"
  },
  {
    "name": "power-query",
    "description": "Execute PowerQuery"
  },
  {
    "name": "numeric-query",
    "description": "Retrieve numeric/graph data"
  },
  {
    "name": "facet-query",
    "description": "Retrieve common values for a field"
  },
  {
    "name": "timeseries-query",
    "description": "Retrieve timeseries data"
  },
  {
    "name": "tail",
    "description": "Provide a live tail of a log"
  },
  {
    "name": "global",
    "description": "Flags shared by every command (schema target only, not a runnable command)"
  }
]
)js");
}

// Every target, compact: member order, members left out when empty, defaults
// of each JSON type, and the escaped quotes of the examples.
TEST(SchemaTest, EveryTargetCompact) {
  // Each case pairs a target with its whole expected line. For a flag the members run name, type,
  // required, default, enum, description. A default of false is still written, as for "all" in
  // query, whereas a flag with no default, such as "start", has no such member at all. In the same
  // way global shows no args, output_keys or examples, and power-query no output_keys, instead of
  // empty arrays.
  const struct {
    std::string target;
    // Inside the raw strings a backslash is a real character of the output: severity=\"error\" is
    // the JSON escape for a quoted word within an example. Single quotes, as around the filters
    // and in "Don't", are expected without an escape.
    std::string want;
  } cases[] = {
      {"query",
       R"js({"command":"query","read_only":true,"args":[{"name":"filter","type":"string","required":fa)js"
       R"js(lse,"description":"Log filter expression"}],"flags":[{"name":"start","type":"string","requ)js"
       R"js(ired":false,"description":"Start time (e.g., 1h, 24h, 7d, 2024-01-15)"},{"name":"end","typ)js"
       R"js(e":"string","required":false,"description":"End time (e.g., NOW, 1h, 2024-01-15 14:30)"},{)js"
       R"js("name":"count","type":"integer","required":false,"default":10,"description":"Number of log)js"
       R"js( records (1-5000)"},{"name":"mode","type":"string","required":false,"enum":["head","tail"])js"
       R"js(,"description":"Display mode"},{"name":"columns","type":"string","required":false,"descrip)js"
       R"js(tion":"Comma-separated list of columns"},{"name":"output","type":"string","required":false)js"
       R"js(,"default":"multiline","enum":["multiline","singleline","compact","csv","json","json-prett)js"
       R"js(y","messageonly"],"description":"Output format"},{"name":"fields","type":"string","require)js"
       R"js(d":false,"description":"Comma-separated fields to include in JSON output (e.g., timestamp,)js"
       R"js(message,severity)"},{"name":"all","type":"boolean","required":false,"default":false,"descr)js"
       R"js(iption":"Fetch every page of the time range, following continuation tokens (--count is the)js"
       R"js( page size)"},{"name":"max-events","type":"integer","required":false,"description":"With -)js"
       R"js(-all: stop after this many events (at least 1; no limit when absent)"},)js"
       R"js({"name":"parallel","type":"integer","required":false,"description":"With --all and --star)js"
       R"js(t: fetch time slices of the range with this many requests at once (1-16), printed in tim)js"
       R"js(e order"},{"name":"cursor","t)js"
       R"js(ype":"string","required":false,"description":"With --all: file that keeps the continuation)js"
       R"js( token; a later run with the same file resumes where this one stopped"},{"name":"continue")js"
       R"js(,"type":"string","required":false,"description":"Continuation token from an earlier JSON a)js"
       R"js(nswer: start after the page it came with"}],"output_keys":["timestamp","severity","message)js"
       R"js(","thread","attributes"],"examples":["sedgeway query 'severity=\"error\"' --start 1h --cou)js"
       R"js(nt 100 --output json","sedgeway query '\"req-abc123\"' --start 24h --end NOW --output json)js"
       R"js( --fields timestamp,message","sedgeway query 'severity=\"error\"' --start 24h --all --coun)js"
       R"js(t 5000 --cursor errors.cursor --output csv"]}
)js"},
      {"power-query",
       R"js({"command":"power-query","read_only":true,"args":[{"name":"query","type":"string","requi)js"
       R"js(red":true,"description":"PowerQuery expression"}],"flags":[{"name":"start","type":"strin)js"
       R"js(g","required":true,"description":"Start time (required)"},{"name":"end","type":"string",)js"
       R"js("required":false,"description":"End time"},{"name":"output","type":"string","required":f)js"
       R"js(alse,"default":"csv","enum":["csv","json","json-pretty","table"],"description":"Output format"}])js"
       R"js(,"examples":["sedgeway power-query 'severity=\"error\" | group count by serverHost' --st)js"
       R"js(art 1h --output json"]}
)js"},
      {"numeric-query",
       R"js({"command":"numeric-query","read_only":true,"args":[{"name":"filter","type":"string","re)js"
       R"js(quired":false,"description":"Log filter expression"}],"flags":[{"name":"function","type")js"
       R"js(:"string","required":false,"description":"Function to compute (e.g., count, mean, min, m)js"
       R"js(ax)"},{"name":"start","type":"string","required":true,"description":"Start time (require)js"
       R"js(d)"},{"name":"end","type":"string","required":false,"description":"End time"},{"name":"b)js"
       R"js(uckets","type":"integer","required":false,"default":1,"description":"Number of time buck)js"
       R"js(ets (1-5000)"},{"name":"output","type":"string","required":false,"default":"csv","enum":)js"
       R"js(["csv","json","json-pretty","chart"],"description":"Output format"}],"output_keys":["values"],"e)js"
       R"js(xamples":["sedgeway numeric-query 'severity=\"error\"' --function count --start 24h --bu)js"
       R"js(ckets 24 --output json"]}
)js"},
      {"facet-query",
       R"js({"command":"facet-query","read_only":true,"args":[{"name":"filter","type":"string","requ)js"
       R"js(ired":true,"description":"Log filter expression"},{"name":"field","type":"string","requi)js"
       R"js(red":true,"description":"Field name to facet on"}],"flags":[{"name":"start","type":"stri)js"
       R"js(ng","required":true,"description":"Start time (required)"},{"name":"end","type":"string")js"
       R"js(,"required":false,"description":"End time"},{"name":"count","type":"integer","required":)js"
       R"js(false,"default":100,"description":"Number of distinct values (1-1000)"},{"name":"output")js"
       R"js(,"type":"string","required":false,"default":"csv","enum":["csv","json","json-pretty","chart","table"],"d)js"
       R"js(escription":"Output format"}],"output_keys":["value","count"],"examples":["sedgeway face)js"
       R"js(t-query '*' uriPath --start 24h --count 20 --output json"]}
)js"},
      {"timeseries-query",
       R"js({"command":"timeseries-query","read_only":true,"args":[{"name":"filter","type":"string",)js"
       R"js("required":false,"description":"Log filter expression"}],"flags":[{"name":"function","ty)js"
       R"js(pe":"string","required":false,"description":"Function to compute"},{"name":"start","type)js"
       R"js(":"string","required":true,"description":"Start time (required)"},{"name":"end","type":")js"
       R"js(string","required":false,"description":"End time"},{"name":"buckets","type":"integer","r)js"
       R"js(equired":false,"default":1,"description":"Number of time buckets (1-5000)"},{"name":"out)js"
       R"js(put","type":"string","required":false,"default":"csv","enum":["csv","json","json-pretty","chart")js"
       R"js(],"description":"Output format"},{"name":"only-use-summaries","type":"boolean","required)js"
       R"js(":false,"default":false,"description":"Only query summaries"},{"name":"no-create-summari)js"
       R"js(es","type":"boolean","required":false,"default":false,"description":"Don't create summar)js"
       R"js(ies"}],"output_keys":["values"],"examples":["sedgeway timeseries-query 'severity=\"error)js"
       R"js(\"' --function count --start 24h --buckets 24 --output json"]}
)js"},
      {"tail",
       R"js({"command":"tail","read_only":true,"args":[{"name":"filter","type":"string","required":f)js"
       R"js(alse,"description":"Log filter expression"}],"flags":[{"name":"lines","type":"integer",")js"
       R"js(required":false,"default":10,"description":"Number of previous lines to show (-n)"},{"na)js"
       R"js(me":"output","type":"string","required":false,"default":"messageonly","enum":["messageon)js"
       R"js(ly","multiline","singleline","compact","json"],"description":"Output format"},{"name":"c)js"
       R"js(ursor","type":"string","required":false,"description":"File that keeps the continuation )js"
       R"js(token; a later run with the same file resumes where this one stopped"}],"output_keys":[")js"
       R"js(timestamp","severity","message","thread","attributes"],"examples":["sedgeway tail 'sever)js"
       R"js(ity=\"error\"' --lines 50 --output json"]}
)js"},
      {"global",
       R"js({"command":"global","read_only":true,"flags":[{"name":"token","type":"string","required")js"
       R"js(:false,"description":"API token (or scalyr_readlog_token env var)"},{"name":"server","ty)js"
       R"js(pe":"string","required":false,"default":"https://app.scalyr.com","description":"Scalyr s)js"
       R"js(erver URL (or scalyr_server env var)"},{"name":"verbose","type":"boolean","required":fal)js"
       R"js(se,"default":false,"description":"Enable verbose output"},{"name":"priority","type":"str)js"
       R"js(ing","required":false,"default":"high","enum":["high","low"],"description":"Query priori)js"
       R"js(ty; use 'low' for heavy or background queries"},{"name":"log-level","type":"string","req)js"
       R"js(uired":false,"default":"info","enum":["debug","info","warn","error"],"description":"Log )js"
       R"js(level"},{"name":"timeout","type":"string","required":false,"default":"30s","description")js"
       R"js(:"Request timeout (e.g., 30s, 2m)"},{"name":"error-format","type":"string","required":fa)js"
       R"js(lse,"default":"text","enum":["text","json"],"description":"Error output format"},{"name")js"
       R"js(:"pager","type":"boolean","required":false,"default":false,"description":"Pipe output th)js"
       R"js(rough $PAGER (default 'less -RF') when stdout is a terminal"}]}
)js"},
  };
  // A mismatch doesn't stop the loop, so one run reports every target that differs. The target's
  // name is added to the failure message because the long strings are hard to tell apart.
  for (const auto& c : cases) {
    EXPECT_EQ(Output({c.target}, false), c.want) << c.target;
  }
  // Ties the table to the cases above, which are seven as well. Adding an entry to SchemaTable
  // without touching this test fails here, a reminder to write a case for it and then raise the
  // number.
  EXPECT_EQ(SchemaTable(*TestTree()).size(), 7u);
}

// Checks indentation at greater depth than the listing reaches. The enum values of "output" sit
// inside an array, in a flag object, in the flags array, in the outer object: four levels of two
// blanks, so eight in all. Arrays of plain strings are also spread over one line per element, even
// when they hold a single example. The content matches the compact power-query case, so a change
// to that schema must be made in both places.
TEST(SchemaTest, TargetPrettyNestsArraysOfObjects) {
  EXPECT_EQ(Output({"power-query"}, true),
            R"js({
  "command": "power-query",
  "read_only": true,
  "args": [
    {
      "name": "query",
      "type": "string",
      "required": true,
      "description": "PowerQuery expression"
    }
  ],
  "flags": [
    {
      "name": "start",
      "type": "string",
      "required": true,
      "description": "Start time (required)"
    },
    {
      "name": "end",
      "type": "string",
      "required": false,
      "description": "End time"
    },
    {
      "name": "output",
      "type": "string",
      "required": false,
      "default": "csv",
      "enum": [
        "csv",
        "json",
        "json-pretty",
        "table"
      ],
      "description": "Output format"
    }
  ],
  "examples": [
    "sedgeway power-query 'severity=\"error\" | group count by serverHost' --start 1h --output json"
  ]
}
)js");
}

// A name that isn't a schema target must be refused without producing output. "Query" shows that
// matching is case-sensitive, since "query" is valid. The empty string is still one argument, so
// it has to be refused like any other unknown name and must not fall back to the listing that an
// empty args gives.
TEST(SchemaTest, UnknownTargetIsUsageErrorListingValidNames) {
  for (const std::string target : {"context", "schema", "", "Query", "nosuch"}) {
    // Starts with a marker instead of an empty string, so that the last check can tell an output
    // left alone from one that was cleared or partly written before the error.
    std::string out = "untouched";
    Error err = SchemaOutput(*TestTree(), {target}, false, &out);
    const SedgewayError* se = err.AsSedgeway();
    // ASSERT ends the test here when the error is of another kind, because the checks below
    // dereference se.
    ASSERT_NE(se, nullptr) << target;
    EXPECT_EQ(se->type(), "USAGE_ERROR");
    EXPECT_EQ(se->GetExitCode(), 2);
    // The full text has three parts on separate lines: type and message, suggestion, then cause.
    // The valid names appear in the same order as in the listing, so adding or moving a target
    // changes this string too. For the empty target the first line simply ends after the colon and
    // blank.
    EXPECT_EQ(se->Error(),
              "USAGE_ERROR: unknown command: " + target +
                  "\nSuggestion: Use --help to see available commands and options"
                  "\nCaused by: valid commands: query, power-query, numeric-query, facet-query, "
                  "timeseries-query, tail, global");
    EXPECT_EQ(out, "untouched");
  }
}

}  // namespace
}  // namespace sedgeway
