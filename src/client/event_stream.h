#ifndef SEDGEWAY_CLIENT_EVENT_STREAM_H_
#define SEDGEWAY_CLIENT_EVENT_STREAM_H_

#include <condition_variable>
#include <mutex>
#include <optional>

#include "client/records.h"

namespace sedgeway {

// An unbuffered, single-writer single-reader channel of log events: Send
// returns only once the reader has taken the event, so the writer is never
// more than one event ahead of the reader.
class EventStream {
 public:
  EventStream() = default;
  EventStream(const EventStream&) = delete;
  EventStream& operator=(const EventStream&) = delete;

  // Blocks until the reader has taken the event. Must not be called after Close.
  void Send(LogEvent event);
  // Blocks until an event arrives (returned) or the stream is closed (nullopt).
  std::optional<LogEvent> Receive();
  // Marks the end of the stream; the reader sees nullopt once it has taken
  // every event already sent. Idempotent.
  void Close();

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::optional<LogEvent> slot_;
  bool closed_ = false;
};

}  // namespace sedgeway

#endif  // SEDGEWAY_CLIENT_EVENT_STREAM_H_
