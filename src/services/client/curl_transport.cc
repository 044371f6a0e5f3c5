#include "services/client/curl_transport.h"

#include <algorithm>
#include <climits>
#include <mutex>
#include <optional>
#include <string_view>

#include "base/format/text.h"
#include "base/format/url.h"
#include "platform/os/env.h"
#include "platform/os/resources.h"
#include "services/client/curl_library.h"
#include "services/client/proxy_env.h"
#include "services/client/transport_util.h"

namespace sedgeway {
namespace {

// At most this much of the body waits inside the transport for the caller;
// beyond it the transfer is paused until the caller reads.
constexpr size_t kMaxBuffered = 256 * 1024;
// libcurl's receive buffer (its default is 16 KiB).
constexpr long kReceiveBuffer = 256 * 1024;

// A multi handle with the one easy handle of a transfer. The multi handle
// keeps the connection cache, so it is reused from one request to the next;
// the easy handle is made new for every attempt, so that nothing a failed
// transfer left behind in it (libcurl keeps state there that a reset does not
// clear) can spoil the next attempt.
struct Handles {
  CURLM* multi = nullptr;
  CURL* easy = nullptr;
};

// Keeps one idle multi handle for the next request. Shared by the transport
// and its open bodies, so a body may outlive the transport.
class HandlePool {
 public:
  explicit HandlePool(const CurlAPI* api) : api_(api) {}
  HandlePool(const HandlePool&) = delete;
  HandlePool& operator=(const HandlePool&) = delete;
  ~HandlePool() {
    if (idle_) api_->multi_cleanup(idle_);
  }

  // The idle multi handle, or a new one, with a new easy handle; nullopt when
  // libcurl cannot make them.
  std::optional<Handles> Take() {
    Handles h;
    {
      std::lock_guard<std::mutex> lock(mu_);
      std::swap(h.multi, idle_);
    }
    if (h.multi == nullptr) h.multi = api_->multi_init();
    h.easy = api_->easy_init();
    if (h.multi == nullptr || h.easy == nullptr) {
      Give(h);
      return std::nullopt;
    }
    return h;
  }

  // Takes back a pair whose easy handle is no longer in its multi handle:
  // the easy handle is destroyed, the multi handle kept when none is idle.
  void Give(Handles h) {
    if (h.easy) api_->easy_cleanup(h.easy);
    if (h.multi == nullptr) return;
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (idle_ == nullptr) {
        idle_ = h.multi;
        return;
      }
    }
    api_->multi_cleanup(h.multi);
  }

 private:
  const CurlAPI* api_;
  std::mutex mu_;
  CURLM* idle_ = nullptr;
};

// One request from its start to the closing of its body. Lives on the heap so
// that libcurl's callbacks can hold its address.
class Transfer {
 public:
  Transfer(const CurlAPI* api, std::shared_ptr<HandlePool> pool, Handles handles, Context* ctx,
           std::string url)
      : api_(api), pool_(std::move(pool)), h_(handles), ctx_(ctx), url_(std::move(url)) {
    errbuf_[0] = '\0';
  }
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;
  ~Transfer() { Close(); }

  // Sets up the easy handle and starts the transfer. The reason on failure.
  std::string Start(const HTTPRequest& req, const std::string& proxy,
                    const CurlTransportOptions& options, const EnvLookup& env) {
    body_ = req.body;
    // Only the caller's fields: curl's own Accept and Expect, and its form
    // content type when the caller sets none, are switched off.
    bool has_content_type = false;
    for (const auto& [name, value] : req.headers) {
      has_content_type = has_content_type || EqualFoldASCII(name, "Content-Type");
      std::string line = value.empty() ? name + ";" : name + ": " + value;
      AddHeader(line.c_str());
    }
    AddHeader("Accept:");
    AddHeader("Expect:");
    if (!has_content_type) AddHeader("Content-Type:");
    if (!headers_ok_) return "cannot build the request header";

    std::string ca_file = env("SSL_CERT_FILE");
    std::string ca_dir = env("SSL_CERT_DIR");
    bool https = SchemeIs("https");
    long limit_ms = 0;
    if (options.attempt_limit > std::chrono::nanoseconds::zero()) {
      auto ms = std::chrono::ceil<std::chrono::milliseconds>(options.attempt_limit).count();
      limit_ms = static_cast<long>(std::min<long long>(ms, LONG_MAX));
    }

    CURLcode rc = CURLE_OK;
    auto set = [&](CURLoption opt, auto value) {
      if (rc == CURLE_OK) rc = api_->easy_setopt(h_.easy, opt, value);
    };
    set(CURLOPT_URL, url_.c_str());
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_ERRORBUFFER, errbuf_);
    set(CURLOPT_PROTOCOLS_STR, "http,https");
    // A redirect never takes the request (and the token in its body) from
    // https to plain http.
    set(CURLOPT_REDIR_PROTOCOLS_STR, https ? "https" : "http,https");
    set(CURLOPT_FOLLOWLOCATION, 1L);
    set(CURLOPT_MAXREDIRS, 10L);
    set(CURLOPT_POST, 1L);
    set(CURLOPT_POSTFIELDS, body_.data());
    set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body_.size()));
    set(CURLOPT_HTTPHEADER, headers_);
    set(CURLOPT_ACCEPT_ENCODING, "gzip");
    // Large answers arrive in fewer, larger reads.
    set(CURLOPT_BUFFERSIZE, kReceiveBuffer);
    set(CURLOPT_TIMEOUT_MS, limit_ms);
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    set(CURLOPT_PROXY_SSL_VERIFYPEER, 1L);
    set(CURLOPT_PROXY_SSL_VERIFYHOST, 2L);
    if (rc == CURLE_OK) rc = SetCertificateAuthorities(*api_, h_.easy, ca_file, ca_dir);
    // The proxy is always set explicitly, so that libcurl's own reading of
    // the environment never applies: "" means a direct connection.
    set(CURLOPT_PROXY, proxy.c_str());
    set(CURLOPT_NOPROXY, "");
    set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    set(CURLOPT_HEADERFUNCTION, &Transfer::OnHeader);
    set(CURLOPT_HEADERDATA, this);
    set(CURLOPT_WRITEFUNCTION, &Transfer::OnData);
    set(CURLOPT_WRITEDATA, this);
    if (rc != CURLE_OK) {
      out_of_memory_ = rc == CURLE_OUT_OF_MEMORY;
      return api_->easy_strerror(rc);
    }

    if (CURLMcode mrc = api_->multi_add_handle(h_.multi, h_.easy); mrc != CURLM_OK) {
      return api_->multi_strerror(mrc);
    }
    attached_ = true;
    if (ctx_) {
      CURLM* multi = h_.multi;
      const CurlAPI* api = api_;
      cancel_handle_ = ctx_->OnCancel([api, multi] { api->multi_wakeup(multi); });
    }
    return "";
  }

  // Drives the transfer until the final response's status and header fields
  // are in. The reason on failure.
  std::string AwaitHeaders() {
    for (;;) {
      if (std::string err = Perform(); !err.empty()) return err;
      if (final_) return "";
      if (done_) {
        if (!failure_.empty()) return failure_;
        // Finished without a header block taken as final (one that looked
        // like a redirect but was not followed): the last one is the answer.
        final_ = true;
        return "";
      }
      if (std::string err = Wait(); !err.empty()) return err;
    }
  }

  // See ResponseBody::Read.
  Error Read(size_t max_bytes, std::string* out, bool* eof) {
    *eof = false;
    if (closed_) return Error::Plain("http: read on closed response body");
    // An unfinished transfer ends with the context, data already buffered
    // included, as the whole answer can no longer arrive.
    if (!done_ && ctx_ && ctx_->Done()) Fail(ctx_->Err().Text());
    for (;;) {
      size_t avail = buf_.size() - pos_;
      if (avail > 0 && max_bytes > 0) {
        size_t n = std::min(avail, max_bytes);
        out->append(buf_, pos_, n);
        pos_ += n;
        if (pos_ == buf_.size()) {
          buf_.clear();
          pos_ = 0;
        }
        *eof = done_ && failure_.empty() && pos_ == buf_.size();
        return Error();
      }
      if (done_ && avail == 0) {
        if (!failure_.empty()) return Error::Plain(failure_);
        *eof = true;
        return Error();
      }
      if (max_bytes == 0) return Error();
      // While libcurl runs, what it hands over goes straight to *out (up to
      // max_bytes), not through buf_: a large body is copied once.
      const size_t before = out->size();
      sink_ = out;
      sink_room_ = max_bytes;
      std::string err;
      const bool resumed = paused_;
      if (resumed) {
        // Resuming may hand buffered data straight to OnData.
        paused_ = false;
        if (CURLcode rc = api_->easy_pause(h_.easy, CURLPAUSE_CONT); rc != CURLE_OK) {
          Fail(api_->easy_strerror(rc));
        }
      } else {
        err = Perform();
      }
      sink_ = nullptr;
      if (out->size() > before) {
        *eof = done_ && failure_.empty() && pos_ == buf_.size();
        return Error();
      }
      if (!err.empty()) return Error::Plain(err);
      if (resumed || buf_.size() > pos_ || done_) continue;
      if (std::string werr = Wait(); !werr.empty()) return Error::Plain(werr);
    }
  }

  // Ends the transfer (aborting it when unfinished, which drops its
  // connection) and hands the handles back. Idempotent.
  void Close() {
    if (closed_) return;
    closed_ = true;
    if (ctx_ && cancel_handle_ != 0) ctx_->RemoveOnCancel(cancel_handle_);
    if (attached_) api_->multi_remove_handle(h_.multi, h_.easy);
    attached_ = false;
    if (headers_) api_->slist_free_all(headers_);
    headers_ = nullptr;
    pool_->Give(h_);
  }

  int status() const { return status_; }
  std::vector<Header> TakeHeaders() {
    // The body is handed over decoded, so the fields that describe the
    // encoded form no longer apply.
    if (IsGzipEncoded(header_lines_)) DropEncodingFields(&header_lines_);
    return std::move(header_lines_);
  }

  // Whether libcurl gave up for want of memory.
  bool out_of_memory() const { return out_of_memory_; }

  // The address of the last hop, for an error (TransportError redacts it).
  std::string ErrorURL() const {
    char* effective = nullptr;
    if (api_->easy_getinfo(h_.easy, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK &&
        effective != nullptr && *effective != '\0') {
      return effective;
    }
    return url_;
  }

 private:
  bool SchemeIs(std::string_view scheme) const {
    bool missing = false;
    return URLScheme(url_, &missing) == scheme;
  }

  void AddHeader(const char* line) {
    curl_slist* next = api_->slist_append(headers_, line);
    if (next == nullptr) {
      headers_ok_ = false;
      return;
    }
    headers_ = next;
  }

  // Lets libcurl do what it can without blocking and collects the outcome.
  std::string Perform() {
    int running = 0;
    if (CURLMcode rc = api_->multi_perform(h_.multi, &running); rc != CURLM_OK) {
      Fail(api_->multi_strerror(rc));
      return failure_;
    }
    int queued = 0;
    while (CURLMsg* msg = api_->multi_info_read(h_.multi, &queued)) {
      if (msg->msg != CURLMSG_DONE || msg->easy_handle != h_.easy) continue;
      done_ = true;
      if (msg->data.result != CURLE_OK) {
        out_of_memory_ = msg->data.result == CURLE_OUT_OF_MEMORY;
        failure_ = errbuf_[0] != '\0' ? errbuf_ : api_->easy_strerror(msg->data.result);
        // libcurl words a redirect it may not follow as an unsupported
        // protocol, which reads like a broken installation.
        if (msg->data.result == CURLE_UNSUPPORTED_PROTOCOL && !location_.empty()) {
          failure_ = "refused to follow the redirect to \"" + location_ + "\": only " +
                     (SchemeIs("https") ? "https" : "http and https") + " addresses are followed";
        }
      }
    }
    return "";
  }

  // Blocks until there is something to do, the context ends or its deadline
  // passes. libcurl shortens the wait to its own timers (the attempt limit
  // included); a cancellation wakes it through curl_multi_wakeup.
  std::string Wait() {
    if (ctx_ && ctx_->Done()) return Fail(ctx_->Err().Text());
    int timeout_ms = INT_MAX;
    if (ctx_ && ctx_->deadline()) {
      auto left = std::chrono::ceil<std::chrono::milliseconds>(*ctx_->deadline() -
                                                               std::chrono::steady_clock::now());
      timeout_ms = static_cast<int>(std::clamp<long long>(left.count(), 0, INT_MAX));
    }
    if (CURLMcode rc = api_->multi_poll(h_.multi, nullptr, 0, timeout_ms, nullptr);
        rc != CURLM_OK) {
      return Fail(api_->multi_strerror(rc));
    }
    if (ctx_ && ctx_->Done()) return Fail(ctx_->Err().Text());
    return "";
  }

  // Ends the transfer with the given reason.
  std::string Fail(std::string reason) {
    if (attached_) api_->multi_remove_handle(h_.multi, h_.easy);
    attached_ = false;
    done_ = true;
    if (failure_.empty()) failure_ = std::move(reason);
    return failure_;
  }

  static size_t OnHeader(char* data, size_t size, size_t n, void* user) {
    static_cast<Transfer*>(user)->HeaderLine(std::string_view(data, size * n));
    return size * n;
  }

  void HeaderLine(std::string_view line) {
    if (final_) return;  // trailers
    if (line.starts_with("HTTP/")) {
      status_ = 0;
      size_t sp = line.find(' ');
      for (size_t i = sp == std::string_view::npos ? line.size() : sp + 1;
           i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) {
        status_ = status_ * 10 + (line[i] - '0');
      }
      header_lines_.clear();
      location_.clear();
      return;
    }
    if (TrimHeaderSpace(line).empty()) {
      // End of a header block. Interim (1xx) answers are skipped, and so are
      // redirects, which libcurl follows: a 3xx with a Location.
      bool interim = status_ >= 100 && status_ < 200;
      bool redirect = status_ >= 300 && status_ < 400 && !location_.empty();
      final_ = !interim && !redirect;
      return;
    }
    if ((line.front() == ' ' || line.front() == '\t') && !header_lines_.empty()) {
      std::string& value = header_lines_.back().second;
      value += " ";
      value += TrimHeaderSpace(line);
      return;
    }
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) return;
    std::string name = CanonicalHeaderKey(TrimHeaderSpace(line.substr(0, colon)));
    std::string value(TrimHeaderSpace(line.substr(colon + 1)));
    if (name == "Location" && !value.empty()) location_ = value;
    header_lines_.emplace_back(std::move(name), std::move(value));
  }

  static size_t OnData(char* data, size_t size, size_t n, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t total = size * n;
    std::string_view rest(data, total);
    // Straight to the reader when nothing waits before this data.
    if (t->sink_ != nullptr && t->pos_ == t->buf_.size() && t->sink_room_ > 0) {
      const size_t k = std::min(rest.size(), t->sink_room_);
      t->sink_->append(rest.data(), k);
      t->sink_room_ -= k;
      rest.remove_prefix(k);
      t->final_ = true;
      // Part of this data is taken, so the rest must be too (a pause would
      // refuse all of it): it waits in buf_.
      t->buf_.append(rest);
      return total;
    }
    if (t->buf_.size() - t->pos_ >= kMaxBuffered) {
      t->paused_ = true;
      return CURL_WRITEFUNC_PAUSE;
    }
    t->final_ = true;
    t->buf_.append(rest);
    return total;
  }

  const CurlAPI* api_;
  std::shared_ptr<HandlePool> pool_;
  Handles h_;
  Context* ctx_;
  std::string url_;
  std::string body_;  // libcurl reads it, also when resending on a redirect
  curl_slist* headers_ = nullptr;
  bool headers_ok_ = true;
  char errbuf_[CURL_ERROR_SIZE];
  int cancel_handle_ = 0;
  bool attached_ = false;
  bool closed_ = false;

  int status_ = 0;
  std::vector<Header> header_lines_;
  std::string location_;  // of the latest header block
  bool final_ = false;

  std::string buf_;
  size_t pos_ = 0;
  std::string* sink_ = nullptr;  // the reader's buffer while Read drives libcurl
  size_t sink_room_ = 0;
  bool paused_ = false;
  bool done_ = false;
  std::string failure_;  // why the transfer ended early; "" while fine
  bool out_of_memory_ = false;
};

class CurlBody : public ResponseBody {
 public:
  explicit CurlBody(std::unique_ptr<Transfer> t) : t_(std::move(t)) {}
  Error Read(size_t max_bytes, std::string* out, bool* eof) override {
    return t_->Read(max_bytes, out, eof);
  }
  void Close() override { t_->Close(); }

 private:
  std::unique_ptr<Transfer> t_;
};

class CurlTransport : public HTTPClient {
 public:
  CurlTransport(const Environment& env, CurlTransportOptions options)
      : options_(std::move(options)), env_([&env](const char* name) {
          std::string value;
          env.LookupVar(name, &value);
          return value;
        }) {}

  Error Do(const HTTPRequest& req, HTTPResponse* response) override {
    std::string proxy;
    // libcurl's messages may quote the proxy address, password included.
    auto fail = [&proxy](std::string_view url, std::string_view reason) {
      return TransportError(url, RedactKnownURLPassword(reason, proxy));
    };
    if (std::string why = CheckRequest(req); !why.empty()) return fail(req.url, why);
    if (Error err = ProxyForURL(req.url, env_, &proxy)) return fail(req.url, err.Text());
    if (req.ctx && req.ctx->Done()) return fail(req.url, req.ctx->Err().Text());

    // A connection the system cannot give (no descriptor, no memory) is no
    // fault of the network: the error says what ran out.
    auto resource_fail = [&fail](std::string_view url, std::string_view reason,
                                 bool out_of_memory) -> std::optional<Error> {
      if (OutOfFileDescriptors()) {
        return Error(NewResourceError(
            "failed to execute request: out of file descriptors (the limit of open files is "
            "reached)",
            fail(url, reason)));
      }
      if (out_of_memory) {
        return Error(
            NewResourceError("failed to execute request: out of memory", fail(url, reason)));
      }
      return std::nullopt;
    };

    const CurlAPI* api = nullptr;
    if (std::string why = LoadCurl(&api); api == nullptr) {
      if (auto err = resource_fail(req.url, why, /*out_of_memory=*/false)) return *err;
      return fail(req.url, why);
    }
    std::shared_ptr<HandlePool> pool = Pool(api);
    std::optional<Handles> handles = pool->Take();
    if (!handles) {
      // libcurl makes its handles from memory and, for the multi handle's
      // wake-up, a pair of descriptors: nothing else can fail there.
      const std::string why = "cannot create a libcurl handle";
      return *resource_fail(req.url, why, /*out_of_memory=*/true);
    }

    auto transfer = std::make_unique<Transfer>(api, pool, *handles, req.ctx, req.url);
    if (std::string why = transfer->Start(req, proxy, options_, env_); !why.empty()) {
      if (auto err = resource_fail(req.url, why, transfer->out_of_memory())) return *err;
      return fail(req.url, why);
    }
    if (std::string why = transfer->AwaitHeaders(); !why.empty()) {
      if (req.ctx == nullptr || !req.ctx->Done()) {
        if (auto err = resource_fail(transfer->ErrorURL(), why, transfer->out_of_memory())) {
          return *err;
        }
      }
      return fail(transfer->ErrorURL(), why);
    }
    response->status = transfer->status();
    response->headers = transfer->TakeHeaders();
    response->body = std::make_unique<CurlBody>(std::move(transfer));
    return Error();
  }

 private:
  std::shared_ptr<HandlePool> Pool(const CurlAPI* api) {
    std::lock_guard<std::mutex> lock(mu_);
    if (!pool_) pool_ = std::make_shared<HandlePool>(api);
    return pool_;
  }

  CurlTransportOptions options_;
  // The run's environment, where the proxy and CA variables are read.
  EnvLookup env_;
  std::mutex mu_;
  std::shared_ptr<HandlePool> pool_;  // made with the first request
};

}  // namespace

std::unique_ptr<HTTPClient> NewCurlTransport(const Environment& env, CurlTransportOptions options) {
  return std::make_unique<CurlTransport>(env, std::move(options));
}

}  // namespace sedgeway
