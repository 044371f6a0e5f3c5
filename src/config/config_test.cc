#include "config/config.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/version.h"
#include "config/config_test_support.h"
#include "logging/logger.h"
#include "platform/io/output.h"
#include "platform/os/fake_env.h"

namespace sedgeway {
namespace {

namespace fs = std::filesystem;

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
  // Keys of nested mappings are checked too; ~100,000 keys fit in the limit.
  std::string text = "token: many\nmore:\n";
  for (int i = 0; text.size() < (900 << 10); ++i) text += "  k" + std::to_string(i) + ": 1\n";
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

  // An empty text is a value, unlike null.
  Write(file, "server: ''\n");
  EXPECT_EQ(Load().Server, "");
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
  EXPECT_EQ(GetLevel(), LogLevel::kDebug);

  c.LogLevel = "verbose";
  const Error err = c.ApplyLogging();
  ASSERT_TRUE(err);
  EXPECT_EQ(err.AsSedgeway(), nullptr);
  EXPECT_EQ(GetLevel(), LogLevel::kDebug);

  c.LogLevel = "";
  EXPECT_FALSE(c.ApplyLogging());
  EXPECT_EQ(GetLevel(), LogLevel::kDebug);
  ASSERT_FALSE(SetLevel("info"));
}

}  // namespace
}  // namespace sedgeway
