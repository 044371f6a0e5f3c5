#include "platform/io/hangup.h"

namespace sedgeway {

// A pipe's write end cannot be polled, and PeekNamedPipe needs read access:
// the reader's going is learnt from the write that fails.
StdoutReader WaitForStdoutHangup(int /*wait_millis*/) { return StdoutReader::kUnknown; }

}  // namespace sedgeway
