#include "config/config.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/version.h"
#include "logging/logger.h"
#include "platform/io/output.h"

namespace sedgeway {
namespace {

namespace fs = std::filesystem;

constexpr const char* kVariables[] = {
    "HOME",
    "SCALYR_TOKEN",
    "SCALYR_SERVER",
    "SCALYR_VERBOSE",
    "SCALYR_PRIORITY",
    "SCALYR_LOG_LEVEL",
    "scalyr_readlog_token",
    "scalyr_server",
    "scalyr_log_level",
};

// Runs each test with a fresh home and working directory and none of the
// program's variables set; restores everything afterwards.
class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir_template[] = "/tmp/sedgeway-settings-XXXXXX";
    ASSERT_NE(mkdtemp(dir_template), nullptr);
    root_ = dir_template;
    home_ = root_ / "home";
    work_ = root_ / "work";
    fs::create_directories(home_);
    fs::create_directories(work_);
    for (const char* name : kVariables) {
      if (const char* v = getenv(name)) saved_[name] = v;
      unsetenv(name);
    }
    setenv("HOME", home_.c_str(), 1);
    old_cwd_ = fs::current_path();
    fs::current_path(work_);
  }

  void TearDown() override {
    fs::current_path(old_cwd_);
    for (const char* name : kVariables) {
      const auto it = saved_.find(name);
      if (it == saved_.end()) {
        unsetenv(name);
      } else {
        setenv(name, it->second.c_str(), 1);
      }
    }
    fs::remove_all(root_);
  }

  static void Write(const fs::path& path, const std::string& content) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << content;
  }

  // Settings resolved from what the test set up; fails the test on error.
  static Config Load() {
    Config c;
    const Error err = NewWithoutValidation(&c);
    EXPECT_FALSE(err) << err.Text();
    return c;
  }

  fs::path root_, home_, work_, old_cwd_;
  std::map<std::string, std::string> saved_;
};

TEST_F(SettingsTest, DefaultsWithoutFileOrVariables) {
  const Config c = Load();
  EXPECT_EQ(c.Server, kDefaultServer);
  EXPECT_EQ(c.Token, "");
  EXPECT_FALSE(c.Verbose);
  EXPECT_EQ(c.Priority, "high");
  EXPECT_EQ(c.LogLevel, "info");
}

TEST_F(SettingsTest, EnvironmentBeforeFileBeforeDefaults) {
  Write(work_ / "sedgeway.yaml",
        "token: file-token\nserver: https://file.example\nlog_level: warn\npriority: low\n");
  Config c = Load();
  EXPECT_EQ(c.Token, "file-token");
  EXPECT_EQ(c.Server, "https://file.example");
  EXPECT_EQ(c.LogLevel, "warn");
  EXPECT_EQ(c.Priority, "low");

  // Bound names override the file; the automatic names override both.
  setenv("scalyr_readlog_token", "bound-token", 1);
  setenv("scalyr_server", "https://bound.example", 1);
  setenv("scalyr_log_level", "error", 1);
  c = Load();
  EXPECT_EQ(c.Token, "bound-token");
  EXPECT_EQ(c.Server, "https://bound.example");
  EXPECT_EQ(c.LogLevel, "error");

  setenv("SCALYR_TOKEN", "auto-token", 1);
  setenv("SCALYR_SERVER", "https://auto.example", 1);
  setenv("SCALYR_LOG_LEVEL", "debug", 1);
  setenv("SCALYR_PRIORITY", "high", 1);
  setenv("SCALYR_VERBOSE", "true", 1);
  c = Load();
  EXPECT_EQ(c.Token, "auto-token");
  EXPECT_EQ(c.Server, "https://auto.example");
  EXPECT_EQ(c.LogLevel, "debug");
  EXPECT_EQ(c.Priority, "high");
  EXPECT_TRUE(c.Verbose);

  // A variable set to the empty text counts as unset.
  setenv("SCALYR_TOKEN", "", 1);
  setenv("scalyr_readlog_token", "", 1);
  EXPECT_EQ(Load().Token, "file-token");
}

TEST_F(SettingsTest, FileSearchOrder) {
  const fs::path config_dir = home_ / ".config" / "sedgeway";
  const fs::path dot_dir = home_ / ".sedgeway";

  // Only the bare name, in the working directory.
  Write(work_ / "sedgeway", "token: bare\n");
  EXPECT_EQ(Load().Token, "bare");
  // Extensions come before the bare name, in their fixed order.
  Write(work_ / "sedgeway.ini", "token: ini\n");
  EXPECT_EQ(Load().Token, "ini");
  Write(work_ / "sedgeway.yaml", "token: yaml\n");
  EXPECT_EQ(Load().Token, "yaml");
  // JSON content is YAML too.
  Write(work_ / "sedgeway.json", R"({"token": "json", "verbose": true})");
  EXPECT_EQ(Load().Token, "json");
  // Directories come before extensions: ~/.sedgeway beats the working directory...
  Write(dot_dir / "sedgeway.yml", "token: dot-dir\n");
  EXPECT_EQ(Load().Token, "dot-dir");
  // ...and ~/.config/sedgeway beats both; a directory of a candidate's name does not count.
  fs::create_directories(config_dir / "sedgeway.json");
  Write(config_dir / "sedgeway.env", "token: config-dir\n");
  EXPECT_EQ(Load().Token, "config-dir");

  // Without a home directory only the working directory is searched.
  unsetenv("HOME");
  EXPECT_EQ(Load().Token, "json");
}

TEST_F(SettingsTest, UnusableFileIsIgnoredAndNotReplaced) {
  // The first candidate wins even when it cannot be used: later files are
  // never consulted.
  Write(work_ / "sedgeway.yaml", "token: never-read\n");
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
    Write(work_ / "sedgeway.toml", content);
    const Config c = Load();
    EXPECT_EQ(c.Token, "") << content;
    EXPECT_EQ(c.Server, kDefaultServer) << content;
  }
  // An unreadable file counts as found, so it hides later candidates too.
  Write(work_ / "sedgeway.toml", "token: hidden\n");
  fs::permissions(work_ / "sedgeway.toml", fs::perms::none);
  if (!std::ifstream(work_ / "sedgeway.toml")) {  // root reads it anyway
    EXPECT_EQ(Load().Token, "");
  }
}

TEST_F(SettingsTest, OnlyRegularFilesUpToOneMebibyteAreRead) {
  constexpr off_t kLimit = 1 << 20;
  Write(work_ / "sedgeway.yaml", "token: never-read\n");
  const fs::path first = work_ / "sedgeway.toml";
  // A file of exactly the limit is read; one byte more and it is not.
  const std::string head = "token: from-file\n";
  Write(first, head + "#" + std::string(kLimit - head.size() - 2, 'x') + "\n");
  EXPECT_EQ(Load().Token, "from-file");
  Write(first, head + "#" + std::string(kLimit - head.size() - 1, 'x') + "\n");
  EXPECT_EQ(Load().Token, "");
  // A large sparse file, a pipe and a device count as found but unreadable:
  // they hide the later candidates and are never waited on.
  Write(first, head);
  ASSERT_EQ(truncate(first.c_str(), off_t{600} << 20), 0);
  EXPECT_EQ(Load().Token, "");
  fs::remove(first);
  ASSERT_EQ(mkfifo(first.c_str(), 0600), 0);
  EXPECT_EQ(Load().Token, "");
  fs::remove(first);
  fs::create_symlink("/dev/zero", first);
  EXPECT_EQ(Load().Token, "");
}

TEST_F(SettingsTest, ManyKeysAndAliasesCostLittle) {
  // Keys of nested mappings are checked too; ~100,000 keys fit in the limit.
  std::string text = "token: many\nmore:\n";
  for (int i = 0; text.size() < (900 << 10); ++i) text += "  k" + std::to_string(i) + ": 1\n";
  Write(work_ / "sedgeway.yaml", text);
  EXPECT_EQ(Load().Token, "many");

  // Aliases are not expanded: nine levels of nine would be 387 million texts.
  text = "a: &a [x, x, x, x, x, x, x, x, x]\n";
  for (char level = 'b'; level <= 'i'; ++level) {
    const char below = static_cast<char>(level - 1);
    text += std::string(1, level) + ": &" + level + " [";
    for (int i = 0; i < 9; ++i) text += std::string(i ? ", *" : "*") + below;
    text += "]\n";
  }
  Write(work_ / "sedgeway.yaml", text + "server: *i\n");
  Config c;
  const Error err = NewWithoutValidation(&c);
  ASSERT_TRUE(err);
  EXPECT_LT(err.Text().size(), 2000u) << err.Text();  // the value shown is cut short
}

// Files that someone else could have written are refused with a warning, as
// git and ssh refuse them, wherever they are found.
TEST_F(SettingsTest, FilesOthersCouldHaveWrittenAreIgnoredWithAWarning) {
  StringWriter err;
  SetStderrForTesting(&err);
  struct Restore {
    ~Restore() { SetStderrForTesting(nullptr); }
  } restore;
  for (const fs::path& dir : {home_ / ".config" / "sedgeway", work_}) {
    const fs::path file = dir / "sedgeway.yaml";
    Write(file, "token: from-file\n");
    // Group-writable is the user's own choice (shared groups); still read.
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_write);
    err.clear();
    EXPECT_EQ(Load().Token, "from-file") << file;
    EXPECT_EQ(err.text(), "");

    fs::permissions(file, fs::perms::others_write, fs::perm_options::add);
    err.clear();
    EXPECT_EQ(Load().Token, "") << file;
    EXPECT_NE(err.text().find("level=warning"), std::string::npos) << err.text();
    EXPECT_NE(err.text().find("ignoring settings file " + file.string() +
                              ": it is writable by every user"),
              std::string::npos)
        << err.text();
    EXPECT_EQ(std::count(err.text().begin(), err.text().end(), '\n'), 1) << err.text();
    fs::remove(file);
  }

  if (geteuid() != 0) {
    GTEST_SKIP() << "only root can give a file to another user";
  }
  const fs::path file = work_ / "sedgeway.yaml";
  Write(file, "token: from-file\n");
  ASSERT_EQ(chown(file.c_str(), 65534, 65534), 0);  // nobody
  err.clear();
  EXPECT_EQ(Load().Token, "");
  EXPECT_NE(err.text().find("ignoring settings file " + file.string() +
                            ": it is owned by another user (uid 65534)"),
            std::string::npos)
      << err.text();
  // A file of root's is trusted by every user.
  ASSERT_EQ(chown(file.c_str(), 0, 0), 0);
  err.clear();
  EXPECT_EQ(Load().Token, "from-file");
  EXPECT_EQ(err.text(), "");
}

TEST_F(SettingsTest, FileKeysIgnoreCaseAndNullIsAbsent) {
  Write(work_ / "sedgeway.yaml",
        "Token: t1\nLOG_LEVEL: Debug\nserver: ~\npriority: null\nextra: [1, 2]\n"
        "nested: {token: no}\n");
  Config c = Load();
  EXPECT_EQ(c.Token, "t1");
  EXPECT_EQ(c.LogLevel, "Debug");
  EXPECT_EQ(c.Server, kDefaultServer);
  EXPECT_EQ(c.Priority, "high");

  // An empty text is a value, unlike null.
  Write(work_ / "sedgeway.yaml", "server: ''\n");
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
      {"verbose: 2.5", nullptr, true},
      {"verbose: 0.0", nullptr, false},
      {"verbose: True", nullptr, true},
      {"verbose: 'T'", nullptr, true},
      {"verbose: 'f'", nullptr, false},
      {"verbose: '1'", nullptr, true},
      {"verbose: ''", nullptr, false},
  };
  for (const Case& c : cases) {
    Write(work_ / "sedgeway.yaml", std::string(c.yaml) + "\n");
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
    setenv("SCALYR_VERBOSE", text, 1);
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
    Write(work_ / "sedgeway.yaml", c.yaml);
    if (c.env) {
      setenv("SCALYR_VERBOSE", c.env, 1);
    } else {
      unsetenv("SCALYR_VERBOSE");
    }
    Config cfg;
    cfg.Token = "untouched";
    const Error err = NewWithoutValidation(&cfg);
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
  Write(work_ / "sedgeway.yaml", "priority: low\nlog_level: warn\nverbose: true\n");
  setenv("scalyr_server", "https://env.example", 1);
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
