/*
 * Keeps a paging run's place in a one-line text file. Open reads and checks the file and finds out
 * early whether it can be replaced; Save replaces it whole and only then updates the token in
 * memory. Both go through the same parser, so whatever Save writes a later Open accepts. Open
 * reports validation errors, Save plain ones.
 */
#include "cli/cursor_file.h"

#include <utility>

#include "platform/format/text.h"
#include "platform/os/files.h"

namespace sedgeway {

namespace {

Error Invalid(std::string_view path, const std::string& why) {
  return NewValidationError("invalid cursor file: " + std::string(path), Error::Plain(why));
}

Error CannotRead(std::string_view path, const std::string& reason) {
  return NewValidationError("cannot read cursor file: " + std::string(path), Error::Plain(reason));
}

Error CannotWrite(std::string_view path, const std::string& reason) {
  return NewValidationError("cannot write cursor file: " + std::string(path), Error::Plain(reason));
}

}  // namespace

Error ParseCursorText(std::string_view path, std::string_view text, std::string* token) {
  if (text.size() > kMaxCursorBytes) {
    return Invalid(path, "larger than " + std::to_string(kMaxCursorBytes) + " bytes");
  }
  // Takes off one line end at most: "abc\r\n" gives "abc", while "a\n\n" keeps a newline and is
  // refused just below.
  if (!text.empty() && text.back() == '\n') {
    text.remove_suffix(1);
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
  }
  if (text.find('\n') != std::string_view::npos) return Invalid(path, "more than one line");
  for (size_t i = 0; i < text.size();) {
    int size = 0;
    const char32_t r = DecodeRune(text.substr(i), &size);
    // kRuneError can also be a real character in the text; only with size 1 does it mark a byte
    // that does not decode.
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
  std::string text, reason;
  // Asks for one byte more than the limit, so that the parser can tell a file of exactly the limit
  // from a larger one.
  switch (ReadRegularFile(path, kMaxCursorBytes + 1, &text, &reason)) {
    case FileRead::kMissing:
      break;
    case FileRead::kNotRegular:
      return Invalid(path, "not a regular file");
    case FileRead::kFailed:
      return CannotRead(path, reason);
    case FileRead::kRead:
      if (Error err = ParseCursorText(path, text, &file.token_)) return err;
      // Moving a new file over a symbolic link would replace the link, so the file behind it
      // becomes the target.
      file.target_ = ResolveLinks(path);
      if (!MayWrite(file.target_, &reason)) return CannotWrite(path, reason);
      break;
  }
  // Saving makes a new file beside the old one: try that now, before anything
  // is sent, rather than after the first page has been printed.
  if (!CanCreateBeside(file.target_, &reason)) return CannotWrite(path, reason);
  *out = std::move(file);
  return Error();
}

Error CursorFile::Save(const std::string& token) {
  // An empty token would send the next run back to the beginning.
  if (token.empty() || token == token_) return Error();
  const std::string text = token + "\n";
  std::string read_back;
  // Comparing matters as well as parsing: a token ending in "\r" parses without error but loses
  // that byte as part of the line end.
  if (ParseCursorText(path_, text, &read_back) || read_back != token) {
    return Error::Plain("cannot keep the continuation token in cursor file " + path_ +
                        ": it is not one line of text of at most " +
                        std::to_string(kMaxCursorBytes) + " bytes");
  }
  if (std::string reason; !WriteFileAtomically(target_, text, &reason)) {
    return Error::Plain("failed to write cursor file " + path_ + ": " + reason);
  }
  // Set only after the write succeeded, so a failed save can be tried again with the same token.
  token_ = token;
  return Error();
}

}  // namespace sedgeway
