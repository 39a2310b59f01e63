/*
 * Serves list views with what surrounds their rows: finding a context menu, drawing a drag's count
 * badge, asking for more rows and scrolling sideways. The end check consumes the user-scroll flag
 * on each pass and defers its callback to a timer. Sideways scrolling takes two steps: input
 * changes the clamped offset and tells the host, then a later pass clamps it again, copies it to
 * the followers and reports a change.
 */
#include "framework/ui/list_bindings.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <string>

#include "framework/style/options.h"
#include "framework/ui/item_drag.h"
#include "framework/ui/painter.h"
#include "framework/ui/theme.h"
#include "framework/ui/widget.h"

namespace vesk::ui {

std::tuple<nodeID, float, float> chosenRowMenu(engine& e, nodeID id) {
  if (!id || id >= e.nodes.size() || !e.ext[id]) return {0, 0, 0};
  auto* rower = dynamic_cast<menuRower*>(e.ext[id]->widget.get());
  const nodeID row = rower ? rower->menuRow() : 0;
  if (!row || row >= e.nodes.size() || (e.nodes[row].flags & kRetired)) return {0, 0, 0};
  constexpr uint16_t kSkip = kHidden | kRetired | kSelfDisabled;
  std::deque<nodeID> level{row};
  nodeID found = 0;
  while (!level.empty() && !found) {
    const nodeID n = level.front();
    level.pop_front();
    // Children are queued only past this test, so skipping a node drops its subtree; a hidden row
    // yields no menu.
    if (e.nodes[n].flags & kSkip) continue;
    if (const nodeExt* X = e.ext[n].get(); X && X->onMenu) {
      found = n;
      break;
    }
    for (nodeID c = e.nodes[n].first; c; c = e.nodes[c].next) level.push_back(c);
  }
  if (!found) return {0, 0, 0};
  const scene::Rect r = e.absRect(row);
  return {found, rightToLeft(e, row) ? r.X + r.W : r.X, r.Y + r.H};
}

void paintDragCount(Painter& p, size_t count, std::optional<scene::Rect> box, float x, float y) {
  if (count < 2 || !p.e) return;
  const std::string label = std::to_string(count);
  static const styleattr::Attr look = style::Of(style::FontSize(11.0f), style::FontWeight(600));
  auto l = ShapeText(p.e->ctx, label, look, 0);
  const float tw = l ? l->Width : 0, th = l ? l->Height : 0;
  const float bw = std::max(tw + 10, 18.0f);
  float bx = x + 10, by = y - 22;
  if (box) {
    // Centres the badge 2 left of the box's right edge: x 50, width 100 and an 18 wide badge give
    // 150 - 9 - 2 = 139.
    bx = std::max(box->X + box->W - bw / 2 - 2, 0.0f);
    by = std::max(box->Y - 9, 0.0f);
  }
  p.Fill(bx, by, bw, 18, 9, roleColor(8));
  if (!l) return;
  textStyle st;
  st.ts.Size = 11;
  st.ts.Weight = 600;
  st.color = p.resolve(roleColor(11));
  p.styledText(*l, st, bx + (bw - tw) / 2, by + (18 - th) / 2);
}

void paintDragCount(Painter& p, size_t count, float x, float y) { paintDragCount(p, count, std::nullopt, x, y); }

void endReach::check(engine& e, int first, int last, int count, nodeID id, uint32_t gen) {
  const bool byUser = user;
  user = false;
  // With 50 rows and near 2 this holds from last = 47 on.
  if (count > 0 && last >= first && last >= count - near - 1) {
    if ((called && rows == count) || !byUser) return;
    called = true;
    rows = count;
    auto call = fn;
    if (call) {
      engine* ep = &e;
      e.schedule(std::chrono::nanoseconds(0), [ep, call, last, id, gen] {
        if (!ep->alive(id, gen)) return;
        call(last);
      });
    }
    return;
  }
  called = false;
}

bool sideScroll::by(sideView& host, float dx) {
  // A NaN would pass through the clamp and stick in sx.
  if (!std::isfinite(dx)) return false;
  auto [rtl, width] = host.view();
  if (rtl) dx = -dx;
  const float now = std::clamp(sx + dx, 0.0f, std::max(rowW - width, 0.0f));
  if (now == sx) return false;
  sx = now;
  host.sideMoved();
  return true;
}

void sideScroll::follow(engine& e, bool rtl, float width) {
  sx = std::clamp(sx, 0.0f, std::max(rowW - width, 0.0f));
  const float v = rtl ? -sx : sx;
  std::vector<Element> alive;
  for (const Element& el : with) {
    if (!el.node()) continue;
    alive.push_back(el);
    nodeExt& X = e.x(el.id);
    if (X.scrollX != v) {
      X.scrollX = v;
      e.mark(el.id, kDirtyPaint | kDirtyAccess);
    }
  }
  with = std::move(alive);
  if (moved && told != sx) {
    // Stored before the call, so a nested follow at the same offset doesn't report again; the copy
    // survives moved being replaced by its own handler.
    told = sx;
    auto fn = moved;
    fn();
  }
}

}  // namespace vesk::ui
