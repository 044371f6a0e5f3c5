#include "cli/run/cursor_file.h"

#include <map>
#include <utility>

#include "base/format/text.h"
#include "services/config/config.h"

namespace sedgeway {

namespace {

constexpr std::string_view kFormatKey = "sedgeway-cursor";
constexpr std::string_view kFormatVersion = "1";
constexpr std::string_view kEncodingKey = "token-encoding";
constexpr std::string_view kFinishedKey = "finished";

Error Invalid(std::string_view path, const std::string& why) {
  return NewValidationError("invalid cursor file: " + std::string(path) + ": " + why);
}

Error CannotRead(std::string_view path, const std::string& reason) {
  return NewValidationError("cannot read cursor file: " + std::string(path) + ": " + reason);
}

Error CannotWrite(std::string_view path, const std::string& reason) {
  return NewValidationError("cannot write cursor file: " + std::string(path) + ": " + reason);
}

// Calls visit(offset, size, printable) for each character of `text`: a UTF-8
// sequence, or one byte of invalid UTF-8. Control characters, DEL and bytes
// of invalid UTF-8 are not printable.
template <typename Visit>
void ForEachCharacter(std::string_view text, Visit visit) {
  for (size_t i = 0; i < text.size();) {
    int size = 0;
    const char32_t r = DecodeRune(text.substr(i), &size);
    const bool invalid = r == kRuneError && size == 1;
    visit(i, static_cast<size_t>(size), !invalid && r >= 0x20 && r != 0x7f);
    i += static_cast<size_t>(size);
  }
}

// The offset of the first character of `text` that is not printable; npos
// when every one is.
size_t FirstUnprintable(std::string_view text) {
  size_t found = std::string_view::npos;
  ForEachCharacter(text, [&found](size_t at, size_t, bool printable) {
    if (!printable && found == std::string_view::npos) found = at;
  });
  return found;
}

// `text` with "%" and every character that is not printable as %XX: one line
// of printable text that PercentDecode turns back into `text`.
std::string PercentEncode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  ForEachCharacter(text, [&](size_t at, size_t size, bool printable) {
    for (size_t k = at; k < at + size; ++k) {
      const auto byte = static_cast<unsigned char>(text[k]);
      if (printable && byte != '%') {
        out.push_back(static_cast<char>(byte));
      } else {
        out.push_back('%');
        out.push_back(kHex[byte >> 4]);
        out.push_back(kHex[byte & 0xf]);
      }
    }
  });
  return out;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool PercentDecode(std::string_view text, std::string* out) {
  out->clear();
  out->reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out->push_back(text[i]);
      continue;
    }
    if (i + 2 >= text.size()) return false;
    const int hi = HexDigit(text[i + 1]), lo = HexDigit(text[i + 2]);
    if (hi < 0 || lo < 0) return false;
    out->push_back(static_cast<char>(hi * 16 + lo));
    i += 2;
  }
  return true;
}

// The lines of `text`, each without its "\n" or "\r\n"; a final line end
// makes no empty line after it.
std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

Error TokenTooLarge(std::string_view path) {
  return Invalid(path,
                 "its token is larger than " + std::to_string(kMaxCursorTokenBytes) + " bytes");
}

// A value as a message shows it.
std::string Shown(const std::string& value) { return value.empty() ? "none" : GoQuote(value); }

// A value of an identity as it is compared: a server address without the
// final "/" that the client drops; an empty one, which earlier releases
// wrote for a settings file's `server: ''`, is the default server.
std::string_view Compared(std::string_view key, std::string_view value) {
  if (key != kCursorServerKey) return value;
  if (value.empty()) return kDefaultServer;
  if (value.ends_with('/')) value.remove_suffix(1);
  return value;
}

// What differs between the identity a file holds and the run's, key by key:
// "filter was "a", is "b"; end was none, is "6d"". Empty when nothing does.
std::string Differences(const CursorIdentity& file, const CursorIdentity& run) {
  std::map<std::string, std::string> in_file(file.begin(), file.end());
  std::string out;
  auto add = [&out](const std::string& key, const std::string& was, const std::string& is) {
    if (Compared(key, was) == Compared(key, is)) return;
    if (!out.empty()) out += "; ";
    out += key + " was " + Shown(was) + ", is " + Shown(is);
  };
  for (const auto& [key, value] : run) {
    const auto it = in_file.find(key);
    add(key, it == in_file.end() ? "" : it->second, value);
    if (it != in_file.end()) in_file.erase(it);
  }
  // Keys of the file that this run does not have, in the file's order.
  for (const auto& [key, value] : file) {
    if (in_file.count(key) != 0) add(key, value, "");
  }
  return out;
}

// Reads the cursor file at `path` and checks that it belongs to the run
// `identity` describes; *text gets the file's text ("" when missing).
Error Load(const std::string& path, const CursorIdentity& identity, CursorState* state,
           std::string* text) {
  std::string reason;
  text->clear();
  *state = CursorState();
  switch (ReadOwnFile(path, kMaxCursorBytes + 1, text, &reason)) {
    case FileRead::kMissing:
      text->clear();
      return Error();
    case FileRead::kLink:
      return Invalid(path, "a symbolic link, which is not followed");
    case FileRead::kOtherOwner:
      return Invalid(path, "owned by another user (" + reason + ")");
    case FileRead::kNotRegular:
      return Invalid(path, "not a regular file");
    case FileRead::kFailed:
      return CannotRead(path, reason);
    case FileRead::kRead:
      break;
  }
  if (Error err = ParseCursorText(path, *text, state)) return err;
  if (state->legacy) return Error();
  if (const std::string diff = Differences(state->identity, identity); !diff.empty()) {
    return NewValidationError("cursor file of another query: " + path + ": " + diff);
  }
  return Error();
}

}  // namespace

Error ParseCursorText(std::string_view path, std::string_view text, CursorState* state) {
  if (text.size() > kMaxCursorBytes) {
    return Invalid(path, "larger than " + std::to_string(kMaxCursorBytes) + " bytes");
  }
  const std::vector<std::string_view> lines = SplitLines(text);
  CursorState parsed;
  if (lines.size() <= 1) {
    // A bare token, as earlier releases wrote it: printable text only.
    parsed.legacy = true;
    const std::string_view token = lines.empty() ? std::string_view() : lines[0];
    if (const size_t at = FirstUnprintable(token); at != std::string_view::npos) {
      return Invalid(path, "binary data at byte " + std::to_string(at));
    }
    if (token.size() > kMaxCursorTokenBytes) return TokenTooLarge(path);
    parsed.token.assign(token);
    *state = std::move(parsed);
    return Error();
  }
  const std::string format_line = std::string(kFormatKey) + "=" + std::string(kFormatVersion);
  if (!lines[1].starts_with(std::string(kFormatKey) + "=")) {
    return Invalid(path, "its second line is not \"" + format_line + "\"");
  }
  if (lines[1] != format_line) {
    return Invalid(path, "format " + GoQuote(lines[1].substr(kFormatKey.size() + 1)) +
                             " is not one this version reads (" + std::string(kFormatVersion) +
                             ")");
  }
  std::string encoding, finished;
  bool has_encoding = false, has_finished = false;
  std::map<std::string, bool, std::less<>> seen;
  for (size_t n = 2; n < lines.size(); ++n) {
    const std::string where = "line " + std::to_string(n + 1);
    const size_t eq = lines[n].find('=');
    if (eq == std::string_view::npos || eq == 0) return Invalid(path, where + " is not key=value");
    const std::string_view key = lines[n].substr(0, eq);
    std::string value;
    if (!PercentDecode(lines[n].substr(eq + 1), &value)) {
      return Invalid(path, where + " holds a % that is not followed by two hex digits");
    }
    if (!seen.emplace(std::string(key), true).second || key == kFormatKey) {
      return Invalid(path, where + " repeats " + GoQuote(key));
    }
    if (key == kEncodingKey) {
      encoding = std::move(value);
      has_encoding = true;
    } else if (key == kCursorSlicesKey || key == kCursorSliceKey || key == kCursorSkipKey) {
      parsed.progress.emplace_back(std::string(key), std::move(value));
    } else if (key == kFinishedKey) {
      finished = std::move(value);
      has_finished = true;
    } else {
      parsed.identity.emplace_back(std::string(key), std::move(value));
    }
  }
  if (!has_encoding) return Invalid(path, "no " + std::string(kEncodingKey) + " line");
  if (!has_finished) return Invalid(path, "no " + std::string(kFinishedKey) + " line");
  if (finished != "yes" && finished != "no") {
    return Invalid(
        path, std::string(kFinishedKey) + " is " + GoQuote(finished) + ", not \"yes\" or \"no\"");
  }
  parsed.finished = finished == "yes";
  if (encoding == "plain") {
    if (const size_t at = FirstUnprintable(lines[0]); at != std::string_view::npos) {
      return Invalid(path, "binary data at byte " + std::to_string(at) + " of its plain token");
    }
    parsed.token.assign(lines[0]);
  } else if (encoding == "percent") {
    if (!PercentDecode(lines[0], &parsed.token)) {
      return Invalid(path, "its token holds a % that is not followed by two hex digits");
    }
  } else {
    return Invalid(path,
                   "token encoding " + GoQuote(encoding) + " is not \"plain\" or \"percent\"");
  }
  if (parsed.token.size() > kMaxCursorTokenBytes) return TokenTooLarge(path);
  *state = std::move(parsed);
  return Error();
}

std::string FormatCursorText(const CursorState& state) {
  const bool plain = FirstUnprintable(state.token) == std::string_view::npos;
  std::string text = plain ? state.token : PercentEncode(state.token);
  text += "\n";
  text += std::string(kFormatKey) + "=" + std::string(kFormatVersion) + "\n";
  text += std::string(kEncodingKey) + "=" + (plain ? "plain" : "percent") + "\n";
  for (const auto& [key, value] : state.identity) text += key + "=" + PercentEncode(value) + "\n";
  for (const auto& [key, value] : state.progress) text += key + "=" + PercentEncode(value) + "\n";
  text += std::string(kFinishedKey) + "=" + (state.finished ? "yes" : "no") + "\n";
  return text;
}

Error CursorFile::Open(const std::string& path, CursorIdentity identity, CursorFile* out) {
  if (path.empty()) return NewValidationError("cursor file name cannot be empty");
  // The identity must leave room for the largest token in a file that is
  // still read back.
  CursorState widest;
  widest.identity = identity;
  if (FormatCursorText(widest).size() + 3 * kMaxCursorTokenBytes > kMaxCursorBytes) {
    return Invalid(path, "the query is too long to keep in it");
  }
  CursorFile file;
  file.path_ = path;
  file.identity_ = std::move(identity);
  // Checked before the lock is taken, so that a file refused leaves nothing
  // beside it; then read again under the lock, as the run that held it last
  // left it.
  if (Error err = Load(path, file.identity_, &file.state_, &file.on_disk_)) return err;
  // Saving makes a new file beside the old one: try that now, before anything
  // is sent, rather than after the first page has been printed; and before
  // the lock file is made there, so that a folder that cannot be written is
  // named as the cursor file's.
  std::string reason;
  if (!CanCreateBeside(path, &reason)) return CannotWrite(path, reason);
  const std::string lock_path = path + ".lock";
  switch (file.lock_.Acquire(lock_path, &reason)) {
    case LockResult::kLocked:
      break;
    case LockResult::kBusy:
      return NewValidationError("cursor file in use: " + path + ": another run holds its lock " +
                                lock_path);
    case LockResult::kLink:
      return Invalid(path,
                     "its lock file " + lock_path + " is a symbolic link, which is not followed");
    case LockResult::kOtherOwner:
      return Invalid(path,
                     "its lock file " + lock_path + " is owned by another user (" + reason + ")");
    case LockResult::kFailed:
      return NewValidationError("cannot write cursor lock file: " + lock_path + ": " + reason);
  }
  if (Error err = Load(path, file.identity_, &file.state_, &file.on_disk_)) return err;
  if (!file.on_disk_.empty() && !MayWrite(path, &reason)) return CannotWrite(path, reason);
  *out = std::move(file);
  return Error();
}

Error CursorFile::CheckToken(const std::string& token) {
  if (token.size() <= kMaxCursorTokenBytes) return Error();
  return Error::Plain("the service sent a continuation token of " + std::to_string(token.size()) +
                      " bytes; a cursor file keeps at most " +
                      std::to_string(kMaxCursorTokenBytes));
}

Error CursorFile::Save(const std::string& token, bool finished) {
  if (Error err = CheckToken(token)) return err;
  CursorState next;
  next.token = token.empty() ? state_.token : token;
  next.finished = finished;
  // A file not yet made, for a run that has no place to keep yet.
  if (on_disk_.empty() && next.token.empty() && !finished) return Error();
  return Write(std::move(next));
}

Error CursorFile::SaveProgress(const std::string& token, CursorIdentity progress, bool finished) {
  if (Error err = CheckToken(token)) return err;
  CursorState next;
  next.token = token;
  next.finished = finished;
  next.progress = std::move(progress);
  return Write(std::move(next));
}

Error CursorFile::Write(CursorState next) {
  next.identity = identity_;
  const std::string text = FormatCursorText(next);
  if (text == on_disk_) return Error();
  if (std::string reason; !WriteFileAtomically(path_, text, &reason)) {
    // The file was fit for use when the run began: what fails now is the
    // system (a full disk, a quota, an I/O error), not the choice of file.
    return SedgewayError(std::string(kResourceError),
                         "cannot write cursor file: " + path_ + ": " + reason,
                         "Make room on its disk (or check the device), then run again with the "
                         "same cursor file",
                         Error(), 1);
  }
  on_disk_ = text;
  state_ = std::move(next);
  return Error();
}

}  // namespace sedgeway
