#ifndef SEDGEWAY_PLATFORM_OS_FAKE_ENV_H_
#define SEDGEWAY_PLATFORM_OS_FAKE_ENV_H_

// A made-up Environment for tests, which leaves the process's own variables,
// working directory and files alone.

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/os/env.h"

namespace sedgeway {

class FakeEnvironment final : public Environment {
 public:
  // The user id the fake runs as, and owns its files by default.
  static constexpr uint32_t kUser = 1000;

  // What a file of the table is.
  enum class Type { kRegular, kDirectory };

  // A file of the table, with POSIX permission bits and owner.
  struct File {
    std::string content;
    Type type = Type::kRegular;
    uint32_t mode = 0644;
    uint32_t owner = kUser;
  };

  std::map<std::string, std::string> vars;
  std::string home;  // empty: no home directory
  std::string cwd;   // empty: the working directory cannot be determined
  // By full path, as the code under test joins it. Either separator finds a
  // file: the Windows build joins with '\\'.
  std::map<std::string, File> files;
  // Paths and file facts come from the real file system instead of `files`:
  // for what only a real file shows (permissions the system enforces, sparse
  // files, pipes, devices). Give `home` and `cwd` a temporary directory then.
  bool real_files = false;

  bool LookupVar(std::string_view name, std::string* value) const override {
    for (const auto& [key, v] : vars) {
      if (SameName(key, name)) {
        *value = v;
        return true;
      }
    }
    return false;
  }

  bool HomeDir(std::string* dir) const override { return Give(home, dir); }
  bool WorkingDir(std::string* dir) const override { return Give(cwd, dir); }

  PathKind KindOf(const std::string& path) const override {
    if (real_files) return ProcessEnvironment().KindOf(path);
    const auto it = Find(path);
    if (it == files.end()) return PathKind::kNone;
    return it->second.type == Type::kDirectory ? PathKind::kDirectory : PathKind::kFile;
  }

  std::optional<std::string> ReadSmallFile(const std::string& path,
                                           const FileVetter& vet) const override {
    if (real_files) return ProcessEnvironment().ReadSmallFile(path, vet);
    const auto it = Find(path);
    if (it == files.end()) return std::nullopt;
    const File& f = it->second;
    if (f.type != Type::kRegular || f.content.size() > kMaxSmallFileBytes) return std::nullopt;
    if (!vet(PosixFileFacts(kUser, f.owner, f.mode))) return std::nullopt;
    return f.content;
  }

 private:
  std::map<std::string, File>::const_iterator Find(std::string path) const {
    std::replace(path.begin(), path.end(), '\\', '/');
    return files.find(path);
  }

  // Names compare as the system compares them (kEnvNamesIgnoreCase); where
  // case is ignored, the fake folds ASCII letters only.
  static bool SameName(std::string_view a, std::string_view b) {
    if (!kEnvNamesIgnoreCase) return a == b;
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [&](char x, char y) { return lower(x) == lower(y); });
  }

  static bool Give(const std::string& value, std::string* out) {
    if (value.empty()) return false;
    *out = value;
    return true;
  }
};

}  // namespace sedgeway

#endif  // SEDGEWAY_PLATFORM_OS_FAKE_ENV_H_
