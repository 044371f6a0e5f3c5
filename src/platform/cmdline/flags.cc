/*
 * Turns command line words into values stored through each flag's target pointer, and lays out the
 * option lines of help texts. ParseFlagArgs walks the words with one iterator and lends it to the
 * long or short parser, which moves it on when a flag takes the following word as its value. Both
 * parsers look the flag up and end in SetFlagValue, which converts the text by the flag's type.
 * The first error ends the parse, but flags and positional words handled before it keep their
 * effect.
 */
#include "platform/cmdline/flags.h"

#include <algorithm>

#include "base/format/go_text.h"
#include "base/format/text.h"

namespace sedgeway {

Flag* FlagByName(const std::vector<Flag*>& flags, std::string_view name) {
  for (Flag* f : flags) {
    if (f->name == name) return f;
  }
  return nullptr;
}

Flag* FlagByShorthand(const std::vector<Flag*>& flags, char c) {
  for (Flag* f : flags) {
    // The size test keeps a flag without a shorthand from matching and guards the index.
    if (f->shorthand.size() == 1 && f->shorthand[0] == c) return f;
  }
  return nullptr;
}

Error SetFlagValue(Flag* flag, const std::string& value) {
  std::string parse_error;
  bool ok = true;
  switch (flag->type) {
    case FlagType::kString:
      *flag->string_target = value;
      break;
    case FlagType::kBool:
      ok = ParseGoBool(value, flag->bool_target, &parse_error);
      break;
    case FlagType::kInt:
      ok = ParseGoInt(value, flag->int_target, &parse_error);
      break;
    case FlagType::kDuration:
      ok = ParseGoDuration(value, flag->duration_target, &parse_error);
      break;
  }
  if (!ok) {
    // With shorthand "n" and name "count" this gives "-n, --count"; without a shorthand,
    // "--count".
    const std::string shown =
        flag->shorthand.empty() ? "--" + flag->name : "-" + flag->shorthand + ", --" + flag->name;
    return Error::Plain("invalid argument " + GoQuote(value) + " for " + GoQuote(shown) +
                        " flag: " + parse_error);
  }
  // Reached only on success, and set even when the given value equals the default.
  flag->changed = true;
  return Error();
}

namespace {

// "--name", "--name=value" or "--name value"; `rest` are the words after s.
Error ParseLong(const std::vector<Flag*>& flags, const std::string& s,
                std::vector<std::string>::const_iterator* rest,
                std::vector<std::string>::const_iterator end) {
  // The caller has checked that s starts with "--". The views point into s, so nothing is copied
  // until a value is stored.
  std::string_view name = std::string_view(s).substr(2);
  if (name.empty() || name[0] == '-' || name[0] == '=') {
    return Error::Plain("bad flag syntax: " + s);
  }
  // Only the first '=' splits: "--a=b=c" sets a to "b=c". "--a=" gives an empty value and does not
  // take the next word.
  const size_t eq = name.find('=');
  const bool has_value = eq != std::string_view::npos;
  const std::string_view value_part = has_value ? name.substr(eq + 1) : std::string_view();
  if (has_value) name = name.substr(0, eq);
  Flag* flag = FlagByName(flags, name);
  if (flag == nullptr) return Error::Plain("unknown flag: --" + std::string(name));
  std::string value;
  if (has_value) {
    value = std::string(value_part);
  } else if (IsSwitch(*flag)) {
    // A switch leaves the next word alone: in "--verbose false" the "false" becomes positional, so
    // turning it off takes "--verbose=false".
    value = "true";
  } else if (*rest != end) {
    // The word is taken as it is, even with a leading dash, as in "--count -5". Moving the
    // caller's iterator keeps ParseFlagArgs from reading the word again.
    value = **rest;
    ++*rest;
  } else {
    return Error::Plain("flag needs an argument: " + s);
  }
  return SetFlagValue(flag, value);
}

// "-abc", "-n5", "-n=5", "-n 5": one-letter options, all but the last a switch.
Error ParseShort(const std::vector<Flag*>& flags, const std::string& s,
                 std::vector<std::string>::const_iterator* rest,
                 std::vector<std::string>::const_iterator end) {
  std::string_view shorthands = std::string_view(s).substr(1);
  while (!shorthands.empty()) {
    const char c = shorthands[0];
    Flag* flag = FlagByShorthand(flags, c);
    if (flag == nullptr) {
      return Error::Plain("unknown shorthand flag: " + GoQuoteRune(static_cast<unsigned char>(c)) +
                          " in -" + std::string(shorthands));
    }
    std::string value;
    std::string_view next = shorthands.substr(1);
    // Tested before the switch case so that "-v=false" can turn a switch off. At least one
    // character must follow the '='.
    if (shorthands.size() > 2 && shorthands[1] == '=') {
      value = std::string(shorthands.substr(2));
      next = {};
    } else if (IsSwitch(*flag)) {
      // next still holds the other letters, so "-abc" goes on with "bc".
      value = "true";
    } else if (shorthands.size() > 1) {
      // For a flag that needs a value the remaining letters are that value: "-n5" gives "5".
      value = std::string(shorthands.substr(1));
      next = {};
    } else if (*rest != end) {
      value = **rest;
      ++*rest;
    } else {
      return Error::Plain("flag needs an argument: " + GoQuoteRune(static_cast<unsigned char>(c)) +
                          " in -" + std::string(shorthands));
    }
    // Letters earlier in the group stay set if a later one fails.
    if (Error err = SetFlagValue(flag, value)) return err;
    shorthands = next;
  }
  return Error();
}

// Compares the default's text, not the target's current value; FlagUsages leaves out the "(default
// ...)" note when this is true.
bool DefaultIsZero(const Flag& f) {
  switch (f.type) {
    case FlagType::kBool:
      return f.def_value == "false";
    case FlagType::kDuration:
      return f.def_value == "0" || f.def_value == "0s";
    case FlagType::kInt:
      return f.def_value == "0";
    case FlagType::kString:
      return f.def_value.empty();
  }
  return false;
}

// The value name shown after the option: a back-quoted word of the help text
// (which loses its quotes), else the type name; none for switches.
void UnquoteUsage(const Flag& f, std::string* varname, std::string* usage) {
  *usage = f.usage;
  // "write to `file` now" has its quotes at 9 and 14, so varname is the 4 characters from 10,
  // "file", and the text becomes "write to file now". A single back-quote stays in the text and
  // the type name is used.
  const size_t open = usage->find('`');
  if (open != std::string::npos) {
    const size_t close = usage->find('`', open + 1);
    if (close != std::string::npos) {
      *varname = usage->substr(open + 1, close - open - 1);
      *usage = usage->substr(0, open) + *varname + usage->substr(close + 1);
      return;
    }
  }
  *varname = IsSwitch(f) ? "" : TypeName(f.type);
}

// Searching resumes after the inserted text, so `to` may contain `from`, as it does when
// FlagUsages indents line breaks. `from` must not be empty.
std::string ReplaceAll(std::string s, const std::string& from, const std::string& to) {
  size_t pos = 0;
  while ((pos = s.find(from, pos)) != std::string::npos) {
    s.replace(pos, from.size(), to);
    pos += to.size();
  }
  return s;
}

}  // namespace

std::string_view TypeName(FlagType type) {
  // In the order of FlagType.
  constexpr std::string_view kNames[] = {"string", "bool", "int", "duration"};
  // The names are indexed by enumerator value, so kDuration moving off the last index stops the
  // build.
  static_assert(static_cast<int>(FlagType::kDuration) == 3);
  return kNames[static_cast<int>(type)];
}

Error ParseFlagArgs(const std::vector<Flag*>& flags, const std::vector<std::string>& args,
                    std::vector<std::string>* positional) {
  auto it = args.begin();
  while (it != args.end()) {
    // Stepping on before parsing leaves `it` at the word after s, where the parsers look for a
    // value.
    const std::string& s = *it++;
    // An empty word and a lone "-" are positional; the size test also makes s[1] valid below.
    if (s.size() < 2 || s[0] != '-') {
      positional->push_back(s);
      continue;
    }
    if (s[1] == '-') {
      if (s.size() == 2) {  // "--" ends the options
        // `it` is already past the "--", so the remaining words are copied unparsed, leading
        // dashes included.
        positional->insert(positional->end(), it, args.end());
        return Error();
      }
      if (Error err = ParseLong(flags, s, &it, args.end())) return err;
    } else {
      if (Error err = ParseShort(flags, s, &it, args.end())) return err;
    }
  }
  return Error();
}

std::string FlagUsages(const std::vector<const Flag*>& flags) {
  // Each line is built with a NUL where the help text column starts; the
  // column is then aligned to the longest option part.
  std::vector<std::string> lines;
  size_t maxlen = 0;
  for (const Flag* f : flags) {
    // The six spaces match the width of "  -x, ", which lines up the long names.
    std::string line =
        f->shorthand.empty() ? "      --" + f->name : "  -" + f->shorthand + ", --" + f->name;
    std::string varname, usage;
    UnquoteUsage(*f, &varname, &usage);
    if (!varname.empty()) line += " " + varname;
    // Appended as a char, since a "\0" literal would add nothing.
    line += '\0';
    maxlen = std::max(maxlen, line.size());
    line += usage;
    if (!DefaultIsZero(*f)) {
      // Only string defaults are quoted.
      line += f->type == FlagType::kString ? " (default " + GoQuote(f->def_value) + ")"
                                           : " (default " + f->def_value + ")";
    }
    lines.push_back(std::move(line));
  }
  std::string out;
  for (const std::string& line : lines) {
    // For "  -n, --count int" as the longest, sidx is 17 and maxlen, which counts the NUL, is 18.
    // One space, maxlen - sidx = 1 more and a last one put the help text at column 20. That is
    // maxlen + 2 for every line, the indent given to continuation lines.
    const size_t sidx = line.find('\0');
    out += line.substr(0, sidx);
    out += ' ';
    out += std::string(maxlen - sidx, ' ');
    out += ' ';
    out += ReplaceAll(line.substr(sidx + 1), "\n", "\n" + std::string(maxlen + 2, ' '));
    out += '\n';
  }
  return out;
}

}  // namespace sedgeway
