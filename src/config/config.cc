#include "config/config.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

#include "app/version.h"
#include "config/yaml_tree.h"
#include "logging/logger.h"
#include "platform/format/number.h"
#include "platform/format/text.h"
#include "platform/format/url.h"
#include "platform/os/env.h"

namespace sedgeway {

namespace {

namespace fs = std::filesystem;

constexpr char kFileName[] = "sedgeway";
constexpr const char* kFileExtensions[] = {"json",       "toml",   "yaml", "yml",
                                           "properties", "props",  "prop", "hcl",
                                           "tfvars",     "dotenv", "env",  "ini"};
constexpr char kEnvPrefix[] = "SCALYR_";
constexpr char kRedactedToken[] = "***REDACTED***";
// Values of the wrong type are quoted in the decoding error; this bounds how
// much of a large list or mapping is written out.
constexpr int kMaxShownNodes = 64;
// A settings file holds five short keys; anything larger is not one (the
// program's own executable, when run from its folder, is named like one).
constexpr off_t kMaxFileBytes = 1 << 20;

// One setting: its key in the file, its bound environment name (if any) and
// whether it decodes to a switch or a text.
struct KeySpec {
  std::string_view key;
  std::string_view bound_env;
  bool is_switch;
};

constexpr KeySpec kServerKey{"server", "scalyr_server", false};
constexpr KeySpec kTokenKey{"token", "scalyr_readlog_token", false};
constexpr KeySpec kVerboseKey{"verbose", "", true};
constexpr KeySpec kPriorityKey{"priority", "", false};
constexpr KeySpec kLogLevelKey{"log_level", "scalyr_log_level", false};
constexpr const KeySpec* kSettings[] = {&kServerKey, &kTokenKey, &kVerboseKey, &kPriorityKey,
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
  const YamlNode* node = nullptr;  // the list or mapping
};

// ---- YAML scalars, resolved the way Go's YAML reader resolves them ----

bool DigitValue(char c, int base, int* d) {
  int v = 36;
  if (c >= '0' && c <= '9') v = c - '0';
  if (c >= 'a' && c <= 'z') v = c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') v = c - 'A' + 10;
  if (v >= base) return false;
  *d = v;
  return true;
}

// Unsigned integer with Go's base prefixes ("0x", "0o", "0b", or a leading
// "0" for octal).
bool ParseUnsignedBase0(std::string_view s, uint64_t* out) {
  int base = 10;
  if (s.size() > 1 && s[0] == '0') {
    const char p = static_cast<char>(s[1] | 0x20);
    if (p == 'x' || p == 'o' || p == 'b') {
      base = p == 'x' ? 16 : p == 'o' ? 8 : 2;
      s.remove_prefix(2);
    } else {
      base = 8;
      s.remove_prefix(1);
    }
  }
  if (s.empty()) return false;
  uint64_t v = 0;
  for (const char c : s) {
    int d = 0;
    if (!DigitValue(c, base, &d)) return false;
    if (v > (UINT64_MAX - static_cast<uint64_t>(d)) / static_cast<uint64_t>(base)) return false;
    v = v * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
  }
  *out = v;
  return true;
}

bool ParseSignedBase0(std::string_view s, int64_t* out) {
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  uint64_t mag = 0;
  if (!ParseUnsignedBase0(s, &mag)) return false;
  const uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
  if (mag > limit) return false;
  *out = negative ? static_cast<int64_t>(0 - mag) : static_cast<int64_t>(mag);
  return true;
}

// [-+]?(\.[0-9]+|[0-9]+(\.[0-9]*)?)([eE][-+]?[0-9]+)?
bool IsYamlFloatSyntax(std::string_view s) {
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
  std::string plain = s;
  plain.erase(std::remove(plain.begin(), plain.end(), '_'), plain.end());
  if (ParseSignedBase0(plain, &v.i)) {
    v.kind = Value::Kind::kInt;
  } else if (ParseUnsignedBase0(plain, &v.u)) {
    v.kind = Value::Kind::kUint;
  } else if (IsYamlFloatSyntax(plain) && ParseFloat(plain, &v.f)) {
    v.kind = Value::Kind::kFloat;
  }
  return v;
}

// The value of a non-null node.
Value FromNode(const YamlNode& node) {
  Value v;
  if (node.kind != YamlNode::Kind::kScalar) {
    v.kind = node.kind == YamlNode::Kind::kSequence ? Value::Kind::kList : Value::Kind::kMap;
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

std::string FormatFloatF(double f) {
  std::string out;
  AppendFloatPositional(&out, f);
  return out;
}

// Go's %v of a decoded YAML value ("[a b]", "map[k:v]"), with every text
// passed through `scrub` so that secrets do not reach the message.
void AppendShown(std::string* out, const YamlNode& node,
                 const std::function<std::string(const std::string&)>& scrub, int* budget) {
  if (--*budget < 0) {
    out->append("...");
    return;
  }
  if (node.kind == YamlNode::Kind::kSequence) {
    out->push_back('[');
    bool first = true;
    for (const YamlNode* item : node.children) {
      if (!first) out->push_back(' ');
      first = false;
      AppendShown(out, *item, scrub, budget);
    }
    out->push_back(']');
    return;
  }
  if (node.kind == YamlNode::Kind::kMapping) {
    std::vector<std::pair<std::string, const YamlNode*>> items;
    for (size_t i = 0; i + 1 < node.children.size(); i += 2) {
      const YamlNode* key = node.children[i];
      items.emplace_back(key->kind == YamlNode::Kind::kScalar ? key->text : "?",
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

std::string UnconvertibleError(const KeySpec& setting, const Value& v) {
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

bool DecodeText(const KeySpec& setting, const Value& v, std::string* out, std::string* error) {
  switch (v.kind) {
    case Value::Kind::kText:
      *out = v.text;
      return true;
    case Value::Kind::kBool:
      *out = v.b ? "1" : "0";
      return true;
    case Value::Kind::kInt:
      *out = std::to_string(v.i);
      return true;
    case Value::Kind::kUint:
      *out = std::to_string(v.u);
      return true;
    case Value::Kind::kFloat:
      *out = FormatFloatF(v.f);
      return true;
    default:
      *error = UnconvertibleError(setting, v);
      return false;
  }
}

bool DecodeSwitch(const KeySpec& setting, const Value& v, bool* out, std::string* error) {
  switch (v.kind) {
    case Value::Kind::kBool:
      *out = v.b;
      return true;
    case Value::Kind::kInt:
      *out = v.i != 0;
      return true;
    case Value::Kind::kUint:
      *out = v.u != 0;
      return true;
    case Value::Kind::kFloat:
      *out = v.f != 0;
      return true;
    case Value::Kind::kText: {
      static const std::map<std::string_view, bool> kForms = {
          {"1", true},      {"t", true},      {"T", true},  {"TRUE", true}, {"true", true},
          {"True", true},   {"0", false},     {"f", false}, {"F", false},   {"FALSE", false},
          {"false", false}, {"False", false}, {"", false},
      };
      if (const auto it = kForms.find(v.text); it != kForms.end()) {
        *out = it->second;
        return true;
      }
      *error = "cannot parse '" + std::string(setting.key) +
               "' as bool: strconv.ParseBool: parsing " + GoQuote(v.text) + ": invalid syntax";
      return false;
    }
    default:
      *error = UnconvertibleError(setting, v);
      return false;
  }
}

// ---- The configuration file ----

std::vector<fs::path> SearchDirectories() {
  std::vector<fs::path> dirs;
  std::string home;
  if (UserHomeDir(&home)) {
    dirs.push_back(fs::path(home) / ".config" / "sedgeway");
    dirs.push_back(fs::path(home) / ".sedgeway");
  }
  std::error_code ec;
  fs::path cwd = fs::current_path(ec);
  dirs.push_back(ec ? fs::path(".") : cwd);
  return dirs;
}

// The first candidate that exists and is not a directory, in directory order,
// then extension order, then the bare name.
std::optional<fs::path> FindConfigFile() {
  for (const fs::path& dir : SearchDirectories()) {
    std::vector<fs::path> candidates;
    for (const char* ext : kFileExtensions) {
      candidates.push_back(dir / (std::string(kFileName) + "." + ext));
    }
    candidates.push_back(dir / kFileName);
    for (const fs::path& path : candidates) {
      std::error_code ec;
      const fs::file_status st = fs::status(path, ec);
      if (!ec && fs::exists(st) && !fs::is_directory(st)) return path;
    }
  }
  return std::nullopt;
}

// Why a settings file that someone other than the user could have written is
// not read (as git and ssh refuse such files): it could send the token to a
// server of that person's choosing. "" for a file the user can trust: owned
// by the user or by root, and writable by no one beyond its owner and group.
std::string DistrustReason(const struct stat& st) {
  if (st.st_uid != geteuid() && st.st_uid != 0) {
    return "it is owned by another user (uid " + std::to_string(st.st_uid) + ")";
  }
  if ((st.st_mode & S_IWOTH) != 0) return "it is writable by every user";
  return "";
}

// The content of the settings file at `path`; nullopt when it cannot be
// read. Only a regular file of at most kMaxFileBytes can: a pipe or device of
// that name would block or never end, a large file is no settings file. A
// file the user cannot trust is refused with a warning naming it. The checks
// apply to the file opened, so it cannot be swapped in between.
std::optional<std::string> ReadSettingsFile(const fs::path& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct Closer {
    int fd;
    ~Closer() { close(fd); }
  } closer{fd};
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxFileBytes) {
    return std::nullopt;
  }
  if (const std::string why = DistrustReason(st); !why.empty()) {
    Warn("ignoring settings file " + path.string() + ": " + why);
    return std::nullopt;
  }
  std::string content(static_cast<size_t>(st.st_size) + 1, '\0');
  size_t filled = 0;
  for (;;) {
    if (filled == content.size()) {
      // The file has grown since: read on, up to one byte more than allowed.
      if (content.size() > static_cast<size_t>(kMaxFileBytes)) break;
      content.resize(static_cast<size_t>(kMaxFileBytes) + 1);
    }
    const ssize_t n = read(fd, content.data() + filled, content.size() - filled);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    filled += static_cast<size_t>(n);
  }
  if (filled > static_cast<size_t>(kMaxFileBytes)) return std::nullopt;
  content.resize(filled);
  return content;
}

// The settings file as read: its document and its top-level values by
// lower-cased key, nulls left out. A file that cannot be read, is not YAML,
// or whose top level is not a mapping with scalar keys gives no values.
struct SettingsFile {
  YamlDocument document;
  std::map<std::string, const YamlNode*> values;
};

void ReadConfigFile(SettingsFile* file) {
  const std::optional<fs::path> path = FindConfigFile();
  if (!path) return;
  const std::optional<std::string> content = ReadSettingsFile(*path);
  if (!content || !file->document.Parse(*content)) return;
  const YamlNode* root = file->document.root();
  if (root == nullptr || root->kind != YamlNode::Kind::kMapping) return;
  std::map<std::string, const YamlNode*> values;
  for (size_t i = 0; i + 1 < root->children.size(); i += 2) {
    const YamlNode* key = root->children[i];
    const YamlNode* value = root->children[i + 1];
    if (key->kind != YamlNode::Kind::kScalar || key->null) return;
    if (value->null) continue;
    // Other keys are read and ignored; of two spellings of one key ("Token",
    // "token") the later wins.
    for (const KeySpec* setting : kSettings) {
      if (EqualFoldASCII(key->text, setting->key)) values[std::string(setting->key)] = value;
    }
  }
  file->values = std::move(values);
}

// The value of one key from the environment, else the file; nullopt for none.
std::optional<Value> Lookup(const KeySpec& setting,
                            const std::map<std::string, const YamlNode*>& file) {
  std::string upper = kEnvPrefix;
  for (const char c : setting.key)
    upper.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c);
  for (const std::string_view name : {std::string_view(upper), setting.bound_env}) {
    if (name.empty()) continue;
    std::string value;
    // A variable set to the empty text counts as unset.
    if (LookupEnv(name, &value) && !value.empty()) {
      Value v;
      v.text = std::move(value);
      return v;
    }
  }
  if (const auto it = file.find(std::string(setting.key)); it != file.end()) {
    return FromNode(*it->second);
  }
  return std::nullopt;
}

}  // namespace

Error NewWithoutValidation(Config* out) {
  SettingsFile settings_file;
  ReadConfigFile(&settings_file);
  const std::map<std::string, const YamlNode*>& file = settings_file.values;
  Config c;
  c.Server = kDefaultServer;
  c.Verbose = false;
  c.Priority = "high";
  c.LogLevel = "info";

  std::vector<std::string> errors;
  auto text = [&](const KeySpec& setting, std::string* field) {
    const std::optional<Value> v = Lookup(setting, file);
    std::string error;
    if (v && !DecodeText(setting, *v, field, &error)) errors.push_back(error);
  };
  text(kServerKey, &c.Server);
  text(kTokenKey, &c.Token);
  if (const std::optional<Value> v = Lookup(kVerboseKey, file)) {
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
  if (!token.empty()) Token = token;
  if (!server.empty()) Server = server;
  Verbose = verbose;
  if (!priority.empty()) Priority = priority;
  if (!log_level.empty()) LogLevel = log_level;
}

Error Config::ApplyLogging() const {
  if (LogLevel.empty()) return Error();
  return SetLevel(LogLevel);
}

Error Config::Validate() const { return ValidateConfig(*this); }

Error ValidateConfig(const Config& c) {
  if (c.Token.empty()) return NewAuthError("API token is required");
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
