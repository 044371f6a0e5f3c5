#include "platform/os/env.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <utility>

namespace sedgeway {

const bool kEnvNamesIgnoreCase = false;
const bool kUnnamedLocaleIsUTF8 = false;

bool LookupEnv(std::string_view name, std::string* value) {
  // getenv needs a terminated name; the system does the case matching.
  const std::string key(name);
  const char* v = std::getenv(key.c_str());
  if (v == nullptr) return false;
  *value = v;
  return true;
}

bool UserHomeDir(std::string* dir) {
  std::string home = GetEnv("HOME");
  if (home.empty()) return false;
  *dir = std::move(home);
  return true;
}

namespace {

class Process final : public Environment {
 public:
  bool LookupVar(std::string_view name, std::string* value) const override {
    return LookupEnv(name, value);
  }

  bool HomeDir(std::string* dir) const override { return UserHomeDir(dir); }

  bool WorkingDir(std::string* dir) const override {
    std::error_code ec;
    std::filesystem::path cwd = std::filesystem::current_path(ec);
    if (ec) return false;
    *dir = cwd.string();
    return true;
  }

  PathKind KindOf(const std::string& path) const override {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return PathKind::kNone;
    return S_ISDIR(st.st_mode) ? PathKind::kDirectory : PathKind::kFile;
  }

  std::optional<std::string> ReadSmallFile(const std::string& path,
                                           const FileVetter& vet) const override {
    // Non-blocking, so that opening a pipe does not wait for a writer.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    struct Closer {
      int fd;
      ~Closer() { close(fd); }
    } closer{fd};
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<uintmax_t>(st.st_size) > kMaxSmallFileBytes) {
      return std::nullopt;
    }
    if (!vet(PosixFileFacts(geteuid(), st.st_uid, st.st_mode))) return std::nullopt;
    std::string content(static_cast<size_t>(st.st_size) + 1, '\0');
    size_t filled = 0;
    for (;;) {
      if (filled == content.size()) {
        // The file has grown since: read on, up to one byte more than allowed.
        if (content.size() > kMaxSmallFileBytes) break;
        content.resize(kMaxSmallFileBytes + 1);
      }
      const ssize_t n = read(fd, content.data() + filled, content.size() - filled);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return std::nullopt;
      if (n == 0) break;
      filled += static_cast<size_t>(n);
    }
    if (filled > kMaxSmallFileBytes) return std::nullopt;
    content.resize(filled);
    return content;
  }
};

}  // namespace

const Environment& ProcessEnvironment() {
  static const Process process;
  return process;
}

}  // namespace sedgeway
