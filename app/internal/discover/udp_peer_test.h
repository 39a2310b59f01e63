// A UDP responder on 127.0.0.1 for the probes' tests: each datagram it receives
// is handed to a script whose answers go back to the sender.
#ifndef APP_INTERNAL_DISCOVER_UDP_PEER_TEST_H_
#define APP_INTERNAL_DISCOVER_UDP_PEER_TEST_H_

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/internal/discover/probes.h"

namespace orvan::discover::internal {

class UdpPeer {
 public:
  using Script = std::function<std::vector<std::string>(const std::string& query)>;
  explicit UdpPeer(Script script, uint32_t ip = IPv4(127, 0, 0, 1), uint16_t port = 0, UdpOptions opts = {})
      : script_(std::move(script)) {
    auto s = UdpSocket::Open(ip, port, opts);
    if (!s) return;
    sock_ = std::move(*s);
    thread_ = std::thread([this] {
      std::vector<char> buf(65536);
      for (;;) {
        Endpoint from;
        auto n = sock_->Recv(buf.data(), buf.size(), &from, std::nullopt);
        if (!n) return;
        std::string q(buf.data(), *n);
        {
          std::lock_guard lock(mu_);
          queries_.push_back(q);
        }
        for (const auto& reply : script_(q)) sock_->SendTo(reply, from);
      }
    });
  }
  ~UdpPeer() {
    if (sock_) sock_->Close();
    if (thread_.joinable()) thread_.join();
  }
  Endpoint endpoint() const { return sock_ ? sock_->Local() : Endpoint{}; }
  std::vector<std::string> Queries() const {
    std::lock_guard lock(mu_);
    return queries_;
  }

 private:
  Script script_;
  std::unique_ptr<UdpSocket> sock_;
  std::thread thread_;
  mutable std::mutex mu_;
  std::vector<std::string> queries_;  // Guarded by mu_.
};

// This machine's first non-loopback IPv4 address, or 0: replies from it stay on
// the machine but are not loopback, as some probes require.
inline uint32_t OwnAddress() {
  auto lan = lanMulticastIfaces();
  return lan.empty() ? 0 : lan.front().ip;
}

// Collects what a probe reports.
struct Collector {
  std::mutex mu;
  std::vector<Service> got;
  ReportFunc Func() {
    return [this](const Service& s) {
      std::lock_guard lock(mu);
      got.push_back(s);
    };
  }
  std::vector<Service> Take() {
    std::lock_guard lock(mu);
    return got;
  }
};

}  // namespace orvan::discover::internal

#endif  // APP_INTERNAL_DISCOVER_UDP_PEER_TEST_H_
