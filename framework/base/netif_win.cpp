/*
 * Lists the machine's IPv4 adapters by walking the linked list that GetAdaptersAddresses writes
 * into one byte buffer. The nodes and their strings live in that buffer, so what is kept is copied
 * into NetIface before the buffer goes.
 */
#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>

#include <vector>

#include "framework/base/netif.h"
#include "framework/base/utf16_win.h"

namespace vesk {

Result<std::vector<NetIface>> ListInterfaces() {
  ULONG size = 16 * 1024;
  std::vector<unsigned char> buf;
  ULONG flags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
  ULONG r = ERROR_BUFFER_OVERFLOW;
  // The call reports the size it needs through size when the buffer is short, and the next round
  // grows to it. Adapters can appear between two calls, hence more than one retry.
  for (int tries = 0; tries < 3 && r == ERROR_BUFFER_OVERFLOW; ++tries) {
    buf.resize(size);
    r = GetAdaptersAddresses(AF_INET, flags, nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buf.data()), &size);
  }
  if (r != NO_ERROR) return Failf("GetAdaptersAddresses: error {}", r);
  std::vector<NetIface> out;
  for (auto* a = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buf.data()); a != nullptr; a = a->Next) {
    NetIface iface;
    iface.name = a->FriendlyName != nullptr ? Narrow(a->FriendlyName) : std::string(a->AdapterName);
    iface.index = static_cast<int>(a->IfIndex);
    if (a->OperStatus == IfOperStatusUp) iface.flags |= kIfaceUp;
    if (a->IfType == IF_TYPE_SOFTWARE_LOOPBACK) iface.flags |= kIfaceLoopback;
    if ((a->Flags & IP_ADAPTER_NO_MULTICAST) == 0) iface.flags |= kIfaceMulticast;
    if (a->IfType != IF_TYPE_SOFTWARE_LOOPBACK && a->IfType != IF_TYPE_PPP) iface.flags |= kIfaceBroadcast;
    for (auto* u = a->FirstUnicastAddress; u != nullptr; u = u->Next) {
      if (u->Address.lpSockaddr == nullptr || u->Address.lpSockaddr->sa_family != AF_INET) continue;
      auto* in = reinterpret_cast<sockaddr_in*>(u->Address.lpSockaddr);
      uint8_t prefix = u->OnLinkPrefixLength > 32 ? 32 : u->OnLinkPrefixLength;
      // Prefix 0 is set apart because shifting a 32-bit value by 32 is undefined. Prefix 24 shifts
      // by 8 and gives 0xFFFFFF00, in host order like the address beside it.
      uint32_t mask = prefix == 0 ? 0 : 0xFFFFFFFFu << (32 - prefix);
      iface.addrs.push_back({ntohl(in->sin_addr.s_addr), mask});
    }
    out.push_back(std::move(iface));
  }
  return out;
}

}  // namespace vesk
