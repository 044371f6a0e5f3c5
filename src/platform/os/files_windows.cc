#include <windows.h>

#include <cstdint>
#include <utility>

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

std::string ResolveLinks(const std::string& path) {
  std::wstring wide;
  std::string reason;
  if (!Widen(path, &wide, &reason)) return path;
  const HANDLE h = CreateFileW(wide.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return path;
  HandleCloser closer{h};
  std::wstring final_path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n =
        GetFinalPathNameByHandleW(h, final_path.data(), static_cast<DWORD>(final_path.size()), 0);
    if (n == 0) return path;
    if (n < final_path.size()) {
      final_path.resize(n);
      break;
    }
    final_path.resize(n);
  }
  // "\\?\C:\dir\file" and "\\?\UNC\server\share\file" in their usual forms.
  std::wstring_view v = final_path;
  if (v.starts_with(L"\\\\?\\UNC\\")) return NarrowUTF16(L"\\\\" + std::wstring(v.substr(8)));
  if (v.starts_with(L"\\\\?\\") && v.size() >= 6 && v[5] == L':') return NarrowUTF16(v.substr(4));
  return NarrowUTF16(v);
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

}  // namespace sedgeway
