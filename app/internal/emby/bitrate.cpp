/*
 * Decides whether a server address is local, which streaming cap suits a measured link, and how a
 * bandwidth is shown. Addresses are judged by their text alone: local path first, then well-known
 * host names, then IP ranges. The cap leaves a quarter of the measured throughput as headroom and
 * is then taken from kBitrateLadder. The relay functions accept a null proxy, so callers need no
 * check of their own.
 */
#include "app/internal/emby/bitrate.h"

#include <algorithm>
#include <array>
#include <cstring>

#include <fmt/format.h>

#include "app/internal/config/servertype.h"
#include "framework/base/ip.h"
#include "framework/base/str_util.h"
#include "framework/base/url.h"

namespace orvan::emby {

namespace {

bool IsLocalIPv4(const unsigned char a[4]) {
  if (a[0] == 127) return true;                       // loopback
  if (a[0] == 169 && a[1] == 254) return true;        // link-local
  if (a[0] == 10) return true;                        // 10.0.0.0/8
  // The mask keeps the high four bits of the second byte: 31 & 0xf0 is 16 and matches, 32 & 0xf0
  // is 32 and does not.
  if (a[0] == 172 && (a[1] & 0xf0) == 16) return true;  // 172.16.0.0/12
  if (a[0] == 192 && a[1] == 168) return true;        // 192.168.0.0/16
  return false;
}

// Whether |host| is an IP address of a loopback, link-local or private network.
bool IsLocalIP(const std::string& host) {
  std::array<unsigned char, 16> a;
  bool v4 = false;
  // An IPv4 result sits in the last four of the sixteen bytes, hence the offset of 12.
  if (vesk::ParseIp(host, &a, &v4) && v4) return IsLocalIPv4(a.data() + 12);
  // A zone ("fe80::1%eth0") is not part of the address.
  if (!vesk::ParseIp(host.substr(0, host.find('%')), &a, &v4) || v4) return false;
  const unsigned char* v6 = a.data();
  static constexpr unsigned char kLoopback[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  if (std::memcmp(v6, kLoopback, 16) == 0) return true;
  if (v6[0] == 0xfe && (v6[1] & 0xc0) == 0x80) return true;  // fe80::/10
  if ((v6[0] & 0xfe) == 0xfc) return true;                   // fc00::/7
  // An IPv4 address written as IPv6 (::ffff:a.b.c.d) is judged as IPv4.
  static constexpr unsigned char kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  if (std::memcmp(v6, kMapped, 12) == 0) return IsLocalIPv4(v6 + 12);
  return false;
}

}  // namespace

bool IsLocalServerURL(std::string_view address) {
  // Paths are tested before URL parsing, because a share folder or drive path has no host and
  // would be refused below.
  if (config::IsLocalPath(address)) return true;
  auto u = vesk::Url::Parse(vesk::TrimSpace(address));
  if (!u || u->host.empty()) return false;
  std::string host = vesk::AsciiLower(vesk::TrimSpace(u->Hostname()));
  if (host.empty()) return false;
  if (host == "localhost" || host.ends_with(".local") || host.ends_with(".lan")) return true;
  return IsLocalIP(host);
}

AutoBitrate SelectAutoBitrate(const NetworkProfile& profile, int64_t source_bitrate) {
  if (profile.IsLAN || profile.MeasuredBps <= 0) return {0, true};
  const auto budget = static_cast<int64_t>(static_cast<double>(profile.MeasuredBps) * 0.75);
  // A known source rate decides alone: at 40 Mbps measured, a 50 Mbps source exceeds the 30 Mbps
  // budget and gets the 20 Mbps cap, although an unknown source would play uncapped at that speed.
  if (source_bitrate > 0) {
    if (source_bitrate <= budget) return {0, true};
  } else if (profile.MeasuredBps >= 35'000'000) {
    return {0, true};
  }
  // The ladder runs from high to low, so the first cap within the budget is the largest one that
  // fits.
  for (int64_t cap : kBitrateLadder) {
    if (cap <= budget) return {cap, false};
  }
  return {kBitrateLadder.back(), false};
}

std::string FormatBandwidthMbps(int64_t bps) {
  if (bps <= 0) return "";
  // The unit is chosen before rounding, so 999,999 gives "1000 Kbps" and not "1.0 Mbps".
  if (bps < 1'000'000) return fmt::format("{:.0f} Kbps", static_cast<double>(bps) / 1000.0);
  double mbps = static_cast<double>(bps) / 1'000'000.0;
  if (mbps >= 100) return fmt::format("{:.0f} Mbps", mbps);
  return fmt::format("{:.1f} Mbps", mbps);
}

int64_t HLSProxy::SpeedBPS(const HLSProxy* proxy) {
  if (proxy == nullptr) return 0;
  const HLSProxy* self = proxy;
  std::lock_guard lock(self->speed_mu_);
  const auto now = Clock::now();
  while (!self->speed_win_.empty() && now - self->speed_win_.front().at > std::chrono::milliseconds(2500)) {
    self->speed_win_.pop_front();
  }
  if (self->speed_win_.empty()) return 0;
  int64_t sum = 0;
  for (const auto& s : self->speed_win_) sum += s.bytes;
  double secs = std::chrono::duration<double>(now - self->speed_win_.front().at).count();
  // The floor keeps a very fresh sample from inflating the rate: 100,000 bytes taken 0.1 s ago
  // count as 400,000 per second, not 1,000,000.
  secs = std::max(secs, 0.25);
  return static_cast<int64_t>(static_cast<double>(sum) / secs);
}

void HLSProxy::Close(HLSProxy* proxy) {
  if (proxy == nullptr) return;
  std::call_once(proxy->close_once_, [proxy] {
    // Calling an empty std::function would throw, so a proxy without a cancel function is passed
    // over.
    if (proxy->cancel_) proxy->cancel_();
  });
}

}  // namespace orvan::emby
