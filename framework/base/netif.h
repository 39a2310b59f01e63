// The system's network interfaces with their IPv4 addresses: the one listing
// that discovery and the phone remote's addresses share.
//
// THREAD-SAFETY: free of shared state; any thread.
#ifndef FRAMEWORK_BASE_NETIF_H_
#define FRAMEWORK_BASE_NETIF_H_

#include <cstdint>
#include <string>
#include <vector>

#include "framework/base/error.h"

namespace vesk {

// Interface flags as the system's listing gives them.
enum IfaceFlags : unsigned {
  kIfaceUp = 1u << 0,
  kIfaceLoopback = 1u << 1,
  kIfaceBroadcast = 1u << 2,
  kIfaceMulticast = 1u << 3,
};

// Host byte order, as ParseIPv4 gives them.
struct IfaceAddr {
  uint32_t ip = 0;
  uint32_t mask = 0;
};

struct NetIface {
  std::string name;
  int index = 0;
  unsigned flags = 0;
  std::vector<IfaceAddr> addrs;  // IPv4 only (IPv4-mapped IPv6 reduced to IPv4)
};

// The interfaces in the system's order, or an error when they cannot be listed
// (netif_linux.cpp, netif_win.cpp).
Result<std::vector<NetIface>> ListInterfaces();

}  // namespace vesk

#endif  // FRAMEWORK_BASE_NETIF_H_
