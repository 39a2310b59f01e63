// Links of rich text: which spans react to the pointer, which are links, the
// hovered, pressed and focused link, opening, the keyboard focus ring drawn
// line by line, and what a link's tooltip shows and where.
#include <algorithm>

#include "framework/ui/richtext.h"

namespace vesk::ui {

// Turns a span index into an inline run and answers what the pointer, the keyboard and the
// tooltips ask about it. ends and runs go in parallel by span: a span starts at the end of the one
// before it, and run 0 means plain text. linkAt finds an index from a point, trying posed runs
// before the paragraph. An index may outlive its run, so its bounds are checked again on use, and
// a retired run is neither link nor tooltip. Adjacent spans with the same run form one link.
scene::Rect linkBox(const text::Layout& l, int64_t start, int64_t end, bool firstOnly, float bx, float by,
                    float dx, float dy) {
  bool any = false;
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  for (const text::Rect& r : l.AppendSelection({}, start, end, false)) {
    const float ax = r.X + bx + dx, ay = r.Y + by + dy;
    if (!any) {
      x0 = ax, y0 = ay, x1 = ax + r.W, y1 = ay + r.H;
      any = true;
      if (firstOnly) break;
      continue;
    }
    x0 = std::min(x0, ax), y0 = std::min(y0, ay);
    x1 = std::max(x1, ax + r.W), y1 = std::max(y1, ay + r.H);
  }
  return {x0, y0, x1 - x0, y1 - y0};
}

int64_t textNode::linkAt(float x, float y) {
  if (runs.empty()) return -1;
  const laid L = layout();
  // Posed runs are painted over the paragraph, so they get the point first.
  if (const int64_t k = posedLinkAt(*L.l, L.left, L.top, x, y); k >= 0) return k;
  const bool posedBelow = composed && (e->nodes[id].flags & kOverflows);
  const float px = x - L.left, py = y - L.top;
  int64_t start = 0;
  for (size_t i = 0; i < ends.size() && i < runs.size(); i++) {
    const int64_t end = ends[i];
    const nodeID r = runs[i];
    const auto si = static_cast<int64_t>(i);
    const int64_t s0 = start;
    start = end;
    if (r == 0 || !interactive(si)) continue;
    // A run with a pose shows somewhere else, so its place in the layout must not react:
    // posedLinkAt has already judged it.
    if (posedBelow && (e->nodes[r].flags & (kPosed | kAnimating)) && runPose(r, *L.l, L.left, L.top).second) continue;
    for (const text::Rect& q : L.l->AppendSelection({}, s0, end, false)) {
      if (q.X <= px && px < q.X + q.W && q.Y <= py && py < q.Y + q.H) return si;
    }
  }
  return -1;
}

// A disabled run still counts here, so it can hover and show its tooltip; isLink is the stricter
// test.
bool textNode::interactive(int64_t i) const {
  if (i < 0 || static_cast<size_t>(i) >= runs.size()) return false;
  const nodeID r = runs[static_cast<size_t>(i)];
  if (r == 0 || r >= e->nodes.size() || (e->nodes[r].flags & kRetired)) return false;
  if (e->nodes[r].flags & kTooltip) return true;
  const nodeExt* X = e->ext[r].get();
  return X && (X->onClick || !X->desc.empty() || (X->run && X->run->menu));
}

bool textNode::isLink(int64_t i) const {
  if (i < 0 || static_cast<size_t>(i) >= ends.size() || static_cast<size_t>(i) >= runs.size()) return false;
  const nodeID r = runs[static_cast<size_t>(i)];
  if (r == 0 || r >= e->nodes.size() || (e->nodes[r].flags & kRetired)) return false;
  const nodeExt* X = e->ext[r].get();
  if (!X || !X->onClick) return false;
  // The walk goes from the run up to and including this text node, so disabling an enclosing
  // inline run or the text itself disables the link.
  for (nodeID a = r; a && a < e->nodes.size(); a = e->nodes[a].parent) {
    if (e->nodes[a].flags & kSelfDisabled) return false;
    if (a == id) break;
  }
  return true;
}

void textNode::focusLink(int64_t i) {
  if (i == fl) return;
  fl = i;
  e->mark(id, kDirtyPaint | kDirtyAccess);
  if (tips && e->tips) e->tips->update();
}

void textNode::open(int64_t i) {
  if (!isLink(i)) return;
  // The handler is copied first, so it lives on if it removes or changes its own run while it
  // runs.
  auto fn = e->ext[runs[static_cast<size_t>(i)]]->onClick;
  e->handle(fn);
}

std::pair<int64_t, int64_t> textNode::linkRange(int64_t i) const {
  const auto n = static_cast<int64_t>(std::min(ends.size(), runs.size()));
  if (i < 0 || i >= n) return {0, 0};
  const nodeID r = runs[static_cast<size_t>(i)];
  // With ends {3, 7, 12} and runs {0, r, r}, index 1 or 2 widens to spans 1 to 2 and gives [3,
  // 12).
  int64_t a = i, b = i;
  while (a > 0 && runs[static_cast<size_t>(a - 1)] == r) a--;
  while (b + 1 < n && runs[static_cast<size_t>(b + 1)] == r) b++;
  return {a == 0 ? 0 : ends[static_cast<size_t>(a - 1)], ends[static_cast<size_t>(b)]};
}

void textNode::paintRing(Painter& p, const text::Layout& l, float x, float y) {
  if (!links || e->focused != id || !e->focusVisible) return;
  const auto n = static_cast<int64_t>(std::min(ends.size(), runs.size()));
  if (fl < 0 || fl >= n) return;
  if (parted) {
    const nodeID r = runs[static_cast<size_t>(fl)];
    // While parted, the text is painted in several passes. The ring belongs to the pass of the
    // focused run, or to pass 0 when that run is not posed; without this check it would be drawn
    // in every pass.
    nodeID holder = 0;
    for (const posedRun& pr : posed) {
      if (pr.id == r) holder = r;
    }
    if (holder != part) return;
  }
  auto [s, en] = linkRange(fl);
  const float rr = 3 * p.scale;
  style::Color clear;
  clear.set = true;
  const style::Color c = p.resolve(roleColor(16));
  for (const text::Rect& r : l.AppendSelection({}, s, en, false)) {
    p.fillRadii(r.X + x - 3, r.Y + y - 3, r.W + 6, r.H + 6, 2, {rr, rr, rr, rr}, clear, c);
  }
}

scene::Rect textNode::shownLinkBox(int64_t i, scene::Rect box) {
  nodeID n = id;
  if (i >= 0 && static_cast<size_t>(i) < runs.size() && runs[static_cast<size_t>(i)]) n = runs[static_cast<size_t>(i)];
  return e->posedRect(n, box);
}

int64_t textNode::tipLink(bool focus) {
  const int64_t k = focus ? fl : hover;
  if (k < 0 || static_cast<size_t>(k) >= runs.size() || static_cast<size_t>(k) >= ends.size()) return -1;
  const nodeID r = runs[static_cast<size_t>(k)];
  // A removed run keeps its record until its id is recycled; its tooltip went
  // with it.
  if (r == 0 || r >= e->nodes.size() || (e->nodes[r].flags & kRetired)) return -1;
  const nodeExt* X = e->ext[r].get();
  return X && !X->desc.empty() ? k : -1;
}

textNode::tip textNode::linkTip(int64_t i) {
  tip t;
  if (i < 0 || static_cast<size_t>(i) >= runs.size() || !runs[static_cast<size_t>(i)]) return t;
  if (const nodeID run = runs[static_cast<size_t>(i)]; run < e->nodes.size() && !(e->nodes[run].flags & kRetired)) {
    if (const nodeExt* X = e->ext[run].get()) t.text = X->desc;
  }
  const laid L = layout();
  const scene::Rect r = e->absRect(id);
  auto [s, en] = linkRange(i);
  // firstOnly puts the bubble against the first line of a wrapped link. A retired run still gets a
  // box but no text.
  t.box = shownLinkBox(i, linkBox(*L.l, s, en, true, r.X + L.left, r.Y + L.top, 0, 0));
  return t;
}

}  // namespace vesk::ui
