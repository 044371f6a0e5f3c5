#include <windows.h>
// After windows.h, which they need.
#include <aclapi.h>
#include <sddl.h>

#include <memory>
#include <utility>
#include <vector>

#include "platform/os/env.h"
#include "platform/os/utf16_windows.h"

namespace sedgeway {

const bool kEnvNamesIgnoreCase = true;
const bool kUnnamedLocaleIsUTF8 = true;

bool LookupEnv(std::string_view name, std::string* value) {
  std::wstring wide_name;
  if (name.empty() || !WidenUTF8(name, &wide_name)) return false;
  std::wstring buffer(256, L'\0');
  for (;;) {
    // A variable set to the empty text gives 0 too, without an error.
    SetLastError(ERROR_SUCCESS);
    const DWORD n = GetEnvironmentVariableW(wide_name.c_str(), buffer.data(),
                                            static_cast<DWORD>(buffer.size()));
    if (n == 0) {
      if (GetLastError() != ERROR_SUCCESS) return false;
      value->clear();
      return true;
    }
    if (n < buffer.size()) {
      buffer.resize(n);
      *value = NarrowUTF16(buffer);
      return true;
    }
    buffer.resize(n);  // n counts the terminating zero when the buffer is short
  }
}

bool UserHomeDir(std::string* dir) {
  // As Go's os.UserHomeDir: the user profile, from the variable.
  std::string home = GetEnv("USERPROFILE");
  if (home.empty()) return false;
  *dir = std::move(home);
  return true;
}

namespace {

struct HandleCloser {
  HANDLE h;
  ~HandleCloser() { CloseHandle(h); }
};

// The SID of the user running the process; empty when it cannot be read.
std::vector<BYTE> ProcessUserSID() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
  HandleCloser closer{token};
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<BYTE> info(size);
  if (size == 0 || !GetTokenInformation(token, TokenUser, info.data(), size, &size)) return {};
  const PSID sid = reinterpret_cast<TOKEN_USER*>(info.data())->User.Sid;
  std::vector<BYTE> copy(GetLengthSid(sid));
  if (!CopySid(static_cast<DWORD>(copy.size()), copy.data(), sid)) return {};
  return copy;
}

// An account or group as Windows names it to people: "HOST\name", else the
// SID's text ("S-1-5-21-...").
std::string AccountName(PSID sid) {
  wchar_t name[256], domain[256];
  DWORD name_size = 256, domain_size = 256;
  SID_NAME_USE use;
  if (LookupAccountSidW(nullptr, sid, name, &name_size, domain, &domain_size, &use)) {
    std::wstring full = domain_size > 0 ? std::wstring(domain) + L"\\" + name : std::wstring(name);
    return NarrowUTF16(full);
  }
  wchar_t* text = nullptr;
  if (!ConvertSidToStringSidW(sid, &text)) return "an unknown account";
  std::string s = NarrowUTF16(text);
  LocalFree(text);
  return s;
}

// The user, the system itself and the administrators: who may own and write
// a file that is trusted.
bool IsTrusted(PSID sid, PSID user) {
  return (user != nullptr && EqualSid(sid, user)) || IsWellKnownSid(sid, WinLocalSystemSid) ||
         IsWellKnownSid(sid, WinBuiltinAdministratorsSid);
}

// Groups that every user of the system is in.
bool IsEveryone(PSID sid) {
  for (const WELL_KNOWN_SID_TYPE type : {WinWorldSid, WinAuthenticatedUserSid, WinBuiltinUsersSid,
                                         WinInteractiveSid, WinAnonymousSid, WinBuiltinGuestsSid}) {
    if (IsWellKnownSid(sid, type)) return true;
  }
  return false;
}

// Who owns the open file and who may write to it, from its security
// descriptor (the ACLs that stand in for POSIX owner and mode bits). False
// when the descriptor cannot be read.
bool WindowsFileFacts(HANDLE file, FileFacts* facts) {
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetSecurityInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                      &owner, nullptr, &dacl, nullptr, &descriptor) != ERROR_SUCCESS) {
    return false;
  }
  std::vector<BYTE> user = ProcessUserSID();
  const PSID user_sid = user.empty() ? nullptr : user.data();
  if (owner != nullptr && !IsTrusted(owner, user_sid)) facts->other_owner = AccountName(owner);
  if (dacl == nullptr) {
    facts->other_writers = "every user";  // no list: everyone has full access
  } else {
    // Rights that let someone change what the file holds.
    constexpr ACCESS_MASK kWrite =
        FILE_WRITE_DATA | FILE_APPEND_DATA | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
      void* entry = nullptr;
      if (!GetAce(dacl, i, &entry)) continue;
      const auto* header = static_cast<ACE_HEADER*>(entry);
      if (header->AceType != ACCESS_ALLOWED_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE)) {
        continue;
      }
      const auto* ace = static_cast<ACCESS_ALLOWED_ACE*>(entry);
      const PSID sid = const_cast<DWORD*>(&ace->SidStart);
      if ((ace->Mask & kWrite) == 0 || IsTrusted(sid, user_sid) ||
          (owner != nullptr && EqualSid(sid, owner)) ||
          IsWellKnownSid(sid, WinCreatorOwnerRightsSid)) {
        continue;
      }
      if (IsEveryone(sid)) {
        facts->other_writers = "every user";
        break;
      }
      if (facts->other_writers.empty()) facts->other_writers = AccountName(sid);
    }
  }
  LocalFree(descriptor);
  return true;
}

class Process final : public Environment {
 public:
  bool LookupVar(std::string_view name, std::string* value) const override {
    return LookupEnv(name, value);
  }

  bool HomeDir(std::string* dir) const override { return UserHomeDir(dir); }

  bool WorkingDir(std::string* dir) const override {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
      const DWORD n = GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data());
      if (n == 0) return false;
      if (n < buffer.size()) {
        buffer.resize(n);
        *dir = NarrowUTF16(buffer);
        return true;
      }
      buffer.resize(n);
    }
  }

  PathKind KindOf(const std::string& path) const override {
    std::wstring wide;
    if (!WidenUTF8(path, &wide)) return PathKind::kNone;
    // Opened without access rights, to follow symbolic links to what they
    // name; backup semantics so that directories open too.
    const HANDLE h =
        CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return PathKind::kNone;
    HandleCloser closer{h};
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(h, &info)) return PathKind::kFile;  // a device
    return (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? PathKind::kDirectory
                                                              : PathKind::kFile;
  }

  std::optional<std::string> ReadSmallFile(const std::string& path,
                                           const FileVetter& vet) const override {
    std::wstring wide;
    if (!WidenUTF8(path, &wide)) return std::nullopt;
    // GENERIC_READ includes the right to read the security descriptor. A
    // directory does not open this way.
    const HANDLE h = CreateFileW(wide.c_str(), GENERIC_READ,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return std::nullopt;
    HandleCloser closer{h};
    // Only files on disk: a pipe or a console would block or never end.
    BY_HANDLE_FILE_INFORMATION info;
    LARGE_INTEGER size;
    if (GetFileType(h) != FILE_TYPE_DISK || !GetFileInformationByHandle(h, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || !GetFileSizeEx(h, &size) ||
        size.QuadPart < 0 || static_cast<uint64_t>(size.QuadPart) > kMaxSmallFileBytes) {
      return std::nullopt;
    }
    FileFacts facts;
    if (!WindowsFileFacts(h, &facts) || !vet(facts)) return std::nullopt;
    std::string content(static_cast<size_t>(size.QuadPart) + 1, '\0');
    size_t filled = 0;
    for (;;) {
      if (filled == content.size()) {
        // The file has grown since: read on, up to one byte more than allowed.
        if (content.size() > kMaxSmallFileBytes) break;
        content.resize(kMaxSmallFileBytes + 1);
      }
      DWORD n = 0;
      if (!ReadFile(h, content.data() + filled, static_cast<DWORD>(content.size() - filled), &n,
                    nullptr)) {
        return std::nullopt;
      }
      if (n == 0) break;
      filled += n;
    }
    if (filled > kMaxSmallFileBytes) return std::nullopt;
    content.resize(filled);
    return content;
  }
};

}  // namespace

const Environment& ProcessEnvironment() {
  static const Process process;
  return process;
}

}  // namespace sedgeway
