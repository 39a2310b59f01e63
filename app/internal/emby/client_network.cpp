// Network probing with the server's bitrate-test endpoint.
#include "app/internal/emby/bitrate.h"
#include "app/internal/emby/client.h"

namespace orvan::emby {

NetworkProfile Client::ProbeNetwork(const vesk::Context& ctx) {
  NetworkProfile p;
  const std::string base = BaseURL();
  p.IsLAN = IsLocalServerURL(base);
  p.MeasuredAt = std::chrono::system_clock::now();
  if (base.empty()) return p;
  auto first = runBitrateSample(ctx, 500'000);
  if (!first) return p;
  p.MeasuredBps = first->bps;
  p.Latency = first->latency;
  // A fast link fills the small sample before TCP has opened up; a larger one
  // measures it better.
  if (first->bps > 12'000'000) {
    auto second = runBitrateSample(ctx, 2'000'000);
    if (second && second->bps > 0) p.MeasuredBps = second->bps;
  }
  p.MeasuredAt = std::chrono::system_clock::now();
  return p;
}

}  // namespace orvan::emby
