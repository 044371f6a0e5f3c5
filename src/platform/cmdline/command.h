#ifndef SEDGEWAY_PLATFORM_CMDLINE_COMMAND_H_
#define SEDGEWAY_PLATFORM_CMDLINE_COMMAND_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/errors/error.h"
#include "platform/io/output.h"

namespace sedgeway {

// A small command-line parser with subcommands, inherited ("persistent")
// options, a pre-run hook, argument-count rules, required options and
// generated help, usage, version and completion texts. Its messages and its
// help layout follow the conventions users know from Go command-line tools
// (cobra/pflag): "unknown flag: --x", "Error: ...", "Usage:", "Flags:", ...

enum class FlagType { kString, kBool, kInt, kDuration };

struct Flag {
  std::string name;       // without dashes
  std::string shorthand;  // one letter or empty
  std::string usage;
  FlagType type;
  std::string def_value;  // default as text ("30s", "false", "10", "high")
  bool changed = false;   // set on the command line
  bool required = false;
  // Parsed as usual, but left out of help, completion and the manual page.
  bool hidden = false;
  // Fixed values offered by the shell completion scripts (e.g. "text", "json").
  std::vector<std::string> completion_values;
  // Exactly one target is set, matching `type`. Owned by the caller, except
  // for a switch registered without a target, which stores into own_bool.
  std::string* string_target = nullptr;
  bool* bool_target = nullptr;
  int64_t* int_target = nullptr;
  std::chrono::nanoseconds* duration_target = nullptr;
  bool own_bool = false;
};

// Positional-argument rule, checked after option parsing.
struct ArgsRule {
  // kDefault: any arguments, except that a root with subcommands treats its
  // first positional word as an unknown command.
  enum class Kind { kDefault, kAny, kNone, kAtMost, kExactly };
  Kind kind = Kind::kDefault;
  int n = 0;
  static ArgsRule Any() { return {Kind::kAny, 0}; }
  static ArgsRule None() { return {Kind::kNone, 0}; }  // "unknown command %q for %q"
  static ArgsRule AtMost(int n) { return {Kind::kAtMost, n}; }
  static ArgsRule Exactly(int n) { return {Kind::kExactly, n}; }
};

class Command;
// A command's run operation; its error travels up through Execute.
using RunFunc = std::function<Error(Command& cmd, const std::vector<std::string>& args)>;
using PreRunFunc = std::function<Error(Command& cmd, const std::vector<std::string>& args)>;

class Command {
 public:
  // `use` is the use line ("query [filter]"); its first word is the name.
  Command(std::string use, std::string short_desc, std::string long_desc);
  Command(const Command&) = delete;
  Command& operator=(const Command&) = delete;

  const std::string& Name() const { return name_; }
  const std::string& Use() const { return use_; }
  const std::string& Short() const { return short_; }
  const std::string& Long() const { return long_; }
  Command* Parent() const { return parent_; }
  Command* Root();
  // "sedgeway query": names from the root down.
  std::string CommandPath() const;

  // Options of this command only. Each sets *target to the default at once.
  // A switch may be registered with a null target; its value is then kept in
  // the Flag itself (see LookupFlag).
  void AddStringFlag(std::string* target, const std::string& name, const std::string& shorthand,
                     const std::string& def, const std::string& usage);
  void AddBoolFlag(bool* target, const std::string& name, const std::string& shorthand, bool def,
                   const std::string& usage);
  void AddIntFlag(int64_t* target, const std::string& name, const std::string& shorthand,
                  int64_t def, const std::string& usage);
  // Options inherited by every subcommand (same signatures, no one-letter form).
  void AddPersistentStringFlag(std::string* target, const std::string& name, const std::string& def,
                               const std::string& usage);
  void AddPersistentBoolFlag(bool* target, const std::string& name, bool def,
                             const std::string& usage);
  void AddPersistentDurationFlag(std::chrono::nanoseconds* target, const std::string& name,
                                 std::chrono::nanoseconds def, const std::string& usage);
  // Marks an option of this command (own or persistent) as required. Does
  // nothing when there is no such option.
  void MarkFlagRequired(const std::string& name);
  // Marks an option of this command as hidden (see Flag). Does nothing when
  // there is no such option.
  void MarkFlagHidden(const std::string& name);
  // Fixed values that the completion scripts offer for the option (own,
  // persistent, or inherited from a parent). Does nothing when there is no
  // such option.
  void SetFlagValues(const std::string& name, std::vector<std::string> values);

  // True when the option (own or inherited) was given on the command line.
  bool FlagChanged(const std::string& name) const;
  // The option (own or inherited) called `name`, or nullptr.
  const Flag* LookupFlag(const std::string& name) const;

  void SetArgs(ArgsRule rule) { args_rule_ = rule; }
  const ArgsRule& Args() const { return args_rule_; }
  void SetRun(RunFunc run) { run_ = std::move(run); }
  bool Runnable() const { return static_cast<bool>(run_); }
  // Runs before the run operation of whichever subcommand is chosen (root only).
  void SetPersistentPreRun(PreRunFunc hook) { pre_run_ = std::move(hook); }
  // Keeps `state` alive as long as the command: the record its flags write
  // into stays valid whatever run or hook replaces the one that uses it.
  void Keep(std::shared_ptr<const void> state) { kept_.push_back(std::move(state)); }
  // Root only: adds -v/--version printing "<name> version <version>".
  void SetVersion(std::string version) { version_ = std::move(version); }
  // From now on the parser prints neither its error line nor the usage text.
  // Set on the root, they apply to every command.
  void SetSilenceErrors(bool on) { silence_errors_ = on; }
  void SetSilenceUsage(bool on) { silence_usage_ = on; }
  // Leaves " [flags]" out of the use line.
  void SetDisableFlagsInUseLine(bool on) { disable_flags_in_use_line_ = on; }

  // Adds a subcommand; the parent owns it.
  Command* AddCommand(std::unique_ptr<Command> child);
  // Subcommands sorted by name (the help command and completion included once
  // Execute has added them).
  std::vector<Command*> Commands() const;

  // Root only. Adds the "help" and "completion" commands, parses `args` (the
  // arguments after the program name) and runs the chosen command. Help and
  // version go to `out`, parser errors and usage to `err`. Returns the error of
  // the run (a parser error, a hook error, a required-option error, or the
  // run operation's own error, which the parser does not print) unchanged, or
  // none. The writers must outlive the call.
  Error Execute(const std::vector<std::string>& args, Writer& out, Writer& err);
  // The writers given to Execute, for the parser's own commands (help,
  // completion); only once Execute has run. The parser never reaches for the
  // process's streams itself.
  Writer& OutWriter();
  Writer& ErrWriter();

  // Help text: long (or short) description, blank line, usage text.
  std::string HelpText() const;
  // The usage text ("Usage:\n  ...").
  std::string UsageText() const;

  // Options of this command (its own and its persistent ones) and options
  // inherited from its parents' persistent ones, each sorted by name, hidden
  // ones left out; for the help and completion generators. The -h/--help option is among the local
  // ones once the command has run or printed its help.
  std::vector<const Flag*> LocalFlags() const;
  std::vector<const Flag*> InheritedFlags() const;

  // The options that the program registered on this command, in order of
  // registration: its own ones, or with `persistent` the ones it hands down
  // to its subcommands. Hidden options and the parser's -h/--help and
  // -v/--version are left out. For documentation generators that keep the
  // order in which a command defines its options.
  std::vector<const Flag*> DefinedFlags(bool persistent) const;

  // Adds -h/--help ("help for <name>") and, on a command with a version,
  // -v/--version, unless options of those names exist. Execute does this for
  // the chosen command; generators call it for every command.
  void InitDefaultHelpFlag();
  void InitDefaultVersionFlag();

 private:
  friend class CommandParser;
  Flag* AddFlag(std::vector<std::unique_ptr<Flag>>* set, const std::string& name,
                const std::string& shorthand, const std::string& usage, FlagType type,
                std::string def_value);
  Flag* FindFlag(const std::string& name) const;
  // Every option that applies: own, own persistent, then the parents'
  // persistent ones (a name seen earlier wins).
  std::vector<Flag*> AllFlags() const;
  // Adds the parser's own switch `name` (-h/--help, -v/--version) storing
  // into *target, unless an option of that name exists; it takes the letter
  // `letter` when no other option has it.
  void AddBuiltinSwitch(const std::string& name, char letter, bool* target);
  bool IsAvailableCommand() const;
  bool IsAdditionalHelpTopicCommand() const;
  bool HasAvailableSubCommands() const;
  int NamePadding() const;
  std::string UseLine() const;

  std::string use_, name_, short_, long_;
  Command* parent_ = nullptr;
  std::vector<std::unique_ptr<Command>> children_;       // in order of registration
  std::vector<std::unique_ptr<Flag>> flags_;             // own, not inherited
  std::vector<std::unique_ptr<Flag>> persistent_flags_;  // own, inherited by children
  ArgsRule args_rule_;
  RunFunc run_;
  PreRunFunc pre_run_;
  std::vector<std::shared_ptr<const void>> kept_;
  std::string version_;
  bool silence_errors_ = false;
  bool silence_usage_ = false;
  bool disable_flags_in_use_line_ = false;
  bool help_flag_ = false;
  bool version_flag_ = false;
  Command* help_command_ = nullptr;  // root only, once Execute added it
  Writer* out_ = nullptr;            // root only, during Execute
  Writer* err_ = nullptr;
};

}  // namespace sedgeway

#endif  // SEDGEWAY_PLATFORM_CMDLINE_COMMAND_H_
