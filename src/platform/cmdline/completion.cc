// The "completion" command and the shell completion scripts. Each script
// carries tables built from the command tree (subcommands, options, options
// that take a value, and their fixed values) and walks the words typed so
// far itself; completing never runs the program, so it needs no token and no
// configuration.

#include <algorithm>

#include "platform/cmdline/builtin.h"
#include "platform/cmdline/command.h"
#include "platform/cmdline/flags.h"
#include "platform/format/text.h"

namespace sedgeway {

namespace {

struct CommandInfo {
  std::string path;                  // "sedgeway completion bash"
  std::vector<const Command*> subs;  // offered subcommands, by name
  std::vector<const Flag*> flags;    // every option that applies, by name
};

void Collect(Command* c, std::vector<CommandInfo>* out) {
  c->InitDefaultHelpFlag();
  c->InitDefaultVersionFlag();
  CommandInfo info;
  info.path = c->CommandPath();
  for (const Command* sub : c->Commands()) {
    if (sub->Runnable() || !sub->Commands().empty()) info.subs.push_back(sub);
  }
  info.flags = c->LocalFlags();
  for (const Flag* f : c->InheritedFlags()) info.flags.push_back(f);
  std::sort(info.flags.begin(), info.flags.end(),
            [](const Flag* a, const Flag* b) { return a->name < b->name; });
  out->push_back(std::move(info));
  for (Command* sub : c->Commands()) Collect(sub, out);
}

std::vector<CommandInfo> CollectTree(Command* root) {
  std::vector<CommandInfo> all;
  Collect(root, &all);
  return all;
}

// The spellings of an option: "--name" and, when it has one, "-n".
std::vector<std::string> Spellings(const Flag& f) {
  std::vector<std::string> out = {"--" + f.name};
  if (!f.shorthand.empty()) out.push_back("-" + f.shorthand);
  return out;
}

// A name usable inside shell function names.
std::string Ident(const std::string& name) {
  std::string out = name;
  for (char& c : out) {
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!alnum) c = '_';
  }
  return out;
}

// POSIX shell single quotes (bash, zsh): ' becomes '\''.
std::string ShQuote(std::string_view s) {
  std::string out = "'";
  for (const char c : s) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  out += "'";
  return out;
}

// fish single quotes: backslash and quote take a backslash.
std::string FishQuote(std::string_view s) {
  std::string out = "'";
  for (const char c : s) {
    if (c == '\'' || c == '\\') out += '\\';
    out += c;
  }
  out += "'";
  return out;
}

// PowerShell single quotes: ' is doubled.
std::string PsQuote(std::string_view s) {
  std::string out = "'";
  for (const char c : s) {
    out += c;
    if (c == '\'') out += '\'';
  }
  out += "'";
  return out;
}

// Descriptions are shown on one line.
std::string OneLine(std::string_view s) {
  std::string out(s);
  std::replace(out.begin(), out.end(), '\n', ' ');
  std::replace(out.begin(), out.end(), '\t', ' ');
  return out;
}

std::string Joined(const std::vector<std::string>& words, std::string (*quote)(std::string_view)) {
  std::string out;
  for (const std::string& w : words) {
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

std::vector<std::string> FlagWords(const CommandInfo& info, bool value_only) {
  std::vector<std::string> out;
  for (const Flag* f : info.flags) {
    if (value_only && IsSwitch(*f)) continue;
    for (const std::string& w : Spellings(*f)) out.push_back(w);
  }
  return out;
}

std::string SpaceList(const std::vector<std::string>& words) { return Join(words, " "); }

}  // namespace

std::string BashCompletionScript(Command* root) {
  const std::vector<CommandInfo> tree = CollectTree(root);
  const std::string prog = root->Name();
  const std::string id = Ident(prog);
  std::string s;
  s += "# bash completion for " + prog + "\n";
  s += "#\n# Load it with:  source <(" + prog + " completion bash)\n";
  s += "# Subcommands, options and option values come from the tables below;\n";
  s += "# completing never runs " + prog + " itself.\n\n";

  s += "__" + id + "_table()\n{\n";
  s += "    # The subcommands, options, and options taking a value of command path $1.\n";
  s += "    case \"$1\" in\n";
  for (const CommandInfo& info : tree) {
    s += "        " + ShQuote(info.path) + ")\n";
    s += "            __" + id + "_subs=" + ShQuote(SpaceList(SubNames(info))) + "\n";
    s += "            __" + id + "_flags=" + ShQuote(SpaceList(FlagWords(info, false))) + "\n";
    s += "            __" + id + "_valflags=" + ShQuote(SpaceList(FlagWords(info, true))) + "\n";
    s += "            ;;\n";
  }
  s += "        *)\n";
  s += "            __" + id + "_subs='' __" + id + "_flags='' __" + id + "_valflags=''\n";
  s += "            ;;\n";
  s += "    esac\n}\n\n";

  s += "__" + id + "_values()\n{\n";
  s += "    # The fixed values of option $2 of command path $1, one a line.\n";
  s += "    case \"$1|$2\" in\n";
  for (const CommandInfo& info : tree) {
    for (const Flag* f : info.flags) {
      if (f->completion_values.empty()) continue;
      std::vector<std::string> keys;
      for (const std::string& w : Spellings(*f)) keys.push_back(ShQuote(info.path + "|" + w));
      s += "        " + Join(keys, "|") + ")\n";
      s += "            printf '%s\\n' " + Joined(f->completion_values, ShQuote) + "\n";
      s += "            ;;\n";
    }
  }
  s += "    esac\n}\n\n";

  s += "__" + id + "_has()\n{\n";
  s += "    # Whether word $2 is in the blank-separated list $1.\n";
  s += "    [[ \" $1 \" == *\" $2 \"* ]]\n}\n\n";

  const std::string subs = "__" + id + "_subs", flags = "__" + id + "_flags",
                    valflags = "__" + id + "_valflags";
  s += "_" + id + "()\n{\n";
  s += "    local cur=\"${COMP_WORDS[COMP_CWORD]}\" end=$COMP_CWORD\n";
  s += "    local cmdpath=" + ShQuote(prog) + " flag='' pending='' ended=0 i=1 word\n";
  s += "    local " + subs + " " + flags + " " + valflags + "\n";
  s += "    COMPREPLY=()\n\n";
  s += "    # With '=' among the word breaks, \"--opt=val\" arrives as \"--opt\" \"=\" \"val\".\n";
  s += "    if [[ \"$cur\" == \"=\" && $end -ge 2 && \"${COMP_WORDS[end-1]}\" == -* ]]; then\n";
  s += "        flag=\"${COMP_WORDS[end-1]}\"\n";
  s += "        cur=''\n";
  s += "        end=$((end - 1))\n";
  s += "    elif [[ $end -ge 3 && \"${COMP_WORDS[end-1]}\" == \"=\" && "
       "\"${COMP_WORDS[end-2]}\" == -* ]]; then\n";
  s += "        flag=\"${COMP_WORDS[end-2]}\"\n";
  s += "        end=$((end - 2))\n";
  s += "    fi\n\n";
  s += "    # Follow the subcommands typed so far, skipping options and their values.\n";
  s += "    __" + id + "_table \"$cmdpath\"\n";
  s += "    while [[ $i -lt $end ]]; do\n";
  s += "        word=\"${COMP_WORDS[i]}\"\n";
  s += "        i=$((i + 1))\n";
  s += "        if [[ -n \"$pending\" ]]; then\n";
  s += "            pending=''\n";
  s += "            continue\n";
  s += "        fi\n";
  s += "        [[ $ended -eq 1 ]] && continue\n";
  s += "        case \"$word\" in\n";
  s += "            --)\n";
  s += "                ended=1\n";
  s += "                ;;\n";
  s += "            -*=*)\n";
  s += "                ;;\n";
  s += "            -*)\n";
  s += "                if [[ \"${COMP_WORDS[i]}\" == \"=\" ]]; then\n";
  s += "                    i=$((i + 2))\n";
  s += "                elif __" + id + "_has \"$" + valflags + "\" \"$word\"; then\n";
  s += "                    pending=\"$word\"\n";
  s += "                fi\n";
  s += "                ;;\n";
  s += "            *)\n";
  s += "                if __" + id + "_has \"$" + subs + "\" \"$word\"; then\n";
  s += "                    cmdpath=\"$cmdpath $word\"\n";
  s += "                    __" + id + "_table \"$cmdpath\"\n";
  s += "                fi\n";
  s += "                ;;\n";
  s += "        esac\n";
  s += "    done\n\n";
  s += "    [[ -z \"$flag\" ]] && flag=\"$pending\"\n";
  s += "    if [[ -n \"$flag\" ]]; then\n";
  s += "        COMPREPLY=($(compgen -W \"$(__" + id +
       "_values \"$cmdpath\" \"$flag\")\" -- \"$cur\"))\n";
  s += "        return 0\n";
  s += "    fi\n";
  s += "    [[ $ended -eq 1 ]] && return 0\n";
  s += "    case \"$cur\" in\n";
  s += "        -*=*)\n";
  s += "            flag=\"${cur%%=*}\"\n";
  s += "            COMPREPLY=($(compgen -P \"$flag=\" -W \"$(__" + id +
       "_values \"$cmdpath\" \"$flag\")\" -- \"${cur#*=}\"))\n";
  s += "            ;;\n";
  s += "        -*)\n";
  s += "            COMPREPLY=($(compgen -W \"$" + flags + "\" -- \"$cur\"))\n";
  s += "            ;;\n";
  s += "        *)\n";
  s += "            COMPREPLY=($(compgen -W \"$" + subs + "\" -- \"$cur\"))\n";
  s += "            ;;\n";
  s += "    esac\n";
  s += "    return 0\n}\n\n";
  s += "complete -F _" + id + " " + prog + "\n";
  return s;
}

std::string ZshCompletionScript(Command* root, bool descriptions) {
  const std::vector<CommandInfo> tree = CollectTree(root);
  const std::string prog = root->Name();
  const std::string id = Ident(prog);
  const std::string p = "__" + id;
  std::string s;
  s += "#compdef " + prog + "\n";
  s += "compdef _" + id + " " + prog + "\n\n";
  s += "# zsh completion for " + prog + "\n";
  s += "#\n# Load it with:  source <(" + prog + " completion zsh)\n";
  s += "# Subcommands, options and option values come from the tables below;\n";
  s += "# completing never runs " + prog + " itself.\n\n";

  // Entries for _describe are "name:description"; a colon in the name needs a backslash.
  auto entry = [descriptions](const std::string& name, const std::string& desc) {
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
    for (const Command* c : info.subs) subs.push_back(entry(c->Name(), c->Short()));
    for (const Flag* f : info.flags) {
      for (const std::string& w : Spellings(*f)) flags.push_back(entry(w, f->usage));
    }
    s += "    " + ShQuote(info.path) + ")\n";
    s += "      " + p + "_subnames=(" + Joined(SubNames(info), ShQuote) + ")\n";
    s += "      " + p + "_subs=(" + Joined(subs, ShQuote) + ")\n";
    s += "      " + p + "_flags=(" + Joined(flags, ShQuote) + ")\n";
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
  for (const CommandInfo& info : tree) {
    for (const Flag* f : info.flags) {
      if (f->completion_values.empty()) continue;
      std::vector<std::string> keys;
      for (const std::string& w : Spellings(*f)) keys.push_back(ShQuote(info.path + "|" + w));
      s += "    " + Join(keys, "|") + ")\n";
      s += "      " + p + "_vals=(" + Joined(f->completion_values, ShQuote) + ")\n";
      s += "      ;;\n";
    }
  }
  s += "    *)\n";
  s += "      " + p + "_vals=()\n";
  s += "      ;;\n";
  s += "  esac\n}\n\n";

  s += "_" + id + "() {\n";
  s += "  local cmdpath=" + ShQuote(prog) + " flag='' pending='' word cur=\"${words[CURRENT]}\"\n";
  s += "  local -i i ended=0\n";
  s += "  local -a " + p + "_subnames " + p + "_subs " + p + "_flags " + p + "_valflags " + p +
       "_vals\n\n";
  s += "  # Follow the subcommands typed so far, skipping options and their values.\n";
  s += "  " + p + "_table \"$cmdpath\"\n";
  s += "  for (( i = 2; i < CURRENT; i++ )); do\n";
  s += "    word=\"${words[i]}\"\n";
  s += "    if [[ -n \"$pending\" ]]; then\n";
  s += "      pending=''\n";
  s += "      continue\n";
  s += "    fi\n";
  s += "    (( ended )) && continue\n";
  s += "    case \"$word\" in\n";
  s += "      --) ended=1 ;;\n";
  s += "      -*=*) ;;\n";
  s += "      -*) (( ${" + p + "_valflags[(Ie)$word]} )) && pending=\"$word\" ;;\n";
  s += "      *)\n";
  s += "        if (( ${" + p + "_subnames[(Ie)$word]} )); then\n";
  s += "          cmdpath=\"$cmdpath $word\"\n";
  s += "          " + p + "_table \"$cmdpath\"\n";
  s += "        fi\n";
  s += "        ;;\n";
  s += "    esac\n";
  s += "  done\n\n";
  s += "  if [[ -n \"$pending\" ]]; then\n";
  s += "    " + p + "_values \"$cmdpath\" \"$pending\"\n";
  s += "    compadd -a " + p + "_vals\n";
  s += "    return\n";
  s += "  fi\n";
  s += "  (( ended )) && return 1\n";
  s += "  if [[ \"$cur\" == -*=* ]]; then\n";
  s += "    " + p + "_values \"$cmdpath\" \"${cur%%=*}\"\n";
  s += "    compset -P '*='\n";
  s += "    compadd -a " + p + "_vals\n";
  s += "  elif [[ \"$cur\" == -* ]]; then\n";
  s += "    _describe -t options 'option' " + p + "_flags\n";
  s += "  else\n";
  s += "    _describe -t commands 'command' " + p + "_subs\n";
  s += "  fi\n";
  s += "}\n\n";
  s += "# Run the completion function only when loaded from fpath, not when sourced.\n";
  s += "if [ \"$funcstack[1]\" = \"_" + id + "\" ]; then\n";
  s += "  _" + id + " \"$@\"\n";
  s += "fi\n";
  return s;
}

std::string FishCompletionScript(Command* root, bool descriptions) {
  const std::vector<CommandInfo> tree = CollectTree(root);
  const std::string prog = root->Name();
  const std::string p = "__" + Ident(prog);
  std::string s;
  s += "# fish completion for " + prog + "\n";
  s += "#\n# Load it with:  " + prog + " completion fish | source\n";
  s += "# Subcommands, options and option values come from the tables below;\n";
  s += "# completing never runs " + prog + " itself.\n\n";

  for (const auto& [fn, value_only] :
       {std::pair<const char*, int>{"_subs", -1}, std::pair<const char*, int>{"_valflags", 1}}) {
    s += "function " + p + fn + "\n";
    s += "    switch \"$argv\"\n";
    for (const CommandInfo& info : tree) {
      const std::vector<std::string> words =
          value_only < 0 ? SubNames(info) : FlagWords(info, true);
      if (words.empty()) continue;
      s += "        case " + FishQuote(info.path) + "\n";
      s += "            printf '%s\\n' " + Joined(words, FishQuote) + "\n";
    }
    s += "    end\n";
    s += "end\n\n";
  }

  s += "# The command path of the words before the cursor, skipping options and their values.\n";
  s += "function " + p + "_cmdpath\n";
  s += "    set -l words (commandline -opc)\n";
  s += "    set -e words[1]\n";
  s += "    set -l cmdpath " + FishQuote(prog) + "\n";
  s += "    set -l pending 0\n";
  s += "    for word in $words\n";
  s += "        if test $pending = 1\n";
  s += "            set pending 0\n";
  s += "            continue\n";
  s += "        end\n";
  s += "        switch $word\n";
  s += "            case '--'\n";
  s += "                break\n";
  s += "            case '-*=*'\n";
  s += "            case '-*'\n";
  s += "                if contains -- $word (" + p + "_valflags \"$cmdpath\")\n";
  s += "                    set pending 1\n";
  s += "                end\n";
  s += "            case '*'\n";
  s += "                if contains -- $word (" + p + "_subs \"$cmdpath\")\n";
  s += "                    set cmdpath \"$cmdpath $word\"\n";
  s += "                end\n";
  s += "        end\n";
  s += "    end\n";
  s += "    echo $cmdpath\n";
  s += "end\n\n";
  s += "function " + p + "_at\n";
  s += "    set -l cmdpath (" + p + "_cmdpath)\n";
  s += "    test \"$cmdpath\" = \"$argv\"\n";
  s += "end\n\n";

  s += "complete -c " + prog + " -f\n";
  for (const CommandInfo& info : tree) {
    const std::string cond = " -n " + FishQuote(p + "_at " + info.path);
    for (const Command* c : info.subs) {
      s += "complete -c " + prog + cond + " -a " + FishQuote(c->Name());
      if (descriptions) s += " -d " + FishQuote(OneLine(c->Short()));
      s += "\n";
    }
    for (const Flag* f : info.flags) {
      s += "complete -c " + prog + cond + " -l " + FishQuote(f->name);
      if (!f->shorthand.empty()) s += " -s " + FishQuote(f->shorthand);
      if (!IsSwitch(*f)) s += " -x";
      if (!f->completion_values.empty()) {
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
  auto list = [](const std::vector<std::string>& words) {
    std::vector<std::string> quoted;
    for (const std::string& w : words) quoted.push_back(PsQuote(w));
    return "@(" + Join(quoted, ", ") + ")";
  };
  std::string s;
  s += "# powershell completion for " + prog + "\n";
  s += "#\n# Load it with:  " + prog + " completion powershell | Out-String | Invoke-Expression\n";
  s += "# Subcommands, options and option values come from the tables below;\n";
  s += "# completing never runs " + prog + " itself.\n\n";
  s += "Register-ArgumentCompleter -Native -CommandName " + PsQuote(prog) + " -ScriptBlock {\n";
  s += "    param($WordToComplete, $CommandAst, $CursorPosition)\n\n";
  s += "    $subs = @{}\n    $flags = @{}\n    $valflags = @{}\n    $values = @{}\n";
  s += "    $descs = @{}\n";
  for (const CommandInfo& info : tree) {
    const std::string key = PsQuote(info.path);
    s += "    $subs[" + key + "] = " + list(SubNames(info)) + "\n";
    s += "    $flags[" + key + "] = " + list(FlagWords(info, false)) + "\n";
    s += "    $valflags[" + key + "] = " + list(FlagWords(info, true)) + "\n";
    for (const Command* c : info.subs) {
      if (descriptions) {
        s += "    $descs[" + PsQuote(info.path + "|" + c->Name()) +
             "] = " + PsQuote(OneLine(c->Short())) + "\n";
      }
    }
    for (const Flag* f : info.flags) {
      for (const std::string& w : Spellings(*f)) {
        const std::string fkey = PsQuote(info.path + "|" + w);
        if (!f->completion_values.empty()) {
          s += "    $values[" + fkey + "] = " + list(f->completion_values) + "\n";
        }
        if (descriptions) s += "    $descs[" + fkey + "] = " + PsQuote(OneLine(f->usage)) + "\n";
      }
    }
  }
  s += "\n";
  s += "    # The words before the one being completed, without the program name.\n";
  s += "    $words = @(foreach ($e in $CommandAst.CommandElements) {\n";
  s += "        if ($e.Extent.EndOffset -lt $CursorPosition) {\n";
  s +=
      "            if ($e -is [System.Management.Automation.Language.StringConstantExpressionAst]) "
      "{ $e.Value } else { $e.Extent.Text }\n";
  s += "        }\n";
  s += "    }) | Select-Object -Skip 1\n\n";
  s += "    # Follow the subcommands typed so far, skipping options and their values.\n";
  s += "    $cmdpath = " + PsQuote(prog) + "\n";
  s += "    $pending = ''\n";
  s += "    $ended = $false\n";
  s += "    foreach ($w in $words) {\n";
  s += "        if ($pending -ne '') { $pending = ''; continue }\n";
  s += "        if ($ended) { continue }\n";
  s += "        if ($w -eq '--') { $ended = $true }\n";
  s += "        elseif ($w.StartsWith('-') -and $w.Contains('=')) { }\n";
  s += "        elseif ($w.StartsWith('-')) { if ($valflags[$cmdpath] -contains $w) { $pending = "
       "$w } }\n";
  s += "        elseif ($subs[$cmdpath] -contains $w) { $cmdpath = \"$cmdpath $w\" }\n";
  s += "    }\n\n";
  s += "    $prefix = ''\n";
  s += "    $word = [string]$WordToComplete\n";
  s += "    $kind = 'ParameterValue'\n";
  s += "    if ($pending -ne '') {\n";
  s += "        $candidates = $values[\"$cmdpath|$pending\"]\n";
  s += "    } elseif ($ended) {\n";
  s += "        return\n";
  s += "    } elseif ($word.StartsWith('-') -and $word.Contains('=')) {\n";
  s += "        $at = $word.IndexOf('=')\n";
  s += "        $candidates = $values[\"$cmdpath|\" + $word.Substring(0, $at)]\n";
  s += "        $prefix = $word.Substring(0, $at + 1)\n";
  s += "        $word = $word.Substring($at + 1)\n";
  s += "    } elseif ($word.StartsWith('-')) {\n";
  s += "        $candidates = $flags[$cmdpath]\n";
  s += "        $kind = 'ParameterName'\n";
  s += "    } else {\n";
  s += "        $candidates = $subs[$cmdpath]\n";
  s += "    }\n";
  s += "    foreach ($c in @($candidates)) {\n";
  s +=
      "        if ($null -eq $c -or -not $c.StartsWith($word, [System.StringComparison]::Ordinal)) "
      "{ continue }\n";
  s += "        $tip = $descs[\"$cmdpath|$c\"]\n";
  s += "        if (-not $tip) { $tip = $c }\n";
  s += "        [System.Management.Automation.CompletionResult]::new($prefix + $c, $c, $kind, "
       "$tip)\n";
  s += "    }\n";
  s += "}\n";
  return s;
}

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
  const std::pair<Command*, Generator> with_descriptions[] = {
      {zsh.get(), ZshCompletionScript},
      {fish.get(), FishCompletionScript},
      {powershell.get(), PowerShellCompletionScript},
  };
  for (const auto& [cmd, generate] : with_descriptions) {
    cmd->AddBoolFlag(nullptr, "no-descriptions", "", false, "disable completion descriptions");
    cmd->SetRun([root, generate = generate](Command& self, const std::vector<std::string>&) {
      const Flag* no_desc = self.LookupFlag("no-descriptions");
      self.OutWriter().Write(generate(root, !*no_desc->bool_target));
      return Error();
    });
  }
  for (auto* shell : {&bash, &zsh, &fish, &powershell}) {
    (*shell)->SetArgs(ArgsRule::None());
    completion->AddCommand(std::move(*shell));
  }
  return completion;
}

}  // namespace sedgeway
