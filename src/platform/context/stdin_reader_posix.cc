/*
 * Waits in poll() on standard input and a wake pipe together; the callback registered with the
 * context writes one byte to that pipe, which ends the wait.
 */
#include "platform/context/stdin_reader.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace sedgeway {

bool ReadStdinUntilStopped(Context& stop, const std::function<void(std::string_view)>& consume) {
  int wake[2];
  if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) return true;
  const int handle = stop.OnCancel([w = wake[1]] {
    const char c = 0;
    (void)!write(w, &c, 1);
  });
  bool ended = false;
  char chunk[64 * 1024];
  while (!stop.Done()) {
    pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {wake[0], POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // Checked before standard input, so input that is ready together with the wake byte stays
    // unread.
    if (fds[1].revents != 0) break;
    const ssize_t n = read(STDIN_FILENO, chunk, sizeof chunk);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) {
      ended = true;
      break;
    }
    consume(std::string_view(chunk, static_cast<size_t>(n)));
  }
  // Unregistered before the pipe closes, because the callback writes to wake[1].
  stop.RemoveOnCancel(handle);
  close(wake[0]);
  close(wake[1]);
  return ended;
}

}  // namespace sedgeway
