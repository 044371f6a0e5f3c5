/*
 * Sends POST requests as HTTP/1.1 over non-blocking sockets, follows redirects that stay on
 * loopback, and streams the answer's body to the caller. The transport splits the URL and creates
 * one Exchange per request; each hop dials, sends and parses the head on it, and the Exchange then
 * moves into the body object. Body bytes pass from the socket through the length or chunk framing
 * and, for gzip answers, through inflate. Redirects and body reads share one time limit and one
 * cancellation descriptor, and closing the body releases the descriptors.
 */
#include "client/plain_http_transport.h"

#include <arpa/inet.h>
#include <dlfcn.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "client/transport_util.h"
#include "platform/format/text.h"

namespace sedgeway {
namespace {

using Clock = std::chrono::steady_clock;

// Go's http.Client stops after this many redirects, libcurl here too.
constexpr int kMaxRedirects = 10;
// Go's Transport allows this many interim answers before the final one.
constexpr int kMaxInterim = 5;
// Go's default limit on the size of a response's header block.
constexpr size_t kMaxHeaderBytes = size_t{10} << 20;
// Bounds a chunk-size or trailer line, so that a peer that never sends a newline cannot make the
// receive buffer grow without end.
constexpr size_t kMaxChunkLine = 4096;
// Serves both as the first size of the receive buffer and as the most compressed input fetched for
// one refill of the gzip decoder.
constexpr size_t kReceiveChunk = 64 * 1024;
// Body reads at least this large go straight from the socket to the caller's
// buffer, skipping a copy.
constexpr size_t kDirectRead = 16 * 1024;

// Expired picks between these two texts by in_body_, which the first body read sets; until then a
// timeout counts as waiting for headers, redirects included.
constexpr std::string_view kHeadTimeout =
    "context deadline exceeded (Client.Timeout exceeded while awaiting headers)";
constexpr std::string_view kBodyTimeout =
    "context deadline exceeded (Client.Timeout or context cancellation while reading body)";

// An unset variable and an empty one both come back as "", because building a std::string from a
// null pointer is undefined.
std::string Getenv(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// The system's text for an errno value, as Go words it (lower-case start).
std::string ErrnoText(int err) {
  char buf[256];
  // This relies on the GNU strerror_r, which returns a pointer to the text. That pointer need not
  // be buf, so the result is taken from the return value.
  std::string text = strerror_r(err, buf, sizeof buf);
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] + 32);
  return text;
}

// The parts of an absolute http URL that the wire needs.
struct Target {
  std::string scheme;    // lower-cased
  std::string userinfo;  // as written, without the "@"
  bool has_userinfo = false;
  std::string hostport;  // as written: "host[:port]", IPv6 in brackets
  std::string host;      // without brackets
  bool bracketed = false;
  uint16_t port = 80;
  std::string request_target;  // "path[?query]", at least "/"
};

// Splits "scheme://[userinfo@]host[:port][/path][?query][#fragment]". Returns
// "" or the reason the text cannot be sent.
std::string SplitURL(std::string_view url, Target* t) {
  bool missing = false;
  t->scheme = SchemeOf(url, &missing);
  if (t->scheme.empty() || missing) return "missing protocol scheme";
  std::string_view rest = url.substr(t->scheme.size() + 1);
  if (!rest.starts_with("//")) return "http: no Host in request URL";
  rest.remove_prefix(2);
  if (size_t hash = rest.find('#'); hash != std::string_view::npos) rest = rest.substr(0, hash);
  size_t end = rest.find_first_of("/?");
  std::string_view authority = rest.substr(0, end);
  std::string_view target = end == std::string_view::npos ? "" : rest.substr(end);
  t->request_target = target.starts_with("/") ? std::string(target) : "/" + std::string(target);
  // The last "@" is the separator, so an unescaped "@" inside a password stays in the user
  // information instead of ending up in the host.
  if (size_t at = authority.rfind('@'); at != std::string_view::npos) {
    t->has_userinfo = true;
    t->userinfo = authority.substr(0, at);
    authority.remove_prefix(at + 1);
  }
  t->hostport = authority;
  std::string_view port;
  if (authority.starts_with("[")) {
    size_t close = authority.find(']');
    if (close == std::string_view::npos) return "missing ']' in host";
    t->bracketed = true;
    t->host = authority.substr(1, close - 1);
    std::string_view after = authority.substr(close + 1);
    if (!after.empty() && !after.starts_with(":")) return "invalid port after host";
    if (!after.empty()) port = after.substr(1);
  } else {
    // Without brackets the first colon ends the host. A bare "::1" therefore leaves an empty host
    // and is rejected below.
    size_t colon = authority.find(':');
    t->host = authority.substr(0, colon);
    if (colon != std::string_view::npos) port = authority.substr(colon + 1);
  }
  if (t->host.empty()) return "http: no Host in request URL";
  // An empty port, as in "localhost:", keeps the default of 80. The range is tested before each
  // multiplication, so a long run of digits cannot overflow n, and once more after the loop for
  // the last digit: "99999" passes each test inside and fails the final one.
  if (!port.empty()) {
    unsigned long n = 0;
    for (char c : port) {
      if (c < '0' || c > '9' || n > 65535) return "invalid port " + GoQuote(port);
      n = n * 10 + static_cast<unsigned long>(c - '0');
    }
    if (n > 65535) return "invalid port " + GoQuote(port);
    t->port = static_cast<uint16_t>(n);
  }
  return "";
}

// A numeric address of the target, when its host is an IP literal (IPv6
// only in brackets, IPv4 only without).
std::optional<sockaddr_storage> LiteralAddress(const Target& t) {
  // Zeroed first, so that the fields not set below, such as the IPv6 scope and flow information,
  // are 0 when the address is passed to connect.
  sockaddr_storage ss{};
  if (t.bracketed) {
    auto* a6 = reinterpret_cast<sockaddr_in6*>(&ss);
    if (inet_pton(AF_INET6, t.host.c_str(), &a6->sin6_addr) != 1) return std::nullopt;
    a6->sin6_family = AF_INET6;
    a6->sin6_port = htons(t.port);
    return ss;
  }
  auto* a4 = reinterpret_cast<sockaddr_in*>(&ss);
  if (inet_pton(AF_INET, t.host.c_str(), &a4->sin_addr) != 1) return std::nullopt;
  a4->sin_family = AF_INET;
  a4->sin_port = htons(t.port);
  return ss;
}

bool IsLoopback(const sockaddr_storage& ss) {
  if (ss.ss_family == AF_INET) {
    uint32_t a = ntohl(reinterpret_cast<const sockaddr_in*>(&ss)->sin_addr.s_addr);
    return (a >> 24) == 127;
  }
  const in6_addr& a6 = reinterpret_cast<const sockaddr_in6*>(&ss)->sin6_addr;
  if (IN6_IS_ADDR_LOOPBACK(&a6)) return true;
  return IN6_IS_ADDR_V4MAPPED(&a6) && a6.s6_addr[12] == 127;
}

// "1.2.3.4:80" or "[::1]:80", as Go names socket addresses.
std::string AddressText(const sockaddr_storage& ss) {
  char ip[INET6_ADDRSTRLEN] = "";
  if (ss.ss_family == AF_INET6) {
    const auto* a6 = reinterpret_cast<const sockaddr_in6*>(&ss);
    inet_ntop(AF_INET6, &a6->sin6_addr, ip, sizeof ip);
    return "[" + std::string(ip) + "]:" + std::to_string(ntohs(a6->sin6_port));
  }
  const auto* a4 = reinterpret_cast<const sockaddr_in*>(&ss);
  inet_ntop(AF_INET, &a4->sin_addr, ip, sizeof ip);
  return std::string(ip) + ":" + std::to_string(ntohs(a4->sin_port));
}

// Returns -1 for a character that is not a hex digit; PercentDecode and the chunk-size parser use
// that as their validity test.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Malformed escapes are kept as they are: "a%40b" becomes "a@b", while "100%" and "%zz" pass
// through unchanged. A "+" is not turned into a space, as that rule belongs to form encoding.
std::string PercentDecode(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && HexValue(s[i + 1]) >= 0 && HexValue(s[i + 2]) >= 0) {
      out += static_cast<char>(HexValue(s[i + 1]) * 16 + HexValue(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

std::string Base64(std::string_view s) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < s.size(); i += 3) {
    // Three bytes fill 24 bits, read back as four groups of six. Missing bytes count as zero and
    // their groups are written as "=", so "Ma" gives "TWE=" and a lone ":" gives "Og==".
    uint32_t n = static_cast<uint8_t>(s[i]) << 16;
    if (i + 1 < s.size()) n |= static_cast<uint8_t>(s[i + 1]) << 8;
    if (i + 2 < s.size()) n |= static_cast<uint8_t>(s[i + 2]);
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += i + 1 < s.size() ? kAlphabet[(n >> 6) & 63] : '=';
    out += i + 2 < s.size() ? kAlphabet[n & 63] : '=';
  }
  return out;
}

// RFC 3986 remove_dot_segments on a path.
std::string RemoveDotSegments(std::string_view path) {
  // Works segment by segment with a stack: a name is pushed, ".." pops one and "." does nothing.
  // "/a/b/../c" gives "/a/c". A ".." with nothing left to pop is dropped, so "/../a" becomes "/a"
  // and the path cannot climb above the root.
  std::vector<std::string_view> out;
  bool absolute = path.starts_with("/");
  bool trailing = false;
  size_t pos = absolute ? 1 : 0;
  // The bound is inclusive so that a path ending in "/" yields a last empty segment; "/a/" splits
  // into "a" and "", and joining them restores the slash.
  while (pos <= path.size()) {
    size_t slash = path.find('/', pos);
    std::string_view seg =
        path.substr(pos, slash == std::string_view::npos ? path.npos : slash - pos);
    trailing = false;
    if (seg == "..") {
      if (!out.empty()) out.pop_back();
      trailing = true;
    } else if (seg == ".") {
      trailing = true;
    } else {
      out.push_back(seg);
    }
    if (slash == std::string_view::npos) break;
    pos = slash + 1;
  }
  std::string result = absolute ? "/" : "";
  for (size_t i = 0; i < out.size(); ++i) {
    if (i > 0) result += '/';
    result += out[i];
  }
  // A path that ends in a dot segment names a directory, so "/a/b/.." becomes "/a/" and not "/a".
  if (trailing && !result.ends_with("/")) result += '/';
  return result;
}

// An absolute URL with the dot segments of its path removed.
std::string WithCleanPath(std::string_view url) {
  size_t authority = url.find("://");
  if (authority == std::string_view::npos) return std::string(url);
  size_t path_start = url.find_first_of("/?", authority + 3);
  if (path_start == std::string_view::npos) return std::string(url);
  std::string_view rest = url.substr(path_start);
  // The query is cut off before cleaning and put back untouched, since dots and slashes in it are
  // data and not path segments.
  size_t q = rest.find('?');
  std::string out(url.substr(0, path_start));
  out += RemoveDotSegments(rest.substr(0, q));
  if (q != std::string_view::npos) out += rest.substr(q);
  return out;
}

// The absolute URL a Location value names, relative to `base` (RFC 3986
// reference resolution); fragments are dropped.
std::string ResolveLocation(std::string_view base, std::string_view ref) {
  if (size_t hash = ref.find('#'); hash != std::string_view::npos) ref = ref.substr(0, hash);
  if (size_t hash = base.find('#'); hash != std::string_view::npos) base = base.substr(0, hash);
  bool missing = false;
  // A reference with its own scheme stands alone, and one that starts with "//" borrows only the
  // base's scheme. The other forms below keep the base's scheme and authority.
  if (!SchemeOf(ref, &missing).empty()) return WithCleanPath(ref);
  std::string scheme = SchemeOf(base, &missing);
  if (ref.starts_with("//")) return WithCleanPath(scheme + ":" + std::string(ref));
  size_t authority_start = scheme.size() + 3;
  size_t path_start = base.find_first_of("/?", authority_start);
  if (path_start == std::string_view::npos) path_start = base.size();
  std::string origin(base.substr(0, path_start));
  std::string_view base_rest = base.substr(path_start);
  size_t q = base_rest.find('?');
  std::string_view base_path = base_rest.substr(0, q);
  // Reached for an empty value and for one that was only a fragment, such as "#top"; both name the
  // base document, query included.
  if (ref.empty()) return std::string(base);
  if (ref.starts_with("?")) return origin + std::string(base_path) + std::string(ref);
  size_t ref_q = ref.find('?');
  std::string_view ref_path = ref.substr(0, ref_q);
  std::string_view ref_query = ref_q == std::string_view::npos ? "" : ref.substr(ref_q);
  std::string merged;
  if (ref_path.starts_with("/")) {
    merged = ref_path;
  } else {
    size_t last = base_path.rfind('/');
    merged = last == std::string_view::npos ? "/" : std::string(base_path.substr(0, last + 1));
    merged += ref_path;
  }
  return origin + RemoveDotSegments(merged) + std::string(ref_query);
}

// zlib's inflate entry points, resolved at run time so that start-up does not
// pay for the library when no gzip answer arrives.
struct ZlibApi {
  int (*init2)(z_streamp, int, const char*, int);
  int (*inflate)(z_streamp, int);
  int (*end)(z_streamp);
  int (*reset)(z_streamp);
};

// Loads zlib once per process; never unloaded. Returns the reason when it
// cannot be loaded.
std::string LoadZlib(const ZlibApi** api) {
  static std::once_flag once;
  static ZlibApi loaded;
  static std::string failure;
  // call_once makes concurrent first users wait for a single load, after which both statics are
  // only read. A failure is kept as well, so later calls return the same reason without trying
  // again.
  std::call_once(once, [] {
    void* lib = dlopen("libz.so.1", RTLD_NOW | RTLD_LOCAL);
    if (lib == nullptr) {
      const char* why = dlerror();
      failure = std::string("cannot load zlib: ") + (why ? why : "unknown error");
      return;
    }
    auto bind = [&](auto& fn, const char* name) {
      void* sym = dlsym(lib, name);
      // Only the first missing symbol is recorded. Binding goes on after it, but a table with a
      // null entry is never handed out, because a non-empty failure makes *api null.
      if (sym == nullptr && failure.empty())
        failure = std::string("cannot load zlib: missing ") + name;
      fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(sym);
    };
    bind(loaded.init2, "inflateInit2_");
    bind(loaded.inflate, "inflate");
    bind(loaded.end, "inflateEnd");
    bind(loaded.reset, "inflateReset");
  });
  *api = failure.empty() ? &loaded : nullptr;
  return failure;
}

// How the end of a body is recognised: there is none, a byte count runs out, a zero-size chunk
// arrives, or the peer closes the connection. Frame chooses once per final answer.
enum class Framing { kNone, kLength, kChunked, kUntilClose };
// ReadChunked cycles through size, data and data end for each chunk, and a size of 0 leads to the
// trailers and then to done. The state is kept between calls, so a read may stop in the middle of
// a chunk.
enum class ChunkState { kSize, kData, kDataEnd, kTrailers, kDone };

// One request from the first connection to the closing of its body: the
// socket of the current hop, the wake-up descriptor that the context's
// cancellation signals, the receive buffer and the body's framing and
// decoding.
class Exchange {
 public:
  // The context is borrowed and may be null. Close still calls it to remove the cancellation
  // handler, so it has to outlive the exchange. An empty limit means no time limit.
  Exchange(Context* ctx, std::optional<Clock::time_point> limit) : ctx_(ctx), limit_(limit) {}
  Exchange(const Exchange&) = delete;
  Exchange& operator=(const Exchange&) = delete;
  ~Exchange() { Close(); }

  // Lets a cancellation of the context wake every wait. The reason on
  // failure.
  std::string Arm() {
    if (ctx_ == nullptr) return "";
    wake_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_fd_ < 0) return "eventfd: " + ErrnoText(errno);
    // The handler captures the descriptor's number and not the exchange, so it touches none of the
    // exchange's state when a cancellation comes from another thread.
    int fd = wake_fd_;
    cancel_handle_ = ctx_->OnCancel([fd] {
      uint64_t one = 1;
      // A full counter already wakes the waiter; nothing else can fail.
      if (write(fd, &one, sizeof one) < 0) return;
    });
    return "";
  }

  // Connects, sends one request and reads the final answer's status line
  // and header fields. The reason on failure.
  std::string RoundTrip(const Target& t, std::string_view method, const std::vector<Header>& fields,
                        const std::string* body) {
    // Each hop starts afresh: the old socket is closed with whatever was unread of a redirect's
    // body, and the buffered bytes are dropped so that they cannot be taken for the next answer.
    Disconnect();
    head_seen_ = false;
    chunk_state_ = ChunkState::kSize;
    if (std::string why = Dial(t); !why.empty()) return why;
    std::string head = RequestHead(t, method, fields, body);
    std::string send_error = Send(head, body ? std::string_view(*body) : std::string_view());
    if (!send_error.empty() && !Expired().empty()) return send_error;
    // A server may answer (and close) before taking the whole request; its
    // answer then explains more than the failed write.
    std::string why = ReadHead();
    // The write error wins only if no status line arrived at all. Once one has been read, the
    // outcome of reading the head is reported, be it success or a later failure.
    if (!why.empty() && !send_error.empty() && !head_seen_) return send_error;
    return why;
  }

  int status() const { return status_; }
  const std::vector<Header>& headers() const { return headers_; }
  // Call after DecodeGzip, since gzip_ decides whether the encoding fields are dropped; they would
  // otherwise describe bytes the caller never sees. The headers are moved out, so this works once.
  std::vector<Header> TakeHeaders() {
    if (gzip_) DropEncodingFields(&headers_);
    return std::move(headers_);
  }
  // Decodes gzip from here on, when the final answer is gzip-encoded.
  void DecodeGzip(bool asked) { gzip_ = asked && IsGzipEncoded(headers_); }

  // See ResponseBody::Read.
  Error Read(size_t max_bytes, std::string* out, bool* eof) {
    *eof = false;
    // The order of these tests sets what a caller sees: closing wins over all else, an earlier
    // failure is repeated on each later call, and a finished body keeps reporting its end.
    if (closed_) return Error::Plain("http: read on closed response body");
    if (!failure_.empty()) return Error::Plain(failure_);
    if (finished_) {
      *eof = true;
      return Error();
    }
    // An unfinished body ends with the context or the attempt limit, data
    // already received included, as the whole answer can no longer arrive.
    in_body_ = true;
    if (std::string why = Expired(); !why.empty()) return Fail(std::move(why));
    // Returns before any decoding, because the gzip loop runs until it has produced output and
    // would never leave with no room to write to.
    if (max_bytes == 0) return Error();
    std::string why = gzip_ ? ReadGzip(max_bytes, out, eof) : ReadRaw(max_bytes, out, eof);
    if (!why.empty()) return Fail(std::move(why));
    // The socket is of no use once the body is complete, so it is released here and not only in
    // Close. The wake-up descriptor and the decoder stay until then.
    if (*eof) {
      finished_ = true;
      Disconnect();
    }
    return Error();
  }

  // Ends the exchange and releases its descriptors. Idempotent.
  void Close() {
    if (closed_) return;
    closed_ = true;
    // The handler is removed before its descriptor is closed. In the other order a cancellation
    // could write to a number that the process has already reused for another file.
    if (ctx_ && cancel_handle_ != 0) ctx_->RemoveOnCancel(cancel_handle_);
    cancel_handle_ = 0;
    if (wake_fd_ >= 0) close(wake_fd_);
    wake_fd_ = -1;
    if (zlib_ready_) zlib_->end(&zs_);
    zlib_ready_ = false;
    Disconnect();
  }

 private:
  // Stores the reason for later reads and closes the socket, since the position in the stream is
  // unknown after a failure.
  Error Fail(std::string reason) {
    failure_ = std::move(reason);
    Disconnect();
    return Error::Plain(failure_);
  }

  void Disconnect() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    // The buffer keeps its memory for the next hop; only its contents are forgotten.
    begin_ = end_ = 0;
  }

  // The reason the exchange may go no further (the context has ended or the
  // attempt limit has passed), else "". Checked before every socket call, so
  // that a peer that keeps sending cannot outlast either.
  std::string Expired() const {
    if (ctx_ && ctx_->Done()) return ctx_->Err().Text();
    if (limit_ && Clock::now() >= *limit_)
      return std::string(in_body_ ? kBodyTimeout : kHeadTimeout);
    return "";
  }

  // Waits until the socket is ready for `events`. The reason when the
  // context ends, the attempt limit passes or poll fails.
  std::string Await(short events) {
    // Loops because waking up is not an answer in itself: a timeout, a signal or a write to the
    // wake-up descriptor leads back to Expired, which names the reason. The wait runs to the
    // attempt limit or the context's deadline, whichever is earlier.
    for (;;) {
      if (std::string why = Expired(); !why.empty()) return why;
      std::optional<Clock::time_point> until = limit_;
      if (ctx_ && ctx_->deadline() && (!until || *ctx_->deadline() < *until)) {
        until = ctx_->deadline();
      }
      int timeout_ms = -1;
      if (until) {
        // Rounded up, so that 0.4 ms left waits 1 ms; rounding down would give 0 and spin until
        // the limit. The clamp keeps a very long wait within poll's int, and the loop waits again
        // if it ends early.
        auto left = std::chrono::ceil<std::chrono::milliseconds>(*until - Clock::now()).count();
        timeout_ms = static_cast<int>(std::clamp<long long>(left, 0, INT_MAX));
      }
      // The wake-up descriptor is the second entry and is left out when there is no context.
      pollfd fds[2] = {{fd_, events, 0}, {wake_fd_, POLLIN, 0}};
      int n = poll(fds, wake_fd_ >= 0 ? 2 : 1, timeout_ms);
      if (n < 0 && errno != EINTR) return "poll: " + ErrnoText(errno);
      // Any event counts, errors and hang-ups included, which poll reports without being asked.
      // The socket call that follows in the caller then gets the actual error.
      if (n > 0 && fds[0].revents != 0) return "";
    }
  }

  // Connects to each address of the target in turn; Go's text of the first
  // failure when none answers.
  std::string Dial(const Target& t) {
    std::vector<sockaddr_storage> addresses;
    if (std::optional<sockaddr_storage> literal = LiteralAddress(t)) {
      addresses.push_back(*literal);
    } else {
      // For "localhost" this reads /etc/hosts and asks no server.
      addrinfo hints{};
      hints.ai_family = AF_UNSPEC;
      hints.ai_socktype = SOCK_STREAM;
      addrinfo* found = nullptr;
      int rc = getaddrinfo(t.host.c_str(), nullptr, &hints, &found);
      if (rc != 0) {
        std::string reason = rc == EAI_NONAME ? "no such host" : gai_strerror(rc);
        return "dial tcp: lookup " + t.host + ": " + reason;
      }
      for (addrinfo* ai = found; ai != nullptr; ai = ai->ai_next) {
        // The lookup was made without a service name, so the port has to be written into each
        // address here, at the place its family keeps it.
        if (ai->ai_family != AF_INET && ai->ai_family != AF_INET6) continue;
        sockaddr_storage ss{};
        std::memcpy(&ss, ai->ai_addr, ai->ai_addrlen);
        if (ss.ss_family == AF_INET) {
          reinterpret_cast<sockaddr_in*>(&ss)->sin_port = htons(t.port);
        } else {
          reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port = htons(t.port);
        }
        addresses.push_back(ss);
      }
      freeaddrinfo(found);
      if (addresses.empty()) return "dial tcp: lookup " + t.host + ": no such host";
    }
    std::string first_error;
    for (const sockaddr_storage& ss : addresses) {
      std::string why = Connect(ss);
      if (why.empty()) return "";
      // Connect also fails when the time is up or the context has ended. Trying further addresses
      // would then be pointless, and the first address's error would hide the real reason.
      if (ctx_ && ctx_->Done()) return ctx_->Err().Text();
      if (limit_ && Clock::now() >= *limit_) return std::string(kHeadTimeout);
      if (first_error.empty()) first_error = std::move(why);
    }
    return first_error;
  }

  std::string Connect(const sockaddr_storage& ss) {
    socklen_t len = ss.ss_family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
    std::string dial = "dial tcp " + AddressText(ss) + ": ";
    fd_ = socket(ss.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd_ < 0) return dial + "socket: " + ErrnoText(errno);
    int err = 0;
    if (connect(fd_, reinterpret_cast<const sockaddr*>(&ss), len) != 0) {
      err = errno;
      // A non-blocking connect normally ends up here. The socket turns writable when the attempt
      // is decided either way, and SO_ERROR then gives the outcome, overwriting EINPROGRESS in err
      // with 0 on success.
      if (err == EINPROGRESS) {
        if (std::string why = Await(POLLOUT); !why.empty()) {
          Disconnect();
          return why;
        }
        socklen_t err_len = sizeof err;
        if (getsockopt(fd_, SOL_SOCKET, SO_ERROR, &err, &err_len) != 0) err = errno;
      }
    }
    if (err != 0) {
      Disconnect();
      return dial + "connect: " + ErrnoText(err);
    }
    // The request goes out in one write; small answers come back sooner
    // without Nagle's delay on anything sent later.
    int one = 1;
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return "";
  }

  // "read tcp 127.0.0.1:5000->127.0.0.1:8080: read: <reason>", as Go names a
  // failed socket operation.
  std::string OpError(const char* op, int err) const {
    // The error number comes in as an argument because the two address calls below may change
    // errno. If either fails, as for a socket that is no longer connected, the addresses are left
    // out of the text.
    sockaddr_storage local{}, remote{};
    socklen_t llen = sizeof local, rlen = sizeof remote;
    std::string text = std::string(op) + " tcp ";
    if (getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &llen) == 0 &&
        getpeername(fd_, reinterpret_cast<sockaddr*>(&remote), &rlen) == 0) {
      text += AddressText(local) + "->" + AddressText(remote) + ": ";
    }
    return text + op + ": " + ErrnoText(err);
  }

  static std::string RequestHead(const Target& t, std::string_view method,
                                 const std::vector<Header>& fields, const std::string* body) {
    std::string head;
    head.reserve(256);
    head.append(method).append(" ").append(t.request_target).append(" HTTP/1.1\r\n");
    head.append("Host: ").append(t.hostport).append("\r\n");
    bool has_authorization = false;
    for (const auto& [name, value] : fields) {
      has_authorization = has_authorization || EqualFold(name, "Authorization");
    }
    // Credentials in the URL serve as a fallback: an Authorization field from the caller takes
    // precedence. They are split at the first ":" before decoding, so an escaped "%3A" in the user
    // name does not move the split.
    if (t.has_userinfo && !has_authorization) {
      size_t colon = t.userinfo.find(':');
      std::string credentials = PercentDecode(std::string_view(t.userinfo).substr(0, colon));
      credentials += ':';
      if (colon != std::string::npos) {
        credentials += PercentDecode(std::string_view(t.userinfo).substr(colon + 1));
      }
      head.append("Authorization: Basic ").append(Base64(credentials)).append("\r\n");
    }
    for (const auto& [name, value] : fields) {
      // The framing and the host are the transport's: a second copy from the
      // caller would make the request ambiguous.
      if (EqualFold(name, "Host") || EqualFold(name, "Content-Length") ||
          EqualFold(name, "Transfer-Encoding")) {
        continue;
      }
      head.append(name).append(": ").append(value).append("\r\n");
    }
    // A null body, as after a redirect to GET, sends no length at all, whereas an empty one sends
    // "Content-Length: 0".
    if (body != nullptr) {
      head.append("Content-Length: ").append(std::to_string(body->size())).append("\r\n");
    }
    head.append("Accept-Encoding: gzip\r\n\r\n");
    return head;
  }

  // Writes head and body. The reason on failure.
  std::string Send(std::string_view head, std::string_view body) {
    // Head and body leave in one gathered write without being joined in memory. The const_casts
    // are needed for the iovec type; sendmsg only reads the data.
    iovec iov[2] = {{const_cast<char*>(head.data()), head.size()},
                    {const_cast<char*>(body.data()), body.size()}};
    size_t first = 0;
    while (first < 2) {
      if (iov[first].iov_len == 0) {
        ++first;
        continue;
      }
      msghdr msg{};
      msg.msg_iov = &iov[first];
      msg.msg_iovlen = 2 - first;
      // MSG_NOSIGNAL: a peer that has gone is an error here, never SIGPIPE.
      ssize_t n = sendmsg(fd_, &msg, MSG_NOSIGNAL);
      if (n < 0) {
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
          if (std::string why = Await(POLLOUT); !why.empty()) return why;
          continue;
        }
        return OpError("write", errno);
      }
      auto sent = static_cast<size_t>(n);
      // A short write can end in either part. With a 200-byte head, a 1000-byte body and 500 bytes
      // sent, the head drops to 0 and the body moves on by 300, leaving 700; the next round skips
      // the empty head.
      for (size_t i = first; i < 2 && sent > 0; ++i) {
        size_t take = std::min(sent, iov[i].iov_len);
        iov[i].iov_base = static_cast<char*>(iov[i].iov_base) + take;
        iov[i].iov_len -= take;
        sent -= take;
      }
    }
    return "";
  }

  // Receives into `dst` (up to `room` bytes). Returns the count, 0 at an
  // orderly end; sets *why on failure.
  size_t Receive(char* dst, size_t room, std::string* why) {
    // Reading is tried first and waiting comes only when nothing is there, which saves a poll when
    // data has already arrived. A return of 0 means the end only if *why stayed empty, so callers
    // test *why first.
    for (;;) {
      if (std::string w = Expired(); !w.empty()) {
        *why = std::move(w);
        return 0;
      }
      ssize_t n = recv(fd_, dst, room, 0);
      if (n >= 0) return static_cast<size_t>(n);
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        if (std::string w = Await(POLLIN); !w.empty()) {
          *why = std::move(w);
          return 0;
        }
        continue;
      }
      *why = OpError("read", errno);
      return 0;
    }
  }

  // Receives more into the buffer. Sets *eof at an orderly end.
  std::string Fill(bool* eof) {
    *eof = false;
    // Makes room in the cheapest way that works: an empty buffer restarts at 0, a full one with
    // consumed bytes in front is shifted down, and only one full of unread data grows, from 0 to
    // 64 KiB and then by doubling. There is always room afterwards, which matters because a
    // receive into no space would return 0 and look like the end.
    if (begin_ > 0 && begin_ == end_) begin_ = end_ = 0;
    if (end_ == buf_.size()) {
      if (begin_ > 0) {
        std::memmove(buf_.data(), buf_.data() + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
      } else {
        buf_.resize(std::max(kReceiveChunk, buf_.size() * 2));
      }
    }
    std::string why;
    size_t n = Receive(buf_.data() + end_, buf_.size() - end_, &why);
    if (!why.empty()) return why;
    *eof = n == 0;
    end_ += n;
    return "";
  }

  // The view points into buf_, so a Fill, which may move or reallocate the bytes, makes it
  // invalid.
  std::string_view Buffered() const {
    return std::string_view(buf_.data() + begin_, end_ - begin_);
  }

  // The next line of the buffer without its line end (bare "\n" accepted),
  // receiving more as needed, at most `max_line` long. Sets *eof when the
  // connection ends before a whole line.
  std::string ReadLine(size_t max_line, std::string* line, bool* eof, std::string_view too_long) {
    *eof = false;
    // Remembers how far the search for a newline has got, so that a line arriving in many small
    // pieces is not searched again from its start.
    size_t scanned = 0;
    for (;;) {
      std::string_view buffered = Buffered();
      size_t nl = buffered.find('\n', scanned);
      if (nl != std::string_view::npos) {
        line->assign(buffered.substr(0, nl));
        if (!line->empty() && line->back() == '\r') line->pop_back();
        begin_ += nl + 1;
        return "";
      }
      if (buffered.size() > max_line) return std::string(too_long);
      scanned = buffered.size();
      // The connection ending is no failure here: the reason is then empty and *eof is set, so
      // callers have to test both. The incomplete line stays in the buffer.
      if (std::string why = Fill(eof); !why.empty() || *eof) return why;
    }
  }

  // Reads header blocks up to the final (non-1xx) one and works out how its
  // body is framed.
  std::string ReadHead() {
    const std::string too_long = "net/http: server response headers exceeded " +
                                 std::to_string(kMaxHeaderBytes) + " bytes; aborted";
    // One budget covers all header blocks of the answer, interim ones included. Each line costs
    // its length plus 2 for the line end, and the min keeps the unsigned value from wrapping below
    // 0.
    size_t budget = kMaxHeaderBytes;
    for (int interim = 0;; ++interim) {
      if (interim > kMaxInterim) return "net/http: too many 1xx informational responses";
      std::string line;
      bool eof = false;
      if (std::string why = ReadLine(budget, &line, &eof, too_long); !why.empty()) return why;
      // "EOF" is kept for a connection that closed without sending a single byte; anything
      // received before the end makes it an unexpected one.
      if (eof) return head_seen_ || begin_ != end_ ? "unexpected EOF" : "EOF";
      head_seen_ = true;
      budget -= std::min(budget, line.size() + 2);
      if (std::string why = ParseStatusLine(line); !why.empty()) return why;
      // Fields of an interim answer are dropped here, so only those of the final one remain.
      headers_.clear();
      for (;;) {
        if (std::string why = ReadLine(budget, &line, &eof, too_long); !why.empty()) return why;
        if (eof) return "unexpected EOF";
        budget -= std::min(budget, line.size() + 2);
        if (line.empty()) break;
        // A line that starts with white space continues the previous field's value, joined with
        // one space. Before the first field there is nothing to continue, and it is skipped.
        if ((line.front() == ' ' || line.front() == '\t')) {
          if (!headers_.empty()) {
            headers_.back().second += " ";
            headers_.back().second += TrimHeaderSpace(line);
          }
          continue;
        }
        size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string_view text(line);
        // Names are stored in canonical form, which is why the redirect code can look for
        // "Location" with a plain comparison.
        headers_.emplace_back(CanonicalHeaderKey(TrimHeaderSpace(text.substr(0, colon))),
                              std::string(TrimHeaderSpace(text.substr(colon + 1))));
      }
      if (status_ < 100 || status_ >= 200) break;
    }
    return Frame();
  }

  // "HTTP/1.1 200 OK", read as Go's http.ReadResponse does.
  std::string ParseStatusLine(std::string_view line) {
    size_t sp = line.find(' ');
    if (sp == std::string_view::npos) return "malformed HTTP response " + GoQuote(line);
    std::string_view proto = line.substr(0, sp);
    std::string_view code = line.substr(sp + 1);
    // The code ends at the next space, or at the end of the line when there is no reason phrase:
    // "HTTP/1.1 404 Not Found" and "HTTP/1.1 404" both give 404.
    code = code.substr(0, code.find(' '));
    bool version_ok = proto.size() == 8 && proto.starts_with("HTTP/") && proto[5] >= '0' &&
                      proto[5] <= '9' && proto[6] == '.' && proto[7] >= '0' && proto[7] <= '9';
    if (!version_ok) return "malformed HTTP version " + GoQuote(proto);
    if (code.size() != 3 ||
        !std::all_of(code.begin(), code.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      return "malformed HTTP status code " + GoQuote(code);
    }
    status_ = (code[0] - '0') * 100 + (code[1] - '0') * 10 + (code[2] - '0');
    http10_ = proto == "HTTP/1.0";
    return "";
  }

  std::string Frame() {
    // These two statuses never carry a body, so their length fields are not even looked at.
    // Waiting for the announced bytes of a 304 would hang until the limit.
    if (status_ == 204 || status_ == 304) {
      framing_ = Framing::kNone;
      return "";
    }
    // Both values are views into headers_, which stays unchanged while they are in use.
    std::string_view transfer_encoding;
    std::optional<std::string_view> length;
    for (const auto& [name, value] : headers_) {
      if (EqualFold(name, "Transfer-Encoding")) {
        if (!transfer_encoding.empty()) return "net/http: multiple Transfer-Encoding headers";
        transfer_encoding = value;
      } else if (EqualFold(name, "Content-Length")) {
        // Repeated lengths are accepted if they are textually equal; differing ones leave the end
        // of the body undecided and fail.
        if (length && *length != value) {
          return "http: message cannot contain multiple Content-Length headers; got " +
                 GoQuote(*length) + " and " + GoQuote(value);
        }
        length = value;
      }
    }
    // Chunking takes precedence over a Content-Length. An HTTP/1.0 answer cannot be chunked, so
    // its Transfer-Encoding is ignored and the length or the close decides.
    if (!transfer_encoding.empty() && !http10_) {
      if (!EqualFold(transfer_encoding, "chunked")) {
        return "unsupported transfer encoding: " + GoQuote(transfer_encoding);
      }
      framing_ = Framing::kChunked;
      return "";
    }
    if (length) {
      uint64_t n = 0;
      if (length->empty()) return "bad Content-Length " + GoQuote(*length);
      for (char c : *length) {
        // The test comes before the multiplication: at n = (UINT64_MAX - 9) / 10 the result n * 10
        // + 9 still fits, and one more might not.
        if (c < '0' || c > '9' || n > (UINT64_MAX - 9) / 10) {
          return "bad Content-Length " + GoQuote(*length);
        }
        n = n * 10 + static_cast<uint64_t>(c - '0');
      }
      framing_ = Framing::kLength;
      remaining_ = n;
      return "";
    }
    framing_ = Framing::kUntilClose;
    return "";
  }

  // Hands out up to max_bytes of buffered data, within the current length.
  size_t TakeBuffered(size_t max_bytes, uint64_t limit, std::string* out) {
    // Takes the smallest of what is buffered, what the caller wants and what the framing allows,
    // so bytes beyond the current chunk or body are left in place.
    size_t n = std::min<uint64_t>({end_ - begin_, max_bytes, limit});
    out->append(buf_.data() + begin_, n);
    begin_ += n;
    return n;
  }

  // Appends the next bytes of the body (transfer coding removed) to *out:
  // at least one byte unless *eof is set or the reason is returned.
  std::string ReadRaw(size_t max_bytes, std::string* out, bool* eof) {
    switch (framing_) {
      case Framing::kNone:
        *eof = true;
        return "";
      case Framing::kLength:
      case Framing::kUntilClose:
        return ReadIdentity(max_bytes, out, eof);
      case Framing::kChunked:
        return ReadChunked(max_bytes, out, eof);
    }
    return "";
  }

  std::string ReadIdentity(size_t max_bytes, std::string* out, bool* eof) {
    bool until_close = framing_ == Framing::kUntilClose;
    uint64_t limit = until_close ? UINT64_MAX : remaining_;
    if (limit == 0) {
      *eof = true;
      return "";
    }
    size_t want = static_cast<size_t>(std::min<uint64_t>(max_bytes, limit));
    size_t got = 0;
    // Buffered bytes have to go first, as the head's last receive may have brought in the start of
    // the body; reading from the socket before them would reorder the data.
    if (begin_ != end_) {
      got = TakeBuffered(want, limit, out);
    } else if (want >= kDirectRead) {
      // The caller's string is enlarged for the receive and then cut back to what came in. On
      // failure or at the end got is 0, so it returns to its old size.
      size_t old = out->size();
      out->resize(old + want);
      std::string why;
      got = Receive(out->data() + old, want, &why);
      out->resize(old + got);
      if (!why.empty()) return why;
      if (got == 0) return EndOfStream(until_close, eof);
    } else {
      bool closed = false;
      if (std::string why = Fill(&closed); !why.empty()) return why;
      if (closed) return EndOfStream(until_close, eof);
      got = TakeBuffered(want, limit, out);
    }
    if (!until_close) {
      // The end is reported together with the last bytes: 10 bytes read in steps of 4 come as 4, 4
      // and 2, the last with *eof set. A body that runs until close learns of its end one call
      // later.
      remaining_ -= got;
      *eof = remaining_ == 0;
    }
    return "";
  }

  // The connection's orderly end: the end of a body that runs until it, a
  // body cut short otherwise.
  static std::string EndOfStream(bool until_close, bool* eof) {
    if (!until_close) return "unexpected EOF";
    *eof = true;
    return "";
  }

  // A line of the chunked framing (size or trailer); the connection ending
  // before it is complete cuts the body short.
  std::string ReadChunkLine(std::string* line) {
    bool closed = false;
    if (std::string why = ReadLine(kMaxChunkLine, line, &closed, "header line too long");
        !why.empty()) {
      return why;
    }
    return closed ? "unexpected EOF" : "";
  }

  // More of a chunk; the connection ending inside one cuts the body short.
  std::string FillInChunk() {
    bool closed = false;
    if (std::string why = Fill(&closed); !why.empty()) return why;
    return closed ? "unexpected EOF" : "";
  }

  std::string ReadChunked(size_t max_bytes, std::string* out, bool* eof) {
    for (;;) {
      switch (chunk_state_) {
        case ChunkState::kSize: {
          std::string line;
          if (std::string why = ReadChunkLine(&line); !why.empty()) return why;
          // Anything after ";" is a chunk extension and is ignored, so "1a;x=1" means 26 bytes.
          std::string_view size = TrimHeaderSpace(std::string_view(line).substr(0, line.find(';')));
          if (size.empty()) return "invalid byte in chunk length";
          uint64_t n = 0;
          for (char c : size) {
            int v = HexValue(c);
            if (v < 0) return "invalid byte in chunk length";
            // Another hex digit shifts n by four bits, so the top four must still be free;
            // otherwise they would be lost and the size would come out too small.
            if (n >> 60 != 0) return "http chunk length too large";
            n = n * 16 + static_cast<uint64_t>(v);
          }
          remaining_ = n;
          chunk_state_ = n == 0 ? ChunkState::kTrailers : ChunkState::kData;
          break;
        }
        case ChunkState::kData: {
          if (begin_ == end_) {
            if (std::string why = FillInChunk(); !why.empty()) return why;
          }
          size_t got = TakeBuffered(max_bytes, remaining_, out);
          remaining_ -= got;
          if (remaining_ == 0) chunk_state_ = ChunkState::kDataEnd;
          // Returns after one piece and does not wait to fill max_bytes, so data reaches the
          // caller as it arrives. The rest of the chunk is left for the next call.
          return "";
        }
        case ChunkState::kDataEnd: {
          // The two bytes after a chunk may arrive in separate receives, hence the loop.
          while (end_ - begin_ < 2) {
            if (std::string why = FillInChunk(); !why.empty()) return why;
          }
          if (Buffered().substr(0, 2) != "\r\n") return "malformed chunked encoding";
          begin_ += 2;
          chunk_state_ = ChunkState::kSize;
          break;
        }
        case ChunkState::kTrailers: {
          std::string line;
          if (std::string why = ReadChunkLine(&line); !why.empty()) return why;
          // Trailer fields are read and dropped; an empty line ends them, and with them the body.
          // "5\r\nhello\r\n0\r\n\r\n" thus gives "hello" on one call and *eof on the next.
          if (line.empty()) chunk_state_ = ChunkState::kDone;
          break;
        }
        case ChunkState::kDone:
          *eof = true;
          return "";
      }
    }
  }

  // Inflates the body into *out, up to max_bytes; several gzip members in a
  // row make one body.
  std::string ReadGzip(size_t max_bytes, std::string* out, bool* eof) {
    if (!zlib_ready_) {
      if (std::string why = LoadZlib(&zlib_); !why.empty()) return why;
      zs_ = z_stream{};
      // This is the function behind zlib's inflateInit2 macro, which normally adds the version and
      // the structure size; with a pointer from dlsym they are passed by hand. Adding 16 to the
      // window bits makes inflate expect a gzip header and trailer.
      if (zlib_->init2(&zs_, 16 + MAX_WBITS, ZLIB_VERSION, static_cast<int>(sizeof(z_stream))) !=
          Z_OK) {
        return "gzip: cannot initialise the decoder";
      }
      zlib_ready_ = true;
    }
    for (;;) {
      // Refills only when all input is used up. The jump back to the top handles a refill that
      // brought the end without any bytes.
      if (zin_pos_ == zin_.size() && !zin_eof_) {
        zin_.clear();
        zin_pos_ = 0;
        if (std::string why = ReadRaw(kReceiveChunk, &zin_, &zin_eof_); !why.empty()) return why;
        continue;
      }
      // With the input at its end, a stop between members finishes the body, and an empty body
      // counts as complete too. A stop inside a member means the data was cut short.
      if (zin_pos_ == zin_.size()) {
        if (member_open_) return "unexpected EOF";
        *eof = true;
        return "";
      }
      // The reset waits until there is more input, so the last member needs none. Bytes that
      // follow a member have to form another one, or inflate reports an error.
      if (member_ended_) {
        zlib_->reset(&zs_);
        member_ended_ = false;
      }
      size_t old = out->size();
      out->resize(old + max_bytes);
      zs_.next_in = reinterpret_cast<Bytef*>(zin_.data() + zin_pos_);
      zs_.avail_in = static_cast<uInt>(std::min<size_t>(zin_.size() - zin_pos_, UINT_MAX));
      zs_.next_out = reinterpret_cast<Bytef*>(out->data() + old);
      zs_.avail_out = static_cast<uInt>(std::min<size_t>(max_bytes, UINT_MAX));
      uInt avail_in = zs_.avail_in, avail_out = zs_.avail_out;
      int rc = zlib_->inflate(&zs_, Z_NO_FLUSH);
      // The counters in zs_ hold what is left, so the differences from the saved values give what
      // was consumed and produced. The limits are clamped because zlib counts in uInt, which is
      // narrower than size_t on 64-bit systems.
      zin_pos_ += avail_in - zs_.avail_in;
      size_t produced = avail_out - zs_.avail_out;
      out->resize(old + produced);
      if (rc == Z_STREAM_END) {
        member_ended_ = true;
        member_open_ = false;
      } else if (rc == Z_OK || rc == Z_BUF_ERROR) {
        member_open_ = true;
      } else {
        return std::string("gzip: ") + (zs_.msg ? zs_.msg : "invalid data");
      }
      // Input may yield nothing yet, for instance when it holds only part of the gzip header, so
      // the loop continues until there is a byte to return.
      if (produced > 0) return "";
    }
  }

  Context* ctx_;
  std::optional<Clock::time_point> limit_;
  // Both descriptors use -1 for "not open", and a handle of 0 means that no handler is registered.
  int wake_fd_ = -1;
  int cancel_handle_ = 0;
  int fd_ = -1;
  bool closed_ = false;
  bool in_body_ = false;

  // Unread bytes lie in [begin_, end_); the vector's size is its capacity for receiving, not the
  // amount of data.
  std::vector<char> buf_;
  size_t begin_ = 0, end_ = 0;

  bool head_seen_ = false;
  int status_ = 0;
  bool http10_ = false;
  std::vector<Header> headers_;

  Framing framing_ = Framing::kNone;
  ChunkState chunk_state_ = ChunkState::kSize;
  uint64_t remaining_ = 0;  // of the body (kLength) or of the chunk (kChunked)
  bool finished_ = false;
  std::string failure_;  // why the body failed; "" while fine

  bool gzip_ = false;
  const ZlibApi* zlib_ = nullptr;
  bool zlib_ready_ = false;
  z_stream zs_{};
  // Input with the transfer coding removed but still compressed, used up to zin_pos_. zin_eof_
  // records that the framing has ended, which may be well before the decoder has handed out all
  // its output.
  std::string zin_;
  size_t zin_pos_ = 0;
  bool zin_eof_ = false;
  bool member_open_ = false;
  bool member_ended_ = false;
};

// Owns the exchange, so destroying the body without calling Close still releases the sockets and
// the decoder through the exchange's destructor.
class PlainBody : public ResponseBody {
 public:
  explicit PlainBody(std::unique_ptr<Exchange> exchange) : exchange_(std::move(exchange)) {}
  Error Read(size_t max_bytes, std::string* out, bool* eof) override {
    return exchange_->Read(max_bytes, out, eof);
  }
  void Close() override { exchange_->Close(); }

 private:
  std::unique_ptr<Exchange> exchange_;
};

bool IsFollowedRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Holds nothing but the limit, and each call to Do works on its own exchange, so calls share no
// state through this object.
class PlainHttpTransport : public HTTPClient {
 public:
  explicit PlainHttpTransport(std::chrono::nanoseconds limit) : limit_(limit) {}

  Error Do(const HttpRequest& req, HttpResponse* response) override {
    if (std::string why = CheckRequest(req); !why.empty()) return TransportError(req.url, why);
    Target target;
    if (std::string why = SplitURL(req.url, &target); !why.empty()) {
      return TransportError(req.url, why);
    }
    if (target.scheme != "http") {
      return TransportError(req.url, "unsupported protocol scheme " + GoQuote(target.scheme));
    }
    if (req.ctx && req.ctx->Done()) return TransportError(req.url, req.ctx->Err().Text());

    std::optional<Clock::time_point> limit;
    if (limit_ > std::chrono::nanoseconds::zero()) {
      // Fixed once as a point in time, so redirects and the reading of the body all draw on the
      // same allowance. A limit of zero or less means none.
      limit = Clock::now() + std::chrono::duration_cast<Clock::duration>(limit_);
    }
    auto exchange = std::make_unique<Exchange>(req.ctx, limit);
    if (std::string why = exchange->Arm(); !why.empty()) return TransportError(req.url, why);

    std::string url = req.url;
    std::string_view method = "POST";
    const std::string* body = &req.body;
    // Ten redirects are followed; if the eleventh answer is again one that would be followed, the
    // request fails. Errors from here on name the URL of the current hop and not the one first
    // asked for.
    for (int redirects = 0;; ++redirects) {
      if (std::string why = exchange->RoundTrip(target, method, req.headers, body); !why.empty()) {
        return TransportError(url, why);
      }
      int status = exchange->status();
      std::string location;
      for (const auto& [name, value] : exchange->headers()) {
        if (name == "Location") {
          location = value;
          break;
        }
      }
      if (!location.empty() && IsFollowedRedirect(status)) {
        if (redirects == kMaxRedirects) {
          return TransportError(url,
                                "stopped after " + std::to_string(kMaxRedirects) + " redirects");
        }
        std::string next = ResolveLocation(url, location);
        Target next_target;
        // The next hop must pass the same loopback and proxy test as callers can apply through
        // SuitsPlainHttp. If it does not, the code falls through and the redirect itself becomes
        // the response, for the caller to deal with.
        if (SuitsPlainHttp(next, Getenv) && SplitURL(next, &next_target).empty()) {
          url = std::move(next);
          target = std::move(next_target);
          // 307 and 308 repeat the method and body as they were; the other three turn the POST
          // into a GET without a body.
          if (status != 307 && status != 308) {
            method = "GET";
            body = nullptr;
          }
          continue;
        }
      }
      // The order matters: the encoding is judged from the headers before they are moved out, and
      // the exchange is given away last, as it is null afterwards.
      exchange->DecodeGzip(/*asked=*/true);
      response->status = status;
      response->headers = exchange->TakeHeaders();
      response->body = std::make_unique<PlainBody>(std::move(exchange));
      return Error();
    }
  }

 private:
  std::chrono::nanoseconds limit_;
};

}  // namespace

bool SuitsPlainHttp(std::string_view url, const EnvLookup& getenv) {
  Target t;
  if (!SplitURL(url, &t).empty() || t.scheme != "http") return false;
  bool loopback = !t.bracketed && EqualFold(t.host, "localhost");
  if (!loopback) {
    std::optional<sockaddr_storage> literal = LiteralAddress(t);
    loopback = literal && IsLoopback(*literal);
  }
  if (!loopback) return false;
  std::string proxy;
  // A proxy for this URL rules it out, since this transport connects directly, and so does a
  // failure to work out the proxy.
  return ProxyForURL(url, getenv, &proxy).ok() && proxy.empty();
}

std::unique_ptr<HTTPClient> NewPlainHttpTransport(std::chrono::nanoseconds attempt_limit) {
  return std::make_unique<PlainHttpTransport>(attempt_limit);
}

}  // namespace sedgeway
