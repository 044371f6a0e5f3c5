#ifndef SEDGEWAY_SERVICES_CLIENT_CLIENT_TEST_SUPPORT_H_
#define SEDGEWAY_SERVICES_CLIENT_CLIENT_TEST_SUPPORT_H_

// Shared set-up of the client's tests: a client over the scripted transport
// whose waits are recorded instead of spent (a fake clock that starts at the
// real "now"), and a capture of the debug log.

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "platform/io/output.h"
#include "platform/log/logger.h"
#include "services/client/client.h"
#include "services/client/fake_clock.h"
#include "services/client/fake_http_client.h"

namespace sedgeway {

inline constexpr char kTestToken[] = "tok-3f9a1c7e5b";
inline constexpr char kTestServer[] = "https://logs.example.test";

class TestClient {
 public:
  explicit TestClient(bool verbose = false, std::string token = kTestToken,
                      std::string server = kTestServer)
      : fake_clock_(std::chrono::system_clock::now()) {
    auto fake = std::make_unique<FakeHTTPClient>();
    fake_ = fake.get();
    client_ = Client::NewWithHTTPClient(std::move(token), std::move(server), verbose, clock_,
                                        std::move(fake));
  }
  TestClient(const TestClient&) = delete;
  TestClient& operator=(const TestClient&) = delete;

  // Spends the waits for real (RealClock), for tests of cancellation. Before
  // the first request.
  void UseRealSleep() { clock_.real = true; }

  Client& client() { return *client_; }
  FakeHTTPClient& fake() { return *fake_; }
  std::vector<std::chrono::nanoseconds> waits() const { return fake_clock_.waits(); }

  // The bodies of the requests sent, in order.
  std::vector<std::string> SentBodies() const {
    std::vector<std::string> bodies;
    for (const HTTPRequest& r : fake_->requests()) bodies.push_back(r.body);
    return bodies;
  }

 private:
  // The client's clock: the fake one, or the real one once UseRealSleep.
  struct SwitchedClock final : Clock {
    explicit SwitchedClock(const FakeClock& fake) : fake(fake) {}
    const Clock& Chosen() const { return real ? RealClock() : fake; }
    std::chrono::system_clock::time_point Now() const override { return Chosen().Now(); }
    Error Sleep(Context& ctx, std::chrono::nanoseconds d) const override {
      return Chosen().Sleep(ctx, d);
    }
    const FakeClock& fake;
    bool real = false;
  };

  FakeClock fake_clock_;
  SwitchedClock clock_{fake_clock_};
  FakeHTTPClient* fake_;
  std::unique_ptr<Client> client_;
};

// Captures the log with its threshold at debug for its lifetime.
class CapturedLog {
 public:
  CapturedLog() {
    SetLogWriter(&writer_);
    (void)SetLevel("debug");
  }
  ~CapturedLog() {
    (void)SetLevel("info");
    SetLogWriter(nullptr);
  }
  CapturedLog(const CapturedLog&) = delete;
  CapturedLog& operator=(const CapturedLog&) = delete;

  const std::string& text() const { return writer_.text(); }

 private:
  StringWriter writer_;
};

}  // namespace sedgeway

#endif  // SEDGEWAY_SERVICES_CLIENT_CLIENT_TEST_SUPPORT_H_
