#ifndef SEDGEWAY_PLATFORM_OS_ENV_H_
#define SEDGEWAY_PLATFORM_OS_ENV_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace sedgeway {

// Whether the system treats environment variable names without regard to
// letter case (Windows does, so "SCALYR_SERVER" and "scalyr_server" are one
// variable there). False on POSIX systems.
extern const bool kEnvNamesIgnoreCase;

// Whether the program's text is shown as UTF-8 when no locale variable
// (LC_ALL, LC_CTYPE, LANG) names a locale: on Windows, whose programs name
// none, the program sets its console to UTF-8 (SetUpStandardStreams); on
// POSIX systems the C locale applies, which is ASCII.
extern const bool kUnnamedLocaleIsUTF8;

// Looks up a variable of this process's environment. Returns false when it is
// not set; a variable set to the empty text gives true and an empty *value.
// The name is matched the way the system matches names (see
// kEnvNamesIgnoreCase).
bool LookupEnv(std::string_view name, std::string* value);

// The value of a variable of this process's environment, or the empty text
// when it is unset.
std::string GetEnv(std::string_view name);

// The user's home directory: %USERPROFILE% on Windows, $HOME elsewhere.
// Returns false when it cannot be determined (unset or empty).
bool UserHomeDir(std::string* dir);

// The largest file Environment::ReadSmallFile reads.
inline constexpr size_t kMaxSmallFileBytes = size_t{64} << 10;

// What a path names, symbolic links followed. kNone also when it cannot be
// examined (a folder on the way is not searchable); kFile is anything that
// exists and is not a directory: a regular file, a pipe, a device.
enum class PathKind { kNone, kDirectory, kFile };

// The facts of an opened file that decide whether its content can be
// trusted: whether someone other than the user running the program, or the
// system's administrator, could have written it.
struct FileFacts {
  // The file's owner when that is neither the user nor the administrator
  // (root; on Windows also SYSTEM and the Administrators group), named as the
  // system names users: "uid 65534", "HOST\\name". Empty otherwise.
  std::string other_owner;
  // Who beyond the owner, the user and the administrator may write to the
  // file: "every user", or on Windows an account or group named as above.
  // On POSIX systems the owner's group may write: sharing with a group is the
  // owner's own choice. Empty when no one else may.
  std::string other_writers;
};

// The facts of a file with POSIX ownership and permission bits, `owner` and
// `mode` as stat gives them, for the user `user` (an effective user id).
// Portable, so that made-up files (fake_env.h) follow the same rule as real
// ones.
FileFacts PosixFileFacts(uint32_t user, uint32_t owner, uint32_t mode);

// Shown the facts of a file before any byte of it is read; false refuses it.
using FileVetter = std::function<bool(const FileFacts&)>;

// What the settings read from the world around the program: variables, the
// home and working directories, and small files. Passed in rather than
// reached for, so that settings can be resolved against a made-up world (see
// fake_env.h) as well as against the process's own (ProcessEnvironment).
class Environment {
 public:
  virtual ~Environment() = default;

  // As LookupEnv: false when unset; set to the empty text gives true and "".
  // Names match as the system matches them (kEnvNamesIgnoreCase).
  virtual bool LookupVar(std::string_view name, std::string* value) const = 0;
  // As UserHomeDir: false when there is none (unset or empty).
  virtual bool HomeDir(std::string* dir) const = 0;
  // The working directory; false when it cannot be determined (removed).
  virtual bool WorkingDir(std::string* dir) const = 0;
  // What `path` names (see PathKind).
  virtual PathKind KindOf(const std::string& path) const = 0;
  // The whole content of the file at `path`. Only a regular file of at most
  // kMaxSmallFileBytes is read: a pipe or device would block or never end.
  // `vet` is shown the facts of the file opened, not of whatever the path
  // names by then, before any byte is read. nullopt when the file cannot be
  // opened, is not a regular file, is or grows larger than the limit, `vet`
  // refuses it, or a read fails.
  virtual std::optional<std::string> ReadSmallFile(const std::string& path,
                                                   const FileVetter& vet) const = 0;
};

// The environment of this process: its variables, its home and working
// directories, and the file system as its user sees it.
const Environment& ProcessEnvironment();

}  // namespace sedgeway

#endif  // SEDGEWAY_PLATFORM_OS_ENV_H_
