/*
 * Holds a tree of commands with their options, finds the command that a list of words names, and
 * runs it. Execute, called on the root, stores the output writers, adds the built-in commands,
 * lets CommandParser::Find walk down the tree and passes the remaining words to
 * CommandParser::Run. Each command owns its options and children; persistent options also apply to
 * the commands below, and AllFlags merges them, the nearest definition winning. Options write to
 * variables supplied by whoever defines them, so those variables must outlive the parsing.
 */
#include "platform/cmdline/command.h"

#include <algorithm>

#include "base/format/go_text.h"
#include "base/format/text.h"
#include "platform/cmdline/builtin.h"
#include "platform/cmdline/flags.h"

namespace sedgeway {

namespace {

// Edit distance between a and b, compared without regard to ASCII case.
int Levenshtein(const std::string& a_in, const std::string& b_in) {
  const std::string a = ToLowerASCII(a_in);
  const std::string b = ToLowerASCII(b_in);
  // Two rows of the distance table are enough. `prev` holds the distances from the first i-1
  // characters of a to each prefix of b, and starts as 0, 1, 2... since building j characters from
  // nothing takes j insertions. The swap after each row leaves the result in `prev`. A swapped
  // pair of letters costs 2: "qeury" against "query" needs two substitutions.
  std::vector<int> prev(b.size() + 1), cur(b.size() + 1);
  for (size_t j = 0; j <= b.size(); j++) prev[j] = static_cast<int>(j);
  for (size_t i = 1; i <= a.size(); i++) {
    cur[0] = static_cast<int>(i);
    for (size_t j = 1; j <= b.size(); j++) {
      cur[j] =
          a[i - 1] == b[j - 1] ? prev[j - 1] : 1 + std::min({prev[j], cur[j - 1], prev[j - 1]});
    }
    std::swap(prev, cur);
  }
  return prev[b.size()];
}

bool HasPrefix(std::string_view s, std::string_view prefix) {
  // substr stops at the end of s, so a word shorter than the prefix compares unequal and does not
  // throw.
  return s.substr(0, prefix.size()) == prefix;
}

// Whether the option word s takes the next word as its value, judged by the
// options known to the command being searched. Unknown options are assumed to
// take one.
bool TakesNextWord(const std::vector<Flag*>& flags, const std::string& s) {
  // "--name=value" carries its own value. Callers must deal with "--" before they call, because it
  // would pass for an unknown long option here and claim the next word.
  if (s.find('=') != std::string::npos || !HasPrefix(s, "-")) return false;
  if (HasPrefix(s, "--")) {
    const Flag* f = FlagByName(flags, std::string_view(s).substr(2));
    return f == nullptr || !IsSwitch(*f);
  }
  // Longer words such as "-abc" or "-n5" count as complete in themselves, and so does a lone "-".
  if (s.size() != 2) return false;
  const Flag* f = FlagByShorthand(flags, s[1]);
  return f == nullptr || !IsSwitch(*f);
}

// The words of args that are neither options nor option values, up to "--".
std::vector<std::string> StripFlags(const std::vector<std::string>& args,
                                    const std::vector<Flag*>& flags) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < args.size()) {
    const std::string& s = args[i++];
    // Has to come before TakesNextWord. Otherwise {"query", "--", "a", "b"} would lose "a" as the
    // value of "--" and yield "b" as a command word; as it is, the result is just "query".
    if (s == "--") break;
    if (TakesNextWord(flags, s)) {
      // An option with its value as the last word leaves nothing to look at.
      if (args.size() - i <= 1) break;
      i++;
      continue;
    }
    // Drops switches, a lone "-" and empty words, none of which can name a command.
    if (!s.empty() && s[0] != '-') words.push_back(s);
  }
  return words;
}

// args without the first positional word equal to `name`.
std::vector<std::string> ArgsWithout(const std::vector<std::string>& args, const std::string& name,
                                     const std::vector<Flag*>& flags) {
  // Steps over option values just as StripFlags does, so that both agree on which word is the
  // command. If --output takes a value, {"--output", "query", "query"} loses the second "query"
  // and keeps the first.
  for (size_t pos = 0; pos < args.size(); pos++) {
    const std::string& s = args[pos];
    if (s == "--") break;
    if (TakesNextWord(flags, s)) {
      pos++;
      continue;
    }
    if (!HasPrefix(s, "-") && s == name) {
      std::vector<std::string> out(args.begin(), args.begin() + static_cast<ptrdiff_t>(pos));
      out.insert(out.end(), args.begin() + static_cast<ptrdiff_t>(pos) + 1, args.end());
      return out;
    }
  }
  return args;
}

}  // namespace

// Has no state of its own: each function is given the command it works on. Execute calls Find and
// then Run, and the free function FindCommand leads to the same Find.
class CommandParser {
 public:
  // The match is exact and case-sensitive, and the first child added wins. Execute also uses it to
  // see whether the program brings its own "completion".
  static Command* FindNext(Command* c, const std::string& name) {
    for (const auto& child : c->children_) {
      if (child->Name() == name) return child.get();
    }
    return nullptr;
  }

  // A child qualifies by being at most two edits away or by starting with what was typed, ignoring
  // case. "pow" thus finds "power-query", though eight edits lie between them. Without candidates
  // the result is empty and the error message ends at the program's name.
  static std::string Suggestions(Command* c, const std::string& typed) {
    std::string block;
    for (const auto& child : c->children_) {
      if (!child->IsAvailableCommand()) continue;
      if (Levenshtein(typed, child->Name()) <= 2 ||
          HasPrefix(ToLowerASCII(child->Name()), ToLowerASCII(typed))) {
        block += "\t" + child->Name() + "\n";
      }
    }
    return block.empty() ? block : "\n\nDid you mean this?\n" + block;
  }

  static Error Find(Command* root, const std::vector<std::string>& args, Command** found,
                    std::vector<std::string>* rest) {
    Command* c = root;
    std::vector<std::string> a = args;
    for (;;) {
      // Worked out anew at each level, since the options in force decide which words are option
      // values, and a subcommand may define options its parent lacks.
      const std::vector<Flag*> flags = c->AllFlags();
      const std::vector<std::string> words = StripFlags(a, flags);
      if (words.empty()) break;
      Command* next = FindNext(c, words[0]);
      if (next == nullptr) break;
      // Removes the name but keeps the options before it, so options written ahead of the
      // subcommand reach its parser.
      a = ArgsWithout(a, words[0], flags);
      c = next;
    }
    *found = c;
    *rest = a;
    // Just a root with subcommands and the default rule refuses a leftover word here. Below the
    // root, leftover words are positional arguments, which Run puts through CheckArgs. This is
    // where kDefault and kAny differ.
    if (c->args_rule_.kind != ArgsRule::Kind::kDefault || c->children_.empty() ||
        c->parent_ != nullptr) {
      return Error();
    }
    const std::vector<std::string> words = StripFlags(a, c->AllFlags());
    if (words.empty()) return Error();
    return Error::Plain("unknown command " + GoQuote(words[0]) + " for " +
                        GoQuote(c->CommandPath()) + Suggestions(c, words[0]));
  }

  // kDefault accepts any number, as Find has already refused a stray word at the root. With
  // kAtMost and n = 1, two words give "accepts at most 1 arg(s), received 2".
  static Error CheckArgs(const Command& c, const std::vector<std::string>& args) {
    const int n = static_cast<int>(args.size());
    switch (c.args_rule_.kind) {
      case ArgsRule::Kind::kDefault:
      case ArgsRule::Kind::kAny:
        return Error();
      case ArgsRule::Kind::kNone:
        if (n == 0) return Error();
        return Error::Plain("unknown command " + GoQuote(args[0]) + " for " +
                            GoQuote(c.CommandPath()));
      case ArgsRule::Kind::kAtMost:
        if (n <= c.args_rule_.n) return Error();
        return Error::Plain("accepts at most " + std::to_string(c.args_rule_.n) +
                            " arg(s), received " + std::to_string(n));
      case ArgsRule::Kind::kExactly:
        if (n == c.args_rule_.n) return Error();
        return Error::Plain("accepts " + std::to_string(c.args_rule_.n) + " arg(s), received " +
                            std::to_string(n));
    }
    return Error();
  }

  static bool SwitchOn(const Command& c, const std::string& name) {
    // An undefined name counts as off. The type is tested before bool_target is read, because
    // options of other types do not set that pointer.
    const Flag* f = c.FindFlag(name);
    return f != nullptr && f->type == FlagType::kBool && *f->bool_target;
  }

  // The fixed run order: options, help, version, not runnable, argument
  // count, pre-run hook, required options, run. *show_help asks the caller to
  // print the command's help instead; *from_run tells that the error is the
  // run operation's own.
  static Error Run(Command* c, const std::vector<std::string>& args, bool* show_help,
                   bool* from_run) {
    // The switches must exist before parsing, or --help would be an unknown option. Calling this
    // again is harmless, since AddBuiltinSwitch leaves a name that is already defined alone.
    c->InitDefaultHelpFlag();
    c->InitDefaultVersionFlag();
    std::vector<std::string> positional;
    if (Error err = ParseFlagArgs(c->AllFlags(), args, &positional)) return err;
    // Stands ahead of the argument and required-option checks, so that --help works on an
    // incomplete command line. An option that fails to parse still comes first.
    if (SwitchOn(*c, "help")) {
      *show_help = true;
      return Error();
    }
    // Without a version text, a program's own option called "version" has no special meaning here.
    if (!c->version_.empty() && SwitchOn(*c, "version")) {
      c->OutWriter().Write(c->Name() + " version " + c->version_ + "\n");
      return Error();
    }
    if (!c->Runnable()) {
      *show_help = true;
      return Error();
    }
    if (Error err = CheckArgs(*c, positional)) return err;
    // Just the nearest hook runs: the command's own or else that of the closest ancestor. A
    // command that sets one therefore replaces its parent's. The hook is passed the command being
    // run, not the one that defined it.
    for (Command* p = c; p != nullptr; p = p->parent_) {
      if (!p->pre_run_) continue;
      if (Error err = p->pre_run_(*c, positional)) return err;
      break;
    }
    std::vector<Flag*> flags = c->AllFlags();
    // Sorted by name so that the message does not depend on the order of definition.
    std::sort(flags.begin(), flags.end(),
              [](const Flag* a, const Flag* b) { return a->name < b->name; });
    std::vector<std::string> missing;
    for (const Flag* f : flags) {
      // A default value does not satisfy the requirement, because `changed` is tested and not the
      // value.
      if (f->required && !f->changed) missing.push_back(f->name);
    }
    if (!missing.empty()) {
      // The separator closes one quote and opens the next: start and end missing gives required
      // flag(s) "end", "start" not set.
      return Error::Plain("required flag(s) \"" + Join(missing, "\", \"") + "\" not set");
    }
    *from_run = true;
    return c->run_(*c, positional);
  }
};

Error FindCommand(Command* root, const std::vector<std::string>& args, Command** found,
                  std::vector<std::string>* rest) {
  return CommandParser::Find(root, args, found, rest);
}

Command::Command(std::string use, std::string short_desc, std::string long_desc)
    : use_(std::move(use)), short_(std::move(short_desc)), long_(std::move(long_desc)) {
  // The first word of the usage line: "query [filter]" gives "query". Without a space, find
  // returns npos and the whole text is the name. It reads use_, because the parameter has been
  // moved from by now.
  name_ = use_.substr(0, use_.find(' '));
}

Command* Command::Root() {
  Command* c = this;
  while (c->parent_ != nullptr) c = c->parent_;
  return c;
}

std::string Command::CommandPath() const {
  return parent_ == nullptr ? name_ : parent_->CommandPath() + " " + name_;
}

// Each flag has its own allocation, so the returned pointer stays valid while the vector grows.
// The caller must still set the target that matches `type`.
Flag* Command::AddFlag(std::vector<std::unique_ptr<Flag>>* set, const std::string& name,
                       const std::string& shorthand, const std::string& usage, FlagType type,
                       std::string def_value) {
  auto flag = std::make_unique<Flag>();
  flag->name = name;
  flag->shorthand = shorthand;
  flag->usage = usage;
  flag->type = type;
  flag->def_value = std::move(def_value);
  set->push_back(std::move(flag));
  return set->back().get();
}

void Command::AddStringFlag(std::string* target, const std::string& name,
                            const std::string& shorthand, const std::string& def,
                            const std::string& usage) {
  // The target is assigned at once, so a value stored in it before the definition is lost. It must
  // not be null.
  Flag* f = AddFlag(&flags_, name, shorthand, usage, FlagType::kString, def);
  f->string_target = target;
  *target = def;
}

void Command::AddBoolFlag(bool* target, const std::string& name, const std::string& shorthand,
                          bool def, const std::string& usage) {
  Flag* f = AddFlag(&flags_, name, shorthand, usage, FlagType::kBool, def ? "true" : "false");
  // A null target is allowed: the value then lives in the flag itself and is read through the
  // flag.
  f->bool_target = target != nullptr ? target : &f->own_bool;
  *f->bool_target = def;
}

void Command::AddIntFlag(int64_t* target, const std::string& name, const std::string& shorthand,
                         int64_t def, const std::string& usage) {
  Flag* f = AddFlag(&flags_, name, shorthand, usage, FlagType::kInt, std::to_string(def));
  f->int_target = target;
  *target = def;
}

void Command::AddPersistentStringFlag(std::string* target, const std::string& name,
                                      const std::string& def, const std::string& usage) {
  // Kept apart from flags_ because AllFlags collects this set from every ancestor. Persistent
  // options have no short form.
  Flag* f = AddFlag(&persistent_flags_, name, "", usage, FlagType::kString, def);
  f->string_target = target;
  *target = def;
}

void Command::AddPersistentBoolFlag(bool* target, const std::string& name, bool def,
                                    const std::string& usage) {
  Flag* f = AddFlag(&persistent_flags_, name, "", usage, FlagType::kBool, def ? "true" : "false");
  f->bool_target = target != nullptr ? target : &f->own_bool;
  *f->bool_target = def;
}

void Command::AddPersistentDurationFlag(std::chrono::nanoseconds* target, const std::string& name,
                                        std::chrono::nanoseconds def, const std::string& usage) {
  Flag* f =
      AddFlag(&persistent_flags_, name, "", usage, FlagType::kDuration, FormatGoDuration(def));
  f->duration_target = target;
  *target = def;
}

void Command::MarkFlagRequired(const std::string& name) {
  // Looks at this command's own options alone and ignores an unknown name. Call it after the
  // option is added, on the command that defines it.
  for (auto* set : {&flags_, &persistent_flags_}) {
    for (auto& f : *set) {
      if (f->name == name) {
        f->required = true;
        return;
      }
    }
  }
}

// Hiding does not affect parsing: AllFlags still returns the option, while LocalFlags and
// DefinedFlags leave it out.
void Command::MarkFlagHidden(const std::string& name) {
  for (auto* set : {&flags_, &persistent_flags_}) {
    for (auto& f : *set) {
      if (f->name == name) f->hidden = true;
    }
  }
}

void Command::SetFlagValues(const std::string& name, std::vector<std::string> values) {
  // FindFlag also reaches inherited options. Values set through a subcommand then land on the
  // ancestor's flag, which its other subcommands share.
  if (Flag* f = FindFlag(name)) f->completion_values = std::move(values);
}

// The order of the sets is the order of precedence: own options, own persistent ones, then those
// of each ancestor from the nearest up. A name already collected is skipped, so a subcommand can
// redefine an option of its parent. The commands keep ownership of the flags.
std::vector<Flag*> Command::AllFlags() const {
  std::vector<Flag*> all;
  auto add = [&all](const std::vector<std::unique_ptr<Flag>>& set) {
    for (const auto& f : set) {
      if (FlagByName(all, f->name) == nullptr) all.push_back(f.get());
    }
  };
  add(flags_);
  add(persistent_flags_);
  for (const Command* p = parent_; p != nullptr; p = p->parent_) add(p->persistent_flags_);
  return all;
}

Flag* Command::FindFlag(const std::string& name) const { return FlagByName(AllFlags(), name); }

bool Command::FlagChanged(const std::string& name) const {
  const Flag* f = FindFlag(name);
  return f != nullptr && f->changed;
}

const Flag* Command::LookupFlag(const std::string& name) const { return FindFlag(name); }

std::vector<const Flag*> Command::LocalFlags() const {
  std::vector<Flag*> local;
  for (const auto* set : {&flags_, &persistent_flags_}) {
    for (const auto& f : *set) {
      if (FlagByName(local, f->name) == nullptr) local.push_back(f.get());
    }
  }
  // Removed after the duplicates are settled, so a hidden option still keeps a persistent one of
  // the same name off the list.
  std::erase_if(local, [](const Flag* f) { return f->hidden; });
  std::vector<const Flag*> out(local.begin(), local.end());
  std::sort(out.begin(), out.end(), [](const Flag* a, const Flag* b) { return a->name < b->name; });
  return out;
}

std::vector<const Flag*> Command::InheritedFlags() const {
  const std::vector<const Flag*> local = LocalFlags();
  std::vector<const Flag*> out;
  for (const Command* p = parent_; p != nullptr; p = p->parent_) {
    for (const auto& f : p->persistent_flags_) {
      const auto same_name = [&f](const Flag* g) { return g->name == f->name; };
      if (std::none_of(local.begin(), local.end(), same_name) &&
          std::none_of(out.begin(), out.end(), same_name)) {
        out.push_back(f.get());
      }
    }
  }
  std::sort(out.begin(), out.end(), [](const Flag* a, const Flag* b) { return a->name < b->name; });
  return out;
}

// A program's own option with this name, inherited or not, takes precedence and nothing is added.
// If just the letter is taken, the switch gets its long form alone: with -h in use, help remains
// as --help.
void Command::AddBuiltinSwitch(const std::string& name, char letter, bool* target) {
  if (FindFlag(name) != nullptr) return;
  const std::string shorthand =
      FlagByShorthand(AllFlags(), letter) == nullptr ? std::string(1, letter) : "";
  Flag* f = AddFlag(&flags_, name, shorthand,
                    name + " for " + (name_.empty() ? std::string("this command") : name_),
                    FlagType::kBool, "false");
  f->bool_target = target;
  *target = false;
}

void Command::InitDefaultHelpFlag() { AddBuiltinSwitch("help", 'h', &help_flag_); }

void Command::InitDefaultVersionFlag() {
  if (!version_.empty()) AddBuiltinSwitch("version", 'v', &version_flag_);
}

std::vector<const Flag*> Command::DefinedFlags(bool persistent) const {
  std::vector<const Flag*> out;
  for (const auto& f : persistent ? persistent_flags_ : flags_) {
    // The built-in switches are told by the variable they write to, not by name. A "help" option
    // that the program defines itself is listed, and the result is the same before and after a run
    // has added the switches.
    const bool builtin = f->bool_target == &help_flag_ || f->bool_target == &version_flag_;
    if (!f->hidden && !builtin) out.push_back(f.get());
  }
  return out;
}

// Takes ownership. The returned pointer stays valid as long as this command keeps the child, even
// as more are added.
Command* Command::AddCommand(std::unique_ptr<Command> child) {
  child->parent_ = this;
  children_.push_back(std::move(child));
  return children_.back().get();
}

std::vector<Command*> Command::Commands() const {
  std::vector<Command*> out;
  for (const auto& c : children_) out.push_back(c.get());
  // Sorts a copy; children_ keeps the order of adding, which FindNext and Suggestions go by.
  std::stable_sort(out.begin(), out.end(),
                   [](const Command* a, const Command* b) { return a->Name() < b->Name(); });
  return out;
}

// Execute stores the writers on the command it is called on, so it has to be called on the root
// for subcommands to find them here.
Writer& Command::OutWriter() { return *Root()->out_; }

Writer& Command::ErrWriter() { return *Root()->err_; }

// Keeps pointers to both writers, which must outlive any later use through OutWriter and
// ErrWriter.
Error Command::Execute(const std::vector<std::string>& args, Writer& out, Writer& err) {
  out_ = &out;
  err_ = &err;
  // Comes before Find, so that "help" and "completion" can be found like other subcommands. The
  // two inner checks keep a second call from adding them twice, and a "completion" of the
  // program's own is left in place.
  if (!children_.empty()) {
    if (help_command_ == nullptr) help_command_ = AddCommand(NewHelpCommand(this));
    if (CommandParser::FindNext(this, "completion") == nullptr) {
      AddCommand(NewCompletionCommand(this));
    }
  }

  Command* cmd = nullptr;
  std::vector<std::string> rest;
  // Find sets cmd even when it fails, which is why the error text can use its path.
  if (Error find_err = CommandParser::Find(this, args, &cmd, &rest)) {
    if (!silence_errors_) {
      err.Write("Error: " + find_err.Text() + "\n");
      err.Write("Run '" + cmd->CommandPath() + " --help' for usage.\n");
    }
    return find_err;
  }

  bool show_help = false;
  bool from_run = false;
  Error run_err = CommandParser::Run(cmd, rest, &show_help, &from_run);
  // Run asks for help only together with an empty error, so this counts as success and goes to
  // `out`, not `err`.
  if (show_help) {
    out.Write(cmd->HelpText());
    return Error();
  }
  // An error from the run operation itself is returned without being printed, so reporting it is
  // up to the caller. Failures of the earlier steps are printed here, with the usage text after
  // them.
  if (run_err && !from_run) {
    // The hook may have silenced the root while it ran.
    if (!cmd->silence_errors_ && !silence_errors_) err.Write("Error: " + run_err.Text() + "\n");
    // Either the command or the root can silence this, independently of the error line above.
    if (!cmd->silence_usage_ && !silence_usage_) err.Write(cmd->UsageText() + "\n");
  }
  // Silencing affects the printing alone; the caller gets the error in either case.
  return run_err;
}

}  // namespace sedgeway
