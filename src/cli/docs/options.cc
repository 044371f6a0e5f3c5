#include "cli/docs/options.h"

#include "base/app/version.h"
#include "base/format/go_text.h"
#include "services/config/config.h"

namespace sedgeway {

const std::vector<OptionSpec>& GlobalOptions() {
  static const std::vector<OptionSpec>* const options = new std::vector<OptionSpec>{
      {
          .name = "token",
          .help = "API token",
          .context_default = "(env)",
          .setting = "token",
          .names_variable = true,
          .passed_to_calls = true,
      },
      {
          .name = "server",
          .help = "Scalyr server URL",
          .schema_default = kDefaultServer,
          .context_help = "Server URL",
          .context_default = "`" + std::string(kDefaultServer) + "`",
          .setting = "server",
          .names_variable = true,
          .passed_to_calls = true,
      },
      {
          .name = "verbose",
          .type = FlagType::kBool,
          .default_value = "false",
          .help = "Enable verbose output",
          .setting = "verbose",
          .passed_to_calls = true,
      },
      {
          .name = "priority",
          .default_value = "high",
          .help = "Query priority (high|low)",
          .values = {"high", "low"},
          .schema_help = "Query priority; use 'low' for heavy or background queries",
          .context_help = "Query priority: high or low",
          .setting = "priority",
          .passed_to_calls = true,
      },
      {
          .name = "log-level",
          .default_value = "info",
          .help = "Log level (debug|info|warn|error)",
          .values = {"debug", "info", "warn", "error"},
          .schema_help = "Log level",
          .context_help = "Log level: debug, info, warn or error",
          .setting = "log_level",
          .passed_to_calls = true,
      },
      {
          .name = "timeout",
          .type = FlagType::kDuration,
          .default_value = "30s",
          .help = "Request timeout (e.g., 30s, 2m, 1h)",
          .schema_help = "Request timeout (e.g., 30s, 2m)",
          .context_help = "Request timeout (e.g., 30s, 2m)",
          .passed_to_calls = true,
      },
      {
          .name = "error-format",
          .default_value = "text",
          .help = "Error output format: text|json",
          .values = {"text", "json"},
          .schema_help = "Error output format",
          .context_help = "Error output format: text or json",
      },
      {
          .name = "pager",
          .type = FlagType::kBool,
          .default_value = "false",
          .help = "Pipe output through $PAGER (default 'less -RF') when stdout is a terminal",
          .context_help =
              "Pipe output through $PAGER (default `less -RF`) when stdout is a terminal",
      },
  };
  return *options;
}

std::string NamedVariable(const OptionSpec& spec) {
  const std::vector<std::string> names = SettingVariables(spec.setting);
  return names.empty() ? "" : names.back();
}

std::string OptionDescription(const OptionSpec& spec, OptionText surface) {
  switch (surface) {
    case OptionText::kHelp:
      if (!spec.names_variable) return spec.help;
      return spec.help + " (can also use " + NamedVariable(spec) + " env var)";
    case OptionText::kSchema: {
      const std::string& text = spec.schema_help.empty() ? spec.help : spec.schema_help;
      if (!spec.names_variable) return text;
      return text + " (or " + NamedVariable(spec) + " env var)";
    }
    case OptionText::kContext:
      return spec.context_help.empty() ? spec.help : spec.context_help;
  }
  return spec.help;
}

namespace {

const OptionTarget* FindBinding(const OptionBindings& bindings, std::string_view name) {
  for (const auto& [bound, target] : bindings) {
    if (bound == name) return &target;
  }
  return nullptr;
}

void AddOption(Command& cmd, const OptionSpec& spec, const OptionTarget& target, bool persistent) {
  const std::string help = OptionDescription(spec, OptionText::kHelp);
  if (auto* const* text = std::get_if<std::string*>(&target)) {
    if (persistent) {
      cmd.AddPersistentStringFlag(*text, spec.name, spec.default_value, help);
    } else {
      cmd.AddStringFlag(*text, spec.name, spec.shorthand, spec.default_value, help);
    }
  } else if (auto* const* on = std::get_if<bool*>(&target)) {
    const bool def = spec.default_value == "true";
    if (persistent) {
      cmd.AddPersistentBoolFlag(*on, spec.name, def, help);
    } else {
      cmd.AddBoolFlag(*on, spec.name, spec.shorthand, def, help);
    }
  } else if (auto* const* number = std::get_if<int64_t*>(&target)) {
    int64_t def = 0;
    std::string ignored;
    if (!spec.default_value.empty()) ParseGoInt(spec.default_value, &def, &ignored);
    cmd.AddIntFlag(*number, spec.name, spec.shorthand, def, help);
  } else if (auto* const* duration = std::get_if<std::chrono::nanoseconds*>(&target)) {
    std::chrono::nanoseconds def{};
    std::string ignored;
    if (!spec.default_value.empty()) ParseGoDuration(spec.default_value, &def, &ignored);
    cmd.AddPersistentDurationFlag(*duration, spec.name, def, help);
  }
  if (spec.required) cmd.MarkFlagRequired(spec.name);
  if (spec.hidden) cmd.MarkFlagHidden(spec.name);
  if (!spec.values.empty()) cmd.SetFlagValues(spec.name, spec.values);
}

}  // namespace

void AddOptions(Command& cmd, const std::vector<OptionSpec>& specs, const OptionBindings& bindings,
                bool persistent) {
  for (const OptionSpec& spec : specs) {
    if (const OptionTarget* target = FindBinding(bindings, spec.name)) {
      AddOption(cmd, spec, *target, persistent);
    }
  }
}

}  // namespace sedgeway
