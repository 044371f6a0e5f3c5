#include "client/transport.h"

#include <cstdlib>
#include <mutex>
#include <string>
#include <utility>

#include "client/curl_transport.h"
#include "client/plain_http_transport.h"

namespace sedgeway {
namespace {

class RoutingTransport : public HTTPClient {
 public:
  RoutingTransport(std::unique_ptr<HTTPClient> plain,
                   std::function<std::unique_ptr<HTTPClient>()> make_other, EnvLookup getenv)
      : plain_(std::move(plain)), make_other_(std::move(make_other)), getenv_(std::move(getenv)) {}

  Error Do(const HttpRequest& request, HttpResponse* response) override {
    if (!SuitsPlainHttp(request.url, getenv_)) return Other()->Do(request, response);
    if (Error err = plain_->Do(request, response)) return err;
    bool unfollowed_redirect =
        response->status >= 300 && response->status < 400 && !response->Header("Location").empty();
    if (!unfollowed_redirect) return Error();
    // The plain transport follows redirects only between loopback addresses
    // over plain http; anything else (https, another host, a proxy) is for
    // libcurl, with its own rules for where a redirect may lead. It starts
    // over with the original request: the service's API only reads, so
    // sending the request twice has no effect beyond the second answer.
    if (response->body) response->body->Close();
    *response = HttpResponse();
    return Other()->Do(request, response);
  }

 private:
  HTTPClient* Other() {
    std::lock_guard<std::mutex> lock(mu_);
    if (!other_) other_ = make_other_();
    return other_.get();
  }

  std::unique_ptr<HTTPClient> plain_;
  std::function<std::unique_ptr<HTTPClient>()> make_other_;
  EnvLookup getenv_;
  std::mutex mu_;
  std::unique_ptr<HTTPClient> other_;  // made with the first request that needs it
};

std::string Getenv(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

}  // namespace

std::unique_ptr<HTTPClient> NewRoutingTransport(
    std::unique_ptr<HTTPClient> plain, std::function<std::unique_ptr<HTTPClient>()> make_other,
    EnvLookup getenv) {
  return std::make_unique<RoutingTransport>(std::move(plain), std::move(make_other),
                                            std::move(getenv));
}

std::unique_ptr<HTTPClient> NewTransport(std::chrono::nanoseconds attempt_limit) {
  return NewRoutingTransport(
      NewPlainHttpTransport(attempt_limit),
      [attempt_limit] { return NewCurlTransport(attempt_limit); }, Getenv);
}

}  // namespace sedgeway
