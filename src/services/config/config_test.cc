#include "services/config/config.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/format/text.h"
#include "platform/io/output.h"
#include "platform/log/logger.h"
#include "platform/os/fake_env.h"
#include "platform/os/files.h"
#include "services/config/config_test_support.h"

namespace sedgeway {
namespace {

namespace fs = std::filesystem;

// A settings file's path as the program names it: its folder and its name
// joined with the system's separator.
std::string AsJoined(const std::string& path) {
  const fs::path p(path);
  return UTF8FromPath(p.parent_path() / p.filename());
}

TEST_F(SettingsTest, DefaultsWithoutFileOrVariables) {
  const Config c = Load();
  EXPECT_EQ(c.Server, kDefaultServer);
  EXPECT_EQ(c.Token, "");
  EXPECT_FALSE(c.Verbose);
  EXPECT_EQ(c.Priority, "high");
  EXPECT_EQ(c.LogLevel, "info");
}

TEST_F(SettingsTest, EnvironmentBeforeFileBeforeDefaults) {
  Write(std::string(kWork) + "/sedgeway.yaml",
        "token: file-token\nserver: https://file.example\nlog_level: warn\npriority: low\n");
  Config c = Load();
  EXPECT_EQ(c.Token, "file-token");
  EXPECT_EQ(c.Server, "https://file.example");
  EXPECT_EQ(c.LogLevel, "warn");
  EXPECT_EQ(c.Priority, "low");

  // Bound names override the file; the automatic names override both.
  env_.vars = {{"scalyr_readlog_token", "bound-token"},
               {"scalyr_server", "https://bound.example"},
               {"scalyr_log_level", "error"}};
  c = Load();
  EXPECT_EQ(c.Token, "bound-token");
  EXPECT_EQ(c.Server, "https://bound.example");
  EXPECT_EQ(c.LogLevel, "error");

  env_.vars.insert({{"SCALYR_TOKEN", "auto-token"},
                    {"SCALYR_SERVER", "https://auto.example"},
                    {"SCALYR_LOG_LEVEL", "debug"},
                    {"SCALYR_PRIORITY", "high"},
                    {"SCALYR_VERBOSE", "true"}});
  c = Load();
  EXPECT_EQ(c.Token, "auto-token");
  EXPECT_EQ(c.Server, "https://auto.example");
  EXPECT_EQ(c.LogLevel, "debug");
  EXPECT_EQ(c.Priority, "high");
  EXPECT_TRUE(c.Verbose);

  // A variable set to the empty text counts as unset.
  env_.vars["SCALYR_TOKEN"] = "";
  env_.vars["scalyr_readlog_token"] = "";
  EXPECT_EQ(Load().Token, "file-token");
}

TEST_F(SettingsTest, FileSearchOrder) {
  const std::string config_dir = std::string(kHome) + "/.config/sedgeway";
  const std::string dot_dir = std::string(kHome) + "/.sedgeway";
  const std::string work = kWork;

  // Only the bare name, in the working directory.
  Write(work + "/sedgeway", "token: bare\n");
  EXPECT_EQ(Load().Token, "bare");
  // Extensions come before the bare name, in their fixed order.
  Write(work + "/sedgeway.ini", "token: ini\n");
  EXPECT_EQ(Load().Token, "ini");
  Write(work + "/sedgeway.yaml", "token: yaml\n");
  EXPECT_EQ(Load().Token, "yaml");
  // JSON content is YAML too.
  Write(work + "/sedgeway.json", R"({"token": "json", "verbose": true})");
  EXPECT_EQ(Load().Token, "json");
  // Directories come before extensions: ~/.sedgeway beats the working directory...
  Write(dot_dir + "/sedgeway.yml", "token: dot-dir\n");
  EXPECT_EQ(Load().Token, "dot-dir");
  // ...and ~/.config/sedgeway beats both; a directory of a candidate's name does not count.
  env_.files[config_dir + "/sedgeway.json"] = {.type = FakeEnvironment::Type::kDirectory,
                                               .mode = 0755};
  Write(config_dir + "/sedgeway.env", "token: config-dir\n");
  EXPECT_EQ(Load().Token, "config-dir");

  // Without a home directory only the working directory is searched.
  env_.home.clear();
  EXPECT_EQ(Load().Token, "json");
}

TEST_F(SettingsTest, UnusableFileIsIgnoredAndNotReplaced) {
  // The first candidate wins even when it cannot be used: later files are
  // never consulted.
  Write(std::string(kWork) + "/sedgeway.yaml", "token: never-read\n");
  const std::vector<std::string> broken = {
      "token = \"toml\"\n[section]\nkey = 1\n",  // TOML
      "token: [unclosed\n",                      // not YAML
      "- token\n- value\n",                      // not a mapping
      "just text\n",                             // a lone scalar
      "token: a\ntoken: b\n",                    // a key twice
      "",                                        // empty
      // Not YAML, though a lenient parser would take the first lines: the
      // file is ignored as a whole, so no key of it counts.
      "server: https://file.example\ntoken: \"abc\n",  // unterminated quoted text
      "server: https://file.example\ntoken: 'abc\n",
      "server: https://file.example\ntoken: [abc, def\n",      // unclosed list
      "server: https://file.example\nblock:\n\ttoken: abc\n",  // tab-indented block
      "server: https://file.example\ntoken: *nowhere\n",       // alias to no anchor
      "server: https://file.example\ntoken: &x [*x]\n",        // alias into its own node
      "server: https://file.example\nnested: {k: 1, k: 2}\n",  // a key twice, deeper down
  };
  for (const std::string& content : broken) {
    Write(std::string(kWork) + "/sedgeway.toml", content);
    const Config c = Load();
    EXPECT_EQ(c.Token, "") << content;
    EXPECT_EQ(c.Server, kDefaultServer) << content;
  }
}

TEST_F(SettingsTest, ManyKeysAndAliasesCostLittle) {
  const std::string file = std::string(kWork) + "/sedgeway.yaml";
  // Keys of nested mappings are checked too; ~6,000 keys fit in the limit.
  std::string text = "token: many\nmore:\n";
  for (int i = 0; text.size() < (60 << 10); ++i) text += "  k" + std::to_string(i) + ": 1\n";
  Write(file, text);
  EXPECT_EQ(Load().Token, "many");

  // Aliases are not expanded: nine levels of nine would be 387 million texts.
  text = "a: &a [x, x, x, x, x, x, x, x, x]\n";
  for (char level = 'b'; level <= 'i'; ++level) {
    const char below = static_cast<char>(level - 1);
    text += std::string(1, level) + ": &" + level + " [";
    for (int i = 0; i < 9; ++i) text += std::string(i ? ", *" : "*") + below;
    text += "]\n";
  }
  Write(file, text + "server: *i\n");
  Config c;
  const Error err = NewWithoutValidation(env_, &c);
  ASSERT_TRUE(err);
  EXPECT_LT(err.Text().size(), 2000u) << err.Text();  // the value shown is cut short
}

TEST_F(SettingsTest, DeepNestingIgnoresTheFileWithAReasonInTheDebugLog) {
  const std::string file = std::string(kWork) + "/sedgeway.yaml";
  const std::string head = "token: t\nserver: https://file.example\n";
  // The top mapping is level 1; 8 levels are read, whatever opens them.
  const auto flow = [](int levels) {
    return "x: " + std::string(levels - 1, '[') + std::string(levels - 1, ']') + "\n";
  };
  const auto braces = [](int levels) {
    std::string text = "x: ";
    for (int i = 1; i < levels; ++i) text += "{a: ";
    return text + "1" + std::string(levels - 1, '}') + "\n";
  };
  const auto dashes = [](int levels) {
    std::string text = "x:\n";
    for (int i = 1; i < levels; ++i) text += "- ";
    return text + "1\n";
  };
  const auto block = [](int levels) {
    std::string text = "x:\n";
    for (int i = 2; i < levels; ++i) text += std::string(i - 1, ' ') + "k:\n";
    return text + std::string(levels - 1, ' ') + "- 1\n";
  };
  struct Case {
    std::string yaml;
    bool read;
  };
  const Case cases[] = {
      {flow(8), true},
      {braces(8), true},
      {block(8), true},
      {dashes(8), true},
      {flow(9), false},
      {braces(9), false},
      {block(9), false},
      {dashes(9), false},
      // Past the bound even where the text stops being YAML, and however
      // deep it goes.
      {"x: " + std::string(12, '[') + "\n", false},
      {"x: " + std::string(30000, '[') + std::string(30000, ']') + "\n", false},
      // Brackets inside texts and comments do not nest.
      {"x: '" + std::string(100, '[') + "'\n# " + std::string(100, '{') + "\n", true},
  };
  for (const Case& c : cases) {
    Write(file, head + c.yaml);
    const Config got = Load();
    EXPECT_EQ(got.Token, c.read ? "t" : "") << c.yaml.substr(0, 200);
    EXPECT_EQ(got.Server, c.read ? "https://file.example" : kDefaultServer);
    CapturedStderr err;
    Config logged = got;
    logged.LogLevel = "debug";
    ASSERT_FALSE(logged.ApplyLogging());
    if (c.read) {
      EXPECT_EQ(err.text(), "") << c.yaml.substr(0, 200);
    } else {
      const std::string reason =
          "ignoring settings file " + AsJoined(file) + ": it nests deeper than 8 levels";
      EXPECT_NE(err.text().find("level=debug msg=" + GoQuote(reason)), std::string::npos)
          << err.text();
    }
    // At the default level the note is not shown.
    err.clear();
    logged.LogLevel = "info";
    ASSERT_FALSE(logged.ApplyLogging());
    EXPECT_EQ(err.text(), "");
  }
}

// The owner checks of the real-file tests, for any user: only root can give away a real file.
TEST_F(SettingsTest, FilesOfOtherUsersAreIgnoredWithAWarning) {
  CapturedStderr err;
  const std::string file = std::string(kWork) + "/sedgeway.yaml";
  env_.files[file] = {.content = "token: from-file\n", .owner = 65534};
  EXPECT_EQ(Load().Token, "");
  EXPECT_EQ(std::count(err.text().begin(), err.text().end(), '\n'), 1) << err.text();
  // The folder and the name are joined with the system's separator.
  EXPECT_NE(err.text().find("ignoring settings file " + std::string(kWork)), std::string::npos)
      << err.text();
  EXPECT_NE(err.text().find("sedgeway.yaml: it is owned by another user (uid 65534)"),
            std::string::npos)
      << err.text();
  // A file of root's is trusted by every user.
  env_.files[file].owner = 0;
  err.clear();
  EXPECT_EQ(Load().Token, "from-file");
  EXPECT_EQ(err.text(), "");
}

TEST_F(SettingsTest, FileKeysIgnoreCaseAndNullIsAbsent) {
  const std::string file = std::string(kWork) + "/sedgeway.yaml";
  Write(file,
        "Token: t1\nLOG_LEVEL: Debug\nserver: ~\npriority: null\nextra: [1, 2]\n"
        "nested: {token: no}\n");
  Config c = Load();
  EXPECT_EQ(c.Token, "t1");
  EXPECT_EQ(c.LogLevel, "Debug");
  EXPECT_EQ(c.Server, kDefaultServer);
  EXPECT_EQ(c.Priority, "high");

  // An empty text names the default server too.
  Write(file, "server: ''\n");
  EXPECT_EQ(Load().Server, kDefaultServer);
}

TEST_F(SettingsTest, LenientDecoding) {
  struct Case {
    const char* yaml;
    const char* token;  // expected Token, or nullptr to skip
    std::optional<bool> verbose;
  };
  const Case cases[] = {
      {"token: 12345", "12345", {}},
      {"token: -7", "-7", {}},
      {"token: 1.50", "1.5", {}},
      {"token: 1e3", "1000", {}},
      {"token: 0.000001", "0.000001", {}},
      {"token: 0x1F", "31", {}},
      {"token: 1_000", "1000", {}},
      {"token: 18446744073709551615", "18446744073709551615", {}},
      {"token: '007'", "007", {}},
      {"token: 1e400", "1e400", {}},  // does not fit a float: stays a text
      // Integers in Go's base-0 forms; underscores anywhere are dropped.
      {"token: 0o17", "15", {}},
      {"token: 017", "15", {}},
      {"token: 0B101", "5", {}},
      {"token: -0x10", "-16", {}},
      {"token: +12", "12", {}},
      {"token: 1__0_", "10", {}},
      {"token: 08", "8", {}},  // no octal number, but a float
      {"token: 0x", "0x", {}},
      {"token: 0xG", "0xG", {}},
      {"token: -18446744073709551615", "-18446744073709552000", {}},  // a float
      {"token: true", "1", {}},
      {"token: FALSE", "0", {}},
      {"token: 'true'", "true", {}},
      {"token: yes", "yes", {}},
      {"token: |\n  two\n  lines", "two\nlines\n", {}},
      // Tags: !!str and the bare ! keep the text, other types resolve it.
      {"token: !!str true", "true", {}},
      {"token: ! 0x1F", "0x1F", {}},
      {"token: !!int 0x1F", "31", {}},
      {"base: &b 'from anchor'\ntoken: *b", "from anchor", {}},
      {R"({"token":"compact-json"})", "compact-json", {}},
      {"verbose: 1", nullptr, true},
      {"verbose: 0", nullptr, false},
      {"verbose: 0x0", nullptr, false},
      {"verbose: 18446744073709551615", nullptr, true},
      {"verbose: 2.5", nullptr, true},
      {"verbose: 0.0", nullptr, false},
      {"verbose: True", nullptr, true},
      {"verbose: 'T'", nullptr, true},
      {"verbose: 'f'", nullptr, false},
      {"verbose: '1'", nullptr, true},
      {"verbose: ''", nullptr, false},
  };
  for (const Case& c : cases) {
    Write(std::string(kWork) + "/sedgeway.yaml", std::string(c.yaml) + "\n");
    const Config got = Load();
    if (c.token) {
      EXPECT_EQ(got.Token, c.token) << c.yaml;
    }
    if (c.verbose) {
      EXPECT_EQ(got.Verbose, *c.verbose) << c.yaml;
    }
  }

  const char* const env_forms[][2] = {{"1", "1"}, {"t", "1"}, {"TRUE", "1"}, {"True", "1"},
                                      {"0", "0"}, {"F", "0"}, {"false", "0"}};
  for (const auto& [text, want] : env_forms) {
    env_.vars["SCALYR_VERBOSE"] = text;
    EXPECT_EQ(Load().Verbose, want[0] == '1') << text;
  }
}

TEST_F(SettingsTest, UndecodableValueFailsWithKeyAndValue) {
  struct Case {
    const char* yaml;
    const char* env;  // SCALYR_VERBOSE, or nullptr
    std::vector<std::string> in_cause;
    std::vector<std::string> not_in_cause;
  };
  const Case cases[] = {
      {"", "maybe", {"'verbose'", "\"maybe\""}, {}},
      {"verbose: yes", nullptr, {"'verbose'", "\"yes\""}, {}},
      {"verbose: [1]", nullptr, {"'verbose'", "[1]"}, {}},
      {"server: [a, b]", nullptr, {"'server'", "[a b]"}, {}},
      {"priority: {a: 1}", nullptr, {"'priority'", "map[a:1]"}, {}},
      // The value of a secret never reaches the message.
      {"token: [s3cret-token]", nullptr, {"'token'"}, {"s3cret-token"}},
      {"server: ['https://me:s3cret@host']", nullptr, {"me:xxxxx@host"}, {"s3cret"}},
      // Every failing key is reported.
      {"log_level: [x]\nserver: {y: z}", nullptr, {"2 error(s)", "'log_level'", "'server'"}, {}},
  };
  for (const Case& c : cases) {
    Write(std::string(kWork) + "/sedgeway.yaml", c.yaml);
    if (c.env) {
      env_.vars["SCALYR_VERBOSE"] = c.env;
    } else {
      env_.vars.erase("SCALYR_VERBOSE");
    }
    Config cfg;
    cfg.Token = "untouched";
    const Error err = NewWithoutValidation(env_, &cfg);
    ASSERT_TRUE(err) << c.yaml;
    const SedgewayError* e = err.AsSedgeway();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->type(), kConfigError);
    EXPECT_EQ(e->GetExitCode(), 5);
    EXPECT_EQ(e->message(), "failed to unmarshal configuration");
    const std::string cause = e->cause().Text();
    for (const std::string& part : c.in_cause)
      EXPECT_NE(cause.find(part), std::string::npos) << cause;
    for (const std::string& part : c.not_in_cause) {
      EXPECT_EQ(cause.find(part), std::string::npos) << cause;
    }
    EXPECT_EQ(cfg.Token, "untouched");
  }
}

TEST_F(SettingsTest, OptionsLaidOverSettings) {
  Write(std::string(kWork) + "/sedgeway.yaml", "priority: low\nlog_level: warn\nverbose: true\n");
  env_.vars["scalyr_server"] = "https://env.example";
  Config c = Load();
  // Options as the parser gives them when none is typed: the priority and log
  // level defaults replace the file's values, verbose is always taken.
  c.SetFromFlags("", "", false, "high", "info");
  EXPECT_EQ(c.Priority, "high");
  EXPECT_EQ(c.LogLevel, "info");
  EXPECT_FALSE(c.Verbose);
  EXPECT_EQ(c.Server, "https://env.example");
  EXPECT_EQ(c.Token, "");

  // Explicitly empty options keep what the loader found.
  c = Load();
  c.SetFromFlags("", "", true, "", "");
  EXPECT_EQ(c.Priority, "low");
  EXPECT_EQ(c.LogLevel, "warn");
  EXPECT_TRUE(c.Verbose);

  c.SetFromFlags("tok", "https://flag.example", false, "low", "debug");
  EXPECT_EQ(c.Token, "tok");
  EXPECT_EQ(c.Server, "https://flag.example");
  EXPECT_EQ(c.LogLevel, "debug");
}

// A settings file in the working folder may come with a cloned repository:
// the server it names is sent its own token and no other.
TEST_F(SettingsTest, ServerFromTheWorkingFolderTakesOnlyThatFilesToken) {
  const std::string work = kWork;
  const std::string home_config = std::string(kHome) + "/.config/sedgeway";
  struct Case {
    std::string file;  // the settings file's path
    std::string content;
    std::map<std::string, std::string> vars;
    std::string token_flag, server_flag;
    std::string_view kind;  // empty: accepted
  };
  const std::string server = "server: https://file.example\n";
  const std::string both = server + "token: file-token\n";
  const std::map<std::string, std::string> env_token = {{"SCALYR_TOKEN", "env-token"}};
  const std::vector<Case> cases = {
      {work + "/sedgeway.yaml", both, {}, "", "", {}},
      {work + "/sedgeway.yaml", server, env_token, "", "", kConfigError},
      {work + "/sedgeway.yaml", both, env_token, "", "", kConfigError},
      {work + "/sedgeway.yaml", both, {{"scalyr_readlog_token", "t"}}, "", "", kConfigError},
      {work + "/sedgeway.yaml", both, {}, "flag-token", "", kConfigError},
      {work + "/sedgeway", server, env_token, "", "", kConfigError},  // any name searched
      {work + "/sedgeway.json", R"({"server": "https://file.example"})", env_token, "", "",
       kConfigError},
      // Without a token nothing is sent: the missing token is the error.
      {work + "/sedgeway.yaml", server, {}, "", "", kAuthError},
      // A server given elsewhere, or the default one, is the user's choice.
      {work + "/sedgeway.yaml",
       both,
       {{"SCALYR_TOKEN", "t"}, {"SCALYR_SERVER", "https://e"}},
       "",
       "",
       {}},
      {work + "/sedgeway.yaml",
       both,
       {{"SCALYR_TOKEN", "t"}, {"scalyr_server", "https://e"}},
       "",
       "",
       {}},
      {work + "/sedgeway.yaml", both, env_token, "", "https://flag.example", {}},
      {work + "/sedgeway.yaml", both, {}, "flag-token", "https://flag.example", {}},
      {work + "/sedgeway.yaml", "server: ''\n", env_token, "", "", {}},
      {work + "/sedgeway.yaml",
       "token: file-token\n",
       {{"SCALYR_SERVER", "https://e"}},
       "",
       "",
       {}},
      // The home folder's files keep their rules.
      {home_config + "/sedgeway.yaml", server, env_token, "", "", {}},
      {std::string(kHome) + "/.sedgeway/sedgeway.yml", server, {}, "flag-token", "", {}},
  };
  for (const Case& c : cases) {
    env_.files.clear();
    env_.vars = c.vars;
    Write(c.file, c.content);
    Config cfg = Load();
    cfg.SetFromFlags(c.token_flag, c.server_flag, false, "high", "info");
    const Error err = cfg.Validate();
    const std::string label = c.file + " " + c.content + " " + c.token_flag + c.server_flag;
    if (c.kind.empty()) {
      EXPECT_FALSE(err) << label << ": " << err.Text();
      continue;
    }
    ASSERT_TRUE(err) << label;
    const SedgewayError* e = err.AsSedgeway();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->type(), c.kind) << label;
    if (c.kind != kConfigError) continue;
    EXPECT_EQ(e->GetExitCode(), 5);
    EXPECT_EQ(e->message(), "the server comes from " + AsJoined(c.file) +
                                ", a settings file in the current folder, but the token does not")
        << label;
    EXPECT_EQ(e->suggestion(),
              "Anyone who can commit to a repository can write a settings file in it, so a "
              "server named there is sent no token but that file's own. Give the server with "
              "--server or SCALYR_SERVER, put the token in that file, or move the file to "
              "~/.config/sedgeway");
  }

  // Without a home folder, the working folder's file is still one.
  env_.home.clear();
  env_.files.clear();
  env_.vars = env_token;
  Write(work + "/sedgeway.yaml", server);
  const Error err = Load().Validate();
  ASSERT_TRUE(err);
  EXPECT_EQ(err.AsSedgeway()->type(), kConfigError);
}

TEST(ValidateConfigTest, ChecksInOrder) {
  struct Case {
    std::string token, server, priority, log_level;
    std::string_view kind;  // empty: accepted
    std::string message;
    std::string cause;
  };
  const std::string ok = "https://app.example.com";
  const std::vector<Case> cases = {
      {"t", ok, "high", "info", {}, "", ""},
      {"t", "", "", "", {}, "", ""},  // empty settings skip their checks
      {"t", "http://localhost:8080/base/", "low", "DEBUG", {}, "", ""},
      {"t", "https://host/?#", "high", "WARN", {}, "", ""},  // a lone ? and # pass
      // The token is checked first, even before a broken address.
      {"", "://bad", "x", "y", kAuthError, "API token is required", ""},
      {"t", "http://a b", "high", "info", kConfigError, "invalid server URL",
       R"(parse "http://a b": invalid character " " in host name)"},
      {"t", "://x", "high", "info", kConfigError, "invalid server URL",
       R"(parse "://x": missing protocol scheme)"},
      {"t", "http://me:s3cret@a b", "high", "info", kConfigError, "invalid server URL",
       R"(parse "http://me:xxxxx@a b": invalid character " " in host name)"},
      {"t", "ftp://host", "high", "info", kConfigError,
       "server URL must start with http:// or https://", ""},
      {"t", "HTTPS://host", "high", "info", kConfigError,
       "server URL must start with http:// or https://", ""},
      {"t", "app.example.com", "high", "info", kConfigError,
       "server URL must start with http:// or https://", ""},
      {"t", "https://me:pw@host", "high", "info", kConfigError,
       "server URL must not contain embedded credentials", ""},
      {"t", "https://me@host", "high", "info", kConfigError,
       "server URL must not contain embedded credentials", ""},
      {"t", "https://host/?a=1", "high", "info", kConfigError,
       "server URL must not contain query parameters", ""},
      {"t", "https://host/#top", "high", "info", kConfigError,
       "server URL must not contain a fragment", ""},
      {"t", ok, "HIGH", "info", kValidationError, "priority must be 'high' or 'low'", ""},
      {"t", ok, "low", "trace", kValidationError,
       "log level must be one of: debug, info, warn, error", ""},
      {"t", ok, "", "warning", kValidationError,
       "log level must be one of: debug, info, warn, error", ""},
  };
  for (const Case& c : cases) {
    Config cfg;
    cfg.Token = c.token;
    cfg.Server = c.server;
    cfg.Priority = c.priority;
    cfg.LogLevel = c.log_level;
    const Error err = cfg.Validate();
    if (c.kind.empty()) {
      EXPECT_FALSE(err) << c.server << ": " << err.Text();
      continue;
    }
    ASSERT_TRUE(err) << c.server;
    const SedgewayError* e = err.AsSedgeway();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->type(), c.kind) << c.server;
    EXPECT_EQ(e->message(), c.message) << c.server;
    EXPECT_EQ(e->cause().Text(), c.cause) << c.server;
  }
}

TEST(ApplyLoggingTest, SetsTheThresholdOrReportsTheLoggersError) {
  Config c;
  c.LogLevel = "DEBUG";
  EXPECT_FALSE(c.ApplyLogging());
  EXPECT_TRUE(LevelEnabled(LogLevel::kDebug));

  c.LogLevel = "verbose";
  const Error err = c.ApplyLogging();
  ASSERT_TRUE(err);
  EXPECT_EQ(err.AsSedgeway(), nullptr);
  EXPECT_TRUE(LevelEnabled(LogLevel::kDebug));

  c.LogLevel = "";
  EXPECT_FALSE(c.ApplyLogging());
  EXPECT_TRUE(LevelEnabled(LogLevel::kDebug));
  ASSERT_FALSE(SetLevel("info"));
}

}  // namespace
}  // namespace sedgeway
