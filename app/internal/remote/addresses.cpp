/*
 * Turns the machine's network adapters into an ordered list of web addresses and draws a text as a
 * QR matrix. LocalAddresses takes the adapters from listIfaces and the default route's address
 * from primaryOutboundIPv4, lets classifyInterfaceAddrs filter, rank and label them, then builds
 * the URLs. IPv4 addresses stay numbers in host byte order until classification turns them into
 * text.
 */
#include "app/internal/remote/addresses.h"

#include <qrencode.h>

#include <algorithm>
#include <array>
#include <set>

#include <fmt/format.h>

#include "framework/base/str_util.h"

namespace orvan::remote {
namespace internal {

bool isTailscaleIP(uint32_t ip) { return (ip >> 24) == 100 && ((ip >> 16) & 255) >= 64 && ((ip >> 16) & 255) <= 127; }

bool isFakeOrUnreachableIP(uint32_t ip) {
  uint32_t a = ip >> 24, b = (ip >> 16) & 255;
  return a == 127 || (a == 169 && b == 254) || ip == 0 || (a >= 224 && a <= 239) || (a == 198 && (b == 18 || b == 19)) ||
         (ip & 255) == 0;
}

bool isVirtualInterfaceName(std::string_view name) {
  // The tables below are in lower case, so the name has to be lowered before matching.
  std::string n = vesk::AsciiLower(vesk::TrimSpace(name));
  if (n.empty()) return false;
  static constexpr std::array<std::string_view, 21> kPrefixes = {
      "bridge", "vmenet", "vmnet", "vboxnet", "docker", "br-", "veth", "virbr", "utun", "tun",      "tap",
      "awdl",   "llw",    "anpi",  "ap",      "feth",   "gif", "stf",  "wg",    "zt",   "tailscale"};
  static constexpr std::array<std::string_view, 12> kWords = {"vethernet", "wsl",    "hyper-v",  "vmware",
                                                              "virtualbox", "docker", "clash",    "mihomo",
                                                              "sing-box",   "wintun", "meta",     "loopback"};
  // Short names such as "ap" or "tun" match only at the start; the longer words below may stand
  // anywhere, as in "VMware Network Adapter VMnet8".
  for (auto p : kPrefixes)
    if (n.starts_with(p)) return true;
  for (auto w : kWords)
    if (n.find(w) != std::string::npos) return true;
  return false;
}

std::vector<ifaceInfo> listIfaces() {
  std::vector<ifaceInfo> out;
  auto ifaces = vesk::ListInterfaces();
  // A failed listing looks like a machine without adapters, which makes LocalAddresses fall back
  // to 127.0.0.1.
  if (!ifaces) return out;
  for (auto& iface : *ifaces) {
    ifaceInfo info{std::move(iface.name), iface.flags, {}};
    for (const auto& a : iface.addrs) info.ipv4s.push_back(a.ip);
    out.push_back(std::move(info));
  }
  return out;
}

std::vector<addrCandidate> classifyInterfaceAddrs(const std::vector<ifaceInfo>& ifaces, std::string_view primary) {
  std::vector<addrCandidate> out;
  std::set<std::string> taken;
  for (const auto& iface : ifaces) {
    if ((iface.flags & kIfaceUp) == 0 || (iface.flags & kIfaceLoopback) != 0) continue;
    bool is_virtual = isVirtualInterfaceName(iface.name);
    for (uint32_t ip : iface.ipv4s) {
      if (isFakeOrUnreachableIP(ip)) continue;
      std::string text = IPv4Text(ip);
      if (taken.contains(text)) continue;
      // Must come before the virtual-name test, since Tailscale's own adapter has a virtual name
      // and would be dropped.
      if (isTailscaleIP(ip)) {
        taken.insert(text);
        out.push_back({iface.name, "tailscale", "Tailscale", text, 2});
        continue;
      }
      // Skipped without entering the address in taken, so a real adapter with the same address is
      // still listed.
      if (is_virtual) continue;
      int rank = 2;
      uint32_t a = ip >> 24, b = (ip >> 16) & 255;
      // The default route's address goes first whatever its range; an empty primary matches
      // nothing.
      if (text == primary) rank = -1;
      else if (a == 192 && b == 168) rank = 0;
      else if (a == 10) rank = 1;
      else if (a == 172 && b >= 16 && b <= 31) rank = 3;
      taken.insert(text);
      out.push_back({iface.name, "lan", "LAN", text, rank});
    }
  }
  std::stable_sort(out.begin(), out.end(), [](const addrCandidate& x, const addrCandidate& y) {
    if (x.rank != y.rank) return x.rank < y.rank;
    return x.ip < y.ip;
  });
  size_t lans = std::count_if(out.begin(), out.end(), [](const addrCandidate& c) { return c.kind == "lan"; });
  // Several LAN entries would otherwise share one label.
  if (lans >= 2)
    for (auto& c : out)
      if (c.kind == "lan") c.label = "LAN (" + c.ip + ")";
  return out;
}

}  // namespace internal

std::vector<Address> LocalAddresses(int port, std::string_view token) {
  if (port <= 0) return {};
  auto candidates = internal::classifyInterfaceAddrs(internal::listIfaces(), internal::primaryOutboundIPv4());
  if (candidates.empty()) candidates.push_back({"", "local", "Local", "127.0.0.1", 0});
  std::vector<Address> out;
  for (const auto& c : candidates) {
    Address a{c.kind, c.label, c.ip, fmt::format("http://{}:{}", c.ip, port), ""};
    a.PairURL = token.empty() ? a.BaseURL : fmt::format("{}/?t={}", a.BaseURL, token);
    out.push_back(std::move(a));
  }
  return out;
}

vesk::Result<std::vector<std::vector<bool>>> QRMatrix(std::string_view text) {
  std::string s(text);
  // 8-bit mode keeps the bytes as they are; the encoder picks the smallest version.
  QRcode* code = QRcode_encodeData(static_cast<int>(s.size()), reinterpret_cast<const unsigned char*>(s.data()), 0,
                                   QR_ECLEVEL_M);
  // The encoder returns null for empty text or text too long for a symbol.
  if (code == nullptr) return vesk::Failf("qr: cannot encode {} bytes", s.size());
  std::vector<std::vector<bool>> rows(static_cast<size_t>(code->width), std::vector<bool>(code->width));
  // Modules lie row by row, one byte each, and only the lowest bit holds the colour.
  for (int y = 0; y < code->width; ++y)
    for (int x = 0; x < code->width; ++x) rows[y][x] = (code->data[y * code->width + x] & 1) != 0;
  QRcode_free(code);
  return rows;
}

}  // namespace orvan::remote
