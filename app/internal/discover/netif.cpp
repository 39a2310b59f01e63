// The interface and socket helpers the probes share, over the platform file.
#include <set>

#include "app/internal/discover/probes.h"

namespace orvan::discover::internal {

bool isSkippedDiscoveryIP(uint32_t ip) {
  uint32_t a = ip >> 24, b = (ip >> 16) & 255;
  return ip == 0 || a == 127 || (a == 169 && b == 254) || (a == 198 && (b == 18 || b == 19));
}

// Keeps system order within two groups and puts 192.168.x.x and 10.x.x.x ahead of the rest. An
// address found on two interfaces is kept for the first.
std::vector<lanIface> lanMulticastIfacesFrom(const std::vector<NetIface>& ifaces) {
  std::vector<lanIface> first, second;
  std::set<uint32_t> taken;
  for (const auto& iface : ifaces) {
    if ((iface.flags & kIfaceUp) == 0 || (iface.flags & kIfaceLoopback) != 0 || (iface.flags & kIfaceMulticast) == 0)
      continue;
    for (const auto& a : iface.addrs) {
      if (isSkippedDiscoveryIP(a.ip) || !taken.insert(a.ip).second) continue;
      uint32_t top = a.ip >> 24, second_byte = (a.ip >> 16) & 255;
      bool home = (top == 192 && second_byte == 168) || top == 10;
      (home ? first : second).push_back({iface.name, iface.index, a.ip});
    }
  }
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

std::vector<lanIface> lanMulticastIfaces() {
  auto ifaces = vesk::ListInterfaces();
  if (!ifaces) return {};
  return lanMulticastIfacesFrom(*ifaces);
}

// The limited broadcast address always comes first, so a failed interface listing still leaves one
// destination.
std::vector<Endpoint> broadcastAddrsFrom(const vesk::Result<std::vector<NetIface>>& ifaces, uint16_t port) {
  std::vector<Endpoint> out{{0xFFFFFFFFu, port}};
  std::set<uint32_t> seen{0xFFFFFFFFu};
  if (!ifaces) return out;
  for (const auto& iface : *ifaces) {
    if ((iface.flags & kIfaceUp) == 0 || (iface.flags & kIfaceLoopback) != 0 || (iface.flags & kIfaceBroadcast) == 0)
      continue;
    for (const auto& a : iface.addrs) {
      uint32_t b = a.ip | ~a.mask;
      if (seen.insert(b).second) out.push_back({b, port});
    }
  }
  return out;
}

std::vector<Endpoint> broadcastAddrs(uint16_t port) { return broadcastAddrsFrom(vesk::ListInterfaces(), port); }

// Binding to ip fixes the source address; the multicast interface is set as well, because the
// system otherwise chooses it by route.
vesk::Result<std::unique_ptr<UdpSocket>> listenMulticastSendUDP(uint32_t ip) {
  ASSIGN_OR_RETURN(auto s, UdpSocket::Open(ip, 0));
  setIPv4MulticastIF(s.get(), ip);
  return s;
}

void setIPv4MulticastIF(UdpSocket* s, uint32_t ip) {
  if (s == nullptr) return;
  s->SetMulticastIF(ip);
}

}  // namespace orvan::discover::internal
