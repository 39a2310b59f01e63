// A raw HTTP/1.1 client for tests of the servers we run: every byte of the
// request is the test's own (Host, cookies, bodies cut anywhere), no thread is
// started for it, and event streams are read frame by frame. Every read waits
// at most ten seconds.
#ifndef FRAMEWORK_BASE_TESTING_RAW_HTTP_H_
#define FRAMEWORK_BASE_TESTING_RAW_HTTP_H_

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "framework/base/str_util.h"

namespace vesk::testing {

struct RawResponse {
  int status = 0;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  std::string Header(std::string_view name) const {
    for (const auto& [k, v] : headers)
      if (vesk::EqualFoldAscii(k, name)) return v;
    return "";
  }
  bool Has(std::string_view name) const {
    for (const auto& [k, v] : headers)
      if (vesk::EqualFoldAscii(k, name)) return true;
    return false;
  }
};

class RawConn {
 public:
  explicit RawConn(int port, const char* ip = "127.0.0.1") {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, ip, &a.sin_addr);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~RawConn() {
    if (fd_ >= 0) ::close(fd_);
  }
  RawConn(const RawConn&) = delete;
  RawConn& operator=(const RawConn&) = delete;

  bool ok() const { return fd_ >= 0; }

  bool Send(std::string_view data) {
    while (!data.empty()) {
      ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }

  // True when the server closed the connection (within the wait).
  bool WaitClosed(int timeout_ms = 10000) {
    for (;;) {
      if (!Fill(timeout_ms)) return eof_;
      buf_.clear();
    }
  }

  // Sends |request| and returns what comes back up to and including |until|,
  // or with |until| empty all of it until the other end closes; short of that,
  // what came before a read timed out or the connection closed.
  std::string Exchange(std::string_view request, std::string_view until = {}) {
    if (!ok() || !Send(request)) return "";
    if (!until.empty()) {
      if (auto got = ReadRawThrough(until)) return *got;
    } else {
      while (Fill()) {
      }
    }
    return std::exchange(buf_, {});
  }

  std::optional<RawResponse> ReadResponse() {
    auto head = ReadHead();
    if (!head) return std::nullopt;
    RawResponse r = std::move(*head);
    if (vesk::EqualFoldAscii(r.Header("Transfer-Encoding"), "chunked")) {
      for (;;) {
        auto chunk = ReadChunk();
        if (!chunk) return std::nullopt;
        if (chunk->empty()) break;
        r.body += *chunk;
      }
    } else if (r.Has("Content-Length")) {
      size_t n = std::stoul(r.Header("Content-Length"));
      while (buf_.size() < n)
        if (!Fill()) return std::nullopt;
      r.body = buf_.substr(0, n);
      buf_.erase(0, n);
    }
    return r;
  }

  std::optional<RawResponse> ReadHead() {
    size_t end;
    while ((end = buf_.find("\r\n\r\n")) == std::string::npos)
      if (!Fill()) return std::nullopt;
    std::string head = buf_.substr(0, end);
    buf_.erase(0, end + 4);
    RawResponse r;
    size_t line_end = head.find("\r\n");
    std::string status_line = head.substr(0, line_end);
    if (status_line.size() < 12) return std::nullopt;
    r.status = std::stoi(status_line.substr(9, 3));
    size_t pos = line_end == std::string::npos ? head.size() : line_end + 2;
    while (pos < head.size()) {
      size_t e = head.find("\r\n", pos);
      if (e == std::string::npos) e = head.size();
      std::string line = head.substr(pos, e - pos);
      size_t colon = line.find(':');
      if (colon != std::string::npos)
        r.headers.emplace_back(line.substr(0, colon), std::string(vesk::TrimSpace(line.substr(colon + 1))));
      pos = e + 2;
    }
    return r;
  }

  // One chunk of a chunked body; empty at the last chunk.
  std::optional<std::string> ReadChunk() {
    size_t e;
    while ((e = buf_.find("\r\n")) == std::string::npos)
      if (!Fill()) return std::nullopt;
    size_t n = std::stoul(buf_.substr(0, e), nullptr, 16);
    while (buf_.size() < e + 2 + n + 2)
      if (!Fill()) return std::nullopt;
    std::string data = buf_.substr(e + 2, n);
    buf_.erase(0, e + 2 + n + 2);
    return data;
  }

  // The raw bytes up to and including the next |marker|, framing and all.
  std::optional<std::string> ReadRawThrough(std::string_view marker) {
    size_t at;
    while ((at = buf_.find(marker)) == std::string::npos)
      if (!Fill()) return std::nullopt;
    std::string out = buf_.substr(0, at + marker.size());
    buf_.erase(0, at + marker.size());
    return out;
  }

  // The JSON of the next "data:" frame of an event stream; nullopt at its end.
  std::optional<std::string> NextEvent() {
    for (;;) {
      size_t e = events_.find("\n\n");
      if (e != std::string::npos) {
        std::string frame = events_.substr(0, e);
        events_.erase(0, e + 2);
        if (frame.starts_with("data: ")) return frame.substr(6);
        return frame;
      }
      auto chunk = ReadChunk();
      if (!chunk || chunk->empty()) return std::nullopt;
      events_ += *chunk;
    }
  }

 private:
  bool Fill(int timeout_ms = 10000) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, timeout_ms) <= 0) return false;
    char tmp[16384];
    ssize_t n = ::recv(fd_, tmp, sizeof tmp, 0);
    if (n <= 0) {
      eof_ = true;
      return false;
    }
    buf_.append(tmp, static_cast<size_t>(n));
    return true;
  }

  int fd_ = -1;
  bool eof_ = false;
  std::string buf_;
  std::string events_;
};

// A request with Host set to 127.0.0.1:|port| unless |headers| names its own
// ("Host" with an empty value sends none).
inline std::string BuildRequest(int port, std::string_view method, std::string_view target,
                                const std::vector<std::pair<std::string, std::string>>& headers = {},
                                std::string_view body = {}, bool close = true) {
  std::string out = fmt::format("{} {} HTTP/1.1\r\n", method, target);
  bool has_host = false;
  for (const auto& [k, v] : headers) {
    if (vesk::EqualFoldAscii(k, "Host")) {
      has_host = true;
      if (v.empty()) continue;
    }
    out += fmt::format("{}: {}\r\n", k, v);
  }
  if (!has_host) out += fmt::format("Host: 127.0.0.1:{}\r\n", port);
  if (!body.empty() || method == "POST") out += fmt::format("Content-Length: {}\r\n", body.size());
  if (close) out += "Connection: close\r\n";
  out += "\r\n";
  out += body;
  return out;
}

inline std::optional<RawResponse> Exchange(int port, std::string_view method, std::string_view target,
                                           const std::vector<std::pair<std::string, std::string>>& headers = {},
                                           std::string_view body = {}) {
  RawConn c(port);
  if (!c.ok() || !c.Send(BuildRequest(port, method, target, headers, body))) return std::nullopt;
  return c.ReadResponse();
}

}  // namespace vesk::testing

#endif  // FRAMEWORK_BASE_TESTING_RAW_HTTP_H_
