/*
 * Implements the UDP socket and the TCP connect test on POSIX calls. Open makes a bound datagram
 * descriptor plus an eventfd, and Recv polls both, so Close on another thread can wake a blocked
 * reader by writing to the eventfd. Close leaves both descriptors open; the destructor releases
 * them, so no Recv or SendTo may still be running when the object is destroyed. Addresses stay in
 * host order here and are swapped at the system calls.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "app/internal/discover/probes.h"
#include "framework/base/numbers.h"

namespace orvan::discover::internal {
namespace {

sockaddr_in ToSockaddr(Endpoint e) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(e.port);
  a.sin_addr.s_addr = htonl(e.ip);
  return a;
}

// Turns a deadline into poll's argument; no deadline gives -1, an endless wait. The cast drops
// fractions, so 10.7 ms left counts as 10 and the added 1 makes poll wait 11, as Recv treats a
// timeout as expiry without looking at the clock again. Under 1 ms left gives 0, a poll that only
// looks. The cap keeps the value within int.
int PollTimeout(std::optional<std::chrono::steady_clock::time_point> deadline) {
  if (!deadline) return -1;
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
  if (left.count() <= 0) return 0;
  return static_cast<int>(std::min<int64_t>(left.count() + 1, 1 << 30));
}

}  // namespace

struct UdpSocket::Impl {
  int fd = -1;
  // Written once by Close and not read back, so it stays readable and ends later Recv calls as
  // well as the one now waiting.
  int wake = -1;
  std::atomic<bool> closed{false};
};

UdpSocket::UdpSocket(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

UdpSocket::~UdpSocket() {
  Close();
  ::close(impl_->fd);
  ::close(impl_->wake);
}

vesk::Result<std::unique_ptr<UdpSocket>> UdpSocket::Open(uint32_t ip, uint16_t port, const UdpOptions& opts) {
  auto impl = std::make_unique<Impl>();
  impl->fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (impl->fd < 0) return vesk::Fail(vesk::Error::FromErrno(errno, "socket"));
  impl->wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  auto fail = [&](const char* what) {
    // Saved first, because the close calls below may overwrite errno.
    int err = errno;
    ::close(impl->fd);
    if (impl->wake >= 0) ::close(impl->wake);
    return vesk::Fail(vesk::Error::FromErrno(err, what));
  };
  if (impl->wake < 0) return fail("eventfd");
  int one = 1;
  // Every probe socket may send to a broadcast address (GDM sends its broadcasts
  // from an interface-bound socket); only an explicit request makes failure fatal.
  if (::setsockopt(impl->fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof one) != 0 && opts.broadcast)
    return fail("setsockopt SO_BROADCAST");
  // These must be set before bind, which is where the kernel checks whether the port can be
  // shared.
  if (opts.reuse) {
    ::setsockopt(impl->fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    ::setsockopt(impl->fd, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one);
  }
  sockaddr_in a = ToSockaddr({ip, port});
  if (::bind(impl->fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return fail("bind");
  if (opts.join_group) {
    ip_mreq mreq{};
    mreq.imr_multiaddr.s_addr = htonl(*opts.join_group);
    mreq.imr_interface.s_addr = htonl(opts.join_iface);
    if (::setsockopt(impl->fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &mreq, sizeof mreq) != 0)
      return fail("setsockopt IP_ADD_MEMBERSHIP");
  }
  // The constructor is private, so make_unique cannot reach it.
  return std::unique_ptr<UdpSocket>(new UdpSocket(std::move(impl)));
}

bool UdpSocket::SendTo(std::string_view data, Endpoint to) {
  if (impl_->closed.load()) return false;
  sockaddr_in a = ToSockaddr(to);
  return ::sendto(impl_->fd, data.data(), data.size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&a), sizeof a) ==
         static_cast<ssize_t>(data.size());
}

vesk::Result<size_t> UdpSocket::Recv(char* buf, size_t n, Endpoint* from,
                                     std::optional<std::chrono::steady_clock::time_point> deadline) {
  for (;;) {
    if (impl_->closed.load()) return vesk::Fail(vesk::Error(vesk::ErrorCode::kClosed, "use of closed socket"));
    pollfd p[2] = {{impl_->fd, POLLIN, 0}, {impl_->wake, POLLIN, 0}};
    int r = ::poll(p, 2, PollTimeout(deadline));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return vesk::Fail(vesk::Error::FromErrno(errno, "poll"));
    if (r == 0) return vesk::Fail(vesk::DeadlineExceededError());
    // Checked before the datagram, so after Close a reader gets kClosed even if data is still
    // queued.
    if (p[1].revents != 0) return vesk::Fail(vesk::Error(vesk::ErrorCode::kClosed, "use of closed socket"));
    sockaddr_in a{};
    socklen_t len = sizeof a;
    // MSG_TRUNC gives the datagram's whole length: one longer than |buf| would
    // be read cut (a GDM port line cut short names another port), so it is
    // skipped, as Winsock does.
    ssize_t got = ::recvfrom(impl_->fd, buf, n, MSG_DONTWAIT | MSG_TRUNC, reinterpret_cast<sockaddr*>(&a), &len);
    // Data reported by poll can be gone by the read, for instance after a failed checksum.
    // MSG_DONTWAIT turns that into another round instead of a block that would miss Close and the
    // deadline.
    if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    // A port-unreachable from an earlier send is no reason to stop listening.
    if (got < 0 && errno == ECONNREFUSED) continue;
    if (got < 0) return vesk::Fail(vesk::Error::FromErrno(errno, "recvfrom"));
    if (static_cast<size_t>(got) > n) continue;
    if (from != nullptr) *from = {ntohl(a.sin_addr.s_addr), ntohs(a.sin_port)};
    // An empty datagram is a success of size 0, not an end of stream.
    return static_cast<size_t>(got);
  }
}

void UdpSocket::Close() {
  // The exchange lets only the first call write to the eventfd.
  if (impl_->closed.exchange(true)) return;
  uint64_t one = 1;
  (void)!::write(impl_->wake, &one, sizeof one);
}

Endpoint UdpSocket::Local() const {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  ::getsockname(impl_->fd, reinterpret_cast<sockaddr*>(&a), &len);
  // After a bind to port 0 this is how the port chosen by the kernel is learned; if getsockname
  // fails, the zeroed address comes back.
  return {ntohl(a.sin_addr.s_addr), ntohs(a.sin_port)};
}

void UdpSocket::SetMulticastIF(uint32_t ip) {
  in_addr a{};
  a.s_addr = htonl(ip);
  ::setsockopt(impl_->fd, IPPROTO_IP, IP_MULTICAST_IF, &a, sizeof a);
}

bool tcpPortOpen(const vesk::Context& ctx, std::string_view host_port, std::chrono::milliseconds limit) {
  size_t colon = host_port.rfind(':');
  if (colon == std::string_view::npos) return false;
  uint32_t ip;
  auto port = vesk::ParseDigits<uint16_t>(host_port.substr(colon + 1));
  if (!port || !ParseIPv4(host_port.substr(0, colon), &ip)) return false;
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  sockaddr_in a = ToSockaddr({ip, *port});
  bool ok = false;
  int r = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  if (r == 0) {
    ok = true;
  } else if (errno == EINPROGRESS) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    // The earlier limit wins: 250 ms allowed with a context ending in 100 ms leaves 100.
    if (auto d = ctx.Deadline(); d && *d < deadline) deadline = *d;
    // Short waits, so that a cancelled scan cuts the attempt off promptly.
    while (!ctx.Done()) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd p{fd, POLLOUT, 0};
      int pr = ::poll(&p, 1, static_cast<int>(std::min<int64_t>(left.count(), 20)));
      if (pr < 0 && errno != EINTR) break;
      if (pr > 0) {
        int err = 0;
        socklen_t len = sizeof err;
        ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
        // POLLOUT alone proves nothing, since a refused connect wakes poll too; SO_ERROR is 0 only
        // if the connection was made.
        ok = err == 0;
        break;
      }
    }
  }
  ::close(fd);
  // A context that ended meanwhile turns even a completed connect into false.
  return ok && !ctx.Done();
}

}  // namespace orvan::discover::internal
