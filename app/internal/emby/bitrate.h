// Whether a media server is on the local network, the automatic streaming cap
// chosen from a measured throughput, and bandwidth texts for display.
//
// All functions here are pure and may be called from any thread.
#ifndef APP_INTERNAL_EMBY_BITRATE_H_
#define APP_INTERNAL_EMBY_BITRATE_H_

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "app/internal/emby/types.h"

namespace orvan::emby {

// The caps the automatic bitrate picks from, highest first (bits per second).
inline constexpr std::array<int64_t, 9> kBitrateLadder = {40'000'000, 20'000'000, 15'000'000, 10'000'000, 8'000'000,
                                                          6'000'000,  4'000'000,  2'000'000,  1'500'000};

// True for a local path, "localhost", names ending in ".local" or ".lan", and
// loopback, link-local and private IP addresses. No name is resolved.
bool IsLocalServerURL(std::string_view address);

struct AutoBitrate {
  int64_t cap = 0;          // bits per second; 0 when no cap is needed
  bool unlimited = false;   // true: play without a cap
  friend bool operator==(const AutoBitrate&, const AutoBitrate&) = default;
};
// The streaming cap for a source of |source_bitrate| bits per second (0 when not
// known) over the link |profile| describes.
AutoBitrate SelectAutoBitrate(const NetworkProfile& profile, int64_t source_bitrate);

// "850 Kbps", "12.3 Mbps", "100 Mbps"; "" for 0 or less.
std::string FormatBandwidthMbps(int64_t bits_per_second);

// The remnant of an HLS relay. Nothing in this program makes one: the player
// session keeps an absent proxy, reads its speed (0) and closes it (nothing).
//
// THREAD-SAFETY: SpeedBPS and Close may be called from any thread.
class HLSProxy {
 public:
  using Clock = std::chrono::steady_clock;

  // Bytes per second over the last 2.5 s of relayed data; 0 for an absent proxy.
  static int64_t SpeedBPS(const HLSProxy* proxy);
  // Stops the relay once; an absent proxy is ignored.
  static void Close(HLSProxy* proxy);

 private:
  struct SpeedSample {
    Clock::time_point at;
    int64_t bytes = 0;
  };

  HLSProxy() = default;

  std::function<void()> cancel_;  // Immutable after construction.
  std::once_flag close_once_;
  mutable std::mutex speed_mu_;
  mutable std::deque<SpeedSample> speed_win_;  // Guarded by speed_mu_.
};

}  // namespace orvan::emby

#endif  // APP_INTERNAL_EMBY_BITRATE_H_
