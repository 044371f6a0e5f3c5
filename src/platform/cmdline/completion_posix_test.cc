// The completion scripts loaded into real bash, zsh and fish; POSIX only.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "platform/cmdline/builtin.h"
#include "platform/cmdline/command.h"

namespace sedgeway {
namespace {

// Runs a shell command line and returns its standard output.
std::string Capture(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  // A failed start gives the same empty string as a command that prints nothing; the exit status
  // is not looked at either.
  if (pipe == nullptr) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
  pclose(pipe);
  return out;
}

bool HaveShell(const char* name) {
  // The shell prints where it found the program, or nothing if there is none, so output of any
  // kind means that it is installed.
  return Capture(std::string("command -v ") + name + " 2>/dev/null") != "";
}

// The scripts are loaded into real shells and asked for completions the way
// each shell asks; each case is the words typed so far, the last one being
// completed.
class CompletionScriptTest : public ::testing::Test {
 protected:
  // Builds a small tree covering the cases the scripts tell apart: a switch, an option with a free
  // value, options with fixed values, one with a short form, and options inherited from the root.
  CompletionScriptTest() : root_("sedgeway", "Tool", "") {
    root_.AddPersistentDurationFlag(&timeout_, "timeout", std::chrono::seconds(30), "Timeout");
    root_.AddPersistentBoolFlag(&verbose_, "verbose", false, "Verbose");
    root_.AddPersistentStringFlag(&level_, "log-level", "info", "Log level");
    root_.SetFlagValues("log-level", {"debug", "info"});
    auto query = std::make_unique<Command>("query [filter]", "Retrieve log data", "");
    query->AddStringFlag(&output_, "output", "o", "", "Output format");
    query->SetFlagValues("output", {"text", "json", "csv"});
    query->SetRun([](Command&, const std::vector<std::string>&) { return Error(); });
    root_.AddCommand(std::move(query));
    auto tail = std::make_unique<Command>("tail [filter]", "Live tail", "");
    tail->SetRun([](Command&, const std::vector<std::string>&) { return Error(); });
    root_.AddCommand(std::move(tail));
    StringWriter out, err;
    root_.Execute({"--help"}, out, err);  // adds the help and completion commands
  }

  std::string WriteScript(const std::string& text) {
    path_ = ::testing::TempDir() + "sedgeway_completion_" + std::to_string(getpid());
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before a shell reads it.
    std::ofstream(path_) << text;
    return path_;
  }

  ~CompletionScriptTest() override {
    // The path is still empty if the test was skipped or wrote no script, and then there is
    // nothing to remove.
    if (!path_.empty()) std::remove(path_.c_str());
  }

  Command root_;
  std::string path_;
  std::chrono::nanoseconds timeout_{0};
  bool verbose_ = false;
  std::string level_, output_;
};

struct Case {
  std::string words;  // as the shell splits them; '|' separates words
  std::string want;   // candidates, blank-separated
};

std::vector<std::string> SplitWords(const std::string& s) {
  // Starts with one empty word, so a bar at the end yields a final empty word: "sedgeway|" gives
  // "sedgeway" and "", which stands for the cursor after a blank.
  std::vector<std::string> out(1);
  for (const char c : s) {
    if (c == '|') {
      out.emplace_back();
    } else {
      out.back() += c;
    }
  }
  return out;
}

// The quotes keep an empty word as an argument. The word must not contain a single quote itself.
std::string ShellWord(const std::string& w) { return "'" + w + "'"; }

TEST_F(CompletionScriptTest, BashCompletesFromItsTables) {
  if (!HaveShell("bash")) GTEST_SKIP() << "bash not installed";
  const std::string script = WriteScript(BashCompletionScript(&root_));
  // The cases with "=" as a word of its own copy the way bash splits "--output=c" at its word
  // breaks. Those with "=" inside a word cover a shell where it is not a word break.
  const Case cases[] = {
      {"sedgeway|", "completion help query tail"},
      {"sedgeway|q", "query"},
      {"sedgeway|--timeout|5s|", "completion help query tail"},
      {"sedgeway|--verbose|query|--output|", "text json csv"},
      {"sedgeway|query|-o|j", "json"},
      {"sedgeway|query|--output|=|c", "csv"},
      {"sedgeway|query|--output|=", "text json csv"},
      {"sedgeway|query|--output=j", "--output=json"},
      {"sedgeway|query|--log-level=x|--log-level|", "debug info"},
      {"sedgeway|query|-", "--help -h --log-level --output -o --timeout --verbose"},
      {"sedgeway|--log-level|=|info|completion|", "bash fish powershell zsh"},
      {"sedgeway|query|--|", ""},
      {"sedgeway|query|--timeout|", ""},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> words = SplitWords(c.words);
    std::string array;
    for (const std::string& w : words) array += " " + ShellWord(w);
    // With -c the first argument after the command text becomes $0 and the rest become $@, so the
    // script path and the typed words arrive separately. The last word is the one being completed:
    // three words give a COMP_CWORD of 2.
    const std::string cmd =
        "bash --norc -c 'source \"$0\"; COMP_WORDS=(\"${@}\"); "
        "COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _sedgeway; "
        "echo \"${COMPREPLY[*]}\"' " +
        script + array;
    EXPECT_EQ(Capture(cmd), c.want + "\n") << c.words;
  }
  // The script registers itself for the program.
  EXPECT_EQ(Capture("bash --norc -c 'source \"$0\"; complete -p sedgeway' " + script),
            "complete -F _sedgeway sedgeway\n");
}

TEST_F(CompletionScriptTest, ZshCompletesFromItsTables) {
  if (!HaveShell("zsh")) GTEST_SKIP() << "zsh not installed";
  // The completion system's functions are replaced by ones that print what
  // they were given.
  const std::string script = WriteScript(
      "compdef() { : }\n"
      "compset() { : }\n"
      "compadd() { print -r -- \"${(P)2}\" }\n"
      "_describe() { print -r -- \"${(P)4}\" }\n" +
      ZshCompletionScript(&root_, false) + "words=(\"$@\"); CURRENT=${#words}; _sedgeway\n");
  const Case cases[] = {
      {"sedgeway|q", "completion help query tail"},
      {"sedgeway|--timeout|5s|query|--output|", "text json csv"},
      {"sedgeway|query|--output=j", "text json csv"},
      {"sedgeway|completion|", "bash fish powershell zsh"},
  };
  for (const Case& c : cases) {
    std::string args;
    for (const std::string& w : SplitWords(c.words)) args += " " + ShellWord(w);
    // The path and words follow -f, which skips the user's startup files; the words become the
    // script's $@, from which its last line fills the `words` array.
    EXPECT_EQ(Capture("zsh -f " + script + args), c.want + "\n") << c.words;
  }
}

TEST_F(CompletionScriptTest, FishCompletesFromItsTables) {
  if (!HaveShell("fish")) GTEST_SKIP() << "fish not installed";
  const std::string script = WriteScript(FishCompletionScript(&root_, true));
  // complete -C asks fish for the candidates of the given command line, so the matching and the
  // conditions of the script are exercised by fish itself. Each result line holds a candidate, a
  // tab and its description.
  const auto complete = [&script](const std::string& line) {
    return Capture("fish --no-config -c 'source $argv[1]; complete -C $argv[2]' " + script + " '" +
                   line + "'");
  };
  EXPECT_EQ(complete("sedgeway q"), "query\tRetrieve log data\n");
  EXPECT_EQ(complete("sedgeway --timeout 5s query --output "),
            "csv\tOutput format\njson\tOutput format\ntext\tOutput format\n");
  EXPECT_EQ(complete("sedgeway --log-level debug completion f"),
            "fish\tGenerate the autocompletion script for fish\n");
}

TEST_F(CompletionScriptTest, ScriptsNameEveryValueAndPowerShellRegistersACompleter) {
  // This script is checked as text only, so the test needs no PowerShell and is never skipped.
  const std::string ps = PowerShellCompletionScript(&root_, true);
  EXPECT_NE(ps.find("Register-ArgumentCompleter -Native -CommandName 'sedgeway'"),
            std::string::npos);
  EXPECT_NE(ps.find("$values['sedgeway query|--output'] = @('text', 'json', 'csv')"),
            std::string::npos);
  EXPECT_NE(ps.find("$values['sedgeway query|-o'] = @('text', 'json', 'csv')"), std::string::npos);
  EXPECT_NE(ps.find("$descs['sedgeway query|--output'] = 'Output format'"), std::string::npos);
  // The search includes the opening single quote because only table entries are written that way;
  // the fixed text still mentions $descs when descriptions are off.
  EXPECT_EQ(PowerShellCompletionScript(&root_, false).find("$descs['"), std::string::npos);
}

}  // namespace
}  // namespace sedgeway
