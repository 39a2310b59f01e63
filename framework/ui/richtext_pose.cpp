// Posed runs of rich text: runs with a transform of their own (or a blur) are
// painted apart from the rest of their paragraph, and hit through the inverse
// of their transform, the run painted last first.
#include <algorithm>

#include "framework/ui/offscreen.h"
#include "framework/ui/richtext.h"

namespace vesk::ui {

// Paints posed runs in passes of their own and hits them by the same matrices. posedRuns lists the
// runs in text order; paintParts then paints the paragraph without them and after it the ones not
// turned away, with parted and part telling the painting code which pass it is in. selParts cuts
// character ranges to that pass. The list is cleared when paintParts ends, so it must be filled
// again before the next paint.
std::pair<int64_t, int64_t> textNode::runRange(nodeID run) const {
  const size_t n = std::min(ends.size(), runs.size());
  size_t first = n, last = n;
  for (size_t i = 0; i < n; i++) {
    if (runs[i] != run) continue;
    if (first == n) first = i;
    last = i;
  }
  if (first == n) return {0, 0};
  return {first == 0 ? 0 : ends[first - 1], ends[last]};
}

bool textNode::runAway(nodeID run) {
  if (run == 0 || run >= e->nodes.size()) return false;
  return backTurned(e->shownStyle(run));
}

std::pair<scene::Affine, bool> textNode::runPose(nodeID run, const text::Layout& l, float x, float y) {
  if (run == 0 || run >= e->nodes.size() || !(e->nodes[run].flags & (kPosed | kAnimating))) return {{}, false};
  auto [s, en] = runRange(run);
  if (s >= en) return {{}, false};
  // The matrix is built around the union of the run's rectangles, so x and y must be the same
  // origin the caller paints or hits with.
  const scene::Rect box = linkBox(l, s, en, false, x, y, 0, 0);
  return e->matrixOf(run, box.X, box.Y, box.W, box.H);
}

void textNode::posedRuns(const text::Layout& l, float x, float y) {
  posed.clear();
  if (!composed) return;
  const bool below = e->nodes[id].flags & kOverflows;
  const bool blurred = blurs && static_cast<bool>(blurRuns);
  if (!below && !blurred) return;
  const size_t n = std::min(ends.size(), runs.size());
  for (size_t i = 0; i < n; i++) {
    const nodeID r = runs[i];
    // Neighbouring spans of one run are entered once, else the run would be painted twice.
    if (r == 0 || (i > 0 && runs[i - 1] == r) || r >= e->nodes.size()) continue;
    posedRun pr;
    pr.id = r;
    if (below && (e->nodes[r].flags & (kPosed | kAnimating))) {
      std::tie(pr.m, pr.posed) = runPose(r, l, x, y);
      if (pr.posed) pr.away = runAway(r);
    }
    if (blurred) {
      const nodeExt* X = e->ext[r].get();
      pr.blur = X && X->blurFx ? X->blurFx->blur : 0;
    }
    if (pr.posed || pr.blur > 0) posed.push_back(pr);
  }
}

void textNode::paintParts(Painter& p, const text::Layout& l, const textStyle& ts, float x, float y) {
  // A destructor does the reset, so an exception in painting cannot leave the node parted.
  struct reset {
    textNode* t;
    ~reset() {
      t->parted = false;
      t->part = 0;
      t->posed.clear();
    }
  } back{this};
  parted = true;
  part = 0;
  paintAll(p, l, ts, x, y);
  for (size_t i = 0; i < posed.size(); i++) {
    const posedRun pr = posed[i];
    // The first pass already left this run out, so a run turned away shows nowhere.
    if (pr.away) continue;
    part = pr.id;
    const scene::Affine xf = p.xf;
    const scene::Rect clip = p.clip;
    if (pr.posed) {
      scene::Affine m = pr.m;
      // At scale 2 a shift X of 10 becomes 20 and a G of 0.01 becomes 0.005, since G and H
      // multiply coordinates that are twice as large.
      if (m.Set) {
        m.X *= p.scale;
        m.Y *= p.scale;
        m.G /= p.scale;
        m.H /= p.scale;
      }
      p.xf = p.xf.Set ? p.xf.Mul(m) : m;
      p.clip = posedClip(p.clip, pr.m);
    }
    if (!(pr.blur > 0 && blurRuns && blurRuns(*this, p, l, ts, x, y, pr.blur))) paintAll(p, l, ts, x, y);
    // The next run starts again from the paragraph's transform and clip, so poses do not add up.
    p.xf = xf;
    p.clip = clip;
  }
  part = 0;
}

void textNode::selParts(int64_t start, int64_t end, const std::function<void(int64_t, int64_t)>& fn) {
  if (!parted) {
    fn(start, end);
    return;
  }
  if (part != 0) {
    auto [rs, re] = runRange(part);
    const int64_t a = std::max(start, rs), b = std::min(end, re);
    if (a < b) fn(a, b);
    return;
  }
  // For the paragraph pass, [2, 14) with a posed run at [5, 10) calls fn(2, 5), moves start to 10,
  // then calls fn(10, 14). This relies on posed being in text order.
  for (const posedRun& pr : posed) {
    if (start >= end) return;
    auto [rs, re] = runRange(pr.id);
    if (start < rs) fn(start, std::min(end, rs));
    if (start < re) start = re;
  }
  if (start < end) fn(start, end);
}

int64_t textNode::posedLinkAt(const text::Layout& l, float left, float top, float x, float y) {
  if (!composed || !(e->nodes[id].flags & kOverflows)) return -1;
  const size_t n = std::min(ends.size(), runs.size());
  for (size_t k = n; k-- > 0;) {
    const nodeID r = runs[k];
    const auto si = static_cast<int64_t>(k);
    if (r == 0 || r >= e->nodes.size() || !(e->nodes[r].flags & (kPosed | kAnimating)) || !interactive(si)) continue;
    auto [m, ok] = runPose(r, l, left, top);
    if (!ok || runAway(r)) continue;
    const std::optional<scene::Affine> inv = m.Inverse();
    if (!inv) continue;
    const scene::PointF q = inv->Point(x, y);
    const int64_t s = k == 0 ? 0 : ends[k - 1];
    for (const text::Rect& rc : l.AppendSelection({}, s, ends[k], false)) {
      const float rx = rc.X + left, ry = rc.Y + top;
      if (rx <= q.X && q.X < rx + rc.W && ry <= q.Y && q.Y < ry + rc.H) return si;
    }
  }
  return -1;
}

}  // namespace vesk::ui
