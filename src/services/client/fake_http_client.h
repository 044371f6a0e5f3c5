#ifndef SEDGEWAY_SERVICES_CLIENT_FAKE_HTTP_CLIENT_H_
#define SEDGEWAY_SERVICES_CLIENT_FAKE_HTTP_CLIENT_H_

// A scripted HTTPClient for tests: serves the replies queued with Push in
// order, records every request, and keeps track of each body it handed out
// (how much was read, whether it was closed). Thread-safe.

#include <algorithm>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "base/errors/error.h"
#include "services/client/http_client.h"

namespace sedgeway {

struct FakeReply {
  int status = 200;
  std::vector<Header> headers;
  std::string body;
  Error error;       // when set, Do fails with it and there is no response
  Error read_error;  // when set, reading fails with it once the body bytes are read

  static FakeReply Status(int status, std::string body = "") {
    FakeReply r;
    r.status = status;
    r.body = std::move(body);
    return r;
  }
  static FakeReply Ok(std::string body) { return Status(200, std::move(body)); }
  static FakeReply Fail(std::string text) {
    FakeReply r;
    r.error = Error::Plain(std::move(text));
    return r;
  }
};

class FakeHTTPClient : public HTTPClient {
 public:
  // What became of one body handed out.
  struct BodyState {
    size_t size = 0;
    size_t read = 0;
    bool closed = false;
    bool fully_read() const { return read >= size; }
  };

  FakeHTTPClient() : state_(std::make_shared<Shared>()) {}
  FakeHTTPClient(const FakeHTTPClient&) = delete;
  FakeHTTPClient& operator=(const FakeHTTPClient&) = delete;

  void Push(FakeReply reply) {
    std::lock_guard<std::mutex> lock(state_->mu);
    replies_.push_back(std::move(reply));
  }
  // Runs at the start of every Do, before the reply is taken (for example to
  // cancel the request's context). Set before the first request.
  void set_on_do(std::function<void(const HTTPRequest&)> fn) { on_do_ = std::move(fn); }

  Error Do(const HTTPRequest& request, HTTPResponse* response) override {
    if (on_do_) on_do_(request);
    std::lock_guard<std::mutex> lock(state_->mu);
    requests_.push_back(request);
    if (replies_.empty()) return Error::Plain("fake transport: no reply scripted");
    FakeReply reply = std::move(replies_.front());
    replies_.pop_front();
    if (reply.error) return reply.error;
    response->status = reply.status;
    response->headers = reply.headers;
    const size_t index = state_->bodies.size();
    state_->bodies.push_back(BodyState{reply.body.size(), 0, false});
    response->body = std::make_unique<Body>(state_, index, std::move(reply.body), reply.read_error);
    return Error();
  }

  std::vector<HTTPRequest> requests() const {
    std::lock_guard<std::mutex> lock(state_->mu);
    return requests_;
  }
  std::vector<BodyState> bodies() const {
    std::lock_guard<std::mutex> lock(state_->mu);
    return state_->bodies;
  }
  bool AllBodiesClosed() const {
    std::lock_guard<std::mutex> lock(state_->mu);
    return std::all_of(state_->bodies.begin(), state_->bodies.end(),
                       [](const BodyState& b) { return b.closed; });
  }
  size_t pending_replies() const {
    std::lock_guard<std::mutex> lock(state_->mu);
    return replies_.size();
  }

 private:
  struct Shared {
    mutable std::mutex mu;
    std::vector<BodyState> bodies;
  };

  class Body : public ResponseBody {
   public:
    Body(std::shared_ptr<Shared> state, size_t index, std::string data, Error read_error)
        : state_(std::move(state)),
          index_(index),
          data_(std::move(data)),
          read_error_(std::move(read_error)) {}

    Error Read(size_t max_bytes, std::string* out, bool* eof) override {
      std::lock_guard<std::mutex> lock(state_->mu);
      BodyState& b = state_->bodies[index_];
      if (b.closed) return Error::Plain("fake transport: read on closed body");
      const size_t n = std::min(max_bytes, data_.size() - b.read);
      out->append(data_, b.read, n);
      b.read += n;
      *eof = false;
      if (b.read < data_.size()) return Error();
      if (read_error_) return read_error_;
      *eof = true;
      return Error();
    }
    void Close() override {
      std::lock_guard<std::mutex> lock(state_->mu);
      state_->bodies[index_].closed = true;
    }

   private:
    std::shared_ptr<Shared> state_;
    size_t index_;
    std::string data_;
    Error read_error_;
  };

  std::shared_ptr<Shared> state_;
  std::function<void(const HTTPRequest&)> on_do_;
  std::deque<FakeReply> replies_;
  std::vector<HTTPRequest> requests_;
};

}  // namespace sedgeway

#endif  // SEDGEWAY_SERVICES_CLIENT_FAKE_HTTP_CLIENT_H_
