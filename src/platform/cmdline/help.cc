// Help and usage texts, and the "help" command.

#include <algorithm>

#include "base/format/go_text.h"
#include "base/format/text.h"
#include "platform/cmdline/builtin.h"
#include "platform/cmdline/command.h"
#include "platform/cmdline/flags.h"

namespace sedgeway {

namespace {

// Command names and paths are padded to at least this width in lists.
constexpr int kMinPadding = 11;

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), so a two-byte letter counts
// once.
size_t RuneCount(std::string_view s) {
  return static_cast<size_t>(
      std::count_if(s.begin(), s.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

// Text already at or over the width comes back whole, never cut, which also keeps width - n from
// wrapping below zero.
std::string RightPad(const std::string& s, int width) {
  const size_t n = RuneCount(s);
  return n >= static_cast<size_t>(width) ? s : s + std::string(width - n, ' ');
}

// s without the Unicode white space at its end.
std::string TrimRightSpace(std::string_view s) {
  // `end` is the offset just past the last rune that is not a space. It stays 0 for blank input,
  // which gives an empty string.
  size_t end = 0, i = 0;
  while (i < s.size()) {
    int size = 0;
    const char32_t r = DecodeRune(s.substr(i), &size);
    i += size;
    if (!IsUnicodeSpace(r)) end = i;
  }
  return std::string(s.substr(0, end));
}

}  // namespace

// Calls itself through IsAvailableCommand, so one runnable command deep in the tree makes the
// groups above it available.
bool Command::HasAvailableSubCommands() const {
  return std::any_of(children_.begin(), children_.end(),
                     [](const auto& c) { return c->IsAvailableCommand(); });
}

bool Command::IsAvailableCommand() const {
  // The parent's own help command does not count; otherwise it alone would make a parent look as
  // if it had subcommands. UsageText lists it by name instead.
  if (parent_ != nullptr && parent_->help_command_ == this) return false;
  return Runnable() || HasAvailableSubCommands();
}

// True when neither this command nor anything below it can run. A leaf that cannot run qualifies,
// since all_of holds for an empty list.
bool Command::IsAdditionalHelpTopicCommand() const {
  if (Runnable()) return false;
  return std::all_of(children_.begin(), children_.end(),
                     [](const auto& c) { return c->IsAdditionalHelpTopicCommand(); });
}

// Measured over all siblings, listed or not, so each child of one parent gets the same column
// width.
int Command::NamePadding() const {
  if (parent_ == nullptr) return kMinPadding;
  int longest = 0;
  for (const auto& c : parent_->children_) {
    longest = std::max(longest, static_cast<int>(c->Name().size()));
  }
  return std::max(kMinPadding, longest);
}

std::string Command::UseLine() const {
  // Under a parent with path "app", a use_ of "get [name]" gives "app get [name]", then " [flags]"
  // if there are flags and the text does not already place that marker.
  std::string line = parent_ == nullptr ? use_ : parent_->CommandPath() + " " + use_;
  if (!disable_flags_in_use_line_ && !AllFlags().empty() &&
      line.find("[flags]") == std::string::npos) {
    line += " [flags]";
  }
  return line;
}

std::string Command::UsageText() const {
  std::string s = "Usage:";
  if (Runnable()) s += "\n  " + UseLine();
  const bool has_subs = HasAvailableSubCommands();
  if (has_subs) {
    s += "\n  " + CommandPath() + " [command]";
    s += "\n\nAvailable Commands:";
    for (const Command* c : Commands()) {
      // "help" is named here because IsAvailableCommand turns the help command down.
      if (c->IsAvailableCommand() || c->Name() == "help") {
        s += "\n  " + RightPad(c->Name(), c->NamePadding()) + " " + c->Short();
      }
    }
  }
  const std::vector<const Flag*> local = LocalFlags();
  // FlagUsages ends with a line break; trimming it leaves exactly one blank line before the next
  // section.
  if (!local.empty()) s += "\n\nFlags:\n" + TrimRightSpace(FlagUsages(local));
  const std::vector<const Flag*> inherited = InheritedFlags();
  if (!inherited.empty()) s += "\n\nGlobal Flags:\n" + TrimRightSpace(FlagUsages(inherited));
  const std::vector<Command*> children = Commands();
  if (std::any_of(children.begin(), children.end(),
                  [](const Command* c) { return c->IsAdditionalHelpTopicCommand(); })) {
    // Topics are listed by full path, so NamePadding, which measures names, does not fit here.
    int width = kMinPadding;
    for (const Command* c : children) {
      width = std::max(width, static_cast<int>(c->CommandPath().size()));
    }
    s += "\n\nAdditional help topics:";
    for (const Command* c : children) {
      if (c->IsAdditionalHelpTopicCommand()) {
        s += "\n  " + RightPad(c->CommandPath(), width) + " " + c->Short();
      }
    }
  }
  if (has_subs) {
    s += "\n\nUse \"" + CommandPath() + " [command] --help\" for more information about a command.";
  }
  s += "\n";
  return s;
}

std::string Command::HelpText() const {
  std::string s;
  const std::string& desc = long_.empty() ? short_ : long_;
  if (!desc.empty()) s = TrimRightSpace(desc) + "\n\n";
  // A command with no action and no children is a pure help topic and shows only its description.
  if (Runnable() || !children_.empty()) s += UsageText();
  return s;
}

std::unique_ptr<Command> NewHelpCommand(Command* root) {
  auto help = std::make_unique<Command>(
      "help [command]", "Help about any command",
      "Help provides help for any command in the application.\nSimply type " + root->Name() +
          " help [path to command] for full details.");
  // The lambda keeps the raw root pointer, so root must outlive the help command.
  help->SetRun([root](Command& self, const std::vector<std::string>& args) {
    Command* target = nullptr;
    std::vector<std::string> rest;
    if (FindCommand(root, args, &target, &rest)) {
      std::string topic = "[";
      for (size_t i = 0; i < args.size(); i++) {
        if (i > 0) topic += " ";
        topic += GoBackquote(args[i]);
      }
      topic += "]";
      self.ErrWriter().Write("Unknown help topic " + topic + "\n");
      self.ErrWriter().Write(root->UsageText());
      // An unknown topic is reported on the error writer, yet the command itself ends without an
      // error.
      return Error();
    }
    // Both calls must come before HelpText, which reads the target's flags as it builds the text.
    target->InitDefaultHelpFlag();
    target->InitDefaultVersionFlag();
    self.OutWriter().Write(target->HelpText());
    return Error();
  });
  return help;
}

}  // namespace sedgeway
