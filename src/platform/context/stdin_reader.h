#ifndef SEDGEWAY_PLATFORM_CONTEXT_STDIN_READER_H_
#define SEDGEWAY_PLATFORM_CONTEXT_STDIN_READER_H_

#include <functional>
#include <string_view>

#include "platform/context/context.h"

namespace sedgeway {

// Reads standard input in chunks as they arrive, handing each to `consume`
// on the calling thread, until the input ends (true; also when it cannot be
// read, or cannot be waited on) or `stop` is cancelled (false; what has not
// been handed over by then is dropped). Cancelling `stop` wakes a read that
// is waiting for input. POSIX: poll() on descriptor 0 and a wake pipe.
// Windows: ReadFile on a thread of its own, one chunk ahead of `consume`;
// on cancellation that thread is left blocked in its read (the process is
// about to end) and whatever it reads later is dropped.
bool ReadStdinUntilStopped(Context& stop, const std::function<void(std::string_view)>& consume);

}  // namespace sedgeway

#endif  // SEDGEWAY_PLATFORM_CONTEXT_STDIN_READER_H_
