#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <utility>

#include "platform/os/env.h"
#include "platform/os/stdout_child.h"
#include "platform/os/utf16_windows.h"

namespace sedgeway {

const bool kSystemHasLess = false;

struct StdoutChild::State {
  HANDLE process = nullptr;
  HANDLE write_end = nullptr;  // the pipe, until it takes over fd 1
  int original_stdout = -1;    // fd 1 as it was, while the pipe is there
  bool finished = false;
};

namespace {

bool HasSeparator(std::wstring_view name) {
  return name.find_first_of(L"\\/:") != std::wstring_view::npos;
}

bool IsFile(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The program file `name` names. A name with a folder is taken as it is
// (".exe" added when it has no extension, as CreateProcess would); a bare
// name is looked for in the folders of PATH only, as name.exe or name.com,
// or as itself when it ends in one of them. Never a script: .bat and .cmd
// files run through cmd.exe, which would read the arguments as a shell does.
bool FindProgram(const std::wstring& name, std::wstring* path) {
  auto lower_ends_with = [](std::wstring_view s, std::wstring_view suffix) {
    if (s.size() < suffix.size()) return false;
    for (size_t i = 0; i < suffix.size(); ++i) {
      wchar_t c = s[s.size() - suffix.size() + i];
      if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c + 32);
      if (c != suffix[i]) return false;
    }
    return true;
  };
  const bool runnable = lower_ends_with(name, L".exe") || lower_ends_with(name, L".com");
  const size_t last_part = name.find_last_of(L"\\/:");
  const bool has_extension =
      name.find(L'.', last_part == std::wstring::npos ? 0 : last_part + 1) != std::wstring::npos;
  if (has_extension && !runnable) return false;
  const std::vector<std::wstring> candidates =
      runnable ? std::vector<std::wstring>{name}
               : std::vector<std::wstring>{name + L".exe", name + L".com"};
  if (HasSeparator(name)) {
    for (const std::wstring& c : candidates) {
      if (IsFile(c)) {
        *path = c;
        return true;
      }
    }
    return false;
  }
  std::string path_var;
  std::wstring dirs;
  if (!LookupEnv("PATH", &path_var) || !WidenUTF8(path_var, &dirs)) return false;
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(L';', start);
    if (end == std::wstring::npos) end = dirs.size();
    std::wstring dir = dirs.substr(start, end - start);
    start = end + 1;
    // A folder may be written in quotes ("C:\Program Files\x").
    if (dir.size() >= 2 && dir.front() == L'"' && dir.back() == L'"')
      dir = dir.substr(1, dir.size() - 2);
    if (dir.empty()) continue;  // an empty entry is not the working directory here
    if (dir.back() != L'\\' && dir.back() != L'/') dir.push_back(L'\\');
    for (const std::wstring& c : candidates) {
      if (IsFile(dir + c)) {
        *path = dir + c;
        return true;
      }
    }
  }
  return false;
}

// An inheritable copy of a standard handle for the child; nullptr when this
// process has none.
HANDLE InheritableCopy(DWORD which) {
  const HANDLE h = GetStdHandle(which);
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return nullptr;
  HANDLE copy = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), h, GetCurrentProcess(), &copy, 0, TRUE,
                       DUPLICATE_SAME_ACCESS)) {
    return nullptr;
  }
  return copy;
}

void CloseIfSet(HANDLE h) {
  if (h != nullptr) CloseHandle(h);
}

}  // namespace

StdoutChild::StdoutChild(std::unique_ptr<State> state) : state_(std::move(state)) {}

StdoutChild::~StdoutChild() { Finish(); }

std::unique_ptr<StdoutChild> StdoutChild::Start(const std::vector<std::string>& words) {
  if (words.empty()) return nullptr;
  std::wstring name, program, command_line;
  if (!WidenUTF8(words[0], &name) || !FindProgram(name, &program) ||
      !WidenUTF8(WindowsCommandLine(words), &command_line)) {
    return nullptr;
  }
  // Only the read end is inherited: the child must hold no write end of its
  // own input, so that it sees its end when this process closes it.
  HANDLE read_end = nullptr, write_end = nullptr;
  if (!CreatePipe(&read_end, &write_end, nullptr, 0)) return nullptr;
  if (!SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT)) {
    CloseHandle(read_end);
    CloseHandle(write_end);
    return nullptr;
  }
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = read_end;
  startup.hStdOutput = InheritableCopy(STD_OUTPUT_HANDLE);
  startup.hStdError = InheritableCopy(STD_ERROR_HANDLE);
  PROCESS_INFORMATION info = {};
  const BOOL started = CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                                      0, nullptr, nullptr, &startup, &info);
  CloseHandle(read_end);
  CloseIfSet(startup.hStdOutput);
  CloseIfSet(startup.hStdError);
  if (!started) {
    CloseHandle(write_end);
    return nullptr;
  }
  CloseHandle(info.hThread);
  auto state = std::make_unique<State>();
  state->process = info.hProcess;
  state->write_end = write_end;
  return std::unique_ptr<StdoutChild>(new StdoutChild(std::move(state)));
}

bool StdoutChild::TakeOverStdout() {
  State& s = *state_;
  if (s.finished || s.write_end == nullptr) return false;
  s.original_stdout = _dup(1);
  const int pipe_fd =
      _open_osfhandle(reinterpret_cast<intptr_t>(s.write_end), _O_WRONLY | _O_BINARY);
  if (pipe_fd >= 0) s.write_end = nullptr;  // the descriptor owns it now
  if (s.original_stdout < 0 || pipe_fd < 0 || _dup2(pipe_fd, 1) != 0) {
    if (pipe_fd >= 0) _close(pipe_fd);
    if (s.original_stdout >= 0) _close(s.original_stdout);
    s.original_stdout = -1;
    Finish();
    return false;
  }
  _close(pipe_fd);
  // Writes through the standard handle reach the pipe as well.
  SetStdHandle(STD_OUTPUT_HANDLE, reinterpret_cast<HANDLE>(_get_osfhandle(1)));
  return true;
}

void StdoutChild::Finish() {
  State& s = *state_;
  if (s.finished) return;
  s.finished = true;
  if (s.original_stdout >= 0) {
    // Replacing fd 1 closes the last write end of the pipe.
    _dup2(s.original_stdout, 1);
    _close(s.original_stdout);
    SetStdHandle(STD_OUTPUT_HANDLE, reinterpret_cast<HANDLE>(_get_osfhandle(1)));
  }
  CloseIfSet(s.write_end);
  WaitForSingleObject(s.process, INFINITE);
  CloseHandle(s.process);
}

}  // namespace sedgeway
