/*
 * Runs a small HTTP server inside the test process, so that a transport can be tried against real
 * sockets and scripted misbehaviour. One thread accepts connections and starts a further thread
 * for each; that thread reads requests, records them and calls the script, then closes the socket.
 * Scripts therefore run off the test's thread, possibly several at once, and any state they share
 * with the test needs its own synchronisation. The destructor joins all these threads, so clients
 * must have hung up, and scripts must return, before it can finish.
 */
#ifndef SEDGEWAY_SERVICES_CLIENT_SOCKET_TEST_SERVER_H_
#define SEDGEWAY_SERVICES_CLIENT_SOCKET_TEST_SERVER_H_

// A scripted HTTP/1.1 server on a loopback socket, for the transport tests.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "services/client/http_client.h"

namespace sedgeway {

// What the server received.
struct SeenRequest {
  std::string raw;  // the bytes of the request, head and body
  std::string method, target, body;
  std::vector<Header> headers;  // names lower-cased
  // The lookup is exact, so callers pass the name in lower case. The first of several equal fields
  // wins, and a missing field looks like an empty one; Has tells them apart.
  std::string Get(const std::string& name) const {
    for (const auto& h : headers) {
      if (h.first == name) return h.second;
    }
    return "";
  }
  bool Has(const std::string& name) const {
    for (const auto& h : headers) {
      if (h.first == name) return true;
    }
    return false;
  }
};

// One accepted connection, handed to the script.
struct ServerConn {
  // Borrowed: the connection thread closes it after the script is done, so a script must not.
  int fd;
  // False once the peer has gone.
  bool Send(const std::string& data) const {
    size_t off = 0;
    while (off < data.size()) {
      // send may take just part of the data, hence the loop. MSG_NOSIGNAL turns a vanished peer
      // into an error return; otherwise SIGPIPE could end the test process.
      ssize_t n = ::send(fd, data.data() + off, data.size() - off, MSG_NOSIGNAL);
      if (n <= 0) return false;
      off += static_cast<size_t>(n);
    }
    return true;
  }
  // Ends with a TCP reset instead of an orderly close.
  void Reset() const {
    // The zero linger time takes effect at close(), which the connection thread calls later;
    // shutdown leaves the descriptor open until then.
    linger l{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    shutdown(fd, SHUT_RDWR);
  }
  void Shut() const { shutdown(fd, SHUT_RDWR); }
};

// Listens on 127.0.0.1 (or [::1] when `ipv6`). The script runs for every
// request read (keep-alive connections serve several); with read_requests off
// it runs once per connection before anything is read.
class SocketTestServer {
 public:
  using Script = std::function<void(const ServerConn&, const SeenRequest&)>;

  explicit SocketTestServer(Script script, bool read_requests = true, bool ipv6 = false)
      : script_(std::move(script)), read_requests_(read_requests) {
    if (ipv6) {
      listen_fd_ = socket(AF_INET6, SOCK_STREAM, 0);
      sockaddr_in6 addr{};
      addr.sin6_family = AF_INET6;
      addr.sin6_addr = in6addr_loopback;
      // The port in addr is 0, so the system picks a free one and getsockname below reads it back.
      // Tests running side by side do not collide.
      ok_ = bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
      socklen_t len = sizeof addr;
      getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
      port_ = ntohs(addr.sin6_port);
      host_ = "[::1]";
    } else {
      listen_fd_ = socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in addr{};
      addr.sin_family = AF_INET;
      addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      ok_ = bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
      socklen_t len = sizeof addr;
      getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
      port_ = ntohs(addr.sin_port);
      host_ = "127.0.0.1";
    }
    // Listening starts before the constructor returns, so a client may connect at once and wait in
    // the backlog. A failure shows only in ok().
    ok_ = ok_ && listen(listen_fd_, 16) == 0;
    accept_thread_ = std::thread([this] { AcceptLoop(); });
  }

  ~SocketTestServer() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      stop_ = true;
    }
    cv_.notify_all();
    // The accept thread goes first: once it has ended, conn_threads_ no longer grows and can be
    // walked without a lock.
    accept_thread_.join();
    for (auto& t : conn_threads_) t.join();
    close(listen_fd_);
  }

  bool ok() const { return ok_; }
  int port() const { return port_; }
  std::string HostPort() const { return host_ + ":" + std::to_string(port_); }
  std::string URL(const std::string& path = "/api/query",
                  const std::string& scheme = "http") const {
    return scheme + "://" + HostPort() + path;
  }
  int connections() const { return connections_; }
  std::vector<SeenRequest> requests() {
    std::lock_guard<std::mutex> lock(mu_);
    return requests_;
  }
  // Waits up to d, returning early when the server shuts down. For scripts
  // that stall.
  void Stall(std::chrono::milliseconds d = std::chrono::seconds(20)) {
    std::unique_lock<std::mutex> lock(mu_);
    // Waiting releases mu_, so other connections go on recording requests. The predicate covers
    // spurious wake-ups and a stop that came before the wait.
    cv_.wait_for(lock, d, [this] { return stop_; });
  }

 private:
  void AcceptLoop() {
    for (;;) {
      {
        std::lock_guard<std::mutex> lock(mu_);
        if (stop_) return;
      }
      pollfd p{listen_fd_, POLLIN, 0};
      // The 20 ms timeout brings the loop back to the stop_ check; a blocking accept would keep
      // the destructor waiting for a connection.
      if (poll(&p, 1, 20) <= 0) continue;
      int fd = accept(listen_fd_, nullptr, nullptr);
      if (fd < 0) continue;
      ++connections_;
      conn_threads_.emplace_back([this, fd] {
        Serve(ServerConn{fd});
        close(fd);
      });
    }
  }

  void Serve(const ServerConn& c) {
    if (!read_requests_) {
      script_(c, SeenRequest{});
      return;
    }
    // Bytes received beyond one request stay here for the next one on the same connection.
    std::string pending;
    for (;;) {
      SeenRequest req;
      if (!ReadRequest(c.fd, &pending, &req)) return;
      {
        // Recorded before the script answers, so a test that has its reply finds the request in
        // requests(). The lock ends before the script runs, since Stall and requests() take it
        // too.
        std::lock_guard<std::mutex> lock(mu_);
        requests_.push_back(req);
      }
      script_(c, req);
    }
  }

  static bool ReadRequest(int fd, std::string* pending, SeenRequest* req) {
    auto fill = [&] {
      char buf[65536];
      ssize_t n = recv(fd, buf, sizeof buf, 0);
      if (n <= 0) return false;
      pending->append(buf, static_cast<size_t>(n));
      return true;
    };
    size_t end;
    // end is the offset of the blank line. For "POST /a HTTP/1.1", "Content-Length: 2" and body
    // "hi" it is 35, so the body starts at 39 and the request takes 41 bytes.
    while ((end = pending->find("\r\n\r\n")) == std::string::npos) {
      if (!fill()) return false;
    }
    std::istringstream head(pending->substr(0, end));
    std::string line;
    std::getline(head, line);
    std::istringstream first(line);
    first >> req->method >> req->target;
    size_t length = 0;
    while (std::getline(head, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      size_t colon = line.find(':');
      if (colon == std::string::npos) continue;
      std::string name = line.substr(0, colon), value = line.substr(colon + 1);
      for (char& ch : name) ch = static_cast<char>(tolower(ch));
      value.erase(0, value.find_first_not_of(' '));
      if (name == "content-length") length = std::stoul(value);
      req->headers.emplace_back(name, value);
    }
    while (pending->size() < end + 4 + length) {
      if (!fill()) return false;
    }
    req->raw = pending->substr(0, end + 4 + length);
    req->body = pending->substr(end + 4, length);
    pending->erase(0, end + 4 + length);
    return true;
  }

  Script script_;
  bool read_requests_;
  bool ok_ = false;
  int listen_fd_ = -1;
  int port_ = 0;
  std::string host_;
  std::atomic<int> connections_{0};
  // Guards stop_ and requests_.
  std::mutex mu_;
  std::condition_variable cv_;
  bool stop_ = false;
  std::vector<SeenRequest> requests_;
  std::thread accept_thread_;
  std::vector<std::thread> conn_threads_;  // only the accept thread adds, before the join
};

// A gzip member holding `data` in one stored (uncompressed) deflate block;
// `data` must be shorter than 64 KiB.
inline std::string GzipStored(const std::string& data) {
  uint32_t crc = 0xffffffff;
  for (unsigned char byte : data) {
    crc ^= byte;
    // The subtraction gives all ones when the low bit is set and 0 otherwise, so the constant is
    // applied without a branch.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320 & (0u - (crc & 1)));
  }
  crc ^= 0xffffffff;
  auto le32 = [](uint32_t v) {
    return std::string{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                       static_cast<char>(v >> 24)};
  };
  uint16_t len = static_cast<uint16_t>(data.size());
  // The explicit length is needed because the literal contains zero bytes, at which a plain
  // conversion would stop.
  std::string out("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff", 10);
  out += '\x01';  // final block, stored
  // The length fills the low half and its complement the high half: 5 bytes of data give
  // 0xfffa0005, written as 05 00 fa ff.
  out += le32(len | (static_cast<uint32_t>(static_cast<uint16_t>(~len)) << 16));
  out += data;
  out += le32(crc);
  out += le32(static_cast<uint32_t>(data.size()));
  return out;
}

}  // namespace sedgeway

#endif  // SEDGEWAY_SERVICES_CLIENT_SOCKET_TEST_SERVER_H_
