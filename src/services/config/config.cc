#include "services/config/config.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/format/go_text.h"
#include "base/format/number.h"
#include "base/format/text.h"
#include "base/format/url.h"
#include "platform/log/logger.h"
#include "platform/os/env.h"
#include "platform/os/files.h"
#include "services/config/yaml_tree.h"

namespace sedgeway {

namespace {

namespace fs = std::filesystem;

constexpr char kFileName[] = "sedgeway";
constexpr const char* kFileExtensions[] = {"json",       "toml",   "yaml", "yml",
                                           "properties", "props",  "prop", "hcl",
                                           "tfvars",     "dotenv", "env",  "ini"};
constexpr char kEnvPrefix[] = "SCALYR_";
constexpr char kRedactedToken[] = "***REDACTED***";
// The settings are scalars under the top mapping (depth 1); this leaves room
// for any other keys a user keeps there. libyaml's scanner spends time on
// every open flow level for each token, so the bound also caps that cost.
constexpr size_t kMaxSettingsDepth = 8;
// Values of the wrong type are quoted in the decoding error; this bounds how
// much of a large list or mapping is written out.
constexpr int kMaxShownNodes = 64;

// One setting: its key in the file, its bound environment name (if any) and
// whether it decodes to a switch or a text.
struct SettingKey {
  std::string_view key;
  std::string_view bound_env;
  bool is_switch;
};

constexpr SettingKey kServerKey{"server", "scalyr_server", false};
constexpr SettingKey kTokenKey{"token", "scalyr_readlog_token", false};
constexpr SettingKey kVerboseKey{"verbose", "", true};
constexpr SettingKey kPriorityKey{"priority", "", false};
constexpr SettingKey kLogLevelKey{"log_level", "scalyr_log_level", false};
constexpr const SettingKey* kSettings[] = {&kServerKey, &kTokenKey, &kVerboseKey, &kPriorityKey,
                                           &kLogLevelKey};

// A value found for a key, in the shapes a YAML file can give it. Environment
// values are always texts.
struct Value {
  enum class Kind { kText, kBool, kInt, kUint, kFloat, kList, kMap };
  Kind kind = Kind::kText;
  std::string text;
  bool b = false;
  int64_t i = 0;
  uint64_t u = 0;
  double f = 0;
  const YAMLNode* node = nullptr;  // the list or mapping
};

// ---- YAML scalars, resolved the way Go's YAML reader resolves them ----

// [-+]?(\.[0-9]+|[0-9]+(\.[0-9]*)?)([eE][-+]?[0-9]+)?
bool IsYAMLFloatSyntax(std::string_view s) {
  size_t i = 0;
  auto digits = [&] {
    const size_t start = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') i++;
    return i > start;
  };
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) i++;
  if (i < s.size() && s[i] == '.') {
    i++;
    if (!digits()) return false;
  } else {
    if (!digits()) return false;
    if (i < s.size() && s[i] == '.') {
      i++;
      digits();
    }
  }
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    i++;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) i++;
    if (!digits()) return false;
  }
  return i == s.size();
}

// A float in plain syntax; false when it overflows.
bool ParseFloat(std::string_view s, double* out) {
  const std::string text(s);
  errno = 0;
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  if (end != text.c_str() + text.size()) return false;
  if (errno == ERANGE && std::isinf(v)) return false;
  *out = v;
  return true;
}

Value Resolve(const std::string& s) {
  Value v;
  v.text = s;
  static const std::map<std::string_view, int> kWords = {
      {"true", 1},  {"True", 1},  {"TRUE", 1},  {"false", 0}, {"False", 0}, {"FALSE", 0},
      {".inf", 2},  {".Inf", 2},  {".INF", 2},  {"+.inf", 2}, {"+.Inf", 2}, {"+.INF", 2},
      {"-.inf", 3}, {"-.Inf", 3}, {"-.INF", 3}, {".nan", 4},  {".NaN", 4},  {".NAN", 4},
  };
  if (const auto it = kWords.find(s); it != kWords.end()) {
    if (it->second <= 1) {
      v.kind = Value::Kind::kBool;
      v.b = it->second == 1;
    } else {
      v.kind = Value::Kind::kFloat;
      v.f = it->second == 2 ? HUGE_VAL : it->second == 3 ? -HUGE_VAL : std::nan("");
    }
    return v;
  }
  if (s.empty()) return v;
  const char c = s[0];
  if (c == '.') {
    if (ParseFloat(s, &v.f)) v.kind = Value::Kind::kFloat;
    return v;
  }
  if (c != '+' && c != '-' && !(c >= '0' && c <= '9')) return v;
  // Underscores may stand anywhere in a number, and are dropped.
  std::string plain = s;
  plain.erase(std::remove(plain.begin(), plain.end(), '_'), plain.end());
  std::string ignored;
  if (ParseGoInt(plain, &v.i, &ignored)) {
    v.kind = Value::Kind::kInt;
  } else if (ParseGoUint(plain, &v.u, &ignored)) {
    v.kind = Value::Kind::kUint;
  } else if (IsYAMLFloatSyntax(plain) && ParseFloat(plain, &v.f)) {
    v.kind = Value::Kind::kFloat;
  }
  return v;
}

// The value of a non-null node.
Value FromNode(const YAMLNode& node) {
  Value v;
  if (node.kind != YAMLNode::Kind::kScalar) {
    v.kind = node.kind == YAMLNode::Kind::kSequence ? Value::Kind::kList : Value::Kind::kMap;
    v.node = &node;
    return v;
  }
  // Quoted and block scalars are texts; plain ones are resolved.
  if (!node.typed_by_text) {
    v.text = node.text;
    return v;
  }
  return Resolve(node.text);
}

// ---- Texts of the decoding errors ----

// Go's %v of a decoded YAML value ("[a b]", "map[k:v]"), with every text
// passed through `scrub` so that secrets do not reach the message.
void AppendShown(std::string* out, const YAMLNode& node,
                 const std::function<std::string(const std::string&)>& scrub, int* budget) {
  if (--*budget < 0) {
    out->append("...");
    return;
  }
  if (node.kind == YAMLNode::Kind::kSequence) {
    out->push_back('[');
    bool first = true;
    for (const YAMLNode* item : node.children) {
      if (!first) out->push_back(' ');
      first = false;
      AppendShown(out, *item, scrub, budget);
    }
    out->push_back(']');
    return;
  }
  if (node.kind == YAMLNode::Kind::kMapping) {
    std::vector<std::pair<std::string, const YAMLNode*>> items;
    for (size_t i = 0; i + 1 < node.children.size(); i += 2) {
      const YAMLNode* key = node.children[i];
      items.emplace_back(key->kind == YAMLNode::Kind::kScalar ? key->text : "?",
                         node.children[i + 1]);
    }
    std::sort(items.begin(), items.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    out->append("map[");
    bool first = true;
    for (const auto& [key, value] : items) {
      if (!first) out->push_back(' ');
      first = false;
      out->append(scrub(key));
      out->push_back(':');
      AppendShown(out, *value, scrub, budget);
    }
    out->push_back(']');
    return;
  }
  if (node.null) {
    out->append("<nil>");
    return;
  }
  const Value v = FromNode(node);
  switch (v.kind) {
    case Value::Kind::kBool:
      out->append(v.b ? "true" : "false");
      break;
    case Value::Kind::kInt:
      out->append(std::to_string(v.i));
      break;
    case Value::Kind::kUint:
      out->append(std::to_string(v.u));
      break;
    case Value::Kind::kFloat:
      AppendFloatPlain(out, v.f);
      break;
    default:
      out->append(scrub(v.text));
      break;
  }
}

std::string UnconvertibleError(const SettingKey& setting, const Value& v) {
  // The token is a secret, and a server address can hold a password.
  const std::function<std::string(const std::string&)> scrub =
      [&setting](const std::string& s) -> std::string {
    if (setting.key == kTokenKey.key) return kRedactedToken;
    if (setting.key == kServerKey.key) return RedactURLPassword(s);
    return s;
  };
  std::string shown;
  int budget = kMaxShownNodes;
  AppendShown(&shown, *v.node, scrub, &budget);
  return "'" + std::string(setting.key) + "' expected type '" +
         (setting.is_switch ? "bool" : "string") + "', got unconvertible type '" +
         (v.kind == Value::Kind::kList ? "[]interface {}" : "map[string]interface {}") +
         "', value: '" + shown + "'";
}

// ---- Lenient decoding ----

// A switch, number or float as a text setting takes it (numbers in plain
// decimal, switches as "1" and "0") and as a switch takes it (zero is off).
void TypedForms(const Value& v, std::string* text, bool* on) {
  switch (v.kind) {
    case Value::Kind::kBool:
      *text = v.b ? "1" : "0";
      *on = v.b;
      break;
    case Value::Kind::kInt:
      *text = std::to_string(v.i);
      *on = v.i != 0;
      break;
    case Value::Kind::kUint:
      *text = std::to_string(v.u);
      *on = v.u != 0;
      break;
    default:  // a float
      text->clear();
      AppendFloatPositional(text, v.f);
      *on = v.f != 0;
      break;
  }
}

bool IsCollection(const Value& v) {
  return v.kind == Value::Kind::kList || v.kind == Value::Kind::kMap;
}

bool DecodeText(const SettingKey& setting, const Value& v, std::string* out, std::string* error) {
  if (IsCollection(v)) {
    *error = UnconvertibleError(setting, v);
    return false;
  }
  if (v.kind == Value::Kind::kText) {
    *out = v.text;
  } else {
    bool on = false;
    TypedForms(v, out, &on);
  }
  return true;
}

bool DecodeSwitch(const SettingKey& setting, const Value& v, bool* out, std::string* error) {
  if (IsCollection(v)) {
    *error = UnconvertibleError(setting, v);
    return false;
  }
  if (v.kind != Value::Kind::kText) {
    std::string text;
    TypedForms(v, &text, out);
    return true;
  }
  // Go's switch spellings, and the empty text for off.
  if (v.text.empty()) {
    *out = false;
    return true;
  }
  std::string why;
  if (ParseGoBool(v.text, out, &why)) return true;
  *error = "cannot parse '" + std::string(setting.key) + "' as bool: " + why;
  return false;
}

// ---- The configuration file ----

// The folders searched, in order: the home folder's two, then the working
// folder.
std::vector<fs::path> SearchDirectories(const Environment& env) {
  std::vector<fs::path> dirs;
  std::string home;
  if (env.HomeDir(&home)) {
    dirs.push_back(PathFromUTF8(home) / ".config" / "sedgeway");
    dirs.push_back(PathFromUTF8(home) / ".sedgeway");
  }
  std::string cwd;
  dirs.push_back(env.WorkingDir(&cwd) ? PathFromUTF8(cwd) : fs::path("."));
  return dirs;
}

struct FoundFile {
  std::string path;
  bool in_working_dir = false;
};

// The first candidate that exists and is not a directory, in directory order,
// then extension order, then the bare name.
std::optional<FoundFile> FindConfigFile(const Environment& env) {
  const std::vector<fs::path> dirs = SearchDirectories(env);
  for (size_t d = 0; d < dirs.size(); ++d) {
    std::vector<fs::path> candidates;
    for (const char* ext : kFileExtensions) {
      candidates.push_back(dirs[d] / (std::string(kFileName) + "." + ext));
    }
    candidates.push_back(dirs[d] / kFileName);
    for (const fs::path& path : candidates) {
      if (env.KindOf(UTF8FromPath(path)) == PathKind::kFile) {
        return FoundFile{UTF8FromPath(path), d + 1 == dirs.size()};
      }
    }
  }
  return std::nullopt;
}

// Why a settings file that someone other than the user could have written is
// not read (as git and ssh refuse such files): it could send the token to a
// server of that person's choosing. "" for a file the user can trust: owned
// by the user or by the administrator, and writable by no one else (see
// FileFacts).
std::string DistrustReason(const FileFacts& file) {
  if (!file.other_owner.empty()) return "it is owned by another user (" + file.other_owner + ")";
  if (!file.other_writers.empty()) return "it is writable by " + file.other_writers;
  return "";
}

// The content of the settings file at `path`; nullopt when it cannot be
// read. A settings file holds five short keys, so the environment's small-file
// limit is no hindrance: anything larger is not one (the program's own
// executable, when run from its folder, is named like one). A file the user
// cannot trust is refused, unread, with a warning naming it.
std::optional<std::string> ReadSettingsFile(const Environment& env, const std::string& path) {
  return env.ReadSmallFile(path, [&](const FileFacts& facts) {
    const std::string why = DistrustReason(facts);
    if (!why.empty()) Warn("ignoring settings file " + path + ": " + why);
    return why.empty();
  });
}

// The settings file as read: its document and its top-level values by
// lower-cased key, nulls left out. A file that cannot be read, is not YAML,
// or whose top level is not a mapping with scalar keys gives no values.
struct SettingsFile {
  FoundFile found;      // empty path when there is none
  std::string ignored;  // why the file found gives no values, for the debug log
  YAMLDocument document;
  std::map<std::string, const YAMLNode*> values;
};

void ReadConfigFile(const Environment& env, SettingsFile* file) {
  const std::optional<FoundFile> found = FindConfigFile(env);
  if (!found) return;
  file->found = *found;
  const std::optional<std::string> content = ReadSettingsFile(env, found->path);
  if (!content) return;
  switch (file->document.Parse(*content, kMaxSettingsDepth)) {
    case YAMLDocument::Result::kParsed:
      break;
    case YAMLDocument::Result::kNotYAML:
      return;
    case YAMLDocument::Result::kTooDeep:
      file->ignored = "ignoring settings file " + found->path + ": it nests deeper than " +
                      std::to_string(kMaxSettingsDepth) + " levels";
      return;
  }
  const YAMLNode* root = file->document.root();
  if (root == nullptr || root->kind != YAMLNode::Kind::kMapping) return;
  std::map<std::string, const YAMLNode*> values;
  for (size_t i = 0; i + 1 < root->children.size(); i += 2) {
    const YAMLNode* key = root->children[i];
    const YAMLNode* value = root->children[i + 1];
    if (key->kind != YAMLNode::Kind::kScalar || key->null) return;
    if (value->null) continue;
    // Other keys are read and ignored; of two spellings of one key ("Token",
    // "token") the later wins.
    for (const SettingKey* setting : kSettings) {
      if (EqualFoldASCII(key->text, setting->key)) values[std::string(setting->key)] = value;
    }
  }
  file->values = std::move(values);
}

// The value of one key from the environment, else the file; nullopt for none.
// *from_file tells which.
std::optional<Value> Lookup(const Environment& env, const SettingKey& setting,
                            const std::map<std::string, const YAMLNode*>& file, bool* from_file) {
  *from_file = false;
  std::string upper = kEnvPrefix;
  for (const char c : setting.key)
    upper.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c);
  for (const std::string_view name : {std::string_view(upper), setting.bound_env}) {
    if (name.empty()) continue;
    std::string value;
    // A variable set to the empty text counts as unset.
    if (env.LookupVar(name, &value) && !value.empty()) {
      Value v;
      v.text = std::move(value);
      return v;
    }
  }
  if (const auto it = file.find(std::string(setting.key)); it != file.end()) {
    *from_file = true;
    return FromNode(*it->second);
  }
  return std::nullopt;
}

}  // namespace

Error NewWithoutValidation(const Environment& env, Config* out) {
  SettingsFile settings_file;
  ReadConfigFile(env, &settings_file);
  const std::map<std::string, const YAMLNode*>& file = settings_file.values;
  Config c;
  c.IgnoredFileNote = std::move(settings_file.ignored);
  c.Verbose = false;
  c.Priority = "high";
  c.LogLevel = "info";

  std::vector<std::string> errors;
  bool from_file = false;
  auto text = [&](const SettingKey& setting, std::string* field) {
    const std::optional<Value> v = Lookup(env, setting, file, &from_file);
    std::string error;
    if (v && !DecodeText(setting, *v, field, &error)) errors.push_back(error);
  };
  text(kServerKey, &c.Server);
  // An empty server is the default one, which no file chooses.
  if (c.Server.empty()) {
    c.Server = kDefaultServer;
  } else if (from_file && settings_file.found.in_working_dir) {
    c.ServerFromWorkingDirFile = settings_file.found.path;
  }
  text(kTokenKey, &c.Token);
  c.TokenFromFile = from_file;
  if (const std::optional<Value> v = Lookup(env, kVerboseKey, file, &from_file)) {
    std::string error;
    if (!DecodeSwitch(kVerboseKey, *v, &c.Verbose, &error)) errors.push_back(error);
  }
  text(kPriorityKey, &c.Priority);
  text(kLogLevelKey, &c.LogLevel);

  if (!errors.empty()) {
    std::sort(errors.begin(), errors.end());
    std::string cause = std::to_string(errors.size()) + " error(s) decoding:\n";
    for (const std::string& e : errors) cause += "\n* " + e;
    return NewConfigError("failed to unmarshal configuration", Error::Plain(std::move(cause)));
  }
  *out = std::move(c);
  return Error();
}

void Config::SetFromFlags(const std::string& token, const std::string& server, bool verbose,
                          const std::string& priority, const std::string& log_level) {
  if (!token.empty()) {
    Token = token;
    TokenFromFile = false;
  }
  if (!server.empty()) {
    Server = server;
    ServerFromWorkingDirFile.clear();
  }
  Verbose = verbose;
  if (!priority.empty()) Priority = priority;
  if (!log_level.empty()) LogLevel = log_level;
}

Error Config::ApplyLogging() const {
  if (!LogLevel.empty()) {
    if (Error err = SetLevel(LogLevel)) return err;
  }
  if (!IgnoredFileNote.empty()) LogEntry().Debug(IgnoredFileNote);
  return Error();
}

Error Config::Validate() const { return ValidateConfig(*this); }

Error ValidateConfig(const Config& c) {
  if (c.Token.empty()) return NewAuthError("API token is required");
  if (!c.ServerFromWorkingDirFile.empty() && !c.TokenFromFile) {
    return SedgewayError(
        std::string(kConfigError),
        "the server comes from " + c.ServerFromWorkingDirFile +
            ", a settings file in the current folder, but the token does not",
        "Anyone who can commit to a repository can write a settings file in it, so a server "
        "named there is sent no token but that file's own. Give the server with --server or "
        "SCALYR_SERVER, put the token in that file, or move the file to ~/.config/sedgeway",
        Error(), 5);
  }
  if (!c.Server.empty()) {
    URL url;
    std::string parse_error;
    if (!ParseURL(c.Server, &url, &parse_error)) {
      return NewConfigError("invalid server URL", Error::Plain(std::move(parse_error)));
    }
    const std::string_view server = c.Server;
    if (!server.starts_with("http://") && !server.starts_with("https://")) {
      return NewConfigError("server URL must start with http:// or https://");
    }
    if (url.has_user) return NewConfigError("server URL must not contain embedded credentials");
    if (!url.raw_query.empty()) {
      return NewConfigError("server URL must not contain query parameters");
    }
    if (!url.fragment.empty()) return NewConfigError("server URL must not contain a fragment");
  }
  if (!c.Priority.empty() && c.Priority != "high" && c.Priority != "low") {
    return NewValidationError("priority must be 'high' or 'low'");
  }
  if (!c.LogLevel.empty()) {
    const std::string level = ToLowerASCII(c.LogLevel);
    if (level != "debug" && level != "info" && level != "warn" && level != "error") {
      return NewValidationError("log level must be one of: debug, info, warn, error");
    }
  }
  return Error();
}

}  // namespace sedgeway
