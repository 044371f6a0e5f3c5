#include "cli/cursor_file.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <utility>

#include "platform/format/text.h"

namespace sedgeway {

namespace {

Error Invalid(std::string_view path, const std::string& why) {
  return NewValidationError("invalid cursor file: " + std::string(path), Error::Plain(why));
}

Error CannotRead(std::string_view path, int err) {
  return NewValidationError("cannot read cursor file: " + std::string(path),
                            Error::Plain(std::strerror(err)));
}

Error CannotWrite(std::string_view path, int err) {
  return NewValidationError("cannot write cursor file: " + std::string(path),
                            Error::Plain(std::strerror(err)));
}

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

}  // namespace

Error ParseCursorText(std::string_view path, std::string_view text, std::string* token) {
  if (text.size() > kMaxCursorBytes) {
    return Invalid(path, "larger than " + std::to_string(kMaxCursorBytes) + " bytes");
  }
  if (!text.empty() && text.back() == '\n') {
    text.remove_suffix(1);
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
  }
  if (text.find('\n') != std::string_view::npos) return Invalid(path, "more than one line");
  for (size_t i = 0; i < text.size();) {
    int size = 0;
    const char32_t r = DecodeRune(text.substr(i), &size);
    if ((r == kRuneError && size == 1) || r < 0x20 || r == 0x7f) {
      return Invalid(path, "binary data at byte " + std::to_string(i));
    }
    i += static_cast<size_t>(size);
  }
  token->assign(text);
  return Error();
}

Error CursorFile::Open(const std::string& path, CursorFile* out) {
  if (path.empty()) return NewValidationError("cursor file name cannot be empty");
  CursorFile file;
  file.path_ = path;
  file.target_ = path;
  // Not blocking: a FIFO put in the file's place must not hang the run.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0 && errno != ENOENT) return CannotRead(path, errno);
  if (fd >= 0) {
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      close(fd);
      return Invalid(path, "not a regular file");
    }
    std::string text(kMaxCursorBytes + 1, '\0');
    size_t got = 0;
    while (got < text.size()) {
      const ssize_t n = read(fd, text.data() + got, text.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        const int err = errno;
        close(fd);
        return CannotRead(path, err);
      }
      if (n == 0) break;
      got += static_cast<size_t>(n);
    }
    close(fd);
    text.resize(got);
    if (Error err = ParseCursorText(path, text, &file.token_)) return err;
    // Replaced through a symbolic link, the file keeps its link.
    if (char* resolved = realpath(path.c_str(), nullptr)) {
      file.target_ = resolved;
      free(resolved);
    }
    // A file its owner made read-only is not to be replaced behind their back.
    if (faccessat(AT_FDCWD, file.target_.c_str(), W_OK, AT_EACCESS) != 0) {
      return CannotWrite(path, errno);
    }
  }
  // Saving makes a new file beside the old one: try that now, before anything
  // is sent, rather than after the first page has been printed.
  std::string probe;
  const int probe_fd = CreateBeside(file.target_, &probe);
  if (probe_fd < 0) return CannotWrite(path, errno);
  close(probe_fd);
  unlink(probe.c_str());
  *out = std::move(file);
  return Error();
}

Error CursorFile::Save(const std::string& token) {
  // An empty token would send the next run back to the beginning.
  if (token.empty() || token == token_) return Error();
  const std::string text = token + "\n";
  std::string read_back;
  if (ParseCursorText(path_, text, &read_back) || read_back != token) {
    return Error::Plain("cannot keep the continuation token in cursor file " + path_ +
                        ": it is not one line of text of at most " +
                        std::to_string(kMaxCursorBytes) + " bytes");
  }
  auto failed = [&](int err) {
    return Error::Plain("failed to write cursor file " + path_ + ": " + std::strerror(err));
  };
  std::string temp;
  const int fd = CreateBeside(target_, &temp);
  if (fd < 0) return failed(errno);
  if (!WriteAll(fd, text) || fsync(fd) != 0) {
    const int err = errno;
    close(fd);
    unlink(temp.c_str());
    return failed(err);
  }
  if (close(fd) != 0 || rename(temp.c_str(), target_.c_str()) != 0) {
    const int err = errno;
    unlink(temp.c_str());
    return failed(err);
  }
  SyncDirectory(DirectoryOf(target_));
  token_ = token;
  return Error();
}

}  // namespace sedgeway
