#include "cli/docs/manpage.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "base/app/version.h"
#include "base/format/text.h"
#include "cli/docs/options.h"
#include "cli/docs/reference.h"
#include "platform/cmdline/flags.h"
#include "platform/io/output.h"
#include "platform/os/env.h"
#include "services/config/config.h"

namespace sedgeway {

namespace {

constexpr std::string_view kDescription = R"(.B sedgeway
is a read\-only command\-line client for the Scalyr (DataSet) log service.
Each run carries out one command: it turns its arguments and options into one
request to the service's HTTP API (for
.BR tail ,
an endless series of requests) and prints the answer on standard output as
text, CSV or JSON.
Nothing on the service is ever created, changed or deleted.
.PP
Every query command needs an API token with read access, given with
.BR \-\-token ,
in the environment or in the configuration file (see
.B ENVIRONMENT
and
.BR FILES ).
.BR context ,
.BR schema ,
.B help
and
.B completion
work without a token, a configuration file or the network.
.PP
Times for
.B \-\-start
and
.B \-\-end
are relative (\fB30m\fR, \fB1h\fR, \fB24h\fR, \fB7d\fR before now), absolute
(\fB2024\-01\-15\fR, \fB2024\-01\-15 14:30:05\fR), a time of day
(\fB14:30\fR, \fB2:30 PM\fR) or, for \fB\-\-end\fR, \fBNOW\fR.
)";

constexpr std::string_view kOutput = R"(.SH OUTPUT
Command output goes to standard output, diagnostics and errors to standard
error.
Each query command chooses its format with
.BR \-\-output .
When
.B \-\-output
is not given, the format depends on where standard output goes:
.TP
a terminal (or the null device)
the command's human format:
.B multiline
for
.BR query ,
.B messageonly
for
.BR tail ,
.B csv
for
.BR power\-query ,
.BR numeric\-query ,
.B facet\-query
and
.BR timeseries\-query .
.TP
a pipe or a file
.BR json ,
one compact line, and every later error of the run is written as a JSON line
on standard error, as with
.BR "\-\-error\-format json" .
.PP
An explicit
.B \-\-output
always wins.
With
.B \-\-pager
and standard output a terminal, output goes through the program named in
.B PAGER
(default
.BR "less \-RF" );
the pager's pipe is not a terminal, so give
.B \-\-output
to keep a human format there.
.PP
Two formats are drawn for a person:
.B chart
(\fBnumeric\-query\fR, \fBtimeseries\-query\fR, \fBfacet\-query\fR) and
.B table
(\fBpower\-query\fR, \fBfacet\-query\fR).
A chart draws a series as bars of eighth blocks, one per bucket, scaled from
zero (or from the minimum when values are negative); when there are more
buckets than columns, neighbouring buckets share a column, which shows the
highest of them, and a bucket without a value is a gap, not a zero.
Below the bars it names the range in UTC, the bucket width, and the series'
maximum and minimum with their buckets.
Facet values become horizontal bars, most frequent first, with their counts
and shares.
A table aligns each column to its widest cell, up to a limit past which
text is cut with an ellipsis and numbers show fewer digits (never fewer
than three, the exponent kept), and aligns numbers right; columns that do
not fit are left out, and a last line says how many.
Both fill the width in
.B COLUMNS
(else the terminal's, else 80; never under 40), take display widths from
Unicode (wide and combining characters line up), draw in ASCII
(\fB#\fR, \fB|\fR, \fB\-\fR) when the locale
(\fBLC_ALL\fR, \fBLC_CTYPE\fR, \fBLANG\fR) is not UTF\-8, and use colour
only on a terminal, without
.B NO_COLOR
(or with it empty) and with a
.B TERM
other than dumb.
Text from the service in them is escaped as below, line feeds and tabs too.
.PP
Text that reaches a terminal, directly or through the pager, cannot act on
it: in every format, each character of the service's text (messages, thread
names, attributes, facet values, table cells) and of error messages that a
terminal would act on instead of showing is written as an escape.
Control characters below U+0020 other than newline and tab appear as
.B \ex
and two hex digits (\fB\ex1b\fR for ESC, \fB\ex0d\fR for a carriage return);
DEL, the C1 controls U+0080 to U+009F and the bidirectional overrides and
isolates U+202A to U+202E and U+2066 to U+2069 as
.B \eu
and four hex digits (\fB\eu009b\fR, \fB\eu202e\fR); bytes that are not
UTF\-8 as
.B \ex
and two hex digits.
Newlines and tabs stay, so multi\-line messages keep their layout, and JSON
stays valid JSON.
Output into a pipe or a file holds the text exactly as the service sent it.
)";

constexpr std::string_view kFilesHead = R"(.SH FILES
.TP
.I ~/.config/sedgeway/sedgeway.yaml
The configuration file, a YAML mapping with the keys
)";

// After the list of settings keys.
constexpr std::string_view kFiles = R"((matched without regard to case).
It is looked for in
.IR ~/.config/sedgeway ,
then in
.IR ~/.sedgeway ,
then in the current directory; the first of these directories that holds one
supplies it, and files are never merged.
In each directory the names
.BI sedgeway. ext
are tried with
.I ext
one of json, toml, yaml, yml, properties, props, prop, hcl, tfvars, dotenv,
env and ini, in that order, then the bare name
.BR sedgeway .
The file is read as YAML whatever its extension; a missing or unreadable file,
and one that is not valid YAML, is ignored as a whole.
Only a regular file of at most )";

// The FILES section from the settings file's size limit in KiB to its
// nesting limit.
constexpr std::string_view kFilesAfterSizeLimit = R"( KiB is read; anything else under one of
these names counts as a file that cannot be read.
A file owned by another user (root aside) or writable by every user is not
read either, wherever it is found; a warning names it, since whoever could
write it could send the API token to a server of their choosing.
Nor is a file that nests lists or mappings more than )";

// The rest of the FILES section, after the nesting limit.
constexpr std::string_view kFilesAfterDepthLimit = R"( levels deep; with
.B \-\-log\-level debug
the log says so.
A server named by a file in the current directory, which may have come with
a cloned repository, is sent only that file's token: with the token from
.B \-\-token
or the environment, a command that would contact the service stops with exit
status 5 before sending anything.
Give the server with
.B \-\-server
or
.BR SCALYR_SERVER ,
put the token in that file, or move the file to
.I ~/.config/sedgeway
instead.
Settings from the environment replace those of the file, and options replace
both.
Since the file may hold the API token, keep it readable by its owner only
(\fBchmod 600\fR).
)";

// What follows the exit codes: the JSON form of an error, around its example.
constexpr std::string_view kErrorOutput = R"(.PP
With
.BR "\-\-error\-format json" ,
an error is written to standard error as one line of JSON:
.PP
.RS 4
.EX
)";

constexpr std::string_view kErrorOutputAfterExample = R"(.EE
.RE
.PP
The
.B suggestion
member is left out when there is none.
Scripts should branch on
.B type
and
.BR exit_code ,
not on the message.
)";

constexpr std::string_view kExamples = R"(.SH EXAMPLES
Errors of the last hour, as JSON:
.PP
.RS 4
.EX
sedgeway query 'severity >= 5' \-\-start 1h \-\-count 100 \-\-output json
.EE
.RE
.PP
Events per server over the last hour:
.PP
.RS 4
.EX
sedgeway power\-query '* | group count() by serverHost' \-\-start 1h
.EE
.RE
.PP
The 20 most requested paths of the last day:
.PP
.RS 4
.EX
sedgeway facet\-query '*' uriPath \-\-start 24h \-\-count 20
.EE
.RE
.PP
Follow a log live:
.PP
.RS 4
.EX
sedgeway tail 'serverHost == "web\-01"' \-\-output singleline
.EE
.RE
.PP
Export every error of the last day, page after page, one CSV file per run;
when a run is cut short, the same command with the same cursor file goes on
where it stopped, without repeating an event:
.PP
.RS 4
.EX
sedgeway query 'severity >= 5' \-\-start 24h \-\-all \-\-count 5000 \e
    \-\-cursor errors.cursor \-\-output csv > "errors\-$(date +%s).csv"
.EE
.RE
.PP
Ship a log as JSON lines from a tail that resumes after a restart:
.PP
.RS 4
.EX
sedgeway tail \-\-cursor web.cursor \-\-output json >> web.jsonl
.EE
.RE
)";

constexpr std::string_view kSeeAlso = R"(.SH SEE ALSO
.BR less (1)
.PP
.B sedgeway context
prints a reference for automated callers;
.B sedgeway schema
describes every command's parameters and output as JSON.
)";

// The keys of the settings file, the global options' settings, in bold:
// "a, b and c".
std::string SettingKeys() {
  std::vector<std::string> keys;
  for (const OptionSpec& opt : GlobalOptions()) {
    if (!opt.setting.empty()) keys.push_back(RoffEscape(opt.setting));
  }
  std::string out;
  for (size_t i = 0; i < keys.size(); i++) {
    if (i + 2 < keys.size()) {
      out += ".BR " + keys[i] + " ,\n";
    } else {
      out += ".B " + keys[i] + "\n";
      if (i + 2 == keys.size()) out += "and\n";
    }
  }
  return out;
}

// Text inside a .SS or other macro argument in double quotes.
std::string MacroArg(const std::string& text) {
  std::string out;
  for (const char c : RoffEscape(text)) {
    if (c == '"') {
      out += "\\(dq";
    } else {
      out += c;
    }
  }
  return out;
}

// Collapses the line breaks and runs of blanks of a wrapped paragraph.
std::string JoinLines(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) {
    for (const char c : line) {
      const bool blank = c == ' ' || c == '\t';
      if (blank && (out.empty() || out.back() == ' ')) continue;
      out += blank ? ' ' : c;
    }
    if (!out.empty() && out.back() != ' ') out += ' ';
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// A command's description as roff paragraphs. Blocks are separated by blank
// lines; a block whose lines start with a tab is a command example, "- "
// starts a list item, "#### " a heading, and any other block is one
// paragraph however it was wrapped.
std::string Description(const std::string& text) {
  std::vector<std::vector<std::string>> blocks(1);
  for (const std::string_view view : Split(text, '\n')) {
    const std::string line(view);
    if (line.find_first_not_of(" \t") == std::string::npos) {
      if (!blocks.back().empty()) blocks.emplace_back();
    } else {
      blocks.back().push_back(line);
    }
  }
  std::string out;
  for (const auto& block : blocks) {
    if (block.empty()) continue;
    const bool example =
        std::all_of(block.begin(), block.end(), [](const std::string& l) { return l[0] == '\t'; });
    if (example) {
      out += ".PP\n.RS 4\n.EX\n";
      for (const std::string& l : block) out += RoffEscape(l.substr(1)) + "\n";
      out += ".EE\n.RE\n";
      continue;
    }
    if (block[0].rfind("#### ", 0) == 0 && block.size() == 1) {
      out += ".PP\n.B \"" + MacroArg(block[0].substr(5)) + "\"\n";
      continue;
    }
    // Lines starting with "- " begin list items; other lines continue the
    // paragraph or item before them.
    std::vector<std::string> part;
    bool item = false;
    auto flush = [&] {
      if (part.empty()) return;
      out += item ? ".IP \\(bu 2\n" : ".PP\n";
      out += RoffEscape(JoinLines(part)) + "\n";
      part.clear();
    };
    for (const std::string& l : block) {
      if (l.rfind("- ", 0) == 0) {
        flush();
        item = true;
        part.push_back(l.substr(2));
      } else {
        part.push_back(l);
      }
    }
    flush();
  }
  return out;
}

// One option as a tagged paragraph: the spellings and value type as --help
// shows them, then its help text with the default.
std::string Option(const Flag& f) {
  // The help line of this option alone: indent, spellings and type, three
  // blanks, help text and default.
  std::string line = FlagUsages({&f});
  while (!line.empty() && line.back() == '\n') line.pop_back();
  const size_t start = line.find_first_not_of(' ');
  const size_t gap = line.find("   ", start);
  const std::string spelling = line.substr(start, gap - start);
  const std::string help = gap == std::string::npos ? "" : JoinLines({line.substr(gap + 3)});

  std::string tag;
  if (!f.shorthand.empty()) tag += "\\fB\\-" + RoffEscape(f.shorthand) + "\\fR, ";
  tag += "\\fB\\-\\-" + RoffEscape(f.name) + "\\fR";
  const std::string spelled = (f.shorthand.empty() ? "" : "-" + f.shorthand + ", ") + "--" + f.name;
  if (spelling.size() > spelled.size() + 1) {
    tag += " \\fI" + RoffEscape(spelling.substr(spelled.size() + 1)) + "\\fR";
  }
  // The break keeps the text off the tag's line even when the tag is
  // narrower than the indent (--all), as it is for every longer one.
  return ".TP\n" + tag + "\n.br\n" + RoffEscape(help) + "\n";
}

std::string Options(const std::vector<const Flag*>& flags) {
  std::string out;
  for (const Flag* f : flags) out += Option(*f);
  return out;
}

// The use line that the command's help shows, "sedgeway query [filter] [flags]".
std::string UseLine(const Command& c) {
  const std::string usage = c.UsageText();
  const size_t start = usage.find("\n  ");
  if (start == std::string::npos) return c.CommandPath();
  const size_t end = usage.find('\n', start + 3);
  return usage.substr(start + 3, end == std::string::npos ? std::string::npos : end - start - 3);
}

// Commands under `c` in help order (sorted by name), depth first.
void CollectCommands(Command* c, std::vector<Command*>* out) {
  for (Command* sub : c->Commands()) {
    out->push_back(sub);
    CollectCommands(sub, out);
  }
}

void InitHelpFlags(Command* c) {
  c->InitDefaultHelpFlag();
  c->InitDefaultVersionFlag();
  for (Command* sub : c->Commands()) InitHelpFlags(sub);
}

std::string CommandSection(const Command& c) {
  std::string out = ".SS \"" + MacroArg(c.CommandPath()) + "\"\n";
  out += ".B \"" + MacroArg(UseLine(c)) + "\"\n";
  out += Description(c.Long().empty() ? c.Short() : c.Long());
  const std::vector<const Flag*> local = c.LocalFlags();
  if (!local.empty()) {
    out += ".PP\nOptions:\n.RS 4\n" + Options(local) + ".RE\n";
  }
  return out;
}

}  // namespace

std::string RoffEscape(const std::string& text) {
  std::string out;
  bool line_start = true;
  for (const char c : text) {
    if (line_start && (c == '.' || c == '\'')) out += "\\&";
    line_start = c == '\n';
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-') {
      out += "\\-";
    } else {
      out += c;
    }
  }
  return out;
}

void CompleteCommandTree(Command* root) {
  StringWriter sink;
  root->Execute({"--help"}, sink, sink);
}

std::string ManPage(Command* root, const std::string& version, const std::string& date) {
  InitHelpFlags(root);
  const std::string name = root->Name();
  std::string upper = name;
  std::transform(upper.begin(), upper.end(), upper.begin(),
                 [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; });

  std::string summary = root->Short();
  if (!summary.empty() && summary[0] >= 'A' && summary[0] <= 'Z') summary[0] += 32;

  std::vector<Command*> commands;
  CollectCommands(root, &commands);

  // The global options are the root's options that its subcommands inherit;
  // the rest of the root's options belong to the root alone.
  std::vector<const Flag*> global, root_only;
  const std::vector<const Flag*> inherited =
      commands.empty() ? std::vector<const Flag*>() : commands.front()->InheritedFlags();
  for (const Flag* f : root->LocalFlags()) {
    const bool shared = std::find(inherited.begin(), inherited.end(), f) != inherited.end();
    (shared ? global : root_only).push_back(f);
  }

  std::string out;
  out += ".\\\" Generated from the command definitions of " + name + " " + version +
         "; do not edit.\n";
  out += ".TH " + upper + " 1 \"" + MacroArg(date) + "\" \"" + MacroArg(name + " " + version) +
         "\" \"User Commands\"\n";
  out += ".SH NAME\n" + RoffEscape(name) + " \\- " + RoffEscape(summary) + "\n";

  out += ".SH SYNOPSIS\n";
  out += ".B " + RoffEscape(name) + "\n.I command\n.RI [ arguments ]\n.RI [ options ]\n";
  out += ".br\n.B " + RoffEscape(name) + "\n.RB [ \\-\\-help | \\-\\-version ]\n";

  out += ".SH DESCRIPTION\n";
  out += kDescription;

  out += ".SH COMMANDS\n";
  out +=
      "Every command accepts the global options (see\n.BR \"GLOBAL OPTIONS\" ),\n"
      "before or after the command name.\n";
  for (const Command* c : commands) out += CommandSection(*c);

  out += ".SH \"GLOBAL OPTIONS\"\n";
  out += "These options are accepted by every command.\n";
  out += Options(global);
  if (!root_only.empty()) {
    out += ".PP\n" + RoffEscape(name) + " itself, without a command, also accepts:\n";
    out += Options(root_only);
  }

  out += kOutput;
  out += ManualEnvironmentSection();
  // The limits are the ones the program enforces.
  out += kFilesHead;
  out += SettingKeys();
  out += kFiles;
  out += std::to_string(kMaxSmallFileBytes >> 10);
  out += kFilesAfterSizeLimit;
  out += std::to_string(kMaxSettingsDepth);
  out += kFilesAfterDepthLimit;
  out += ".SH \"EXIT STATUS\"\n";
  out += ManualExitStatusEntries();
  out += kErrorOutput;
  // The example's one line, broken before the suggestion to fit the page.
  std::string example = ErrorJSONExample();
  if (const size_t at = example.find(",\"suggestion\""); at != std::string::npos) {
    example.insert(at + 1, "\n");
  }
  out += RoffEscape(example) + "\n";
  out += kErrorOutputAfterExample;
  out += kExamples;
  out += kSeeAlso;
  return out;
}

}  // namespace sedgeway
