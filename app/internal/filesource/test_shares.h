// Shares for the backend tests: a local folder made at test time, and the same
// folder seen as a network share (no local paths, another kind) that counts the
// calls reaching it. And a raw loopback connection to the proxy.
#ifndef APP_INTERNAL_FILESOURCE_TEST_SHARES_H_
#define APP_INTERNAL_FILESOURCE_TEST_SHARES_H_

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>

#include "app/internal/filesource/remote_fs.h"
#include "app/internal/localfs/localfs.h"

namespace orvan::filesource::testing {

inline void WriteFile(const std::string& path, size_t size) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary);
  for (size_t i = 0; i < size; ++i) out.put(static_cast<char>('a' + i % 26));
}

class NetworkLikeFS final : public RemoteFS {
 public:
  NetworkLikeFS(std::shared_ptr<localfs::FS> local, std::string kind, std::string root_url)
      : local_(std::move(local)), kind_(std::move(kind)), root_url_(std::move(root_url)) {}

  vesk::Status Close() override {
    ++closes;
    return vesk::Ok();
  }
  std::string DisplayName() const override { return display_name; }
  config::ServerType Kind() const override { return kind_; }
  vesk::Result<OpenedRange> OpenRange(const vesk::Context& ctx, std::string_view path, int64_t offset) override {
    ++calls;
    return local_->OpenRange(ctx, path, offset);
  }
  vesk::Status Ping(const vesk::Context& ctx) override {
    ++calls;
    if (!ping_error.empty()) return vesk::Failf(vesk::ErrorCode::kPermissionDenied, "{}", ping_error);
    return local_->Ping(ctx);
  }
  vesk::Result<std::vector<Entry>> ReadDir(const vesk::Context& ctx, std::string_view path) override {
    ++calls;
    return local_->ReadDir(ctx, path);
  }
  std::string RootURL() const override { return root_url_; }
  vesk::Result<Entry> Stat(const vesk::Context& ctx, std::string_view path) override {
    ++calls;
    if (!stat_error.empty()) return vesk::Failf("{}", stat_error);
    return local_->Stat(ctx, path);
  }

  std::atomic<int> calls{0};
  std::atomic<int> closes{0};
  std::string display_name = "Share";
  std::string ping_error;
  std::string stat_error;

 private:
  std::shared_ptr<localfs::FS> local_;
  std::string kind_;
  std::string root_url_;
};

// One connection to a loopback port, for requests the HTTP client would not
// make; it starts no thread of its own. Every read waits at most 10 s.
class RawConn {
 public:
  explicit RawConn(uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    if (fd_ < 0) return;
    timeval tv{10, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  ~RawConn() {
    if (fd_ >= 0) ::close(fd_);
  }
  RawConn(const RawConn&) = delete;
  RawConn& operator=(const RawConn&) = delete;

  bool connected() const { return connected_; }

  // Sends |request|, then reads until what came back ends in |until| or, with
  // |until| empty, until the other end closes the connection.
  std::string Exchange(const std::string& request, std::string_view until = {}) {
    std::string reply;
    if (!connected_ ||
        ::send(fd_, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size()))
      return reply;
    char buf[4096];
    while (until.empty() || !reply.ends_with(until)) {
      ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) break;
      reply.append(buf, static_cast<size_t>(n));
    }
    return reply;
  }

 private:
  int fd_;
  bool connected_ = false;
};

}  // namespace orvan::filesource::testing

#endif  // APP_INTERNAL_FILESOURCE_TEST_SHARES_H_
