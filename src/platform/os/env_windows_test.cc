#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "platform/os/env.h"

namespace sedgeway {
namespace {

// Sets a variable of the process for the life of the object, as UTF-16.
class ScopedVar {
 public:
  ScopedVar(const wchar_t* name, const wchar_t* value) : name_(name) {
    DWORD n = GetEnvironmentVariableW(name, nullptr, 0);
    if (n > 0) {
      old_.resize(n);
      old_.resize(GetEnvironmentVariableW(name, old_.data(), n));
      had_ = true;
    }
    SetEnvironmentVariableW(name, value);
  }
  ~ScopedVar() { SetEnvironmentVariableW(name_, had_ ? old_.c_str() : nullptr); }

 private:
  const wchar_t* name_;
  std::wstring old_;
  bool had_ = false;
};

TEST(WindowsEnvironmentTest, NamesIgnoreCaseAndValuesAreUTF8) {
  EXPECT_TRUE(kEnvNamesIgnoreCase);
  ScopedVar var(L"Sedgeway_Test_Var", L"caf\u00e9 \u65e5\u672c");
  for (const char* name : {"SEDGEWAY_TEST_VAR", "sedgeway_test_var", "Sedgeway_Test_Var"}) {
    std::string value;
    EXPECT_TRUE(LookupEnv(name, &value)) << name;
    EXPECT_EQ(value, "caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac") << name;
  }
  // Set to the empty text is set; never set is not.
  ScopedVar empty(L"SEDGEWAY_TEST_EMPTY", L"");
  std::string value = "unchanged";
  EXPECT_TRUE(LookupEnv("sedgeway_test_empty", &value));
  EXPECT_EQ(value, "");
  EXPECT_FALSE(LookupEnv("SEDGEWAY_TEST_NEVER_SET", &value));
  EXPECT_FALSE(LookupEnv("", &value));
}

TEST(WindowsEnvironmentTest, HomeIsTheUserProfileWhenSet) {
  std::string home;
  {
    ScopedVar profile(L"USERPROFILE", L"C:\\Users\\Zo\u00eb");
    ASSERT_TRUE(UserHomeDir(&home));
    EXPECT_EQ(home, "C:\\Users\\Zo\xc3\xab");
  }
  for (const wchar_t* unset : {L"", static_cast<const wchar_t*>(nullptr)}) {
    ScopedVar profile(L"USERPROFILE", unset);
    EXPECT_FALSE(UserHomeDir(&home));
  }
}

TEST(WindowsEnvironmentTest, ReadsOnlyRegularFilesUpToTheLimit) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                    ("sedgeway-env-" + std::to_string(GetCurrentProcessId()));
  std::filesystem::create_directories(dir);
  const std::string file = (dir / "settings.yaml").string();
  std::ofstream(file, std::ios::binary) << "token: t\r\n";
  const Environment& env = ProcessEnvironment();
  EXPECT_EQ(env.KindOf(file), PathKind::kFile);
  EXPECT_EQ(env.KindOf(dir.string()), PathKind::kDirectory);
  EXPECT_EQ(env.KindOf((dir / "missing").string()), PathKind::kNone);

  std::optional<FileFacts> seen;
  const auto vet = [&](const FileFacts& facts) {
    seen = facts;
    return true;
  };
  // Bytes as they are: no line-end translation.
  EXPECT_EQ(env.ReadSmallFile(file, vet), "token: t\r\n");
  // A file the user just made is the user's own.
  ASSERT_TRUE(seen.has_value());
  EXPECT_EQ(seen->other_owner, "");
  EXPECT_EQ(env.ReadSmallFile(file, [](const FileFacts&) { return false; }), std::nullopt);
  EXPECT_EQ(env.ReadSmallFile(dir.string(), vet), std::nullopt);
  EXPECT_EQ(env.ReadSmallFile((dir / "missing").string(), vet), std::nullopt);
  EXPECT_EQ(env.ReadSmallFile("NUL", vet), std::nullopt);  // a device

  std::ofstream(file, std::ios::binary) << std::string(kMaxSmallFileBytes, 'x');
  EXPECT_EQ(env.ReadSmallFile(file, vet)->size(), kMaxSmallFileBytes);
  std::ofstream(file, std::ios::binary) << std::string(kMaxSmallFileBytes + 1, 'x');
  EXPECT_EQ(env.ReadSmallFile(file, vet), std::nullopt);

  std::string cwd;
  EXPECT_TRUE(env.WorkingDir(&cwd));
  EXPECT_EQ(env.KindOf(cwd), PathKind::kDirectory);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace sedgeway
