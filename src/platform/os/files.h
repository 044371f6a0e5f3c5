#ifndef SEDGEWAY_PLATFORM_OS_FILES_H_
#define SEDGEWAY_PLATFORM_OS_FILES_H_

// Files the program keeps for the user (a cursor file): read whole, and
// replaced all at once. Paths are UTF-8 (on Windows converted to UTF-16 at
// the system call); a failure comes with the system's own reason text
// (strerror's on POSIX systems, FormatMessage's on Windows).

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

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

// What ReadRegularFile found.
enum class FileRead {
  kRead,        // *content holds the file's first bytes
  kMissing,     // nothing by that name (or a folder on the way is missing)
  kNotRegular,  // a directory, pipe, device...: not read, never waited on
  kFailed,      // it could not be opened or read; *reason says why
};

// Reads at most `limit` bytes of the regular file at `path` into *content.
FileRead ReadRegularFile(const std::string& path, size_t limit, std::string* content,
                         std::string* reason);

// The absolute path of the file `path` names, symbolic links resolved, so
// that replacing it keeps the links pointing at it; `path` itself when that
// cannot be told.
std::string ResolveLinks(const std::string& path);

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

}  // namespace sedgeway

#endif  // SEDGEWAY_PLATFORM_OS_FILES_H_
