#ifndef SEDGEWAY_SERVICES_CLIENT_REQUEST_GATE_H_
#define SEDGEWAY_SERVICES_CLIENT_REQUEST_GATE_H_

#include <condition_variable>
#include <mutex>

#include "base/errors/error.h"
#include "platform/context/context.h"

namespace sedgeway {

// Admits the attempts of the clients that share it: each attempt, retries
// included, enters before its request goes out and leaves once its answer is
// read (or its failure known). Safe from any thread.
class RequestGate {
 public:
  virtual ~RequestGate() = default;
  // Waits for room for one more attempt. The context's error when it ends
  // first; the attempt then holds no place.
  virtual Error Enter(Context& ctx) = 0;
  // Ends an attempt that Enter admitted: `status` is the HTTP status, or 0
  // when none came. True when a 429 made the gate narrower: the service asked
  // for less and now gets it, so that refusal is no failure of the attempt.
  virtual bool Leave(int status) = 0;
};

// One attempt admitted by a gate, or by none: it leaves the gate once, with
// the status given to Release, or with 0 when dropped unreleased.
class GateTicket {
 public:
  GateTicket() = default;
  explicit GateTicket(RequestGate* gate) : gate_(gate) {}
  GateTicket(GateTicket&& other) noexcept : gate_(other.gate_) { other.gate_ = nullptr; }
  GateTicket& operator=(GateTicket&& other) noexcept {
    if (this != &other) {
      Release(0);
      gate_ = other.gate_;
      other.gate_ = nullptr;
    }
    return *this;
  }
  GateTicket(const GateTicket&) = delete;
  GateTicket& operator=(const GateTicket&) = delete;
  ~GateTicket() { Release(0); }

  // What RequestGate::Leave answers; false without a gate or once released.
  bool Release(int status) {
    RequestGate* gate = gate_;
    gate_ = nullptr;
    return gate != nullptr && gate->Leave(status);
  }

 private:
  RequestGate* gate_ = nullptr;
};

// At most limit() attempts at once. The limit starts at `max`; every 429
// halves it (not below 1), every answer that is not a 429 grows it by one
// again, up to `max`. A narrower limit holds back new attempts until enough
// of those in flight have left.
class AdaptiveGate : public RequestGate {
 public:
  explicit AdaptiveGate(int max);
  Error Enter(Context& ctx) override;
  bool Leave(int status) override;

  int limit() const;
  int in_flight() const;

 private:
  const int max_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  int limit_;
  int in_flight_ = 0;
};

}  // namespace sedgeway

#endif  // SEDGEWAY_SERVICES_CLIENT_REQUEST_GATE_H_
