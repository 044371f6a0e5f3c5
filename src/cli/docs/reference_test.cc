// The documents that describe the program (--help, schema, the manual page,
// the agent context document) agree with the command tree and with the
// environment and exit-code tables.

#include "cli/docs/reference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "base/errors/error.h"
#include "base/format/text.h"
#include "cli/commands/commands_test_support.h"
#include "cli/docs/agent_doc.h"
#include "cli/docs/manpage.h"
#include "cli/docs/options.h"
#include "cli/docs/schema.h"
#include "platform/cmdline/flags.h"
#include "services/config/config.h"
#include "services/validation/output_formats.h"

namespace sedgeway {
namespace {

// Builds the command tree and, from it, the manual page, the agent document and the schema afresh
// for each test, so the tests can compare the texts with the very options they were made from.
class ReferenceTest : public ::testing::Test {
 protected:
  // The tree is completed before the three documents are made, so that they and the later HelpText
  // and flag lookups describe the same state of it.
  void SetUp() override {
    CompleteCommandTree(root_.get());
    page_ = ManPage(root_.get(), "1.2.3", "2025-01-15");
    context_ = AgentDocument(*root_);
    schema_ = SchemaTable(*root_);
  }

  // Looks only at the root's direct subcommands and gives null for an unknown name; callers check
  // for that.
  const Command* Sub(const std::string& name) const {
    for (const Command* c : root_->Commands()) {
      if (c->Name() == name) return c;
    }
    return nullptr;
  }

  // The options that --help of a schema target lists as the target's own:
  // a command's Flags, or for "global" the Global Flags of every command.
  std::vector<const Flag*> HelpFlags(const std::string& target) const {
    // "global" is no runnable command, so its options are read as those that query inherits from
    // the root.
    const Command* cmd = target == "global" ? Sub("query") : Sub(target);
    // A fatal ASSERT needs a function returning void, so the failure is recorded here and the
    // empty list returned below keeps the null pointer from being used.
    EXPECT_NE(cmd, nullptr) << target;
    if (cmd == nullptr) return {};
    std::vector<const Flag*> out;
    for (const Flag* f : target == "global" ? cmd->InheritedFlags() : cmd->LocalFlags()) {
      // The help option is left out because the schema is expected not to list it; the size
      // comparison in the schema test depends on this.
      if (f->name != "help") out.push_back(f);
    }
    return out;
  }

  TestTree root_;
  std::string page_, context_;
  std::map<std::string, CommandSchema> schema_;
};

// The help text of one option as its --help line shows it, default included.
std::string HelpLineText(const Flag& f) {
  // Formats this one option alone and cuts off the name column. For "  --x int   Text" the search
  // starts at column 2, finds the gap at 9 and keeps "Text" from column 12.
  std::string line = FlagUsages({&f});
  // Searching from the first character that is not a blank keeps the line's indentation from being
  // taken for the gap. At least three blanks must separate the name from the text, or the substr
  // below has no valid start.
  const size_t gap = line.find("   ", line.find_first_not_of(' '));
  line = line.substr(line.find_first_not_of(' ', gap));
  while (!line.empty() && (line.back() == '\n' || line.back() == ' ')) line.pop_back();
  return line;
}

// Checks each target from both sides: the number of options is equal and each help option is found
// by name, so the schema neither drops an option nor adds one. Type and required mark must come
// from the tree, while description, default and values may be reworded by the option's catalog
// entry.
TEST_F(ReferenceTest, SchemaListsEveryHelpOptionWithItsDefaultAndDescription) {
  for (const auto& [target, schema] : schema_) {
    SCOPED_TRACE(target);
    const std::vector<const Flag*> help = HelpFlags(target);
    ASSERT_EQ(schema.flags.size(), help.size());
    for (const Flag* f : help) {
      const auto it = std::find_if(schema.flags.begin(), schema.flags.end(),
                                   [f](const ParamSchema& p) { return p.name == f->name; });
      ASSERT_NE(it, schema.flags.end()) << f->name;
      const ParamSchema tree = FlagSchema(*f);
      EXPECT_EQ(it->type, tree.type) << f->name;
      EXPECT_EQ(it->required, tree.required) << f->name;
      const OptionSpec* opt = FindOption(target, f->name);
      ASSERT_NE(opt, nullptr) << f->name;
      EXPECT_EQ(it->description, OptionDescription(*opt, OptionText::kSchema)) << f->name;
      // Without a schema wording of its own, and without a variable to name, the description must
      // be the help text word for word.
      if (opt->schema_help.empty() && !opt->names_variable) {
        EXPECT_EQ(it->description, f->usage) << f->name;
      }
      // A default reworded in the catalog is not compared with the tree here; the next test checks
      // that such a wording really differs.
      if (opt->schema_default.empty()) {
        EXPECT_EQ(it->default_value, tree.default_value) << f->name;
      }
      if (opt->schema_values.empty()) {
        EXPECT_EQ(it->enum_values, f->completion_values) << f->name;
      }
    }
  }
}

// Keeps the catalog free of idle overrides: a schema wording equal to what the tree gives anyway
// fails, so it must be removed when the help text catches up with it.
TEST_F(ReferenceTest, EverySchemaWordingChangesSomething) {
  for (const auto& entry : schema_) {
    const std::string& target = entry.first;
    for (const Flag* f : HelpFlags(target)) {
      const OptionSpec* opt = FindOption(target, f->name);
      ASSERT_NE(opt, nullptr) << f->name;
      SCOPED_TRACE(target + " --" + f->name);
      if (!opt->schema_help.empty()) {
        EXPECT_NE(opt->schema_help, f->usage);
      }
      if (!opt->schema_default.empty()) {
        EXPECT_NE(opt->schema_default, f->def_value);
      }
      if (opt->schema_values.empty()) continue;
      // The lists are compared with their order, so completion values {a, b} against schema values
      // {b, a} count as a change, while the same list repeated fails.
      EXPECT_NE(opt->schema_values, f->completion_values);
      // Fixed values may be reordered or extended, never lose one that
      // completion offers.
      for (const std::string& v : f->completion_values) {
        EXPECT_NE(std::find(opt->schema_values.begin(), opt->schema_values.end(), v),
                  opt->schema_values.end())
            << v;
      }
    }
  }
}

// Covers the root and the subcommands at every depth, and compares the manual with the option text
// that --help prints, default included.
TEST_F(ReferenceTest, ManualShowsEveryHelpOptionAsHelpDoes) {
  std::vector<const Command*> commands = {root_.get()};
  // The list grows while it is walked, which visits the tree level by level. An index is used
  // because push_back may move the elements and would invalidate iterators.
  for (size_t i = 0; i < commands.size(); i++) {
    for (const Command* sub : commands[i]->Commands()) commands.push_back(sub);
  }
  for (const Command* c : commands) {
    const std::string help = c->HelpText();
    for (const Flag* f : c->LocalFlags()) {
      SCOPED_TRACE(c->CommandPath() + " --" + f->name);
      const std::string text = HelpLineText(*f);
      EXPECT_NE(help.find(text), std::string::npos);
      // The name is looked for with its hyphens escaped and in bold, the form the page gives to
      // options.
      EXPECT_NE(page_.find("\\fB\\-\\-" + RoffEscape(f->name) + "\\fR"), std::string::npos);
      // The .br before and the line feed after make the whole line match, so a longer description
      // that merely contains this text does not pass.
      EXPECT_NE(page_.find("\n.br\n" + RoffEscape(text) + "\n"), std::string::npos);
    }
  }
}

// The rows must follow the order in which the root defines its persistent options, and each output
// format of the three commands must have a bullet.
TEST_F(ReferenceTest, ContextListsTheGlobalOptionsInOrderAndTheOutputFormats) {
  size_t at = context_.find("## Global Flags\n");
  ASSERT_NE(at, std::string::npos);
  for (const Flag* f : root_->DefinedFlags(/*persistent=*/true)) {
    const size_t row = context_.find("\n| `--" + f->name + "` | ", at);
    EXPECT_NE(row, std::string::npos) << f->name;
    // The next search starts at this row, so an option listed above its predecessor is not found.
    // After a missing row, at is npos and the later searches fail too.
    at = row;
  }
  for (const char* command : {"query", "tail", "power-query"}) {
    const ParamSchema output = OutputOption(*root_, command);
    ASSERT_FALSE(output.enum_values.empty()) << command;
    for (const std::string& format : output.enum_values) {
      EXPECT_NE(context_.find("- `" + format + "`"), std::string::npos) << format;
    }
  }
}

// The manual's words on formats are prose: each command's default on a
// terminal, and the commands that draw each drawn format, say what the
// output table says.
TEST_F(ReferenceTest, ManualNamesTheDefaultsAndTheDrawnFormatsOfTheOutputTable) {
  // Removes the backslash of each "\-", so "power\-query" becomes "power-query" and can be
  // compared with a name from the output table. After the erase the hyphen stands at the position
  // where the search goes on.
  const auto unescape = [](std::string text) {
    for (size_t at = text.find("\\-"); at != std::string::npos; at = text.find("\\-", at)) {
      text.erase(at, 1);
    }
    return text;
  };
  const std::string defaults_head = "the command's human format:\n";
  const size_t start = page_.find(defaults_head);
  ASSERT_NE(start, std::string::npos);
  // Takes the text between the heading sentence and the next .TP; the length subtracts both the
  // start and the heading, since the end is found as a position in the whole page.
  const std::string defaults = page_.substr(
      start + defaults_head.size(), page_.find("\n.TP\n", start) - start - defaults_head.size());
  // ".B <format>" and "for", then the commands, one macro line each.
  std::map<std::string, std::string> manual_default, table_default;
  // Holds the format most recently named; the command lines that follow are assigned to it until
  // another format appears.
  std::string format;
  const std::vector<std::string_view> lines = Split(defaults, '\n');
  // Matches a whole line of the form ".B word" or ".BR word ,", the second group taking one
  // punctuation mark after a blank. Other lines are prose and are skipped.
  const std::regex macro(R"(\.BR? (\S+)( .)?)");
  for (size_t i = 0; i < lines.size(); ++i) {
    // The match object refers to the characters of a std::string, so the view is copied into one
    // that lives as long as m.
    const std::string line(lines[i]);
    std::smatch m;
    if (!std::regex_match(line, m, macro)) continue;
    // A macro line followed by "for" names a format, any other names a command. The lines ".B
    // json", "for", ".BR query ," and ".B tail" would give json as the default of both query and
    // tail.
    if (i + 1 < lines.size() && lines[i + 1] == "for") {
      format = m[1];
    } else {
      manual_default[unescape(m[1])] = format;
    }
  }
  std::map<std::string, std::set<std::string>> manual_drawn, table_drawn;
  const std::string drawn_head = "Two formats are drawn for a person:\n";
  const size_t drawn_at = page_.find(drawn_head);
  ASSERT_NE(drawn_at, std::string::npos);
  // Stops at the next paragraph, so bold names further down the page are not taken for drawing
  // commands.
  const std::string drawn = page_.substr(drawn_at, page_.find("\n.PP", drawn_at) - drawn_at);
  // The first pattern takes a bold format name and the parenthesised list on the next line; the
  // second takes each bold name in that list. Its inner group admits "\-", so "\fBpower\-query\fR"
  // is captured whole instead of ending at the backslash.
  const std::regex entry(R"(\.B (\w+)\n\(([^)]*)\))"), command(R"(\\fB([^\\]*(\\-[^\\]*)*)\\fR)");
  for (auto it = std::sregex_iterator(drawn.begin(), drawn.end(), entry);
       it != std::sregex_iterator(); ++it) {
    const std::string names = (*it)[2];
    for (auto c = std::sregex_iterator(names.begin(), names.end(), command);
         c != std::sregex_iterator(); ++c) {
      manual_drawn[(*it)[1]].insert(unescape((*c)[1]));
    }
  }
  for (const CommandOutputs& row : OutputTable()) {
    table_default[std::string(row.command)] = OutputDefaultName(row.command);
    for (const std::string& name : ListedOutputNames(row.command)) {
      // Only the two drawn formats are gathered, because the manual's paragraph describes no
      // others.
      if (name == "chart" || name == "table") table_drawn[name].insert(std::string(row.command));
    }
  }
  // Comparing whole maps catches errors both ways: a command the manual omits, and one it names
  // that the table does not have.
  EXPECT_EQ(manual_default, table_default);
  EXPECT_EQ(manual_drawn, table_drawn);
}

// Ties the exit-code table to the codes that the errors themselves return. Each kind is paired
// with an error made by its own constructor function, so a kind moved to another row fails here.
TEST(ExitCodeTable, EveryErrorKindEndsWithTheCodeOfItsRow) {
  const std::pair<std::string_view, SedgewayError> kinds[] = {
      {kAPIError, NewAPIError("m")},           {kAuthError, NewAuthError("m")},
      {kConfigError, NewConfigError("m")},     {kContextError, NewContextError("m")},
      {kNetworkError, NewNetworkError("m")},   {kParseError, NewParseError("m")},
      {kUsageError, NewUsageError("m")},       {kValidationError, NewValidationError("m")},
      {kResourceError, NewResourceError("m")},
  };
  std::set<std::string_view> listed;
  // Starts below 0 so that the success row passes the first comparison. The strict comparison also
  // rules out two rows with the same code.
  int previous = -1;
  for (const ExitCode& row : ExitCodes()) {
    EXPECT_GT(row.code, previous);
    previous = row.code;
    for (const std::string_view kind : ExitCodeKinds(row.code)) {
      EXPECT_TRUE(listed.insert(kind).second) << kind << " listed twice";
      const auto it = std::find_if(std::begin(kinds), std::end(kinds),
                                   [kind](const auto& k) { return k.first == kind; });
      ASSERT_NE(it, std::end(kinds)) << kind;
      EXPECT_EQ(it->second.GetExitCode(), row.code) << kind;
      // The manual names the kinds of its code.
      EXPECT_NE(ExitCodeManual(row).find("(" + std::string(kind) + ")"), std::string::npos) << kind;
    }
  }
  EXPECT_EQ(ExitCodes().front().code, 0);
  // Every listed kind is known and none is listed twice, so equal sizes mean that no kind in the
  // array lacks a row.
  EXPECT_EQ(listed.size(), std::size(kinds));
}

// Both documents must show each code as a complete row or entry, not just mention its number.
TEST_F(ReferenceTest, ExitCodesAppearInTheContextAndTheManual) {
  const size_t status = page_.find(".SH \"EXIT STATUS\"\n");
  ASSERT_NE(status, std::string::npos);
  for (const ExitCode& row : ExitCodes()) {
    const std::string code = std::to_string(row.code);
    EXPECT_NE(context_.find("\n| " + code + " | " + std::string(row.summary) + " |\n"),
              std::string::npos)
        << code;
    // The search starts at the section's heading, so an equal tag earlier in the page cannot
    // satisfy it. The tag, the code and the paragraph must follow each other directly.
    EXPECT_NE(page_.find(".TP\n.B " + code + "\n" + ExitCodeManual(row), status), std::string::npos)
        << code;
  }
}

TEST_F(ReferenceTest, EnvironmentAppearsInTheManualTheHelpAndTheContext) {
  const size_t env = page_.find(".SH ENVIRONMENT\n");
  ASSERT_NE(env, std::string::npos);
  const size_t end = page_.find("\n.SH ", env + 1);
  // The count includes the line feed before the next heading. It is the one that ends the last
  // variable's paragraph, and without it that paragraph would not match below.
  const std::string section = page_.substr(env, end + 1 - env);
  for (const EnvironmentVariable& v : EnvironmentVariables()) {
    for (const std::string_view name : v.names) {
      // Names are escaped just as ManualEnvironmentSection escapes them, since the section holds
      // them in that form.
      EXPECT_NE(section.find(RoffEscape(std::string(name))), std::string::npos) << name;
    }
    EXPECT_NE(section.find(std::string(v.manual)), std::string::npos) << v.names.front();
  }
}

// Follows each global option that has a setting through the documents: its variables in
// ENVIRONMENT, its key in FILES, and, when it names a variable, its help text, schema and agent
// document.
TEST_F(ReferenceTest, EverySettingOfAGlobalOptionIsDocumentedWithItsVariables) {
  const size_t env = page_.find(".SH ENVIRONMENT\n");
  ASSERT_NE(env, std::string::npos);
  const std::string section = page_.substr(env, page_.find("\n.SH ", env + 1) + 1 - env);
  const size_t files = page_.find(".SH FILES\n");
  ASSERT_NE(files, std::string::npos);
  for (const OptionSpec& opt : GlobalOptions()) {
    // An option without a setting is not read from the environment or a settings file, so there is
    // nothing to look for.
    if (opt.setting.empty()) continue;
    SCOPED_TRACE(opt.name);
    // The key is one the settings read.
    const std::vector<std::string> variables = SettingVariables(opt.setting);
    ASSERT_FALSE(variables.empty());
    for (const std::string& name : variables) {
      EXPECT_NE(section.find(RoffEscape(name)), std::string::npos) << name;
    }
    // The manual's FILES lists it among the keys of the settings file.
    const std::string key = RoffEscape(opt.setting);
    // The key must fill a macro line, alone or followed by a comma in roman type. Matching the
    // whole line keeps a key from being found inside a longer one.
    EXPECT_TRUE(page_.find("\n.B " + key + "\n", files) != std::string::npos ||
                page_.find("\n.BR " + key + " ,\n", files) != std::string::npos);
    if (!opt.names_variable) continue;
    // An option that a variable replaces names it in its help text and its
    // schema, and the context tells agents about it.
    const std::string name = NamedVariable(opt);
    const Flag* f = root_->LookupFlag(opt.name);
    ASSERT_NE(f, nullptr);
    EXPECT_NE(f->usage.find(name), std::string::npos);
    const std::vector<ParamSchema>& global = schema_.at("global").flags;
    const auto it = std::find_if(global.begin(), global.end(),
                                 [&opt](const ParamSchema& p) { return p.name == opt.name; });
    ASSERT_NE(it, global.end());
    EXPECT_NE(it->description.find(name), std::string::npos);
    EXPECT_NE(context_.find("- Environment variable: `" + name + "`"), std::string::npos);
    EXPECT_NE(context_.find("- Config file key: `" + opt.setting + "`"), std::string::npos);
  }
}

}  // namespace
}  // namespace sedgeway
