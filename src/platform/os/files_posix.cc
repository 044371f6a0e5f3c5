#include "platform/os/files.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <utility>

namespace sedgeway {

namespace {

std::string Reason(int err) { return std::strerror(err); }

// The directory part of a path, for files made beside it.
std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// A new, empty file beside `target`, open for writing, readable and writable
// by its owner alone; its name goes to *name. -1 with errno on failure.
int CreateBeside(const std::string& target, std::string* name) {
  std::string pattern = target + ".tmp-XXXXXX";
  const int fd = mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) return -1;
  // mkostemp makes 0600 files already; the mode is stated, not left to it.
  if (fchmod(fd, 0600) != 0) {
    const int err = errno;
    close(fd);
    unlink(pattern.c_str());
    errno = err;
    return -1;
  }
  *name = std::move(pattern);
  return fd;
}

bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Forces a rename in `dir` to disk. Some file systems cannot sync a
// directory; the rename itself has happened then, so that is no failure.
void SyncDirectory(const std::string& dir) {
  const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)fsync(fd);
  close(fd);
}

// Reads at most `limit` bytes of the open regular file `fd` into *content,
// and closes it.
FileRead ReadOpened(int fd, size_t limit, std::string* content, std::string* reason) {
  std::string text(limit, '\0');
  size_t got = 0;
  while (got < text.size()) {
    const ssize_t n = read(fd, text.data() + got, text.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *reason = Reason(errno);
      close(fd);
      return FileRead::kFailed;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  close(fd);
  text.resize(got);
  *content = std::move(text);
  return FileRead::kRead;
}

// Whether an open with O_NOFOLLOW failed (ELOOP) because `path` itself is a
// symbolic link, rather than for too many links on the way to it.
bool IsLink(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

std::string OwnerText(uid_t uid) { return "uid " + std::to_string(uid); }

}  // namespace

FileRead ReadRegularFile(const std::string& path, size_t limit, std::string* content,
                         std::string* reason) {
  // Not blocking: a FIFO put in the file's place must not hang the run.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return FileRead::kMissing;
    *reason = Reason(errno);
    return FileRead::kFailed;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return FileRead::kNotRegular;
  }
  return ReadOpened(fd, limit, content, reason);
}

FileRead ReadOwnFile(const std::string& path, size_t limit, std::string* content,
                     std::string* reason) {
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    // A dangling link gives ELOOP too: ENOENT means nothing is there at all.
    if (err == ENOENT) return FileRead::kMissing;
    if (err == ELOOP && IsLink(path)) return FileRead::kLink;
    *reason = Reason(err);
    return FileRead::kFailed;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return FileRead::kNotRegular;
  }
  if (st.st_uid != geteuid()) {
    *reason = OwnerText(st.st_uid);
    close(fd);
    return FileRead::kOtherOwner;
  }
  return ReadOpened(fd, limit, content, reason);
}

bool MayWrite(const std::string& path, std::string* reason) {
  if (faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0) return true;
  *reason = Reason(errno);
  return false;
}

bool CanCreateBeside(const std::string& target, std::string* reason) {
  std::string probe;
  const int fd = CreateBeside(target, &probe);
  if (fd < 0) {
    *reason = Reason(errno);
    return false;
  }
  close(fd);
  unlink(probe.c_str());
  return true;
}

bool WriteFileAtomically(const std::string& target, std::string_view content, std::string* reason) {
  std::string temp;
  const int fd = CreateBeside(target, &temp);
  if (fd < 0) {
    *reason = Reason(errno);
    return false;
  }
  if (!WriteAll(fd, content) || fsync(fd) != 0) {
    *reason = Reason(errno);
    close(fd);
    unlink(temp.c_str());
    return false;
  }
  if (close(fd) != 0 || rename(temp.c_str(), target.c_str()) != 0) {
    *reason = Reason(errno);
    unlink(temp.c_str());
    return false;
  }
  SyncDirectory(DirectoryOf(target));
  return true;
}

LockResult FileLock::Acquire(const std::string& path, std::string* reason) {
  Release();
  // Not blocking: a FIFO in the lock file's place must not hang the run.
  const int fd = open(path.c_str(), O_RDONLY | O_CREAT | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    const int err = errno;
    if (err == ELOOP && IsLink(path)) return LockResult::kLink;
    *reason = Reason(err);
    return LockResult::kFailed;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    *reason = "not a regular file";
    return LockResult::kFailed;
  }
  if (st.st_uid != geteuid()) {
    close(fd);
    *reason = OwnerText(st.st_uid);
    return LockResult::kOtherOwner;
  }
  // flock, not fcntl: a lock of the open file itself, which no other
  // descriptor of this process closing can drop.
  while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    if (err == EINTR) continue;
    close(fd);
    if (err == EWOULDBLOCK) return LockResult::kBusy;
    *reason = Reason(err);
    return LockResult::kFailed;
  }
  handle_ = fd;
  return LockResult::kLocked;
}

void FileLock::Release() {
  if (handle_ == kNone) return;
  close(static_cast<int>(handle_));
  handle_ = kNone;
}

}  // namespace sedgeway
