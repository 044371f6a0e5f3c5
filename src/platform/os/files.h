#ifndef SEDGEWAY_PLATFORM_OS_FILES_H_
#define SEDGEWAY_PLATFORM_OS_FILES_H_

// Files the program keeps for the user (a cursor file): read whole, without
// following links, replaced all at once, and locked for one run at a time. Paths are UTF-8 (on
// Windows converted to UTF-16 at the system call); a failure comes with the system's own reason
// text (strerror's on POSIX systems, FormatMessage's on Windows).

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

namespace sedgeway {

// Paths are UTF-8 text in the program. These say so to std::filesystem,
// which otherwise takes narrow text in the system's code page on Windows.
inline std::filesystem::path PathFromUTF8(std::string_view utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}
inline std::string UTF8FromPath(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// What ReadRegularFile or ReadOwnFile found.
enum class FileRead {
  kRead,        // *content holds the file's first bytes
  kMissing,     // nothing by that name (or a folder on the way is missing)
  kNotRegular,  // a directory, pipe, device...: not read, never waited on
  kLink,        // ReadOwnFile only: a symbolic link, dangling or not; not followed
  kOtherOwner,  // ReadOwnFile only: another user's file, not read; *reason names the owner
  kFailed,      // it could not be opened or read; *reason says why
};

// Reads at most `limit` bytes of the regular file at `path` into *content.
FileRead ReadRegularFile(const std::string& path, size_t limit, std::string* content,
                         std::string* reason);

// As ReadRegularFile, for a file the program keeps for its user and will
// replace: a symbolic link at `path` (on Windows any reparse point) is never
// followed, so that a link planted in a shared folder cannot lead the program
// to read, then replace, a file it did not make; and a file that another user
// owns is left alone, even by the administrator (root; on Windows a file is
// the user's when it is owned by the user or by the owner the process gives
// new files, such as the Administrators group of an elevated process). The
// checks are made on the file opened, not on the path, so no swap between
// check and read gets past them.
FileRead ReadOwnFile(const std::string& path, size_t limit, std::string* content,
                     std::string* reason);

// Whether this process may write to the existing file at `path`: a file its
// owner made read-only is not to be replaced behind their back. The reason
// when not.
bool MayWrite(const std::string& path, std::string* reason);

// Whether a new file can be made beside `target`, in its folder: makes one
// and removes it again. The reason when not.
bool CanCreateBeside(const std::string& target, std::string* reason);

// Makes the file at `target` hold `content`, all or nothing: writes a new
// file beside it (POSIX: mode 0600; Windows: the folder's inherited access),
// forces it to disk and moves it over `target` (POSIX: rename, then the
// folder synced; Windows: MoveFileEx replacing, written through), so that a
// crash leaves the old content or the new, never a mix. On failure the
// reason, with no new file left behind.
bool WriteFileAtomically(const std::string& target, std::string_view content, std::string* reason);

// What FileLock::Acquire found.
enum class LockResult {
  kLocked,      // the lock is held
  kBusy,        // another process holds it
  kLink,        // a symbolic link (any reparse point) is in the lock file's place
  kOtherOwner,  // the lock file is another user's; *reason names the owner
  kFailed,      // it could not be made or opened; *reason says why
};

// An exclusive lock on a file beside the one it guards, held from Acquire
// until Release, the lock's destruction or the end of the process, however
// the process ends (POSIX: flock; Windows: LockFileEx). The lock file is made
// (owner-only) when missing and never removed: a process waiting for it and
// one that would make it anew would otherwise lock two different files. It
// is not handed to child processes.
class FileLock {
 public:
  FileLock() = default;
  FileLock(FileLock&& other) noexcept : handle_(std::exchange(other.handle_, kNone)) {}
  FileLock& operator=(FileLock&& other) noexcept {
    if (this != &other) {
      Release();
      handle_ = std::exchange(other.handle_, kNone);
    }
    return *this;
  }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock() { Release(); }

  // Takes the lock on the file at `path` without waiting. A symbolic link or
  // another user's file in its place is refused, as ReadOwnFile refuses it.
  LockResult Acquire(const std::string& path, std::string* reason);
  // Lets the lock go; nothing when none is held.
  void Release();

 private:
  // A file descriptor on POSIX systems, a HANDLE on Windows (whose invalid
  // handle is -1 too).
  static constexpr intptr_t kNone = -1;
  intptr_t handle_ = kNone;
};

}  // namespace sedgeway

#endif  // SEDGEWAY_PLATFORM_OS_FILES_H_
