/*
 * Paints dividers between a container's children and, for debugging, outlines of every visible box
 * in a subtree. Dividers stores a rule on the element's node and installs a ruleCode as the
 * engine's drawer; when called during a paint, that drawer filters out rules that cannot show and
 * forwards the rest to the Painter methods below. Painter::dividers finds the gaps and calls
 * divider once for each line, which rounds to device pixels and emits a fill. Rule, drawer and
 * dirty mark are all set before the frame that should show them.
 */
#include "framework/ui/dividers.h"

#include <algorithm>
#include <cmath>

#include "framework/ui/motion_engine.h"
#include "framework/ui/motion_state.h"
#include "framework/ui/painter.h"

namespace vesk::ui {

namespace {

class ruleCode final : public ruleDrawer {
 public:
  void debug(Painter& p, nodeID id, float x, float y) override {
    engine& E = *p.e;
    // Painter::debug already walks the whole subtree, so a node below another debugged one would
    // be outlined twice. Group ancestors are passed over.
    for (nodeID a = E.nodes[id].parent; a; a = E.nodes[a].parent) {
      if (E.nodes[a].kind == kGroup) continue;
      const nodeExt* X = E.ext[a].get();
      if (X && X->rules && X->rules->debug) return;  // its outline covers this subtree
    }
    p.debug(id, x, y);
  }
  void dividers(Painter& p, nodeID id, const cstyle& s, float x, float y, float w, float h,
                const Rule& r) override {
    // Written as a negation so that a NaN width is refused along with zero and negative ones.
    if (!(r.Width > 0) || !r.Color.IsSet()) return;
    p.dividers(id, s, x, y, w, h, r.Width, r.Color);
  }
};

bool outOfFlow(const cstyle& s) {
  return s.Position == style::PositionMode::Absolute || static_cast<uint8_t>(s.Attach) != 0;
}

}  // namespace

// Replaces the rule of an earlier call but leaves the node's debug flag alone, since both sit in
// the same nodeRules. The drawer has no state, so putting a new one in place on each call loses
// nothing.
Element Dividers(Element el, Rule r) {
  if (!el.node()) return el;
  engine& e = *el.eng();
  nodeExt& X = e.x(el.id);
  if (!X.rules) X.rules = std::make_shared<nodeRules>();
  X.rules->dividers = r;
  e.rules = std::make_shared<ruleCode>();
  e.mark(el.id, kDirtyPaint);
  return el;
}

// Draws one line centred on pos, with all inputs in device-independent pixels. Thickness rounds to
// whole device pixels but stays at least 1: width 0.5 at scale 1 or 2 gives 1. With pos 51, scale
// 1 and thickness 1 the line covers pixel 51; with thickness 2 it covers 50 and 51.
void Painter::divider(bool vertical, float pos, float from, float to, float width, style::Color c) {
  const float t = std::max(1.0f, std::floor(width * scale + 0.5f));
  const float across = std::floor(pos * scale - t / 2 + 0.5f);
  const float a0 = std::floor(from * scale + 0.5f), a1 = std::floor(to * scale + 0.5f);
  const scene::Rect dips = vertical ? scene::Rect{across / scale, from, t / scale, to - from}
                                    : scene::Rect{from, across / scale, to - from, t / scale};
  // Culling compares in the clip's units, before the fill is built in device pixels.
  const scene::Rect seen = intersectRect(dips, clip);
  if (!(seen.W > 0) || !(seen.H > 0)) {
    culls++;
    return;
  }
  scene::Op op;
  op.Kind = scene::kOpFill;
  op.Rect = vertical ? scene::Rect{across, a0, t, a1 - a0} : scene::Rect{a0, across, a1 - a0, t};
  op.Color = {c.R, c.G, c.B, c.A};
  op.Wide = wide(c);
  add(op);
}

void Painter::dividers(nodeID id, const cstyle& s, float x, float y, float w, float h, float width,
                       style::Color color) {
  engine& E = *e;
  const style::Color c = resolve(color);
  if (c.A == 0) return;
  const bool list = E.nodes[id].flags & kVirtualList;
  // A virtual list stacks its rows downwards, so its lines are horizontal whatever Direction says.
  const bool vertical = s.Direction == style::Axis::Row && !list;
  if (s.Columns || s.Rows) return;
  const edges4 B = borders(s);
  const nodeExt* X = E.ext[id].get();
  float ox = x, oy = y;
  if (X) {
    // Children are laid out before scrolling, so the origin moves back by the scroll offset and
    // lines travel with the content.
    ox = x - (X->overX + X->scrollX);
    oy = y - (X->overY + X->scrollY);
  }
  const float in0 = vertical ? y + B.t : x + B.l;
  const float in1 = vertical ? y + h - B.b : x + w - B.r;
  if (list && X && X->virt) {
    auto [pos, content, view] = X->virt->bar();
    (void)view;
    const float halfGap = std::max(E.metaOf(id).gapY, 0.0f) / 2;
    for (nodeID k = E.nodes[id].first; k; k = E.nodes[k].next) {
      const ui::node& K = E.nodes[k];
      if ((K.flags & kHidden) || K.kind == kGroup) continue;
      // Adding pos turns the row's bottom into a place in the whole content, so the last row is
      // recognised even when only some rows are mounted. Three rows of 20 with gap 4 make 68:
      // bottoms 20 and 44 get a line, 68 is not below 67.5 and gets none.
      if (double(K.y) + K.h - B.t + pos < content - 0.5) {
        divider(false, oy + K.y + K.h + halfGap, std::min(in0, ox + K.x), std::max(in1, ox + K.x + K.w), width,
                c);
      }
    }
    return;
  }
  const bool wraps = s.Wrap || s.WrapReverse;
  nodeID prev = 0;
  for (nodeID k = E.flowFrom(E.nodes[id].first, id, false); k; k = E.nextKid(k, id)) {
    const cstyle& ks = E.style(k);
    // A child still expanding counts as collapsing until it is whole, so the
    // line does not jump in before the room for it has opened.
    if (outOfFlow(ks) || collapseShare(motionIf(E, k), ks) < 1) continue;
    if (prev) {
      const ui::node& P = E.nodes[prev];
      const ui::node& K = E.nodes[k];
      const float pS = vertical ? P.x : P.y, pE = pS + (vertical ? P.w : P.h);
      const float kS = vertical ? K.x : K.y, kE = kS + (vertical ? K.w : K.h);
      // Reversed layouts put the next child before the previous one, so the facing edges swap:
      // 106..146 followed by 56..96 gives (96 + 106) / 2 = 101.
      float at = kS < pS ? (kE + pS) / 2 : (pE + kS) / 2;
      at += vertical ? ox : oy;
      const float pc0 = vertical ? P.y : P.x, pc1 = pc0 + (vertical ? P.h : P.w);
      const float kc0 = vertical ? K.y : K.x, kc1 = kc0 + (vertical ? K.h : K.w);
      // When wrapping, two neighbours share a line only if their cross ranges overlap; otherwise
      // no rule is drawn between them.
      if (!wraps || (pc0 < kc1 && kc0 < pc1)) {
        const float co = vertical ? oy : ox;
        // The line spans the inside of the borders and grows further where either child sticks out
        // of it.
        divider(vertical, at, std::min(in0, std::min(pc0, kc0) + co), std::max(in1, std::max(pc1, kc1) + co), width,
                c);
      }
    }
    // Skipped children do not reach this point, so the next visible child pairs with the one
    // before them.
    prev = k;
  }
}

void Painter::debug(nodeID id, float x, float y) {
  struct keep {
    Painter* p;
    float o;
    ~keep() { p->opacity = o; }
  } restore{this, opacity};
  // Outlines keep their own alpha even inside a faded parent; the guard above puts the opacity
  // back on return.
  opacity = 1;
  engine& E = *e;
  const style::Color margin = style::RGBA(249, 115, 22, 0.8f), content = style::RGBA(34, 197, 94, 0.8f),
                     box = style::RGBA(59, 130, 246, 0.9f);
  style::Color none = style::RGBA(0, 0, 0, 0);
  struct item {
    nodeID id;
    float ox, oy;
  };
  // The node's own box is at (x, y): its origin is x - node.x.
  std::vector<item> stack{{id, x - E.nodes[id].x, y - E.nodes[id].y}};
  while (!stack.empty()) {
    const item it = stack.back();
    stack.pop_back();
    const ui::node& N = E.nodes[it.id];
    if (N.flags & kHidden) continue;
    std::vector<item> kids;
    if (N.kind == kGroup) {
      // A group has no box of its own, so its children keep the origin the group was given.
      for (nodeID k = N.first; k; k = E.nodes[k].next) kids.push_back({k, it.ox, it.oy});
    } else {
      const cstyle& s = E.style(it.id);
      if (s.Invisible) continue;
      const float bx = it.ox + N.x, by = it.oy + N.y;
      // An auto margin is a marker and not a length, so it counts as 0 here.
      auto side = [](float v) { return style::IsAutoMargin(v) ? 0.0f : v; };
      const float ml = side(s.Margin.Left), mt = side(s.Margin.Top), mr = side(s.Margin.Right),
                  mb = side(s.Margin.Bottom);
      if (ml != 0 || mt != 0 || mr != 0 || mb != 0) {
        fillRadii(bx - ml, by - mt, N.w + ml + mr, N.h + mt + mb, 1, {0, 0, 0, 0}, none, margin);
      }
      const edges4 ed = edges(s);
      if (ed.l != 0 || ed.t != 0 || ed.r != 0 || ed.b != 0) {
        fillRadii(bx + ed.l, by + ed.t, std::max(N.w - ed.l - ed.r, 0.0f), std::max(N.h - ed.t - ed.b, 0.0f), 1,
                  {0, 0, 0, 0}, none, content);
      }
      fillRadii(bx, by, N.w, N.h, 1, {0, 0, 0, 0}, none, box);
      float cx = bx, cy = by;
      if (const nodeExt* X = E.ext[it.id].get()) {
        cx -= X->overX + X->scrollX;
        cy -= X->overY + X->scrollY;
      }
      for (nodeID k = N.first; k; k = E.nodes[k].next) kids.push_back({k, cx, cy});
    }
    // Pushed in reverse so that the stack yields children in tree order, each after its parent.
    for (auto r = kids.rbegin(); r != kids.rend(); ++r) stack.push_back(*r);
  }
}

}  // namespace vesk::ui
