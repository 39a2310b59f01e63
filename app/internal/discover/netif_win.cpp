/*
 * Implements the same UDP socket and TCP connect test on Winsock. There is no wake handle here:
 * Recv waits in slices of at most 50 ms and looks at the closed flag between them, so a Close from
 * another thread takes effect at the next slice. The socket handle is released in the destructor,
 * not in Close, so a Recv must have returned before the object goes away. Open and tcpPortOpen
 * both start Winsock on demand through WinsockReady.
 */
#include <winsock2.h>
#include <ws2tcpip.h>
#include <mswsock.h>

#include <atomic>
#include <chrono>
#include <vector>

#include "app/internal/discover/probes.h"
#include "framework/base/numbers.h"

namespace orvan::discover::internal {
namespace {

// Winsock stays started for the life of the process once a probe needs it.
bool WinsockReady() {
  // The static initializer runs once even if several probe threads arrive together, and a failed
  // start is remembered too, with no second try.
  static const bool ready = [] {
    WSADATA data{};
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return ready;
}

sockaddr_in ToSockaddr(Endpoint e) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(e.port);
  a.sin_addr.s_addr = htonl(e.ip);
  return a;
}

// Reads the thread's last Winsock error, so it must be called before any other Winsock call can
// replace that value.
vesk::Error WsaError(const char* what) {
  return vesk::Error(fmt::format("{}: winsock error {}", what, WSAGetLastError()));
}

}  // namespace

struct UdpSocket::Impl {
  SOCKET s = INVALID_SOCKET;
  // Set by Close and polled by Recv and SendTo, possibly on different threads, hence atomic.
  std::atomic<bool> closed{false};
};

UdpSocket::UdpSocket(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

UdpSocket::~UdpSocket() {
  Close();
  ::closesocket(impl_->s);
}

vesk::Result<std::unique_ptr<UdpSocket>> UdpSocket::Open(uint32_t ip, uint16_t port, const UdpOptions& opts) {
  if (!WinsockReady()) return vesk::Failf("winsock unavailable");
  auto impl = std::make_unique<Impl>();
  impl->s = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (impl->s == INVALID_SOCKET) return vesk::Fail(WsaError("socket"));
  auto fail = [&](const char* what) {
    // The error is built before closesocket, which may change the last error code.
    vesk::Error e = WsaError(what);
    ::closesocket(impl->s);
    return vesk::Fail(e);
  };
  BOOL one = TRUE;
  // Every probe socket may send to a broadcast address; only an explicit request
  // makes failure fatal.
  if (::setsockopt(impl->s, SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char*>(&one), sizeof one) != 0 &&
      opts.broadcast)
    return fail("setsockopt SO_BROADCAST");
  // Set before bind to have an effect on sharing the port; a failure here is not reported and
  // would show up, if at all, as a failed bind.
  if (opts.reuse) ::setsockopt(impl->s, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&one), sizeof one);
  // A port-unreachable answer to an earlier send must not end the reads.
  BOOL no = FALSE;
  DWORD ignored = 0;
  // The result is ignored because Recv also skips WSAECONNRESET, so reads go on even if this
  // setting is refused.
  WSAIoctl(impl->s, SIO_UDP_CONNRESET, &no, sizeof no, nullptr, 0, &ignored, nullptr, nullptr);
  sockaddr_in a = ToSockaddr({ip, port});
  if (::bind(impl->s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return fail("bind");
  if (opts.join_group) {
    ip_mreq mreq{};
    mreq.imr_multiaddr.s_addr = htonl(*opts.join_group);
    mreq.imr_interface.s_addr = htonl(opts.join_iface);
    if (::setsockopt(impl->s, IPPROTO_IP, IP_ADD_MEMBERSHIP, reinterpret_cast<const char*>(&mreq), sizeof mreq) != 0)
      return fail("setsockopt IP_ADD_MEMBERSHIP");
  }
  return std::unique_ptr<UdpSocket>(new UdpSocket(std::move(impl)));
}

bool UdpSocket::SendTo(std::string_view data, Endpoint to) {
  if (impl_->closed.load()) return false;
  sockaddr_in a = ToSockaddr(to);
  return ::sendto(impl_->s, data.data(), static_cast<int>(data.size()), 0, reinterpret_cast<sockaddr*>(&a),
                  sizeof a) == static_cast<int>(data.size());
}

vesk::Result<size_t> UdpSocket::Recv(char* buf, size_t n, Endpoint* from,
                                     std::optional<std::chrono::steady_clock::time_point> deadline) {
  for (;;) {
    if (impl_->closed.load()) return vesk::Fail(vesk::Error(vesk::ErrorCode::kClosed, "use of closed socket"));
    // Short waits: Close only sets a flag, which the next wait sees.
    long wait_ms = 50;
    if (deadline) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
      // The cast drops fractions, so less than 1 ms left already counts as expired. With 120 ms
      // left the waits are 50, 50 and about 20.
      if (left.count() <= 0) return vesk::Fail(vesk::DeadlineExceededError());
      if (left.count() < wait_ms) wait_ms = static_cast<long>(left.count());
    }
    // Rebuilt on each pass, because select overwrites the set with its result.
    fd_set set;
    FD_ZERO(&set);
    FD_SET(impl_->s, &set);
    // wait_ms is at most 50, so the microsecond field stays at or below 50000, under the one
    // second it may hold.
    timeval tv{0, wait_ms * 1000};
    int r = ::select(0, &set, nullptr, nullptr, &tv);
    if (r == SOCKET_ERROR) return vesk::Fail(WsaError("select"));
    if (r == 0) continue;
    sockaddr_in a{};
    int len = sizeof a;
    int got = ::recvfrom(impl_->s, buf, static_cast<int>(n), 0, reinterpret_cast<sockaddr*>(&a), &len);
    if (got == SOCKET_ERROR) {
      int err = WSAGetLastError();
      // WSAEMSGSIZE means the datagram was longer than |n|: its start has been written to |buf|
      // and the rest dropped, so it is passed over and the next one overwrites it.
      if (err == WSAECONNRESET || err == WSAEMSGSIZE) continue;
      return vesk::Fail(WsaError("recvfrom"));
    }
    if (from != nullptr) *from = {ntohl(a.sin_addr.s_addr), ntohs(a.sin_port)};
    return static_cast<size_t>(got);
  }
}

// Repeated calls are harmless. It does not wait for a reader to leave Recv.
void UdpSocket::Close() { impl_->closed.store(true); }

Endpoint UdpSocket::Local() const {
  sockaddr_in a{};
  int len = sizeof a;
  ::getsockname(impl_->s, reinterpret_cast<sockaddr*>(&a), &len);
  return {ntohl(a.sin_addr.s_addr), ntohs(a.sin_port)};
}

void UdpSocket::SetMulticastIF(uint32_t ip) {
  // IPPROTO_IP (0), IP_MULTICAST_IF (9): the address in network order.
  in_addr a{};
  a.s_addr = htonl(ip);
  ::setsockopt(impl_->s, IPPROTO_IP, IP_MULTICAST_IF, reinterpret_cast<const char*>(&a), sizeof a);
}

// Splits at the last colon and accepts only an IPv4 literal before it; no name is looked up. Bad
// text gives false, the same answer as a closed port.
bool tcpPortOpen(const vesk::Context& ctx, std::string_view host_port, std::chrono::milliseconds limit) {
  if (!WinsockReady()) return false;
  size_t colon = host_port.rfind(':');
  if (colon == std::string_view::npos) return false;
  uint32_t ip;
  auto port = vesk::ParseDigits<uint16_t>(host_port.substr(colon + 1));
  if (!port || !ParseIPv4(host_port.substr(0, colon), &ip)) return false;
  SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return false;
  u_long nonblocking = 1;
  ::ioctlsocket(s, FIONBIO, &nonblocking);
  sockaddr_in a = ToSockaddr({ip, *port});
  bool ok = false;
  if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
    ok = true;
  } else if (WSAGetLastError() == WSAEWOULDBLOCK) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    // The context's own deadline can only shorten |limit|, not extend it.
    if (auto d = ctx.Deadline(); d && *d < deadline) deadline = *d;
    while (!ctx.Done()) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      fd_set wr, ex;
      FD_ZERO(&wr);
      FD_ZERO(&ex);
      FD_SET(s, &wr);
      // Winsock reports a failed non-blocking connect in the except set, not the write set;
      // without this entry a refused port would use up the whole time limit.
      FD_SET(s, &ex);
      // Waits of at most 20 ms let the loop notice a cancelled context soon.
      timeval tv{0, static_cast<long>(std::min<int64_t>(left.count(), 20)) * 1000};
      int r = ::select(0, nullptr, &wr, &ex, &tv);
      if (r == SOCKET_ERROR) break;
      if (r > 0) {
        // Writable means connected; a wake-up through the except set alone leaves |ok| false.
        ok = FD_ISSET(s, &wr) != 0;
        break;
      }
    }
  }
  ::closesocket(s);
  return ok && !ctx.Done();
}

}  // namespace orvan::discover::internal
