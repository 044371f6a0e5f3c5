#ifndef SEDGEWAY_CLI_CURSOR_FILE_H_
#define SEDGEWAY_CLI_CURSOR_FILE_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "errors/error.h"

namespace sedgeway {

// The largest cursor file that is read; a continuation token is far smaller.
inline constexpr size_t kMaxCursorBytes = 64 * 1024;

// The token that the text of a cursor file holds: one line of printable
// UTF-8 text, at most kMaxCursorBytes bytes, with or without its line end
// ("\n" or "\r\n"). An empty text, or an empty line, holds none (""). A
// VALIDATION_ERROR "invalid cursor file: <path>" says why anything else
// does not.
Error ParseCursorText(std::string_view path, std::string_view text, std::string* token);

// The file in which a paging run keeps its place between runs: the
// continuation token in force, on one line.
class CursorFile {
 public:
  // Reads the token that `path` holds ("" when the file does not exist or is
  // empty) and checks that the file can be replaced. Nothing is written: on
  // failure the file is as it was. A VALIDATION_ERROR when the file cannot be
  // read or written, is not a regular file, or does not hold a token.
  static Error Open(const std::string& path, CursorFile* out);

  // The token the file holds.
  const std::string& token() const { return token_; }

  // Makes the file hold `token`: writes a new file beside it (mode 0600 on
  // POSIX systems), forces it to disk and moves it over the old one, so that
  // a crash leaves the old token or the new one, never a mix. Does nothing
  // when the file already holds `token`. A plain error when it cannot, or
  // when the token could not be read back from the file.
  Error Save(const std::string& token);

 private:
  std::string path_;    // as given, for messages
  std::string target_;  // the file replaced: the path with symbolic links resolved
  std::string token_;
};

}  // namespace sedgeway

#endif  // SEDGEWAY_CLI_CURSOR_FILE_H_
