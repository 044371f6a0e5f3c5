#ifndef SEDGEWAY_CLI_RUN_CURSOR_FILE_H_
#define SEDGEWAY_CLI_RUN_CURSOR_FILE_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/errors/error.h"
#include "platform/os/files.h"

namespace sedgeway {

// The text of a cursor file:
//
//   <the continuation token in force>
//   sedgeway-cursor=1
//   token-encoding=plain
//   command=query
//   server=https://app.scalyr.com
//   filter=status == 404
//   start=1h
//   ...
//   finished=no
//
// A run cut into time slices (query --all --parallel) keeps its place in
// two more lines before "finished": "slices=" the bounds of its slices, and
// "slice=" the number of the slice in progress (from 0; the slices before it
// are printed whole); the first line is then the token of that slice.
//
// The first line is the token itself when it is printable UTF-8 text without
// line breaks ("token-encoding=plain"), so that a person or a script can read
// it; any other token is written percent-encoded ("token-encoding=percent":
// "%", control characters, DEL and the bytes of invalid UTF-8 as %XX), so
// that every token reads back byte for byte. The second line names the format
// and its version: a reader refuses a version it does not know, which leaves
// room to add what a later version needs. Then key=value lines, values
// percent-encoded the same way: how the first line is encoded, what ties the
// file to its query (the caller's own keys, in the caller's order), and
// whether the run reached the end of its range. Lines end in "\n"; "\r\n" is
// read too.
//
// A file of one line, as earlier releases wrote, is a bare token: it is tied
// to no query, and takes on the identity of the run that saves it next.

// The largest continuation token a cursor file keeps.
inline constexpr size_t kMaxCursorTokenBytes = size_t{1} << 20;
// The largest cursor file that is read: a token percent-encoded throughout
// and the query it belongs to.
inline constexpr size_t kMaxCursorBytes = size_t{4} << 20;

// What ties a cursor file to a run: named values in order, such as
// {"command", "query"}, {"filter", "status == 404"}. A key the file lacks
// reads as the empty value. The server address (kCursorServerKey) compares
// without a final "/", which the client drops: both name the same service.
using CursorIdentity = std::vector<std::pair<std::string, std::string>>;

inline constexpr std::string_view kCursorServerKey = "server";

// What a cursor file holds.
struct CursorState {
  std::string token;
  bool finished = false;
  // A bare token of an earlier release: no identity, never finished.
  bool legacy = false;
  CursorIdentity identity;
  // Where a run cut into slices stands: the "slices", "slice" and "skip"
  // lines, in that order. They tie the file to no query.
  CursorIdentity progress;
};

// The names of the lines of CursorState::progress.
inline constexpr std::string_view kCursorSlicesKey = "slices";
inline constexpr std::string_view kCursorSliceKey = "slice";
// How many events of the page that the token brings were printed already.
inline constexpr std::string_view kCursorSkipKey = "skip";

// Reads the text of a cursor file. An empty text holds nothing: no token, no
// identity, as a legacy file. A VALIDATION_ERROR "invalid cursor file: <path>:
// <why>" says why a text cannot be read.
Error ParseCursorText(std::string_view path, std::string_view text, CursorState* state);

// The text of a cursor file holding `state` (its `legacy` aside). Every state
// reads back as itself.
std::string FormatCursorText(const CursorState& state);

// The file in which a paging run keeps its place between runs, locked for
// the run and tied to its query.
class CursorFile {
 public:
  // Opens the cursor file at `path` for a run that `identity` describes.
  // Refused, with nothing written and nothing sent yet, each as a
  // VALIDATION_ERROR whose message carries the reason: a symbolic link
  // (dangling or not), another user's file (even for the administrator), a
  // file that is not a regular one or does not hold a cursor, a cursor of
  // another query (naming each value that differs), a file that another run
  // holds (its lock file, `path` + ".lock", is locked), a file that cannot
  // be read or replaced, and a lock file that cannot be made or locked (the
  // message names the lock file). A missing or empty file starts from the
  // beginning. The lock is held until the CursorFile is destroyed or the
  // process ends; the lock file is made beside the cursor file and stays.
  static Error Open(const std::string& path, CursorIdentity identity, CursorFile* out);

  // The token the file holds ("" to start from the beginning).
  const std::string& token() const { return state_.token; }
  // Whether an earlier run reached the end of the range: there is nothing
  // left to fetch.
  bool finished() const { return state_.finished; }
  // Where an earlier run cut into slices stands; empty for any other run.
  const CursorIdentity& progress() const { return state_.progress; }
  const std::string& path() const { return path_; }

  // Whether `token`, just received, can be kept: a plain error, naming the
  // size, for a token over kMaxCursorTokenBytes. Every other token can, so
  // a caller that checks before it prints the answer never prints events
  // whose place it cannot keep.
  static Error CheckToken(const std::string& token);

  // Makes the file hold `token` (an empty one keeps the token it has: the
  // next run would otherwise start over), this run's identity and, with
  // `finished`, the mark that the range is done. Writes a new file beside it
  // (mode 0600 on POSIX systems), forces it to disk and moves it over the
  // old one, so that a crash leaves the old content or the new, never a mix;
  // a symbolic link put in its place meanwhile is replaced, never followed.
  // Writes nothing when the file already holds just that, or when there is
  // still nothing to keep. When it cannot, a RESOURCE_ERROR "cannot write
  // cursor file: <path>: <the system's reason>".
  Error Save(const std::string& token, bool finished = false);

  // Save for a run cut into slices: the file holds `token` as it is (an
  // empty one: the slice in progress starts from its first page) and
  // `progress`.
  Error SaveProgress(const std::string& token, CursorIdentity progress, bool finished);

 private:
  // Writes `next` with this run's identity, as Save says.
  Error Write(CursorState next);

  std::string path_;
  CursorIdentity identity_;
  CursorState state_;
  // The file's text as last read or written; empty when there is none.
  std::string on_disk_;
  FileLock lock_;
};

}  // namespace sedgeway

#endif  // SEDGEWAY_CLI_RUN_CURSOR_FILE_H_
