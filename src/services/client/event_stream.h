#ifndef SEDGEWAY_SERVICES_CLIENT_EVENT_STREAM_H_
#define SEDGEWAY_SERVICES_CLIENT_EVENT_STREAM_H_

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "services/client/records.h"

namespace sedgeway {

// An unbuffered, single-writer single-reader channel of log events: Send
// returns only once the reader has taken the event, so the writer is never
// more than one event ahead of the reader.
//
// Between events the writer may place checkpoints: the continuation token
// that holds once every event sent before it has been dealt with. The reader
// meets a checkpoint only after it has asked for the next event, that is,
// after it has finished with the previous one; this is what lets it record
// how far it got without ever running ahead of its own output.
class EventStream {
 public:
  using CheckpointFunc = std::function<void(const std::string& token)>;

  EventStream() = default;
  EventStream(const EventStream&) = delete;
  EventStream& operator=(const EventStream&) = delete;

  // Blocks until the reader has taken the event. Must not be called after Close.
  void Send(LogEvent event);
  // Blocks until the reader has taken the checkpoint. Must not be called
  // after Close.
  void SendCheckpoint(std::string token);
  // Blocks until an event arrives (returned) or the stream is closed
  // (nullopt). Checkpoints met on the way go to on_checkpoint, on the
  // reader's thread, in order; without it they are dropped.
  std::optional<LogEvent> Receive(const CheckpointFunc& on_checkpoint = nullptr);
  // Marks the end of the stream; the reader sees nullopt once it has taken
  // every event already sent. Idempotent.
  void Close();

 private:
  // Puts one item in the slot and waits until the reader has emptied it.
  void Put(std::optional<LogEvent> event, std::optional<std::string> checkpoint);

  std::mutex mu_;
  std::condition_variable cv_;
  // At most one of the two is set.
  std::optional<LogEvent> slot_;
  std::optional<std::string> checkpoint_;
  bool closed_ = false;
};

}  // namespace sedgeway

#endif  // SEDGEWAY_SERVICES_CLIENT_EVENT_STREAM_H_
