#include <windows.h>
// After windows.h, which they need.
#include <aclapi.h>
#include <sddl.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "platform/os/files.h"
#include "platform/os/utf16_windows.h"

namespace sedgeway {

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

std::string LastErrorText() { return SystemErrorText(GetLastError()); }

// A path as the wide calls take it; false, with the reason, for a path that
// is not UTF-8 text.
bool Widen(const std::string& path, std::wstring* wide, std::string* reason) {
  if (WidenUTF8(path, wide)) return true;
  *reason = SystemErrorText(ERROR_INVALID_NAME);
  return false;
}

struct HandleCloser {
  HANDLE h;
  ~HandleCloser() { CloseHandle(h); }
};

// A new, empty file beside `target`, open for writing; its name goes to
// *name. INVALID_HANDLE_VALUE with the reason on failure. `flags` are added
// to the file's attributes (FILE_FLAG_DELETE_ON_CLOSE for a probe).
HANDLE CreateBeside(const std::string& target, DWORD flags, std::wstring* name,
                    std::string* reason) {
  std::wstring base;
  if (!Widen(target, &base, reason)) return INVALID_HANDLE_VALUE;
  static constexpr wchar_t kLetters[] =
      L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  // Six letters as mkstemp makes them; a name already taken is tried again.
  uint64_t seed = GetTickCount64() * 6364136223846793005ULL ^ GetCurrentProcessId();
  for (int attempt = 0; attempt < 100; ++attempt) {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    seed = seed * 6364136223846793005ULL + static_cast<uint64_t>(now.QuadPart) +
           1442695040888963407ULL;
    std::wstring candidate = base + L".tmp-";
    uint64_t bits = seed;
    for (int i = 0; i < 6; ++i, bits /= 62) candidate.push_back(kLetters[bits % 62]);
    const HANDLE h = CreateFileW(candidate.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_NORMAL | flags, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      *name = std::move(candidate);
      return h;
    }
    if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  *reason = LastErrorText();
  return INVALID_HANDLE_VALUE;
}

bool WriteAll(HANDLE h, std::string_view data) {
  while (!data.empty()) {
    const DWORD chunk = data.size() > (1u << 30) ? (1u << 30) : static_cast<DWORD>(data.size());
    DWORD n = 0;
    if (!WriteFile(h, data.data(), chunk, &n, nullptr)) return false;
    data.remove_prefix(n);
  }
  return true;
}

// Reads at most `limit` bytes of the open file `h` into *content.
FileRead ReadOpened(HANDLE h, size_t limit, std::string* content, std::string* reason) {
  std::string text(limit, '\0');
  size_t got = 0;
  while (got < text.size()) {
    const size_t want = text.size() - got;
    DWORD n = 0;
    if (!ReadFile(h, text.data() + got, want > (1u << 30) ? (1u << 30) : static_cast<DWORD>(want),
                  &n, nullptr)) {
      *reason = LastErrorText();
      return FileRead::kFailed;
    }
    if (n == 0) break;
    got += n;
  }
  text.resize(got);
  *content = std::move(text);
  return FileRead::kRead;
}

// One piece of the process token's information (TokenUser, TokenOwner);
// empty when it cannot be read.
std::vector<BYTE> TokenInfo(TOKEN_INFORMATION_CLASS kind) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
  HandleCloser closer{token};
  DWORD size = 0;
  GetTokenInformation(token, kind, nullptr, 0, &size);
  std::vector<BYTE> info(size);
  if (size == 0 || !GetTokenInformation(token, kind, info.data(), size, &size)) return {};
  return info;
}

// An account as Windows names it to people: "HOST\name", else the SID's
// text ("S-1-5-21-...").
std::string AccountName(PSID sid) {
  wchar_t name[256], domain[256];
  DWORD name_size = 256, domain_size = 256;
  SID_NAME_USE use;
  if (LookupAccountSidW(nullptr, sid, name, &name_size, domain, &domain_size, &use)) {
    return NarrowUTF16(domain_size > 0 ? std::wstring(domain) + L"\\" + name : std::wstring(name));
  }
  wchar_t* text = nullptr;
  if (!ConvertSidToStringSidW(sid, &text)) return "an unknown account";
  std::string s = NarrowUTF16(text);
  LocalFree(text);
  return s;
}

// Whether the open file is owned by the user running the process, or by the
// owner the process gives the files it makes (the Administrators group when
// elevated): the owners a file this program made can have. Otherwise the
// owner's name goes to *reason.
bool OwnedByThisUser(HANDLE h, std::string* reason) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const DWORD err = GetSecurityInfo(h, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr,
                                    nullptr, nullptr, &descriptor);
  if (err != ERROR_SUCCESS) {
    *reason = "its owner cannot be read: " + SystemErrorText(err);
    return false;
  }
  const std::vector<BYTE> user = TokenInfo(TokenUser);
  const std::vector<BYTE> default_owner = TokenInfo(TokenOwner);
  const bool own =
      owner != nullptr &&
      ((!user.empty() &&
        EqualSid(owner, reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid)) ||
       (!default_owner.empty() &&
        EqualSid(owner, reinterpret_cast<const TOKEN_OWNER*>(default_owner.data())->Owner)));
  if (!own) *reason = owner != nullptr ? AccountName(owner) : "an unknown account";
  LocalFree(descriptor);
  return own;
}

}  // namespace

FileRead ReadRegularFile(const std::string& path, size_t limit, std::string* content,
                         std::string* reason) {
  std::wstring wide;
  if (!Widen(path, &wide, reason)) return FileRead::kFailed;
  const HANDLE h =
      CreateFileW(wide.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD err = GetLastError();
    if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND) return FileRead::kMissing;
    // A directory does not open as a file: it is refused for what it is.
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      return FileRead::kNotRegular;
    }
    *reason = SystemErrorText(err);
    return FileRead::kFailed;
  }
  HandleCloser closer{h};
  // A pipe or a console would block or never end.
  if (GetFileType(h) != FILE_TYPE_DISK) return FileRead::kNotRegular;
  return ReadOpened(h, limit, content, reason);
}

FileRead ReadOwnFile(const std::string& path, size_t limit, std::string* content,
                     std::string* reason) {
  std::wstring wide;
  if (!Widen(path, &wide, reason)) return FileRead::kFailed;
  // The link itself, not what it names, is opened (a dangling one too);
  // backup semantics so that a directory opens and is refused for what it
  // is. GENERIC_READ includes the right to read the owner.
  const HANDLE h = CreateFileW(wide.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                               FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD err = GetLastError();
    if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND) return FileRead::kMissing;
    *reason = SystemErrorText(err);
    return FileRead::kFailed;
  }
  HandleCloser closer{h};
  if (GetFileType(h) != FILE_TYPE_DISK) return FileRead::kNotRegular;
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(h, &info)) {
    *reason = LastErrorText();
    return FileRead::kFailed;
  }
  if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return FileRead::kLink;
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return FileRead::kNotRegular;
  if (!OwnedByThisUser(h, reason)) return FileRead::kOtherOwner;
  return ReadOpened(h, limit, content, reason);
}

bool MayWrite(const std::string& path, std::string* reason) {
  std::wstring wide;
  if (!Widen(path, &wide, reason)) return false;
  // Opening for writing changes nothing, and fails as replacing would for a
  // read-only file or one the access list keeps from this user.
  const HANDLE h =
      CreateFileW(wide.c_str(), FILE_WRITE_DATA, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    *reason = LastErrorText();
    return false;
  }
  CloseHandle(h);
  return true;
}

bool CanCreateBeside(const std::string& target, std::string* reason) {
  std::wstring probe;
  const HANDLE h = CreateBeside(target, FILE_FLAG_DELETE_ON_CLOSE, &probe, reason);
  if (h == INVALID_HANDLE_VALUE) return false;
  CloseHandle(h);
  return true;
}

bool WriteFileAtomically(const std::string& target, std::string_view content, std::string* reason) {
  std::wstring wide_target;
  if (!Widen(target, &wide_target, reason)) return false;
  std::wstring temp;
  const HANDLE h = CreateBeside(target, 0, &temp, reason);
  if (h == INVALID_HANDLE_VALUE) return false;
  if (!WriteAll(h, content) || !FlushFileBuffers(h)) {
    *reason = LastErrorText();
    CloseHandle(h);
    DeleteFileW(temp.c_str());
    return false;
  }
  if (!CloseHandle(h) || !MoveFileExW(temp.c_str(), wide_target.c_str(),
                                      MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    *reason = LastErrorText();
    DeleteFileW(temp.c_str());
    return false;
  }
  return true;
}

LockResult FileLock::Acquire(const std::string& path, std::string* reason) {
  Release();
  std::wstring wide;
  if (!Widen(path, &wide, reason)) return LockResult::kFailed;
  // Opened, or made when missing; a link in its place is opened itself, never
  // followed. Not inheritable: a child process must not keep the lock.
  const HANDLE h = CreateFileW(wide.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    *reason = LastErrorText();
    return LockResult::kFailed;
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileType(h) != FILE_TYPE_DISK || !GetFileInformationByHandle(h, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    CloseHandle(h);
    *reason = "not a regular file";
    return LockResult::kFailed;
  }
  if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    CloseHandle(h);
    return LockResult::kLink;
  }
  if (!OwnedByThisUser(h, reason)) {
    CloseHandle(h);
    return LockResult::kOtherOwner;
  }
  // The whole range a file can have; the lock ends with the handle, that is
  // with the process at the latest.
  OVERLAPPED at_start = {};
  if (!LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD,
                  &at_start)) {
    const DWORD err = GetLastError();
    CloseHandle(h);
    if (err == ERROR_LOCK_VIOLATION || err == ERROR_IO_PENDING) return LockResult::kBusy;
    *reason = SystemErrorText(err);
    return LockResult::kFailed;
  }
  handle_ = reinterpret_cast<intptr_t>(h);
  return LockResult::kLocked;
}

void FileLock::Release() {
  if (handle_ == kNone) return;
  CloseHandle(reinterpret_cast<HANDLE>(handle_));
  handle_ = kNone;
}

}  // namespace sedgeway
