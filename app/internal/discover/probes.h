// The five probes of a scan and what they share: where they send, and the
// interface and socket helpers of the platform file.
#ifndef APP_INTERNAL_DISCOVER_PROBES_H_
#define APP_INTERNAL_DISCOVER_PROBES_H_

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/internal/discover/service.h"
#include "framework/base/context.h"
#include "framework/base/error.h"
#include "framework/base/ip.h"
#include "framework/base/netif.h"

namespace orvan::discover::internal {

// An IPv4 address and port, both in host order.
struct Endpoint {
  uint32_t ip = 0;
  uint16_t port = 0;
  friend bool operator==(const Endpoint&, const Endpoint&) = default;
};

using vesk::IPv4Text;
using vesk::ParseIPv4;
inline uint32_t IPv4(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
  return (uint32_t(a) << 24) | (uint32_t(b) << 16) | (uint32_t(c) << 8) | d;
}

using vesk::IfaceAddr;
using vesk::kIfaceBroadcast;
using vesk::kIfaceLoopback;
using vesk::kIfaceMulticast;
using vesk::kIfaceUp;
using vesk::NetIface;

struct lanIface {
  std::string iface;
  int index = 0;
  uint32_t ip = 0;
  friend bool operator==(const lanIface&, const lanIface&) = default;
};

bool isSkippedDiscoveryIP(uint32_t ip);
std::vector<lanIface> lanMulticastIfacesFrom(const std::vector<NetIface>& ifaces);
std::vector<lanIface> lanMulticastIfaces();
std::vector<Endpoint> broadcastAddrsFrom(const vesk::Result<std::vector<NetIface>>& ifaces, uint16_t port);
std::vector<Endpoint> broadcastAddrs(uint16_t port);

struct UdpOptions {
  static UdpOptions Broadcast() {
    UdpOptions o;
    o.broadcast = true;
    return o;
  }
  bool broadcast = false;
  // Share the port with other listeners (mDNS on 5353).
  bool reuse = false;
  // Join this group on the interface that owns |join_iface|.
  std::optional<uint32_t> join_group;
  uint32_t join_iface = 0;
};

// An IPv4 datagram socket. Close may be called from any thread and ends a
// blocked Recv at once.
class UdpSocket {
 public:
  static vesk::Result<std::unique_ptr<UdpSocket>> Open(uint32_t ip, uint16_t port, const UdpOptions& opts = {});
  ~UdpSocket();
  UdpSocket(const UdpSocket&) = delete;
  UdpSocket& operator=(const UdpSocket&) = delete;

  // Errors are the caller's to ignore.
  bool SendTo(std::string_view data, Endpoint to);
  // One datagram; fails at |deadline|, on Close and on any error. A datagram
  // longer than |n| is skipped.
  vesk::Result<size_t> Recv(char* buf, size_t n, Endpoint* from,
                            std::optional<std::chrono::steady_clock::time_point> deadline);
  void Close();
  Endpoint Local() const;
  // Multicast leaves through the interface that owns |ip|; failures are ignored.
  void SetMulticastIF(uint32_t ip);

 private:
  struct Impl;
  explicit UdpSocket(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// The socket of a probe bound to one interface address, multicast leaving there.
vesk::Result<std::unique_ptr<UdpSocket>> listenMulticastSendUDP(uint32_t ip);
void setIPv4MulticastIF(UdpSocket* s, uint32_t ip);

// A TCP connect over IPv4 within |limit| and |ctx|; the connection is closed at once.
bool tcpPortOpen(const vesk::Context& ctx, std::string_view host_port, std::chrono::milliseconds limit);

// Where the probes send. The defaults are the protocols' own; tests point them at
// loopback peers on ephemeral ports.
struct Targets {
  // Empty: broadcastAddrs of the port.
  std::vector<Endpoint> emby_dests;
  uint16_t emby_port = 7359;
  Endpoint gdm_group{IPv4(239, 0, 0, 250), 32414};
  // Empty: broadcastAddrs of the GDM port.
  std::vector<Endpoint> gdm_broadcasts;
  bool gdm_broadcast = true;
  Endpoint mdns_group{IPv4(224, 0, 0, 251), 5353};
  // Listen on the group's port (off for tests whose peer answers by unicast).
  bool mdns_listen = true;
  Endpoint wsd_group{IPv4(239, 255, 255, 250), 3702};
  uint16_t smb_port = 445;
  // nullopt: "127.0.0.1" and this machine's 100.64.0.0/10 addresses.
  std::optional<std::vector<std::string>> local_hosts;
  uint16_t local_emby_port = 8096, local_plex_port = 32400, local_webdav_port = 5005;
  // nullopt: lanMulticastIfaces().
  std::optional<std::vector<lanIface>> ifaces;
  // Probes run by a scan; all five by default.
  bool udp = true, gdm = true, mdns = true, wsd = true, local = true;

  std::vector<lanIface> Ifaces() const { return ifaces ? *ifaces : lanMulticastIfaces(); }
};

void probeEmbyJellyfinUDP(const vesk::Context& ctx, const ReportFunc& report, const Targets& t);
void probePlexGDM(const vesk::Context& ctx, const ReportFunc& report, const Targets& t);
void probeLocalWellKnown(const vesk::Context& ctx, const ReportFunc& report, const Targets& t);
void probeMDNS(const vesk::Context& ctx, const ReportFunc& report, const Targets& t);
void probeWSD(const vesk::Context& ctx, const ReportFunc& report, const Targets& t);

std::vector<Service> ScanWith(const vesk::Context& ctx, const Options& opts, const Targets& targets);

// A datagram's sender: IPv4 in host order, 0 when not known.
bool parseEmbyJellyfinUDPPacket(std::string_view data, uint32_t sender, Service* out);
bool parsePlexGDMPacket(std::string_view data, std::optional<uint32_t> sender, Service* out);
bool probeEmbyJellyfinHTTP(const vesk::Context& ctx, std::string_view base, std::string_view source, Service* out);
bool probePlexHTTP(const vesk::Context& ctx, std::string_view base, std::string_view source, Service* out);
bool probeWebDAVHTTP(const vesk::Context& ctx, std::string_view base, std::string_view source, Service* out);

}  // namespace orvan::discover::internal

#endif  // APP_INTERNAL_DISCOVER_PROBES_H_
