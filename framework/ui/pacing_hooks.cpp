// Paced repaints: custom-painted elements that repaint below the display rate,
// and the rate the surface is told while only they change.
#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

#include "framework/ui/engine.h"

namespace vesk::ui {

struct pacer {
  std::unordered_map<nodeID, uint32_t> due;
  float rate = 0;
  float told = 0;
  bool timing = false;
  bool hooked = false;  // the frame and wake hooks below are in place
  // The display's rate as read in frame |readIn|, while painting: a host may
  // ask its display server, a round trip, and every animated element asks.
  int64_t readIn = -1;
  float read = 0;
};

namespace {

constexpr std::chrono::nanoseconds kDefaultInterval{16'666'666};

float hostRefresh(engine& e) {
  auto* r = dynamic_cast<refreshHost*>(e.h);
  if (!r) return 0;
  const float v = r->refreshRate();
  return std::isfinite(v) && v > 0 ? v : 0;
}

void tellRate(engine& e, float x) {
  if (!e.pacing || e.pacing->told == x) return;
  e.pacing->told = x;
  if (auto* r = dynamic_cast<refreshHost*>(e.h)) r->setFrameRate(x);
}

// Nanoseconds from a count that may exceed 64 bits, saturated.
std::chrono::nanoseconds saturatedNs(double ns) {
  if (!(ns > 0)) return std::chrono::nanoseconds(0);
  if (ns >= 9.2e18) return std::chrono::nanoseconds(std::numeric_limits<int64_t>::max());
  return std::chrono::nanoseconds(static_cast<int64_t>(ns));
}

}  // namespace

std::chrono::nanoseconds engine::frameInterval() {
  const float r = hostRefresh(*this);
  if (r <= 0) return kDefaultInterval;
  return saturatedNs(1e9 / static_cast<double>(r));
}

void Painter::AnimationFrameRate(float f) {
  if (!e || !e->painting || !at || copying || e->closed || !e->h) return;
  engine* en = e;
  if (!en->pacing) en->pacing = std::make_shared<pacer>();
  pacer& p = *en->pacing;
  if (p.readIn != en->stats.Frames) {
    p.read = hostRefresh(*en);
    p.readIn = en->stats.Frames;
  }
  const float R = p.read;
  int n = 1;
  // NaN and infinite rates cannot be paced: they ask for the next frame.
  const bool usable = f > 0 && std::isfinite(f);
  if (R > 0 && usable) {
    const float q = R / f + 0.05f;
    n = q < 2 ? 1 : static_cast<int>(std::min(q, 1e9f));
  }
  if (!usable || (R > 0 && n == 1)) {
    AnimationFrame();
    return;
  }
  if (!p.hooked) {
    p.hooked = true;
    en->framed.push_back([en] {
      pacer& p = *en->pacing;
      const float taken = p.rate;
      p.rate = 0;
      const bool plain = !en->nextPaint.empty() || en->moves() || en->gliding() || p.due.empty();
      tellRate(*en, plain ? 0 : taken);
    });
    en->unpace = [en] {
      if (en->pacing->told != 0 && !en->pacing->timing) tellRate(*en, 0);
    };
  }
  p.rate = std::max(p.rate, R > 0 ? R / static_cast<float>(n) : f);
  const nodeID id = at;
  const uint32_t gen = en->n(id).gen;
  if (auto it = p.due.find(id); it != p.due.end() && it->second == gen) return;
  p.due[id] = gen;
  const std::chrono::nanoseconds delay =
      R > 0 ? saturatedNs((static_cast<double>(n) - 0.5) * 1e9 / static_cast<double>(R))
            : saturatedNs(static_cast<double>(1e9f / f));
  std::weak_ptr<pacer> weak = en->pacing;
  en->schedule(delay, [en, weak, id, gen] {
    auto pp = weak.lock();
    if (!pp) return;
    if (auto it = pp->due.find(id); it != pp->due.end() && it->second == gen) pp->due.erase(it);
    if (!en->alive(id, gen)) return;
    pp->timing = true;
    en->mark(id, kDirtyPaint);
    pp->timing = false;
  });
}

}  // namespace vesk::ui
