/*
 * Drives a Command tree through Execute and checks what comes back. The fixture builds a root with
 * four subcommands whose options write into fixture members, and whose hook and run lambdas leave
 * a trail in events_. A test passes an argument list to Run, then compares the returned error
 * text, the two in-memory writers, the option targets and that trail. The trail is what shows the
 * order of the steps: option parsing, argument count, hook, required options, run. Help and usage
 * are compared as whole strings, so a change in wording or column width fails here.
 */
#include "platform/cmdline/command.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sedgeway {
namespace {

using std::chrono::nanoseconds;
using std::chrono::seconds;

// A small program shaped like the real one: global options on the root, a
// hook, and subcommands with their own options and argument rules.
class CommandTest : public ::testing::Test {
 protected:
  // Options are registered in the body, not in the initializer list, because registering one
  // writes its default into the target at once. By then the members declared after root_ exist and
  // their own initializers have run, so timeout_ ends up as 30s and count_ as 10, not 0.
  CommandTest()
      : root_("sedgeway", "Command-line tool", "Sedgeway does things.\nMany things.  \n") {
    root_.AddPersistentStringFlag(&token_, "token", "", "API token");
    root_.AddPersistentBoolFlag(&verbose_, "verbose", false, "Enable verbose output");
    root_.AddPersistentStringFlag(&priority_, "priority", "high", "Query priority (high|low)");
    root_.AddPersistentDurationFlag(&timeout_, "timeout", seconds(30), "Request timeout");
    root_.SetVersion("0.5.0");
    // The hook sits on the root but receives the chosen subcommand, so running query logs "hook
    // query". The lambda reads hook_error_ at call time, which lets a test set it after
    // construction.
    root_.SetPersistentPreRun([this](Command& cmd, const std::vector<std::string>&) {
      events_.push_back("hook " + cmd.Name());
      return hook_error_;
    });

    auto query = std::make_unique<Command>("query [filter]", "Retrieve log data",
                                           "Query retrieves log data.");
    query->AddIntFlag(&count_, "count", "n", 10, "Number of records");
    query->AddStringFlag(&output_, "output", "o", "", "Output format");
    query->AddBoolFlag(&reverse_, "reverse", "r", false, "Newest first");
    query->SetArgs(ArgsRule::AtMost(1));
    query->SetRun([this](Command&, const std::vector<std::string>& args) {
      events_.push_back("run query");
      args_ = args;
      return Error();
    });
    root_.AddCommand(std::move(query));

    // The empty long description makes help fall back to the short one.
    auto power = std::make_unique<Command>("power-query [query]", "Execute PowerQuery", "");
    power->AddStringFlag(&start_, "start", "", "", "Start time");
    power->AddStringFlag(&end_, "end", "", "", "End time");
    // "start" is registered before "end", yet the expected message lists "end" first.
    power->MarkFlagRequired("start");
    power->MarkFlagRequired("end");
    power->SetArgs(ArgsRule::Exactly(1));
    power->SetRun([this](Command&, const std::vector<std::string>&) {
      events_.push_back("run power-query");
      return Error();
    });
    root_.AddCommand(std::move(power));

    auto facet = std::make_unique<Command>("facet-query [filter] [field]", "Common values", "");
    // Hidden options still take their value from the command line, so "--cursor f" must not use up
    // one of the two positionals this command demands.
    facet->AddStringFlag(&hidden_, "cursor", "", "", "Not for this command");
    facet->MarkFlagHidden("cursor");
    facet->SetArgs(ArgsRule::Exactly(2));
    facet->SetRun([](Command&, const std::vector<std::string>&) { return Error(); });
    root_.AddCommand(std::move(facet));

    auto context = std::make_unique<Command>("context", "Print context", "");
    context->SetArgs(ArgsRule::None());
    context->SetRun(
        [this](Command&, const std::vector<std::string>&) {
          events_.push_back("run context");
          return Error();
        });
    root_.AddCommand(std::move(context));
  }

  // A test that compares out_ after more than one run clears it first, since the same writers
  // serve every call.
  Error Run(const std::vector<std::string>& args) { return root_.Execute(args, out_, err_); }

  Command root_;
  StringWriter out_, err_;
  // Hook and run calls in the order they happened. The run operation of facet-query logs nothing,
  // so only its hook shows up here.
  std::vector<std::string> events_;
  // Positionals of the last query run; the other subcommands leave it untouched.
  std::vector<std::string> args_;
  // Empty by default, so the hook succeeds unless a test assigns an error before calling Run.
  Error hook_error_;
  std::string token_, priority_, output_, start_, end_, hidden_;
  bool verbose_ = false, reverse_ = false;
  nanoseconds timeout_{0};
  int64_t count_ = 0;
};

// The spaces after "Many things." in the long description are trimmed. Commands are sorted by name
// and padded to 11 columns, the length of "power-query". Option texts start three spaces after the
// widest entry, "--timeout duration". Empty and false defaults are not shown, which is why --token
// and --verbose carry none.
constexpr char kRootHelp[] =
    "Sedgeway does things.\n"
    "Many things.\n"
    "\n"
    "Usage:\n"
    "  sedgeway [command]\n"
    "\n"
    "Available Commands:\n"
    "  completion  Generate the autocompletion script for the specified shell\n"
    "  context     Print context\n"
    "  facet-query Common values\n"
    "  help        Help about any command\n"
    "  power-query Execute PowerQuery\n"
    "  query       Retrieve log data\n"
    "\n"
    "Flags:\n"
    "  -h, --help               help for sedgeway\n"
    "      --priority string    Query priority (high|low) (default \"high\")\n"
    "      --timeout duration   Request timeout (default 30s)\n"
    "      --token string       API token\n"
    "      --verbose            Enable verbose output\n"
    "  -v, --version            version for sedgeway\n"
    "\n"
    "Use \"sedgeway [command] --help\" for more information about a command.\n";

// Shared by the help tests, which put the description before it, and by the error tests, which put
// the error line before it. The two option blocks are aligned separately: "--output string" sets
// the width of the first, "--timeout duration" that of the second.
constexpr char kQueryUsage[] =
    "Usage:\n"
    "  sedgeway query [filter] [flags]\n"
    "\n"
    "Flags:\n"
    "  -n, --count int       Number of records (default 10)\n"
    "  -h, --help            help for query\n"
    "  -o, --output string   Output format\n"
    "  -r, --reverse         Newest first\n"
    "\n"
    "Global Flags:\n"
    "      --priority string    Query priority (high|low) (default \"high\")\n"
    "      --timeout duration   Request timeout (default 30s)\n"
    "      --token string       API token\n"
    "      --verbose            Enable verbose output\n";

// The root has subcommands but no run operation, so choosing it prints help and counts as success.
TEST_F(CommandTest, NoArgumentsPrintsRootHelpWithoutRunningTheHook) {
  EXPECT_FALSE(Run({}));
  EXPECT_EQ(out_.text(), kRootHelp);
  EXPECT_EQ(err_.text(), "");
  EXPECT_TRUE(events_.empty());
}

// Help wins over the argument count: "query -h a b" has two positionals where one is allowed, yet
// it succeeds. In "-rh" the switch r takes no value, so h is still read as an option.
TEST_F(CommandTest, HelpOptionPrintsSubcommandHelpAndNothingElseRuns) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{"query", "--help"},
                                               {"query", "-h", "a", "b"},
                                               {"help", "query"},
                                               {"--timeout", "5s", "query", "-rh"}}) {
    out_.clear();
    events_.clear();
    EXPECT_FALSE(Run(args));
    EXPECT_EQ(out_.text(), std::string("Query retrieves log data.\n\n") + kQueryUsage);
    // Only the run itself is ruled out; a hook event would pass this check.
    for (const std::string& e : events_) EXPECT_NE(e, "run query");
  }
  EXPECT_EQ(err_.text(), "");
}

TEST_F(CommandTest, VersionOnRootOnly) {
  for (const char* flag : {"--version", "-v"}) {
    out_.clear();
    EXPECT_FALSE(Run({flag}));
    EXPECT_EQ(out_.text(), "sedgeway version 0.5.0\n");
  }
  // Unlike the persistent --verbose, the version switch is not handed down to subcommands.
  EXPECT_EQ(Run({"query", "--version"}).Text(), "unknown flag: --version");
  EXPECT_EQ(Run({"query", "-v"}).Text(), "unknown shorthand flag: 'v' in -v");
}

// In "-rn5" the switch r takes no value, so parsing moves on to n, which takes the rest, "5".
// Options after the positional "x" are still parsed, so "--priority low" does not end up in args_.
TEST_F(CommandTest, ParsesOptionFormsAndPositionals) {
  EXPECT_FALSE(Run({"--timeout", "2m", "--verbose", "query", "-rn5", "--output=json", "x",
                    "--priority", "low"}));
  EXPECT_EQ(timeout_, std::chrono::minutes(2));
  EXPECT_TRUE(verbose_);
  EXPECT_TRUE(reverse_);
  EXPECT_EQ(count_, 5);
  EXPECT_EQ(output_, "json");
  EXPECT_EQ(priority_, "low");
  EXPECT_EQ(args_, std::vector<std::string>{"x"});
  EXPECT_TRUE(root_.FlagChanged("timeout"));
  // A default written at registration does not count as a change; only the command line does.
  EXPECT_FALSE(root_.FlagChanged("token"));
}

// An "=" after a one-letter option is dropped when a value follows it, and the 0x prefix selects
// base 16: 0x1F is 1*16 + 15 = 31. A switch takes a value only in the "=" form.
TEST_F(CommandTest, MoreOptionForms) {
  EXPECT_FALSE(Run({"--verbose", "query", "-n=0x1F", "--verbose=false", "-o", "csv"}));
  EXPECT_EQ(count_, 31);
  EXPECT_FALSE(verbose_);  // the last occurrence wins
  EXPECT_EQ(output_, "csv");
  EXPECT_TRUE(args_.empty());
}

TEST_F(CommandTest, HiddenOptionIsParsedButNeverShown) {
  // Three words follow --cursor, but "f" is its value, so two positionals remain and Exactly(2)
  // holds.
  EXPECT_FALSE(Run({"facet-query", "--cursor", "f", "a", "b"}));
  EXPECT_EQ(hidden_, "f");
  Command* facet = nullptr;
  // The constructor drops the pointer that AddCommand returns, so the subcommand is looked up by
  // name.
  for (Command* c : root_.Commands()) {
    if (c->Name() == "facet-query") facet = c;
  }
  ASSERT_NE(facet, nullptr);
  EXPECT_TRUE(facet->FlagChanged("cursor"));
  for (const Flag* f : facet->LocalFlags()) EXPECT_NE(f->name, "cursor");
  out_.clear();
  EXPECT_FALSE(Run({"facet-query", "--help"}));
  EXPECT_EQ(out_.text().find("cursor"), std::string::npos) << out_.text();
}

// After "--" even "-n" is a positional, which leaves count_ at its default of 10.
TEST_F(CommandTest, DashDashEndsOptions) {
  EXPECT_FALSE(Run({"query", "--", "-n"}));
  EXPECT_EQ(args_, std::vector<std::string>{"-n"});
  EXPECT_EQ(count_, 10);
}

// Errors inside a letter group quote only the part not yet consumed: "-rx" reports "-x" because r
// was already accepted. In "-n=" nothing follows the sign, so "=" itself becomes the value and
// fails as a number. Value errors name both forms when the option has a letter ("-n, --count"),
// otherwise just the long one.
TEST_F(CommandTest, OptionErrorsArePflagTexts) {
  const struct {
    std::vector<std::string> args;
    const char* want;
  } cases[] = {
      {{"query", "--nope"}, "unknown flag: --nope"},
      {{"query", "--nope=1"}, "unknown flag: --nope"},
      {{"query", "-x"}, "unknown shorthand flag: 'x' in -x"},
      {{"query", "-rx"}, "unknown shorthand flag: 'x' in -x"},
      {{"query", "--count"}, "flag needs an argument: --count"},
      {{"query", "-n"}, "flag needs an argument: 'n' in -n"},
      {{"query", "-rn"}, "flag needs an argument: 'n' in -n"},
      {{"query", "--count", "abc"},
       "invalid argument \"abc\" for \"-n, --count\" flag: strconv.ParseInt: parsing \"abc\": "
       "invalid syntax"},
      {{"query", "-n="},
       "invalid argument \"=\" for \"-n, --count\" flag: strconv.ParseInt: parsing \"=\": "
       "invalid syntax"},
      {{"--timeout", "abc", "query", "x"},
       "invalid argument \"abc\" for \"--timeout\" flag: time: invalid duration \"abc\""},
      {{"query", "--timeout=5"},
       "invalid argument \"5\" for \"--timeout\" flag: time: missing unit in duration \"5\""},
      {{"query", "--verbose=yes"},
       "invalid argument \"yes\" for \"--verbose\" flag: strconv.ParseBool: parsing \"yes\": "
       "invalid syntax"},
      {{"query", "---x"}, "bad flag syntax: ---x"},
      {{"query", "--=x"}, "bad flag syntax: --=x"},
  };
  // The cases share one root, so Execute has to cope with a tree that already holds its built-in
  // commands and options.
  for (const auto& c : cases) {
    events_.clear();
    Error err = Run(c.args);
    EXPECT_EQ(err.Text(), c.want);
    EXPECT_TRUE(events_.empty()) << "hook or run despite: " << c.want;
  }
}

// The failure used here is an argument count, two where query allows one. The usage printed is
// that of the chosen command, not of the root, and an empty line closes it.
TEST_F(CommandTest, OptionErrorPrintsErrorLineThenUsageOnErrorWriter) {
  EXPECT_TRUE(Run({"query", "a", "b"}));
  EXPECT_EQ(err_.text(),
            std::string("Error: accepts at most 1 arg(s), received 2\n") + kQueryUsage + "\n");
  EXPECT_EQ(out_.text(), "");
}

// ArgsRule::None words its error as an unknown command and uses the full path, "sedgeway context".
// The bare power-query also lacks its required options, but the count is checked first and decides
// the message.
TEST_F(CommandTest, ArgumentCountRules) {
  const struct {
    std::vector<std::string> args;
    const char* want;
  } cases[] = {
      {{"query", "a", "b"}, "accepts at most 1 arg(s), received 2"},
      {{"facet-query", "onlyone"}, "accepts 2 arg(s), received 1"},
      {{"power-query"}, "accepts 1 arg(s), received 0"},
      {{"context", "extra"}, "unknown command \"extra\" for \"sedgeway context\""},
  };
  for (const auto& c : cases) {
    events_.clear();
    EXPECT_EQ(Run(c.args).Text(), c.want);
    EXPECT_TRUE(events_.empty()) << "the hook runs only after the argument check";
  }
}

// Without --start and --end the hook has already run when the error comes, but the run operation
// has not.
TEST_F(CommandTest, HookRunsAfterArgumentCheckAndBeforeRequiredOptions) {
  EXPECT_EQ(Run({"power-query", "q"}).Text(), "required flag(s) \"end\", \"start\" not set");
  EXPECT_EQ(events_, std::vector<std::string>{"hook power-query"});

  events_.clear();
  EXPECT_EQ(Run({"power-query", "q", "--end", "1h"}).Text(), "required flag(s) \"start\" not set");

  events_.clear();
  EXPECT_FALSE(Run({"power-query", "q", "--end", "1h", "--start", "2h"}));
  EXPECT_EQ(events_, (std::vector<std::string>{"hook power-query", "run power-query"}));
}

// The error keeps its type on the way up through Execute, not just its text, so callers can still
// branch on it. A hook error is printed with the usage, unlike an error from the run operation.
TEST_F(CommandTest, HookErrorStopsTheRunAndIsReturnedUnchanged) {
  hook_error_ = NewAuthError("API token is required");
  Error err = Run({"query", "x"});
  ASSERT_NE(err.AsSedgeway(), nullptr);
  EXPECT_EQ(err.AsSedgeway()->type(), kAuthError);
  EXPECT_EQ(events_, std::vector<std::string>{"hook query"});
  EXPECT_EQ(err_.text(), "Error: " + err.Text() + "\n" + kQueryUsage + "\n");
}

// Printing a run error is left to the caller of Execute, so both writers stay empty.
TEST_F(CommandTest, RunErrorIsReturnedUnprinted) {
  auto fail = std::make_unique<Command>("fail", "Fails", "");
  fail->SetRun([](Command&, const std::vector<std::string>&) { return Error(NewAPIError("boom")); });
  root_.AddCommand(std::move(fail));
  EXPECT_EQ(Run({"fail"}).Text(), NewAPIError("boom").Error());
  EXPECT_EQ(err_.text(), "");
  EXPECT_EQ(out_.text(), "");
}

// The silence settings must be read when an error is about to be printed, not when Execute starts,
// because the hook changes them midway. They go on the root, where they apply to every command.
// The required-option check comes after the hook and is therefore silenced.
TEST_F(CommandTest, HookMaySilenceErrorsAndUsage) {
  root_.SetPersistentPreRun([](Command& cmd, const std::vector<std::string>&) {
    cmd.Root()->SetSilenceErrors(true);
    cmd.Root()->SetSilenceUsage(true);
    return Error();
  });
  EXPECT_EQ(Run({"power-query", "q"}).Text(), "required flag(s) \"end\", \"start\" not set");
  EXPECT_EQ(err_.text(), "");
  EXPECT_EQ(out_.text(), "");
}

// The error text already ends in a newline and the error line adds another, which makes the blank
// line before the hint. An unknown command gets this one-line hint in place of the full usage.
TEST_F(CommandTest, UnknownCommandWithSuggestions) {
  EXPECT_EQ(Run({"quer"}).Text(),
            "unknown command \"quer\" for \"sedgeway\"\n\nDid you mean this?\n\tquery\n");
  EXPECT_EQ(err_.text(),
            "Error: unknown command \"quer\" for \"sedgeway\"\n\nDid you mean this?\n\tquery\n\n"
            "Run 'sedgeway --help' for usage.\n");
  EXPECT_EQ(out_.text(), "");
  EXPECT_TRUE(events_.empty());
}

// "qeury" swaps two letters, which counts as two edits. "power" is six letters short of
// "power-query", so only the prefix rule can match it. "context" comes before "completion" because
// the fixture registers it, while Execute adds the other later.
TEST_F(CommandTest, SuggestionCandidates) {
  const struct {
    const char* typed;
    const char* block;
  } cases[] = {
      {"QUERY", "\tquery\n"},        // case-insensitive distance 0
      {"qeury", "\tquery\n"},        // distance 2
      {"power", "\tpower-query\n"},  // prefix
      // Registration order; the help command is never suggested.
      {"c", "\tcontext\n\tcompletion\n"},
      {"hel", ""},
      {"zzzzzz", ""},
  };
  for (const auto& c : cases) {
    const std::string head = std::string("unknown command \"") + c.typed + "\" for \"sedgeway\"";
    // Without candidates the message is the bare head, with no heading and no trailing newline.
    const std::string want = *c.block ? head + "\n\nDid you mean this?\n" + c.block : head;
    EXPECT_EQ(Run({c.typed}).Text(), want);
  }
}

// Finding the subcommand means stepping over options, so the search has to know which of them take
// a value: --token swallows "query", while the switch --verbose leaves "nosuch" as the command
// word.
TEST_F(CommandTest, GlobalOptionsBeforeTheSubcommandTakeTheirValues) {
  // The value of --token is not taken for a subcommand name.
  EXPECT_FALSE(Run({"--token", "query", "context"}));
  EXPECT_EQ(token_, "query");
  EXPECT_EQ(events_, (std::vector<std::string>{"hook context", "run context"}));

  // A positional word after the root's options names no command.
  EXPECT_EQ(Run({"--verbose", "nosuch"}).Text(), "unknown command \"nosuch\" for \"sedgeway\"");
  // An option whose value is the last word leaves the root chosen.
  EXPECT_EQ(Run({"--timeout", "query"}).Text(),
            "invalid argument \"query\" for \"--timeout\" flag: time: invalid duration \"query\"");
}

// An unknown topic is not an error for the caller: Execute returns none, and the notice goes to
// the error writer followed by the root's usage.
TEST_F(CommandTest, HelpCommandWithUnknownTopic) {
  EXPECT_FALSE(Run({"help", "nosuch"}));
  EXPECT_EQ(out_.text(), "");
  const std::string& err = err_.text();
  EXPECT_EQ(err.substr(0, err.find("Usage:")), "Unknown help topic [`nosuch`]\n");
  EXPECT_NE(err.find("  sedgeway [command]\n"), std::string::npos);
}

// Like the root, completion only groups subcommands, so it prints its help and the hook stays out.
// Names fill 11 columns although the longest, "powershell", has 10 letters, so the padding has a
// lower limit.
TEST_F(CommandTest, CompletionWithoutShellPrintsItsHelp) {
  EXPECT_FALSE(Run({"completion"}));
  EXPECT_EQ(out_.text(),
            "Generate the autocompletion script for sedgeway for the specified shell.\n"
            "See each sub-command's help for details on how to use the generated script.\n"
            "\n"
            "Usage:\n"
            "  sedgeway completion [command]\n"
            "\n"
            "Available Commands:\n"
            "  bash        Generate the autocompletion script for bash\n"
            "  fish        Generate the autocompletion script for fish\n"
            "  powershell  Generate the autocompletion script for powershell\n"
            "  zsh         Generate the autocompletion script for zsh\n"
            "\n"
            "Flags:\n"
            "  -h, --help   help for completion\n"
            "\n"
            "Global Flags:\n"
            "      --priority string    Query priority (high|low) (default \"high\")\n"
            "      --timeout duration   Request timeout (default 30s)\n"
            "      --token string       API token\n"
            "      --verbose            Enable verbose output\n"
            "\n"
            "Use \"sedgeway completion [command] --help\" for more information about a "
            "command.\n");
  EXPECT_TRUE(events_.empty());
}

TEST_F(CommandTest, CompletionRunsTheHookAndPrintsAScript) {
  EXPECT_FALSE(Run({"completion", "bash"}));
  EXPECT_EQ(events_, std::vector<std::string>{"hook bash"});
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(out_.text().rfind("# bash completion for sedgeway\n", 0), 0u);
}

// UsageText is called without Execute, so no -h/--help row appears, and a command with neither run
// operation nor subcommands leaves "Usage:" empty. The back-quoted word replaces the type name and
// loses its quotes in the text. Zero values (0, 0s, empty) show no default, while true does, after
// the last line of a multi-line text. The persistent --wait is sorted in among the command's own
// options.
TEST(FlagUsagesTest, DefaultsAndBackQuotedNames) {
  Command cmd("tool", "", "");
  std::string s;
  bool b = false;
  int64_t i = 0;
  nanoseconds d{0};
  cmd.AddStringFlag(&s, "file", "f", "", "read `path` instead");
  cmd.AddStringFlag(&s, "mode", "", "a \"b\"", "Mode");
  cmd.AddBoolFlag(&b, "on", "", true, "Switch\nsecond line");
  cmd.AddIntFlag(&i, "zero", "", 0, "Zero");
  cmd.AddPersistentDurationFlag(&d, "wait", nanoseconds(0), "Wait");
  EXPECT_EQ(cmd.UsageText(),
            "Usage:\n"
            "\n"
            "Flags:\n"
            "  -f, --file path       read path instead\n"
            "      --mode string     Mode (default \"a \\\"b\\\"\")\n"
            "      --on              Switch\n"
            "                        second line (default true)\n"
            "      --wait duration   Wait\n"
            "      --zero int        Zero\n");
}

}  // namespace
}  // namespace sedgeway
