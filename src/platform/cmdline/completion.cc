// The "completion" command and the shell completion scripts. Each script
// carries tables built from the command tree (subcommands, options, options
// that take a value, and their fixed values) and walks the words typed so
// far itself; completing never runs the program, so it needs no token and no
// configuration.

#include <algorithm>
#include <initializer_list>
#include <string_view>
#include <utility>

#include "base/format/text.h"
#include "platform/cmdline/builtin.h"
#include "platform/cmdline/command.h"
#include "platform/cmdline/flags.h"

namespace sedgeway {

namespace {

// Turns a command tree into completion scripts for bash, zsh, fish and PowerShell, and builds the
// command that prints them. CollectTree flattens the tree into one CommandInfo per command, and
// the generators write those entries out as tables or conditions that hang on the full command
// path, such as "sedgeway query". Fill puts the program name into a fixed shell text, which
// follows the typed words to a command path and looks up the candidates for it. CommandInfo and
// ValueCase hold plain pointers into the commands, so the tree must stay alive and unchanged while
// a script is being built.
struct CommandInfo {
  std::string path;                  // "sedgeway completion bash"
  std::vector<const Command*> subs;  // offered subcommands, by name
  std::vector<const Flag*> flags;    // every option that applies, by name
};

// Appends an entry for `c` and then, depth first, for its whole subtree, so the root comes first
// and a parent stands before its children. The command is not const because the default options
// are added to it on the way.
void Collect(Command* c, std::vector<CommandInfo>* out) {
  // The default options have to be in place before LocalFlags() is read below; otherwise a command
  // that has not run yet could lack --help in its tables.
  c->InitDefaultHelpFlag();
  c->InitDefaultVersionFlag();
  CommandInfo info;
  info.path = c->CommandPath();
  for (const Command* sub : c->Commands()) {
    // A command that can neither run nor lead to another one is not offered. The recursion below
    // still visits it, so it gets an entry of its own all the same.
    if (sub->Runnable() || !sub->Commands().empty()) info.subs.push_back(sub);
  }
  // An option inherited from a parent is listed again under each command it applies to. The
  // scripts look options up by the current command path alone and never climb to the parent, so
  // the repetition is needed.
  info.flags = c->LocalFlags();
  for (const Flag* f : c->InheritedFlags()) info.flags.push_back(f);
  // Own and inherited options arrive as two runs; sorting merges them into one order by long name,
  // which also keeps the generated text the same from run to run.
  std::sort(info.flags.begin(), info.flags.end(),
            [](const Flag* a, const Flag* b) { return a->name < b->name; });
  out->push_back(std::move(info));
  for (Command* sub : c->Commands()) Collect(sub, out);
}

// The result holds pointers to the commands and flags, not copies, and is valid only as long as
// `root` and its subcommands are.
std::vector<CommandInfo> CollectTree(Command* root) {
  std::vector<CommandInfo> all;
  Collect(root, &all);
  return all;
}

// The spellings of an option: "--name" and, when it has one, "-n".
std::vector<std::string> Spellings(const Flag& f) {
  std::vector<std::string> out = {"--" + f.name};
  // The long form comes first and the short form right after it, so an option named "output" with
  // shorthand "o" gives "--output", "-o".
  if (!f.shorthand.empty()) out.push_back("-" + f.shorthand);
  return out;
}

// A name usable inside shell function names.
std::string Ident(const std::string& name) {
  std::string out = name;
  for (char& c : out) {
    // The ranges are spelled out so that the result does not depend on the locale. Each other byte
    // becomes one underscore: "my-tool" gives "my_tool", and a character of two UTF-8 bytes gives
    // two underscores.
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!alnum) c = '_';
  }
  return out;
}

// `s` in single quotes, each character written as `escape` gives it.
std::string SingleQuoted(std::string_view s, std::string (*escape)(char)) {
  // `escape` sees one character at a time and returns its full replacement, so the rules of a
  // shell fit in a small function without captures. An empty `s` gives '' and thus still counts as
  // a word in the shell.
  std::string out = "'";
  for (const char c : s) out += escape(c);
  return out + "'";
}

// POSIX shell single quotes (bash, zsh): ' becomes '\''.
std::string ShQuote(std::string_view s) {
  // Nothing can be escaped inside POSIX single quotes, so the replacement closes the string, adds
  // an escaped quote and opens the string again: a'b becomes 'a'\''b'.
  return SingleQuoted(s,
                      [](char c) { return c == '\'' ? std::string("'\\''") : std::string(1, c); });
}

// fish single quotes: backslash and quote take a backslash.
std::string FishQuote(std::string_view s) {
  return SingleQuoted(s, [](char c) {
    // The braces matter: they build a string of the two characters listed. With parentheses the
    // backslash would be taken as a repeat count for `c`.
    return c == '\'' || c == '\\' ? std::string{'\\', c} : std::string(1, c);
  });
}

// PowerShell single quotes: ' is doubled.
std::string PsQuote(std::string_view s) {
  return SingleQuoted(s, [](char c) { return c == '\'' ? std::string("''") : std::string(1, c); });
}

// Descriptions are shown on one line.
std::string OneLine(std::string_view s) {
  std::string out(s);
  // Each newline or tab is replaced by one space and runs are not merged, so the length stays the
  // same: "a", newline, tab, "b" becomes "a", two spaces, "b".
  std::replace(out.begin(), out.end(), '\n', ' ');
  std::replace(out.begin(), out.end(), '\t', ' ');
  return out;
}

// Quotes each word on its own and puts blanks between them, for places where the shell should see
// separate words, such as array elements or printf arguments. An empty list gives an empty string.
std::string Joined(const std::vector<std::string>& words, std::string (*quote)(std::string_view)) {
  std::string out;
  for (const std::string& w : words) {
    // Testing `out` is enough to find the first word, because a quoted word is at least two
    // characters long even when the word itself is empty.
    if (!out.empty()) out += ' ';
    out += quote(w);
  }
  return out;
}

std::vector<std::string> SubNames(const CommandInfo& info) {
  std::vector<std::string> out;
  for (const Command* c : info.subs) out.push_back(c->Name());
  return out;
}

// With `value_only`, switches are left out and only the options that consume a value remain. The
// scripts need that list to know when the next word belongs to an option: for "--timeout 5s" the
// word "5s" must not be read as a subcommand.
std::vector<std::string> FlagWords(const CommandInfo& info, bool value_only) {
  std::vector<std::string> out;
  for (const Flag* f : info.flags) {
    if (value_only && IsSwitch(*f)) continue;
    for (const std::string& w : Spellings(*f)) out.push_back(w);
  }
  return out;
}

// Unlike Joined, this leaves the words unquoted; the bash generator quotes the whole list as one
// string. The script's list test looks for a word between blanks, so a word must not contain a
// blank itself.
std::string SpaceList(const std::vector<std::string>& words) { return Join(words, " "); }

// Replaces each "@name@" of `text` with the value given for that name. Other
// at signs (PowerShell's @(...) and @{...}, the shells' "$@") stay as they are.
std::string Fill(std::string_view text,
                 std::initializer_list<std::pair<std::string_view, std::string>> values) {
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    const size_t at = text.find('@', i);
    if (at == std::string_view::npos) break;
    out += text.substr(i, at - i);
    // The text up to the next at sign is a candidate name. For "__@id@_has" it is "id"; for "@{}"
    // it is everything up to some later at sign, which matches no given name.
    const size_t end = text.find('@', at + 1);
    const auto value = std::find_if(values.begin(), values.end(), [&](const auto& v) {
      // The check for npos must come first: the last at sign of a text, as in "$@", has no
      // partner, and the length computed after it would be meaningless.
      return end != std::string_view::npos && v.first == text.substr(at + 1, end - at - 1);
    });
    if (value == values.end()) {
      // Only the at sign itself is consumed here, not the text behind it, so the second at sign of
      // a failed pair can still open a real placeholder. A placeholder whose name was not given
      // also stays in the text as written.
      out += '@';
      i = at + 1;
    } else {
      // The value is copied without being scanned again, so an at sign inside it cannot start
      // another placeholder.
      out += value->second;
      i = end + 1;
    }
  }
  // Copies what is left after the last at sign, or the whole text if it has none.
  out += text.substr(i);
  return out;
}

// The comment that opens every script.
std::string Header(const std::string& shell, const std::string& prog, const std::string& load) {
  return "# " + shell + " completion for " + prog + "\n#\n# Load it with:  " + load +
         "\n# Subcommands, options and option values come from the tables below;\n"
         "# completing never runs " +
         prog + " itself.\n\n";
}

// One entry of a value table: the quoted "path|spelling" keys of an option
// that has fixed values, joined by "|", and those values.
struct ValueCase {
  std::string keys;
  const std::vector<std::string>* values;
};

std::vector<ValueCase> ValueCases(const std::vector<CommandInfo>& tree) {
  std::vector<ValueCase> out;
  for (const CommandInfo& info : tree) {
    for (const Flag* f : info.flags) {
      if (f->completion_values.empty()) continue;
      std::vector<std::string> keys;
      // The path and option are quoted together, so the bar inside the quotes is literal, while
      // the bars put in by Join separate case patterns. Option --output with -o under "sedgeway
      // query" gives 'sedgeway query|--output'|'sedgeway query|-o'.
      for (const std::string& w : Spellings(*f)) keys.push_back(ShQuote(info.path + "|" + w));
      // The values are not copied; the pointer refers to the list inside the Flag.
      out.push_back({Join(keys, "|"), &f->completion_values});
    }
  }
  return out;
}

// The fixed parts of the scripts. "@id@" stands for the program name made
// usable in function names, "@prog@" for the name itself and "@quoted@" for
// the name quoted for the script's shell.

// bash: the list test and the completion function.
constexpr std::string_view kBashMain = R"sh(__@id@_has()
{
    # Whether word $2 is in the blank-separated list $1.
    [[ " $1 " == *" $2 "* ]]
}

_@id@()
{
    local cur="${COMP_WORDS[COMP_CWORD]}" end=$COMP_CWORD
    local cmdpath=@quoted@ flag='' pending='' ended=0 i=1 word
    local __@id@_subs __@id@_flags __@id@_valflags
    COMPREPLY=()

    # With '=' among the word breaks, "--opt=val" arrives as "--opt" "=" "val".
    if [[ "$cur" == "=" && $end -ge 2 && "${COMP_WORDS[end-1]}" == -* ]]; then
        flag="${COMP_WORDS[end-1]}"
        cur=''
        end=$((end - 1))
    elif [[ $end -ge 3 && "${COMP_WORDS[end-1]}" == "=" && "${COMP_WORDS[end-2]}" == -* ]]; then
        flag="${COMP_WORDS[end-2]}"
        end=$((end - 2))
    fi

    # Follow the subcommands typed so far, skipping options and their values.
    __@id@_table "$cmdpath"
    while [[ $i -lt $end ]]; do
        word="${COMP_WORDS[i]}"
        i=$((i + 1))
        if [[ -n "$pending" ]]; then
            pending=''
            continue
        fi
        [[ $ended -eq 1 ]] && continue
        case "$word" in
            --)
                ended=1
                ;;
            -*=*)
                ;;
            -*)
                if [[ "${COMP_WORDS[i]}" == "=" ]]; then
                    i=$((i + 2))
                elif __@id@_has "$__@id@_valflags" "$word"; then
                    pending="$word"
                fi
                ;;
            *)
                if __@id@_has "$__@id@_subs" "$word"; then
                    cmdpath="$cmdpath $word"
                    __@id@_table "$cmdpath"
                fi
                ;;
        esac
    done

    [[ -z "$flag" ]] && flag="$pending"
    if [[ -n "$flag" ]]; then
        COMPREPLY=($(compgen -W "$(__@id@_values "$cmdpath" "$flag")" -- "$cur"))
        return 0
    fi
    [[ $ended -eq 1 ]] && return 0
    case "$cur" in
        -*=*)
            flag="${cur%%=*}"
            COMPREPLY=($(compgen -P "$flag=" -W "$(__@id@_values "$cmdpath" "$flag")" -- "${cur#*=}"))
            ;;
        -*)
            COMPREPLY=($(compgen -W "$__@id@_flags" -- "$cur"))
            ;;
        *)
            COMPREPLY=($(compgen -W "$__@id@_subs" -- "$cur"))
            ;;
    esac
    return 0
}

complete -F _@id@ @prog@
)sh";

// zsh: the completion function.
constexpr std::string_view kZshMain = R"sh(_@id@() {
  local cmdpath=@quoted@ flag='' pending='' word cur="${words[CURRENT]}"
  local -i i ended=0
  local -a __@id@_subnames __@id@_subs __@id@_flags __@id@_valflags __@id@_vals

  # Follow the subcommands typed so far, skipping options and their values.
  __@id@_table "$cmdpath"
  for (( i = 2; i < CURRENT; i++ )); do
    word="${words[i]}"
    if [[ -n "$pending" ]]; then
      pending=''
      continue
    fi
    (( ended )) && continue
    case "$word" in
      --) ended=1 ;;
      -*=*) ;;
      -*) (( ${__@id@_valflags[(Ie)$word]} )) && pending="$word" ;;
      *)
        if (( ${__@id@_subnames[(Ie)$word]} )); then
          cmdpath="$cmdpath $word"
          __@id@_table "$cmdpath"
        fi
        ;;
    esac
  done

  if [[ -n "$pending" ]]; then
    __@id@_values "$cmdpath" "$pending"
    compadd -a __@id@_vals
    return
  fi
  (( ended )) && return 1
  if [[ "$cur" == -*=* ]]; then
    __@id@_values "$cmdpath" "${cur%%=*}"
    compset -P '*='
    compadd -a __@id@_vals
  elif [[ "$cur" == -* ]]; then
    _describe -t options 'option' __@id@_flags
  else
    _describe -t commands 'command' __@id@_subs
  fi
}

# Run the completion function only when loaded from fpath, not when sourced.
if [ "$funcstack[1]" = "_@id@" ]; then
  _@id@ "$@"
fi
)sh";

// fish: the command path of the words typed so far.
constexpr std::string_view kFishCmdpath =
    R"sh(# The command path of the words before the cursor, skipping options and their values.
function __@id@_cmdpath
    set -l words (commandline -opc)
    set -e words[1]
    set -l cmdpath @quoted@
    set -l pending 0
    for word in $words
        if test $pending = 1
            set pending 0
            continue
        end
        switch $word
            case '--'
                break
            case '-*=*'
            case '-*'
                if contains -- $word (__@id@_valflags "$cmdpath")
                    set pending 1
                end
            case '*'
                if contains -- $word (__@id@_subs "$cmdpath")
                    set cmdpath "$cmdpath $word"
                end
        end
    end
    echo $cmdpath
end

function __@id@_at
    set -l cmdpath (__@id@_cmdpath)
    test "$cmdpath" = "$argv"
end

)sh";

// PowerShell: the start of the completer and its tables.
constexpr std::string_view kPowerShellStart =
    R"sh(Register-ArgumentCompleter -Native -CommandName @quoted@ -ScriptBlock {
    param($WordToComplete, $CommandAst, $CursorPosition)

    $subs = @{}
    $flags = @{}
    $valflags = @{}
    $values = @{}
    $descs = @{}
)sh";

// PowerShell: the completer walking the words typed so far.
constexpr std::string_view kPowerShellMain = R"sh(
    # The words before the one being completed, without the program name.
    $words = @(foreach ($e in $CommandAst.CommandElements) {
        if ($e.Extent.EndOffset -lt $CursorPosition) {
            if ($e -is [System.Management.Automation.Language.StringConstantExpressionAst]) { $e.Value } else { $e.Extent.Text }
        }
    }) | Select-Object -Skip 1

    # Follow the subcommands typed so far, skipping options and their values.
    $cmdpath = @quoted@
    $pending = ''
    $ended = $false
    foreach ($w in $words) {
        if ($pending -ne '') { $pending = ''; continue }
        if ($ended) { continue }
        if ($w -eq '--') { $ended = $true }
        elseif ($w.StartsWith('-') -and $w.Contains('=')) { }
        elseif ($w.StartsWith('-')) { if ($valflags[$cmdpath] -contains $w) { $pending = $w } }
        elseif ($subs[$cmdpath] -contains $w) { $cmdpath = "$cmdpath $w" }
    }

    $prefix = ''
    $word = [string]$WordToComplete
    $kind = 'ParameterValue'
    if ($pending -ne '') {
        $candidates = $values["$cmdpath|$pending"]
    } elseif ($ended) {
        return
    } elseif ($word.StartsWith('-') -and $word.Contains('=')) {
        $at = $word.IndexOf('=')
        $candidates = $values["$cmdpath|" + $word.Substring(0, $at)]
        $prefix = $word.Substring(0, $at + 1)
        $word = $word.Substring($at + 1)
    } elseif ($word.StartsWith('-')) {
        $candidates = $flags[$cmdpath]
        $kind = 'ParameterName'
    } else {
        $candidates = $subs[$cmdpath]
    }
    foreach ($c in @($candidates)) {
        if ($null -eq $c -or -not $c.StartsWith($word, [System.StringComparison]::Ordinal)) { continue }
        $tip = $descs["$cmdpath|$c"]
        if (-not $tip) { $tip = $c }
        [System.Management.Automation.CompletionResult]::new($prefix + $c, $c, $kind, $tip)
    }
}
)sh";

}  // namespace

std::string BashCompletionScript(Command* root) {
  const std::vector<CommandInfo> tree = CollectTree(root);
  const std::string prog = root->Name();
  const std::string id = Ident(prog);
  std::string s = Header("bash", prog, "source <(" + prog + " completion bash)");

  // The table function assigns its three variables without declaring them. The completion function
  // declares them local before calling it, and since bash scopes variables dynamically, the
  // assignments land there and do not leak into the user's shell.
  s += "__" + id + "_table()\n{\n";
  s += "    # The subcommands, options, and options taking a value of command path $1.\n";
  s += "    case \"$1\" in\n";
  for (const CommandInfo& info : tree) {
    // Quoting makes the path a literal pattern, so that no character of it acts as a wildcard in
    // the case statement.
    s += "        " + ShQuote(info.path) + ")\n";
    s += "            __" + id + "_subs=" + ShQuote(SpaceList(SubNames(info))) + "\n";
    s += "            __" + id + "_flags=" + ShQuote(SpaceList(FlagWords(info, false))) + "\n";
    s += "            __" + id + "_valflags=" + ShQuote(SpaceList(FlagWords(info, true))) + "\n";
    s += "            ;;\n";
  }
  // An unknown path clears the lists; without this branch they would keep the entries of the
  // command looked up before.
  s += "        *)\n";
  s += "            __" + id + "_subs='' __" + id + "_flags='' __" + id + "_valflags=''\n";
  s += "            ;;\n";
  s += "    esac\n}\n\n";

  // The values function prints its answer, and the completion function reads it through a command
  // substitution. An option without fixed values matches no case and prints nothing, so no
  // candidates are offered for it.
  s += "__" + id + "_values()\n{\n";
  s += "    # The fixed values of option $2 of command path $1, one a line.\n";
  s += "    case \"$1|$2\" in\n";
  for (const ValueCase& c : ValueCases(tree)) {
    // printf repeats its format for each argument, which puts every value on a line of its own.
    s += "        " + c.keys + ")\n            printf '%s\\n' " + Joined(*c.values, ShQuote) +
         "\n            ;;\n";
  }
  s += "    esac\n}\n\n";
  // For "sedgeway --timeout 5s query --output " the walk finds --timeout in the value list and
  // marks it pending, skips "5s", and extends the path to "sedgeway query". --output is then
  // pending when the walk ends, so its values are offered rather than subcommands.
  return s + Fill(kBashMain, {{"id", id}, {"prog", prog}, {"quoted", ShQuote(prog)}});
}

std::string ZshCompletionScript(Command* root, bool descriptions) {
  const std::vector<CommandInfo> tree = CollectTree(root);
  const std::string prog = root->Name();
  const std::string id = Ident(prog);
  const std::string p = "__" + id;
  // The #compdef tag has to be the very first line, since compinit looks for it there when the
  // file is found through fpath. The compdef call below it registers the function when the script
  // is sourced instead.
  std::string s = "#compdef " + prog + "\ncompdef _" + id + " " + prog + "\n\n" +
                  Header("zsh", prog, "source <(" + prog + " completion zsh)");

  // Entries for _describe are "name:description"; a colon in the name needs a backslash.
  auto entry = [descriptions](const std::string& name, const std::string& desc) {
    // With descriptions, the name "a:b" and the text "Copy" give "a\:b:Copy". Colons in the
    // description need no escape, because only the first bare colon separates the two parts.
    std::string n;
    for (const char c : name) {
      if (c == ':') n += '\\';
      n += c;
    }
    return descriptions ? n + ":" + OneLine(desc) : n;
  };

  s += p + "_table() {\n";
  s += "  # The subcommands, options, and options taking a value of command path $1.\n";
  s += "  case \"$1\" in\n";
  for (const CommandInfo& info : tree) {
    std::vector<std::string> subs, flags;
    // These entries may carry a description, so they serve only for display. The walk compares
    // typed words with whole array elements and therefore needs the bare names written to the
    // _subnames array below.
    for (const Command* c : info.subs) subs.push_back(entry(c->Name(), c->Short()));
    for (const Flag* f : info.flags) {
      for (const std::string& w : Spellings(*f)) flags.push_back(entry(w, f->usage));
    }
    s += "    " + ShQuote(info.path) + ")\n";
    s += "      " + p + "_subnames=(" + Joined(SubNames(info), ShQuote) + ")\n";
    s += "      " + p + "_subs=(" + Joined(subs, ShQuote) + ")\n";
    s += "      " + p + "_flags=(" + Joined(flags, ShQuote) + ")\n";
    // Bare spellings again, for the same reason: the walk looks up "--output" itself, not
    // "--output:Output format".
    s += "      " + p + "_valflags=(" + Joined(FlagWords(info, true), ShQuote) + ")\n";
    s += "      ;;\n";
  }
  s += "    *)\n";
  s += "      " + p + "_subnames=() " + p + "_subs=() " + p + "_flags=() " + p + "_valflags=()\n";
  s += "      ;;\n";
  s += "  esac\n}\n\n";

  s += p + "_values() {\n";
  s += "  # The fixed values of option $2 of command path $1.\n";
  s += "  case \"$1|$2\" in\n";
  for (const ValueCase& c : ValueCases(tree)) {
    // The values go into an array instead of being printed as in bash, because compadd -a takes
    // the name of an array.
    s += "    " + c.keys + ")\n      " + p + "_vals=(" + Joined(*c.values, ShQuote) +
         ")\n      ;;\n";
  }
  s += "    *)\n";
  // An option without fixed values empties the array, so nothing left from an earlier lookup can
  // be offered.
  s += "      " + p + "_vals=()\n";
  s += "      ;;\n";
  s += "  esac\n}\n\n";

  // The name is quoted on its own here because it is the first value of the path, the same string
  // the table has for the root command.
  s += Fill(kZshMain, {{"id", id}, {"quoted", ShQuote(prog)}});
  return s;
}

std::string FishCompletionScript(Command* root, bool descriptions) {
  const std::vector<CommandInfo> tree = CollectTree(root);
  const std::string prog = root->Name();
  const std::string p = "__" + Ident(prog);
  std::string s = Header("fish", prog, prog + " completion fish | source");

  // Writes two lookup functions of the same shape. The number picks the word list: -1 stands for
  // the subcommand names, 1 for the options that take a value.
  for (const auto& [fn, value_only] :
       {std::pair<const char*, int>{"_subs", -1}, std::pair<const char*, int>{"_valflags", 1}}) {
    s += "function " + p + fn + "\n";
    s += "    switch \"$argv\"\n";
    for (const CommandInfo& info : tree) {
      const std::vector<std::string> words =
          value_only < 0 ? SubNames(info) : FlagWords(info, true);
      // A printf without arguments would still print one empty line, which fish would read as an
      // empty word. Leaving the case out makes the function print nothing for this path.
      if (words.empty()) continue;
      s += "        case " + FishQuote(info.path) + "\n";
      s += "            printf '%s\\n' " + Joined(words, FishQuote) + "\n";
    }
    s += "    end\n";
    s += "end\n\n";
  }

  s += Fill(kFishCmdpath, {{"id", Ident(prog)}, {"quoted", FishQuote(prog)}});

  // Turns off file names as candidates for the program, so that only the entries that follow are
  // offered.
  s += "complete -c " + prog + " -f\n";
  for (const CommandInfo& info : tree) {
    // Each entry applies only while its condition holds. For "sedgeway query" the condition runs
    // "__sedgeway_at sedgeway query", which joins its arguments with blanks again and compares
    // them with the path found from the typed words.
    const std::string cond = " -n " + FishQuote(p + "_at " + info.path);
    for (const Command* c : info.subs) {
      s += "complete -c " + prog + cond + " -a " + FishQuote(c->Name());
      if (descriptions) s += " -d " + FishQuote(OneLine(c->Short()));
      s += "\n";
    }
    for (const Flag* f : info.flags) {
      // fish adds the dashes itself, so the bare name and shorthand are written here and not the
      // forms from Spellings.
      s += "complete -c " + prog + cond + " -l " + FishQuote(f->name);
      if (!f->shorthand.empty()) s += " -s " + FishQuote(f->shorthand);
      // Says that the option requires a value and that file names are not to be offered for it.
      if (!IsSwitch(*f)) s += " -x";
      if (!f->completion_values.empty()) {
        // fish splits the argument of -a on blanks, which is how one quoted string carries the
        // whole list of values.
        s += " -a " + FishQuote(Join(f->completion_values, " "));
      }
      if (descriptions) s += " -d " + FishQuote(OneLine(f->usage));
      s += "\n";
    }
  }
  return s;
}

std::string PowerShellCompletionScript(Command* root, bool descriptions) {
  const std::vector<CommandInfo> tree = CollectTree(root);
  const std::string prog = root->Name();
  // Writes a PowerShell array literal: two words give @('a', 'b') and an empty list gives @(), so
  // each path has an array for its subcommands and options even when there are none.
  auto list = [](const std::vector<std::string>& words) {
    std::vector<std::string> quoted;
    for (const std::string& w : words) quoted.push_back(PsQuote(w));
    return "@(" + Join(quoted, ", ") + ")";
  };
  std::string s =
      Header("powershell", prog, prog + " completion powershell | Out-String | Invoke-Expression");
  // This text opens the script block that the text at the end closes. The tables between them must
  // stay inside the block, where the completer reads them each time it is called.
  s += Fill(kPowerShellStart, {{"quoted", PsQuote(prog)}});
  for (const CommandInfo& info : tree) {
    const std::string key = PsQuote(info.path);
    s += "    $subs[" + key + "] = " + list(SubNames(info)) + "\n";
    s += "    $flags[" + key + "] = " + list(FlagWords(info, false)) + "\n";
    s += "    $valflags[" + key + "] = " + list(FlagWords(info, true)) + "\n";
    for (const Command* c : info.subs) {
      if (descriptions) {
        // The key is the path, a bar and the candidate, the same string the completer builds to
        // find a tooltip. When descriptions are off, no key exists and the candidate itself
        // becomes the tooltip.
        s += "    $descs[" + PsQuote(info.path + "|" + c->Name()) +
             "] = " + PsQuote(OneLine(c->Short())) + "\n";
      }
    }
    for (const Flag* f : info.flags) {
      // Each spelling gets its own entries, because the completer looks up the word as typed:
      // "--output" and "-o" are separate keys with the same values.
      for (const std::string& w : Spellings(*f)) {
        const std::string fkey = PsQuote(info.path + "|" + w);
        // Options without fixed values get no entry. Looking up a missing key gives $null, which
        // the completer's loop skips, so the result is an empty list and not an error.
        if (!f->completion_values.empty()) {
          s += "    $values[" + fkey + "] = " + list(f->completion_values) + "\n";
        }
        if (descriptions) s += "    $descs[" + fkey + "] = " + PsQuote(OneLine(f->usage)) + "\n";
      }
    }
  }
  // For "sedgeway query --output=j" the walk reaches "sedgeway query"; the word being completed is
  // then cut at the equals sign, "--output" selects the values and "j" filters them. The cut part
  // is put back in front, so the inserted text is "--output=json".
  s += Fill(kPowerShellMain, {{"quoted", PsQuote(prog)}});
  return s;
}

// Builds the command with one subcommand per shell and hands ownership to the caller. The handlers
// keep the plain `root` pointer, so `root` must still exist whenever one of them runs. The help
// texts, by contrast, take the program name once, at this point.
std::unique_ptr<Command> NewCompletionCommand(Command* root) {
  const std::string prog = root->Name();
  auto completion = std::make_unique<Command>(
      "completion", "Generate the autocompletion script for the specified shell",
      "Generate the autocompletion script for " + prog +
          " for the specified shell.\n"
          "See each sub-command's help for details on how to use the generated script.\n");
  completion->SetArgs(ArgsRule::None());

  const std::string short_fmt = "Generate the autocompletion script for ";
  auto bash = std::make_unique<Command>(
      "bash", short_fmt + "bash",
      "Generate the autocompletion script for the bash shell.\n\n"
      "To load completions in your current shell session:\n\n"
      "\tsource <(" +
          prog +
          " completion bash)\n\n"
          "To load completions for every new session, execute once:\n\n"
          "#### Linux:\n\n"
          "\t" +
          prog + " completion bash > /etc/bash_completion.d/" + prog +
          "\n\n"
          "#### macOS:\n\n"
          "\t" +
          prog + " completion bash > $(brew --prefix)/etc/bash_completion.d/" + prog +
          "\n\n"
          "You will need to start a new shell for this setup to take effect.\n");
  bash->SetDisableFlagsInUseLine(true);
  // The script is generated when the command runs, not when it is built, so commands and options
  // added to the tree in the meantime are included. bash is set up apart from the other shells
  // because its generator takes no descriptions setting.
  bash->SetRun([root](Command& self, const std::vector<std::string>&) {
    self.OutWriter().Write(BashCompletionScript(root));
    return Error();
  });

  auto zsh = std::make_unique<Command>(
      "zsh", short_fmt + "zsh",
      "Generate the autocompletion script for the zsh shell.\n\n"
      "If shell completion is not already enabled in your environment you will need\n"
      "to enable it.  You can execute the following once:\n\n"
      "\techo \"autoload -U compinit; compinit\" >> ~/.zshrc\n\n"
      "To load completions in your current shell session:\n\n"
      "\tsource <(" +
          prog +
          " completion zsh)\n\n"
          "To load completions for every new session, execute once:\n\n"
          "#### Linux:\n\n"
          "\t" +
          prog + " completion zsh > \"${fpath[1]}/_" + prog +
          "\"\n\n"
          "#### macOS:\n\n"
          "\t" +
          prog + " completion zsh > $(brew --prefix)/share/zsh/site-functions/_" + prog +
          "\n\n"
          "You will need to start a new shell for this setup to take effect.\n");
  auto fish = std::make_unique<Command>(
      "fish", short_fmt + "fish",
      "Generate the autocompletion script for the fish shell.\n\n"
      "To load completions in your current shell session:\n\n"
      "\t" +
          prog +
          " completion fish | source\n\n"
          "To load completions for every new session, execute once:\n\n"
          "\t" +
          prog + " completion fish > ~/.config/fish/completions/" + prog +
          ".fish\n\n"
          "You will need to start a new shell for this setup to take effect.\n");
  auto powershell = std::make_unique<Command>(
      "powershell", short_fmt + "powershell",
      "Generate the autocompletion script for powershell.\n\n"
      "To load completions in your current shell session:\n\n"
      "\t" +
          prog +
          " completion powershell | Out-String | Invoke-Expression\n\n"
          "To load completions for every new session, add the output of the above command\n"
          "to your powershell profile.\n");

  using Generator = std::string (*)(Command*, bool);
  // The plain pointers are taken while the local unique_ptrs still own the commands. Moving those
  // pointers into the parent later does not move the commands themselves.
  const std::pair<Command*, Generator> with_descriptions[] = {
      {zsh.get(), ZshCompletionScript},
      {fish.get(), FishCompletionScript},
      {powershell.get(), PowerShellCompletionScript},
  };
  for (const auto& [cmd, generate] : with_descriptions) {
    // No variable is passed for the option's value, so the handler has to find the option by name
    // and read its value from there.
    cmd->AddBoolFlag(nullptr, "no-descriptions", "", false, "disable completion descriptions");
    // `generate` is captured by an explicit copy because C++17 does not let a lambda capture a
    // structured binding by its plain name.
    cmd->SetRun([root, generate = generate](Command& self, const std::vector<std::string>&) {
      const Flag* no_desc = self.LookupFlag("no-descriptions");
      // The option is phrased in the negative and the generators expect the positive, hence the
      // inversion: without --no-descriptions the value is false and the script gets descriptions.
      self.OutWriter().Write(generate(root, !*no_desc->bool_target));
      return Error();
    });
  }
  // The list holds the addresses of the unique_ptrs because an initializer list copies its
  // elements, which a unique_ptr does not allow.
  for (auto* shell : {&bash, &zsh, &fish, &powershell}) {
    (*shell)->SetArgs(ArgsRule::None());
    // Passes ownership to the parent and leaves the local pointer null, so the shell's command
    // must be fully set up before this line.
    completion->AddCommand(std::move(*shell));
  }
  return completion;
}

}  // namespace sedgeway
