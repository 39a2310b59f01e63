// The addresses under which a phone can reach the remote server, and the QR code
// of a pairing link.
//
// THREAD-SAFETY: free of shared state; any thread.
#ifndef APP_INTERNAL_REMOTE_ADDRESSES_H_
#define APP_INTERNAL_REMOTE_ADDRESSES_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "framework/base/error.h"
#include "framework/base/ip.h"
#include "framework/base/netif.h"

namespace orvan::remote {

struct Address {
  std::string Kind;   // "lan", "tailscale" or "local"
  std::string Label;  // "LAN", "LAN (<ip>)", "Tailscale" or "Local"
  std::string Host;
  std::string BaseURL;
  std::string PairURL;
  friend bool operator==(const Address&, const Address&) = default;
};

// The ordered list for |port|; empty when the port is 0 or less.
std::vector<Address> LocalAddresses(int port, std::string_view token);

// The module matrix of |text| at level M, smallest version, no border; true is dark.
vesk::Result<std::vector<std::vector<bool>>> QRMatrix(std::string_view text);

namespace internal {

using vesk::kIfaceBroadcast;
using vesk::kIfaceLoopback;
using vesk::kIfaceMulticast;
using vesk::kIfaceUp;

struct ifaceInfo {
  std::string name;
  unsigned flags = 0;
  std::vector<uint32_t> ipv4s;  // host byte order
};

struct addrCandidate {
  std::string ifaceName;
  std::string kind;
  std::string label;
  std::string ip;
  int rank = 0;
  friend bool operator==(const addrCandidate&, const addrCandidate&) = default;
};

std::vector<addrCandidate> classifyInterfaceAddrs(const std::vector<ifaceInfo>& ifaces, std::string_view primary);
std::string primaryOutboundIPv4();
// The system's adapters with their IPv4 addresses; none when they cannot be
// listed.
std::vector<ifaceInfo> listIfaces();

bool isTailscaleIP(uint32_t ip);
bool isFakeOrUnreachableIP(uint32_t ip);
bool isVirtualInterfaceName(std::string_view name);

using vesk::IPv4Text;
using vesk::ParseIPv4;

}  // namespace internal
}  // namespace orvan::remote

#endif  // APP_INTERNAL_REMOTE_ADDRESSES_H_
