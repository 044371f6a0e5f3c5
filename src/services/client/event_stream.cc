#include "services/client/event_stream.h"

#include <utility>

namespace sedgeway {

void EventStream::Put(std::optional<LogEvent> event, std::optional<std::string> checkpoint) {
  std::unique_lock<std::mutex> lock(mu_);
  // One writer: the slot is free here, since the previous Put waited for the
  // reader to empty it.
  slot_ = std::move(event);
  checkpoint_ = std::move(checkpoint);
  cv_.notify_all();
  cv_.wait(lock, [this] { return !slot_.has_value() && !checkpoint_.has_value(); });
}

void EventStream::Send(LogEvent event) { Put(std::move(event), std::nullopt); }

void EventStream::SendCheckpoint(std::string token) { Put(std::nullopt, std::move(token)); }

std::optional<LogEvent> EventStream::Receive(const CheckpointFunc& on_checkpoint) {
  std::unique_lock<std::mutex> lock(mu_);
  for (;;) {
    cv_.wait(lock, [this] { return slot_.has_value() || checkpoint_.has_value() || closed_; });
    if (checkpoint_.has_value()) {
      std::string token = std::move(*checkpoint_);
      checkpoint_.reset();
      cv_.notify_all();
      if (on_checkpoint) {
        // Without the lock: the writer may go on while the reader records.
        lock.unlock();
        on_checkpoint(token);
        lock.lock();
      }
      continue;
    }
    if (!slot_.has_value()) return std::nullopt;
    std::optional<LogEvent> event = std::move(slot_);
    slot_.reset();
    cv_.notify_all();
    return event;
  }
}

void EventStream::Close() {
  std::lock_guard<std::mutex> lock(mu_);
  closed_ = true;
  cv_.notify_all();
}

}  // namespace sedgeway
