#include "platform/context/stdin_reader.h"

#include <io.h>
#include <windows.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace sedgeway {

namespace {

constexpr DWORD kChunkBytes = 64 * 1024;

// What the reading thread hands over. Shared with that thread, which may
// outlive the call.
struct Handover {
  std::mutex mu;
  std::condition_variable cv;
  std::string chunk;
  bool full = false;       // chunk waits to be taken
  bool ended = false;      // the input has ended or failed
  bool abandoned = false;  // the caller has returned
};

void ReadInto(const std::shared_ptr<Handover>& h, HANDLE in) {
  std::vector<char> buffer(kChunkBytes);
  for (;;) {
    DWORD n = 0;
    const BOOL ok = ReadFile(in, buffer.data(), kChunkBytes, &n, nullptr);
    // A console read that Ctrl+C broke off: the interrupt, if it is one,
    // arrives through the console handler.
    if (!ok && GetLastError() == ERROR_OPERATION_ABORTED) continue;
    std::unique_lock<std::mutex> lock(h->mu);
    if (h->abandoned) return;
    // A pipe whose writer has closed fails with ERROR_BROKEN_PIPE; a file at
    // its end reads nothing.
    if (!ok || n == 0) {
      h->ended = true;
      h->cv.notify_all();
      return;
    }
    h->chunk.assign(buffer.data(), n);
    h->full = true;
    h->cv.notify_all();
    h->cv.wait(lock, [&h] { return !h->full || h->abandoned; });
    if (h->abandoned) return;
  }
}

}  // namespace

bool ReadStdinUntilStopped(Context& stop, const std::function<void(std::string_view)>& consume) {
  const HANDLE in = reinterpret_cast<HANDLE>(_get_osfhandle(0));
  if (in == INVALID_HANDLE_VALUE || in == nullptr) return true;
  auto h = std::make_shared<Handover>();
  std::thread([h, in] { ReadInto(h, in); }).detach();
  const int handle = stop.OnCancel([h] {
    std::lock_guard<std::mutex> lock(h->mu);
    h->cv.notify_all();
  });
  bool ended = false;
  for (;;) {
    std::unique_lock<std::mutex> lock(h->mu);
    h->cv.wait(lock, [&] { return h->full || h->ended || stop.Done(); });
    if (stop.Done()) break;
    if (!h->full) {
      ended = true;
      break;
    }
    const std::string chunk = std::move(h->chunk);
    h->chunk.clear();
    h->full = false;
    h->cv.notify_all();  // the reader goes on while the chunk is consumed
    lock.unlock();
    consume(chunk);
  }
  {
    std::lock_guard<std::mutex> lock(h->mu);
    h->abandoned = true;
    h->cv.notify_all();
  }
  stop.RemoveOnCancel(handle);
  return ended;
}

}  // namespace sedgeway
