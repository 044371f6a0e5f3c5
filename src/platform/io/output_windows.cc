#include "platform/io/output.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/io/output_internal.h"
#include "platform/os/utf16_windows.h"

namespace sedgeway {

namespace {

// One WriteFile's length stays well inside a DWORD.
constexpr size_t kMaxWriteChunk = 1 << 20;

// How long a write to a pipe may stay blocked once writes are interrupted.
constexpr std::chrono::milliseconds kCancelPeriod{50};

std::atomic<bool> g_interruptible{false};
std::atomic<bool> g_interrupted{false};

// The threads blocked, or about to block, in a write to a pipe while writes
// are interruptible; the canceller started by InterruptBlockedWrites cancels
// their writes.
std::mutex g_writers_mu;
std::vector<HANDLE> g_writers;

// A handle to the calling thread that CancelSynchronousIo accepts, opened on
// its first interruptible write and closed when the thread ends.
class ThreadHandle {
 public:
  ThreadHandle() : handle_(OpenThread(THREAD_TERMINATE, FALSE, GetCurrentThreadId())) {}
  ~ThreadHandle() {
    if (handle_ != nullptr) CloseHandle(handle_);
  }
  ThreadHandle(const ThreadHandle&) = delete;
  ThreadHandle& operator=(const ThreadHandle&) = delete;
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

// Lists the calling thread among the writers for the life of the scope.
class PipeWriteScope {
 public:
  PipeWriteScope() {
    static thread_local ThreadHandle self;
    handle_ = self.get();
    if (handle_ == nullptr) return;
    std::lock_guard<std::mutex> lock(g_writers_mu);
    g_writers.push_back(handle_);
  }
  ~PipeWriteScope() {
    if (handle_ == nullptr) return;
    std::lock_guard<std::mutex> lock(g_writers_mu);
    g_writers.erase(std::find(g_writers.begin(), g_writers.end(), handle_));
  }
  PipeWriteScope(const PipeWriteScope&) = delete;
  PipeWriteScope& operator=(const PipeWriteScope&) = delete;

 private:
  HANDLE handle_ = nullptr;
};

HANDLE HandleOf(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

// The C runtime marks a standard descriptor that has no handle with -1, or
// with -2 (no console) in newer runtimes.
bool HasHandle(int fd) {
  const intptr_t h = _get_osfhandle(fd);
  return h != -1 && h != -2 && h != 0;
}

void ReopenClosedStandardStreams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (HasHandle(fd)) continue;
    const int opened = _open("NUL", (fd == 0 ? _O_RDONLY : _O_WRONLY) | _O_BINARY | _O_NOINHERIT);
    if (opened >= 0 && opened != fd) {
      _dup2(opened, fd);  // also makes it the process's standard handle
      _close(opened);
    }
  }
}

// What SetUpStandardStreams changed on the console, for RestoreConsole.
struct SavedMode {
  HANDLE handle;
  DWORD mode;
};
std::mutex g_console_mu;
std::vector<SavedMode> g_saved_modes;
UINT g_saved_output_cp = 0;  // 0: left as it was

}  // namespace

void FdWriter::WriteAll(std::string_view data) {
  if (failed_) return;
  // The handle may change under the same descriptor (the pager takes over
  // standard output), so it is looked up on every call.
  const HANDLE h = HandleOf(fd_);
  if (h == INVALID_HANDLE_VALUE || h == nullptr) return;
  // Only a pipe waits for its reader; files, NUL and the console take bytes.
  const bool interruptible = g_interruptible.load() && GetFileType(h) == FILE_TYPE_PIPE;
  while (!data.empty()) {
    const DWORD chunk = static_cast<DWORD>(std::min(data.size(), kMaxWriteChunk));
    DWORD written = 0;
    BOOL ok;
    if (interruptible) {
      PipeWriteScope scope;
      ok = WriteFile(h, data.data(), chunk, &written, nullptr);
    } else {
      ok = WriteFile(h, data.data(), chunk, &written, nullptr);
    }
    const DWORD error = ok ? ERROR_SUCCESS : GetLastError();
    if (ok) {
      data.remove_prefix(written);
      continue;
    }
    if (error == ERROR_OPERATION_ABORTED && g_interrupted.load()) {  // drop the rest
      if (fd_ == 1) CallInterruptedOutputHandler();
      return;
    }
    // The reader has gone: Windows says ERROR_NO_DATA once it has closed its
    // end, ERROR_BROKEN_PIPE for some pipes (the C runtime calls both EPIPE);
    // Wine says ERROR_PIPE_NOT_CONNECTED.
    if (error == ERROR_NO_DATA || error == ERROR_BROKEN_PIPE || error == ERROR_PIPE_NOT_CONNECTED) {
      CallBrokenPipeHandler();
      return;
    }
    // A handle open only for reading, or no longer open, takes no writes, as
    // a closed stream takes none.
    const bool takes_no_writes = error == ERROR_ACCESS_DENIED || error == ERROR_INVALID_HANDLE;
    Fail(takes_no_writes ? std::string() : SystemErrorText(error));
    return;
  }
}

void SetUpStandardStreams() {
  ReopenClosedStandardStreams();
  for (int fd = 0; fd <= 2; ++fd) _setmode(fd, _O_BINARY);
  std::lock_guard<std::mutex> lock(g_console_mu);
  for (int fd = 1; fd <= 2; ++fd) {
    const HANDLE h = HandleOf(fd);
    DWORD mode = 0;
    if (h == INVALID_HANDLE_VALUE || h == nullptr || !GetConsoleMode(h, &mode)) continue;
    if (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) continue;  // also: the same console twice
    if (SetConsoleMode(h, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING)) {
      g_saved_modes.push_back({h, mode});
    }
  }
  // 0 when no console is attached.
  const UINT cp = GetConsoleOutputCP();
  if (cp != 0 && cp != CP_UTF8 && SetConsoleOutputCP(CP_UTF8)) g_saved_output_cp = cp;
}

void RestoreConsole() {
  std::lock_guard<std::mutex> lock(g_console_mu);
  for (const SavedMode& saved : g_saved_modes) SetConsoleMode(saved.handle, saved.mode);
  g_saved_modes.clear();
  if (g_saved_output_cp != 0) SetConsoleOutputCP(g_saved_output_cp);
  g_saved_output_cp = 0;
}

void ReportBrokenPipesAsWriteErrors() {}

void EnableWriteInterruption() { g_interruptible.store(true); }

void InterruptBlockedWrites() {
  if (!g_interruptible.load() || g_interrupted.exchange(true)) return;
  // Pipes cannot be polled for room: a write that is still blocked a moment
  // after the interruption, or blocks later, is cancelled instead. Runs until
  // the process ends, which the interruption is about to bring.
  std::thread([] {
    for (;;) {
      std::this_thread::sleep_for(kCancelPeriod);
      std::lock_guard<std::mutex> lock(g_writers_mu);
      for (HANDLE writer : g_writers) CancelSynchronousIo(writer);
    }
  }).detach();
}

}  // namespace sedgeway
