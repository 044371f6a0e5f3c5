#include "client/event_stream.h"

#include <utility>

namespace sedgeway {

void EventStream::Send(LogEvent event) {
  std::unique_lock<std::mutex> lock(mu_);
  // One writer: the slot is free here, since the previous Send waited for the
  // reader to empty it.
  slot_ = std::move(event);
  cv_.notify_all();
  cv_.wait(lock, [this] { return !slot_.has_value(); });
}

std::optional<LogEvent> EventStream::Receive() {
  std::unique_lock<std::mutex> lock(mu_);
  cv_.wait(lock, [this] { return slot_.has_value() || closed_; });
  if (!slot_.has_value()) return std::nullopt;
  std::optional<LogEvent> event = std::move(slot_);
  slot_.reset();
  cv_.notify_all();
  return event;
}

void EventStream::Close() {
  std::lock_guard<std::mutex> lock(mu_);
  closed_ = true;
  cv_.notify_all();
}

}  // namespace sedgeway
