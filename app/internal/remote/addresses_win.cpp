#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>

#include <vector>

#include "app/internal/remote/addresses.h"
#include "framework/base/utf16_win.h"

namespace orvan::remote::internal {
namespace {

struct WinsockSession {
  WinsockSession() { ok = WSAStartup(MAKEWORD(2, 2), &data) == 0; }
  ~WinsockSession() {
    if (ok) WSACleanup();
  }
  WSADATA data{};
  bool ok = false;
};

}  // namespace

std::vector<ifaceInfo> listIfaces() {
  std::vector<ifaceInfo> out;
  ULONG size = 16 * 1024;
  std::vector<unsigned char> buf;
  ULONG flags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
  ULONG r = ERROR_BUFFER_OVERFLOW;
  for (int tries = 0; tries < 3 && r == ERROR_BUFFER_OVERFLOW; ++tries) {
    buf.resize(size);
    r = GetAdaptersAddresses(AF_INET, flags, nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buf.data()), &size);
  }
  if (r != NO_ERROR) return out;
  for (auto* a = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buf.data()); a != nullptr; a = a->Next) {
    ifaceInfo info;
    info.name = a->FriendlyName != nullptr ? vesk::Narrow(a->FriendlyName) : std::string(a->AdapterName);
    if (a->OperStatus == IfOperStatusUp) info.flags |= kIfaceUp;
    if (a->IfType == IF_TYPE_SOFTWARE_LOOPBACK) info.flags |= kIfaceLoopback;
    if ((a->Flags & IP_ADAPTER_NO_MULTICAST) == 0) info.flags |= kIfaceMulticast;
    if (a->IfType != IF_TYPE_SOFTWARE_LOOPBACK && a->IfType != IF_TYPE_PPP) info.flags |= kIfaceBroadcast;
    for (auto* u = a->FirstUnicastAddress; u != nullptr; u = u->Next) {
      if (u->Address.lpSockaddr == nullptr || u->Address.lpSockaddr->sa_family != AF_INET) continue;
      auto* in = reinterpret_cast<sockaddr_in*>(u->Address.lpSockaddr);
      info.ipv4s.push_back(ntohl(in->sin_addr.s_addr));
    }
    out.push_back(std::move(info));
  }
  return out;
}

std::string primaryOutboundIPv4() {
  WinsockSession ws;
  if (!ws.ok) return "";
  SOCKET s = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (s == INVALID_SOCKET) return "";
  sockaddr_in dst{};
  dst.sin_family = AF_INET;
  dst.sin_port = htons(80);
  // Connecting a datagram socket sends nothing: it only picks the route.
  inet_pton(AF_INET, "8.8.8.8", &dst.sin_addr);
  std::string out;
  if (::connect(s, reinterpret_cast<sockaddr*>(&dst), sizeof dst) == 0) {
    sockaddr_in local{};
    int len = sizeof local;
    if (::getsockname(s, reinterpret_cast<sockaddr*>(&local), &len) == 0 && local.sin_family == AF_INET) {
      uint32_t ip = ntohl(local.sin_addr.s_addr);
      if (!isFakeOrUnreachableIP(ip)) out = IPv4Text(ip);
    }
  }
  ::closesocket(s);
  return out;
}

}  // namespace orvan::remote::internal
