// The window's size and scale as the engine lays out and paints, with the zoom
// applied when one is set.
#include <cmath>
#include <utility>
#include <vector>

#include "framework/ui/element.h"
#include "framework/ui/engine.h"

namespace vesk::ui {

// Under a zoom the surface size is divided by z for layout and the scale multiplied by it for
// painting: 1000 x 800 at scale 1 with z 2 gives 500 x 400 at scale 2.
void engine::setSize(float w, float h, float s) {
  float ww = w, wh = h, ps = s;
  if (zoom) {
    zoom->w = w;
    zoom->h = h;
    zoom->scale = s;
    if (zoom->z != 1) {
      ww = w / zoom->z;
      wh = h / zoom->z;
      ps = s * zoom->z;
    }
  }
  // Handled ahead of the early return, so a new scale at an unchanged size still repaints.
  if (ps != scale) {
    scale = ps;
    markAll(kDirtyPaint);
  }
  // Once scaleSig exists, s is compared too, since the signal must follow the surface's scale even
  // when the layout size stands still.
  if (ww == width && wh == height && (!scaleSig || scaleSig->Peek() == s)) return;
  width = ww;
  height = wh;
  if (sizeSig || scaleSig) {
    // handle runs the function at once, as one batch.
    handle([this, ww, wh, s] {
      if (sizeSig) sizeSig->Set(std::pair<float, float>(ww, wh));
      if (scaleSig) scaleSig->Set(s);
    });
  }
}

TitleBar engine::titleBar(const TitleBar& host_bar) const {
  if (!zoom || zoom->z == 1) return host_bar;
  float z = zoom->z;
  return {host_bar.Height / z, host_bar.Left / z, host_bar.Right / z, host_bar.Bottom / z, 0, 0};
}

// Multiplies layout bounds back into surface units, the reverse of the division in setSize.
void engine::windowAccess(AccessTree& tree) const {
  if (!zoom || zoom->z == 1) return;
  const double z = zoom->z;
  auto scale = [z](platform::RectF& r) {
    r.X *= z;
    r.Y *= z;
    r.W *= z;
    r.H *= z;
  };
  for (auto& n : tree.Nodes) {
    scale(n.Bounds);
    for (auto& l : n.LineBoxes) scale(l.Bounds);
  }
}

platform::TitleScrollSurface* engine::titleScrollSurface() {
  auto* t = dynamic_cast<platform::TitleScrollSurface*>(h);
  // The host itself is tried first, then the window surface it holds; a failed cast just leaves t
  // null.
  if (!t) {
    if (auto* ws = dynamic_cast<windowSurfaceHost*>(h)) t = dynamic_cast<platform::TitleScrollSurface*>(ws->windowSurface());
  }
  return t && t->TitleScrolls() ? t : nullptr;
}

namespace {

// Positions closer than half a pixel are the same.
bool near(float a, float b) { return std::abs(a - b) < 0.5f; }

}  // namespace

// Grows vertical scrollers whose top or bottom lies at edge by the given amount, so that they
// reach beneath the bar.
void engine::extendUnder(bool top, float by, float edge) {
  // Iterative, carrying each node's absolute top; scrollers are not entered.
  std::vector<std::pair<nodeID, float>> stack;
  auto kids = [&](nodeID id, float at) {
    for (nodeID c = flowFrom(nodes[id].first, id, false); c; c = nextKid(c, id)) stack.emplace_back(c, at);
  };
  kids(root, nodes[root].y);
  while (!stack.empty()) {
    auto [id, parentTop] = stack.back();
    stack.pop_back();
    node& N = nodes[id];
    if (N.flags & kRetired) continue;
    const float y = parentTop + N.y;
    const auto mode = static_cast<uint8_t>(style(id).Overflow);
    nodeExt* X = ext[id].get();
    // Virtual lists do not count as scrollers here: they keep their size and the walk goes on into
    // their children.
    const bool scroller = (mode == 3 || mode == 5) && !(X && X->virt) && !(N.flags & kVirtualList);
    if (!scroller) {
      kids(id, y);
      continue;
    }
    bool grow = false;
    if (top) {
      // After growing, y is about 0; with an inset under half a pixel that would still match edge,
      // so underTop stops a second growth.
      grow = near(y, edge) && !(X && X->underTop == by && near(y, 0));
    } else {
      grow = near(y + N.h, edge) && !(X && X->under == by && near(y + N.h, edge + by));
    }
    if (!grow) continue;
    nodeExt& E = x(id);
    // Height and content grow alike, so the scroll range stays: 500 - 268 and 532 - 300 are both
    // 232.
    N.h += by;
    E.contentH += by;
    if (top) {
      N.y -= by;
      E.underTop = by;
      // The content stays where it was and can now scroll under the bar.
      for (nodeID c = flowFrom(N.first, id, false); c; c = nextKid(c, id)) nodes[c].y += by;
    } else {
      E.under = by;
    }
    mark(id, kDirtyPaint);
    for (nodeID a = N.parent; a; a = nodes[a].parent) nodes[a].flags |= kOverflows;
  }
}

void engine::extendUnderTop() {
  const float t = static_cast<float>(insets.Top);
  if (!(t > 0) || !root || root >= nodes.size() || !titleScrollSurface()) return;
  extendUnder(true, t, t);
}

void engine::extendUnderBottom() {
  const float b = static_cast<float>(insets.Bottom);
  if (!(b > 0) || !root || root >= nodes.size()) return;
  // With height 300 and an inset of 20, edge is 280: a scroller ending there grows to 300.
  extendUnder(false, b, height - b);
}

reactive::Signal<std::pair<float, float>> WindowSizeSignal(const Context& c) {
  if (!c.e) throw Misuse("ui: WindowSizeSignal of a closed window");
  // Created on first request with the current size; setSize publishes to it from then on.
  if (!c.e->sizeSig) c.e->sizeSig = reactive::NewSignal(std::pair<float, float>(c.e->width, c.e->height));
  return *c.e->sizeSig;
}

}  // namespace vesk::ui
