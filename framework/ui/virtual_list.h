// The windowing engine behind long scrolling collections. One container node
// holds row nodes; every pass mounts, measures and places only the rows inside
// the viewport plus a small overscan, anchors the scroll place to a row key so
// that it survives data changes, estimates the heights of rows never measured and
// unmounts rows that left.
//
// Scrolling is the list's own state (an anchor row and an offset below its top),
// not the node's scroll offset: nothing above the first mounted row is laid out.
//
// THREAD-SAFETY: UI thread only.
#ifndef FRAMEWORK_UI_VIRTUAL_LIST_H_
#define FRAMEWORK_UI_VIRTUAL_LIST_H_

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "framework/internal/reactive/reactive.h"
#include "framework/internal/styleattr/attr.h"
#include "framework/ui/access.h"
#include "framework/ui/apply_style.h"
#include "framework/ui/element.h"
#include "framework/ui/engine.h"
#include "framework/ui/list_bindings.h"
#include "framework/ui/motion_engine.h"
#include "framework/ui/row_heights.h"
#include "framework/ui/scrolling.h"
#include "framework/ui/spring.h"

namespace vesk::ui {

// The optional faces of a virtual layout, found with dynamic_cast on the node
// extension's virt.
class wheeler {
 public:
  virtual ~wheeler() = default;
  // Which part of one wheel notch this list can take.
  virtual std::pair<float, float> notch(float dx, float dy) = 0;
  // The side offset and the vertical position.
  virtual std::pair<float, float> wheelAt() = 0;
  // One step of a wheel glide; true when anything moved.
  virtual bool wheelBy(float dx, float dy) = 0;
};
class rowPlacer {
 public:
  virtual ~rowPlacer() = default;
  virtual std::pair<int, double> rowPlace() = 0;
  virtual void setRowPlace(int row, double offset) = 0;
};
class rowFocuser {
 public:
  virtual ~rowFocuser() = default;
  virtual bool choosesRows() = 0;
  virtual bool focusRow(nodeID id) = 0;
};
// Keyboard scrolling moves a list through its own scroll.
class rowScroller {
 public:
  virtual ~rowScroller() = default;
  virtual void scrollFor(float dy) = 0;
  virtual bool rowsEnter() = 0;
};

// Finds |want| among |count| keys near |start|: start + i, then start - i, for i
// up to 1000; then, with |full|, every index from 0. (index, found).
template <typename K, typename KeyAt>
std::pair<int, bool> findKey(int count, const KeyAt& keyAt, const K& want, int start, bool full) {
  if (count <= 0) return {0, false};
  for (int i = 0; i <= 1000; i++) {
    const int a = start + i;
    if (a >= 0 && a < count && keyAt(a) == want) return {a, true};
    const int b = start - i;
    if (i > 0 && b >= 0 && b < count && keyAt(b) == want) return {b, true};
    if (a >= count && b < 0) break;
  }
  if (full) {
    for (int i = 0; i < count; i++) {
      if (keyAt(i) == want) return {i, true};
    }
  }
  return {0, false};
}

template <typename T, typename K>
class virtualList;

// A mounted row.
template <typename T, typename K>
struct vrow {
  virtualList<T, K>* v = nullptr;
  K key{};
  T item{};
  int i = 0;
  int of = 0;
  nodeID node = 0;
  uint32_t nodeGen = 0;
  reactive::Owner owner;
  std::optional<reactive::Signal<int>> idx;
  uint32_t pass = 0;
  uint32_t made = 0;
  float at = 0;
  uint32_t seen = 0;
  uint32_t moved = 0;
  uint32_t fresh = 0;
  float slid = 0;
};

inline constexpr uint32_t kArrangeBits = kDirtyRewindow | kDirtyPaint | kDirtyAccess;
inline constexpr uint8_t kModShiftBit = 1;

template <typename T, typename K>
class virtualList final : public virtualLayout,
                          public sideBar,
                          public sideView,
                          public sideRevealer,
                          public rowsOwner,
                          public wheeler,
                          public rowPlacer,
                          public rowFocuser,
                          public activeHolder,
                          public rowScroller,
                          public std::enable_shared_from_this<virtualList<T, K>> {
 public:
  using row_t = vrow<T, K>;

  engine* e = nullptr;
  Context c;
  nodeID id = 0;
  uint32_t idGen = 0;
  reactive::Owner owner;
  bool wasEmpty = false;
  int n = 0;
  std::function<T(int)> at;
  std::function<K(const T&)> keyOf;
  std::function<bool(const T&, const T&)> same;
  uint32_t gen = 0;
  std::function<void(row_t&)> mount;
  std::function<void(row_t&)> placed;
  std::function<void(float)> sized;
  // When set, rows that change place slide to it with this timing.
  std::optional<Animation> move;
  // The rows' base look; an id is taken from the style table at each use.
  std::optional<styleattr::Attr> rowLook;
  uint8_t role = 27;
  float fixed = 0;
  float spaced = 0;
  rowHeights hs;
  int overscan = 2;
  int anchor = 0;
  double off = 0;
  double upLeft = 0;
  K anchorKey{};
  bool keyed = false;
  bool keepOffset = false;
  int want = -1;
  uint8_t wantAlign = 0;
  bool wantPart = false;
  float wantY = 0, wantH = 0;
  int wantFrames = 0;
  bool walkCapped = false;
  bool rewalk = false;
  bool stale = false;
  bool entering = false;
  bool userMoved = false;
  std::function<std::vector<int>()> keep;
  // Sticky header rows.
  std::function<bool(int)> header;
  row_t* stuck = nullptr;
  // A point (row, y within it) that stays still on screen while rows change.
  std::function<std::tuple<int, float, bool>()> hold;
  struct heldPoint {
    K key{};
    K anchorKey{};
    double y = 0, off = 0;
    bool ok = false;
  } held;
  // Follow the end: while the list sits at its end, appended rows keep it there,
  // gliding in with |glide| when set.
  bool follow = false;
  bool following = false;
  bool gliding = false;
  std::optional<Animation> glide;
  double lagFrom = 0;
  Time glideAt{};
  std::chrono::nanoseconds glideFor{0};
  struct followMark {
    bool seen = false;
    K key{};
    int row = 0;
    double below = 0, height = 0;
    float width = 0;
    bool hugs = false;
  } ends, endsWas;
  int endsFrom = 0;
  Time frameAt{};
  double lagWas = 0;
  Time glideAtWas{};
  std::chrono::nanoseconds glideForWas{0};
  // A published copy of atEnd, set before the next frame's layout.
  std::optional<reactive::Signal<bool>> atEndSig;
  bool atEndDue = false;
  // A scroll animation whose end reveals landRow (found again by landKey).
  track* land = nullptr;
  int landRow = 0;
  K landKey{};
  uint8_t landAlign = 0;
  // A cover range (viewport coordinates) outside which rows marked by
  // whileShown stay unmounted, with their last measured heights.
  std::function<bool(int, float)> whileShown;
  std::unordered_map<K, float> shownH;
  double shownSum = 0;
  int shownCount = 0;
  std::function<void()> coverFor;
  double cover[2] = {0, 0};
  std::function<void(row_t&)> laidRow;
  std::function<void(row_t&)> dropped;
  std::function<void()> swept;
  std::function<std::pair<int, bool>()> cursor;
  std::function<bool(int)> choose;
  std::unordered_map<K, std::unique_ptr<row_t>> rows;
  std::vector<row_t*> order;
  uint32_t pass = 0;
  int first = 0, last = 0;
  float w = 0, h = 0, gap = 0;
  double content = 0;
  bool atEnd = false;
  bool laid = false;
  // Scrolls the rows sideways when they are wider than the list.
  std::shared_ptr<sideScroll> side;
  // Called once when a user scroll nears the end.
  std::shared_ptr<endReach> end;

  // --- geometry ---
  double heightOf(int i) { return fixed > 0 ? double(fixed) : hs.height(i); }
  double top(int i) {
    if (fixed > 0) return double(std::clamp(i, 0, std::max(n, 0))) * (double(fixed) + gap);
    return hs.top(i, gap);
  }
  double total() {
    if (n <= 0) return 0;
    if (fixed > 0) return double(n) * (double(fixed) + gap) - gap;
    // Before a data change is synced the heights are still by the old row
    // indices: those beyond the new count move with their rows once the sync
    // shifts them, so they are not cut off here.
    if (hs.n < n || (hs.n > n && !stale)) hs.resize(n);
    return hs.top(n, gap) - gap;
  }
  int rowAt(double y) {
    if (n <= 0) return 0;
    if (fixed > 0) {
      const double step = double(fixed) + gap;
      double r = step > 0 ? std::floor(y / step) : 0;
      // Clamped before the conversion: a restored place or a large delta can put
      // y far beyond the last row.
      if (!(r >= 0)) r = 0;
      if (r > double(n - 1)) r = double(n - 1);
      return int(r);
    }
    return std::clamp(hs.rowAt(y, gap), 0, n - 1);
  }
  void moveTo(double y) {
    y = std::max(y, 0.0);
    anchor = rowAt(y);
    off = std::max(y - top(anchor), 0.0);
    keyed = false;
  }
  float rowW() const { return side ? std::max(w, side->rowW) : w; }
  float sideMax() const { return side ? std::max(side->rowW - w, 0.0f) : 0; }

  // --- side scrolling ---
  void sideMoved() override { markArrange(); }
  std::pair<bool, float> view() override { return {e && e->rtl, w}; }
  std::tuple<double, double, double> barX() override {
    const float M = sideMax();
    if (!side || !(M > 0)) return {0, 0, 0};
    side->sx = std::clamp(side->sx, 0.0f, M);
    const float pos = e->rtl ? M - side->sx : side->sx;
    return {pos, side->rowW, w};
  }
  // Brings the span (x in the list node's coordinates) into view sideways.
  void revealX(float x, float width) override {
    if (!side || !(sideMax() > 0)) return;
    const layMeta& m = e->metaOf(id);
    float L = m.padL, R = L + w;
    const float end = x + width;
    const float P = side->pinned;
    if (P > 0) {
      if (!e->rtl) {
        if (x >= L && end <= L + P) return;
        L += P;
      } else {
        if (x >= R - P && end <= R) return;
        R -= P;
      }
    }
    if (x < L) {
      side->by(*this, x - L);
    } else if (end > R) {
      side->by(*this, std::min(end - R, x - L));
    }
  }

  // --- the faces ---
  std::tuple<double, double, double> bar() override { return {top(anchor) + off, total(), double(h)}; }
  std::pair<float, float> contentSize() override { return {0, float(total())}; }
  // Brings the span (y in the list node's coordinates, as sideways) into view;
  // the rows scroll between the top and bottom edges.
  void reveal(float y, float height) override {
    y -= e->metaOf(id).padT;
    if (y < 0) {
      scrollBy(y);
    } else if (y + height > h) {
      scrollBy(std::min(y + height - h, y));
    }
  }
  bool empty() override { return n == 0 && rows.empty(); }
  bool isRow(nodeID nid) override {
    const elementKey k = e->nodeKey(nid);
    const K* key = k.template get<K>();
    if (!key) return false;
    auto it = rows.find(*key);
    return it != rows.end() && it->second->node == nid;
  }
  bool laidEmpty() override { return wasEmpty; }
  void setLaidEmpty(bool v) override { wasEmpty = v; }
  std::pair<int, double> rowPlace() override { return {anchor, off}; }
  void setRowPlace(int r, double offset) override {
    anchor = std::max(r, 0);
    off = std::max(offset, 0.0);
    keyed = false;
    upLeft = 0;
    dropReveal();
    dropWheels();
    markArrange();
  }
  bool choosesRows() override { return bool(choose); }
  bool focusRow(nodeID nid) override {
    if (!choose) return false;
    for (auto& [k, r] : rows) {
      if (r->node == nid && r->pass == pass) {
        const int i = r->i;
        return choose(i), true;
      }
    }
    return false;
  }
  bool rowsEnter() override { return entering; }
  void scrollFor(float dy) override { scrollBy(dy); }
  nodeID activeNode() override {
    if (!cursor) return 0;
    auto [i, ok] = cursor();
    if (!ok || i < 0 || i >= n) return 0;
    for (row_t* r : order) {
      if (r->i == i && r->pass == pass) return r->node;
    }
    return 0;
  }
  std::pair<float, float> notch(float dx, float dy) override {
    if (side) {
      if ((e->mods & kModShiftBit) && dx == 0) dx = dy, dy = 0;
      if (dx != 0) {
        const float M = sideMax();
        const float want = std::clamp(side->sx + (e->rtl ? -dx : dx), 0.0f, M);
        if (want != side->sx) return {dx, 0};
      }
    }
    if (dy != 0 && n > 0) {
      if ((dy > 0 && (!atEnd || (following && lagFrom > 0))) || (dy < 0 && (anchor > 0 || off > 0))) {
        return {0, dy};
      }
    }
    return {0, 0};
  }
  std::pair<float, float> wheelAt() override {
    const float sx = side ? (e->rtl ? -side->sx : side->sx) : 0;
    return {sx, float(top(anchor) + off)};
  }
  bool wheelBy(float dx, float dy) override {
    dropReveal();
    bool moved = false;
    if (dx != 0 && side) moved = side->by(*this, dx);
    if (dy != 0) moved = scrollBy(dy) || moved;
    if (moved && end) end->user = true;
    return moved;
  }

  void show(int r, uint8_t align) {
    takeOver();
    want = r;
    wantAlign = align;
    wantPart = false;
    wantFrames = 0;
    markArrange();
  }
  void showSpan(int r, float y, float height) {
    takeOver();
    want = r;
    wantPart = true;
    wantY = y;
    wantH = height;
    wantFrames = 0;
    markArrange();
  }
  void setItems(int count) {
    n = std::max(count, 0);
    gen++;
    stale = true;
    markArrange();
  }

  // --- scrolling ---
  bool scrollBy(double dy) {
    if (!std::isfinite(dy)) dy = 0;
    if (dy > 0 && following && lagFrom > 0) {
      // A downward scroll eats into the glide-in.
      const Time now = e->time();
      const double L = lagAt(now);
      if (L - dy > 0.5) {
        lagFrom = L - dy;
        glideAt = now;
      } else {
        lagFrom = 0;
      }
      frameAt = Time{};
      markArrange();
      return true;
    }
    off -= upLeft;
    upLeft = 0;
    if (!land) dropReveal();
    if (n == 0 || dy == 0) return false;
    if (dy < 0 && anchor == 0 && off <= 0) return false;
    if (dy > 0 && atEnd) return false;
    if (stale) sync();
    if (std::abs(dy) > 4.0 * h) {
      const double target = top(anchor) + off + dy;
      if (dy > 0 && target >= total() - h - 0.5) {
        want = n - 1;
        wantAlign = 3;
        wantPart = false;
        wantFrames = 0;
      } else {
        moveTo(target);
      }
    } else {
      off += dy;
      while (anchor < n - 1 && off >= heightOf(anchor) + gap) {
        off -= heightOf(anchor) + gap;
        anchor++;
      }
      if (anchor == 0) off = std::max(off, 0.0);
      keyed = false;
    }
    userMoved = true;
    markArrange();
    return true;
  }
  // The container's scroll handler (wheel and touch-pad events; scroll keys
  // come this way too but do not count as a user scroll for the end reach).
  bool scroll(float dx, float dy) {
    const bool user = !(e->scrollSys && e->scrollSys->keying);
    clearScrollSlide(*e, id);
    dropWheels();
    dropReveal();
    if (side) {
      if ((e->mods & kModShiftBit) && dx == 0) dx = dy, dy = 0;
      if (dx != 0 && side->by(*this, dx)) {
        if (end && user) end->user = true;
        return true;
      }
    }
    if (scrollBy(dy)) {
      if (end && user) end->user = true;
      return true;
    }
    return false;
  }
  void takeOver() {
    dropWheels();
    clearScrollSlide(*e, id);
    land = nullptr;
    dropReveal();
    off -= upLeft;
    upLeft = 0;
  }

  // --- the pass ---
  void layout(bool full) override {
    (void)full;
    if (!e || !alive()) return;
    // Copies: making rows interns styles, which may move the style table.
    const cstyle& s0 = e->style(id);
    const layMeta m = e->metaOf(id);
    const uint8_t justify = uint8_t(s0.Justify);
    const bool fixedHeight = isFixed(s0.Height);
    const float cw = std::max(0.0f, e->n(id).w - m.padL - m.padR);
    const float ch = std::max(0.0f, e->n(id).h - m.padT - m.padB);
    if (cw != w && sized) sized(cw);
    w = cw;
    h = ch;
    gap = resolveLen(style::Length(m.gapY), ch).first;
    if (!(gap >= 0)) gap = 0;
    if (spaced > 0 && e->theme) fixed = e->theme->Space() * spaced;
    const nodeID saved = e->windowing;
    e->windowing = id;
    float x = m.padL;
    const float topEdge = m.padT;
    if (side) {
      const float M = sideMax();
      side->sx = std::clamp(side->sx, 0.0f, M);
      x = e->rtl ? m.padL - (M - side->sx) : m.padL - side->sx;
    }

    pass++;
    rewalk = walkCapped;
    walkCapped = false;
    if (stale) {
      entering = laid;
      sync();
    }
    if (n == 0) {
      anchor = 0;
      off = 0;
    } else {
      anchor = std::clamp(anchor, 0, n - 1);
    }
    off -= upLeft;
    upLeft = 0;
    {
      int walked = 0;
      while (off < 0 && anchor > 0) {
        if (walked >= 4096) {
          upLeft = -off;
          off = 0;
          later();
          break;
        }
        walked++;
        anchor--;
        row_t* r = row(anchor);
        off += (r ? size(*r) : heightOf(anchor)) + gap;
      }
      off = std::max(off, 0.0);
    }
    if (hold) keepHeld();
    // A place taken from estimates (a long jump) or a row that shrank since can
    // leave the viewport top below the anchor row: the first row that shows
    // becomes the anchor, so the rows it tells about (the first shown, the
    // sticky header above it) are on screen.
    for (int i = 0; upLeft == 0 && anchor < n - 1 && i < 4096; i++) {
      row_t* r = row(anchor);
      const double step = (r ? size(*r) : heightOf(anchor)) + gap;
      if (off < step) break;
      off -= step;
      anchor++;
    }
    bool fromEnd = false;
    double endStart = 0;
    if (follow) {
      const double lag = followEnd(justify);
      if (lag != 0) {
        const double tot = total();
        fromEnd = true;
        endStart = lag + tot;
        if (tot > h || justify == uint8_t(style::Alignment::End)) {
          endStart += h - tot;
        } else if (justify == uint8_t(style::Alignment::Center)) {
          endStart += (h - tot) / 2;
        }
      }
    }
    if (land && land != scrollSlide(*e, id)) {
      if (!land->moving && !land->pending && landRow < n) {
        want = landRow;
        wantAlign = landAlign;
        wantPart = false;
        wantFrames = 0;
      }
      land = nullptr;
    }
    if (want >= 0 || wantPart) {
      if (want < 0 || want >= n) {
        dropReveal();
      } else {
        const bool capped = wantPart ? showPart(want, wantY, wantH) : scrollTo(want, wantAlign);
        if (capped && wantFrames < n / 4096 + 16) {
          wantFrames++;
          later();
        } else {
          dropReveal();
        }
      }
    }
    pass++;
    if (coverFor) coverFor();

    double d = 0;
    for (int tries = 0; tries < 4 && !fromEnd; tries++) {
      double y = d - off;
      int j = anchor;
      last = anchor;
      int k = 0;
      double W = 0;
      while (j < n && j - anchor < 4096 && alive()) {
        if (y >= h) {
          if (k >= overscan && y + W >= h) break;
          k++;
        }
        if (y < h) last = j + 1;
        if (auto [skip, sh] = outOfCover(j, true, y); skip) {
          y += sh + gap;
        } else if (row_t* r = row(j)) {
          const float M = size(*r);
          put(*r, x, topEdge, y, M);
          if (r->moved == pass && r->slid != 0) W = std::min(double(r->slid), 0.0);
          y += M + gap;
        }
        j++;
      }
      const double bottom = y - gap;
      if (j == n && k == 0 && bottom < h - 0.01 && (anchor > 0 || off > 0)) {
        off -= h - bottom;
        int walk = 0;
        bool capped = false;
        while (off < 0 && anchor > 0) {
          anchor--;
          auto [cap, mh] = measuredHeight(anchor, walk);
          capped |= cap;
          off += mh + gap;
        }
        if (capped) later();
        off = std::max(off, 0.0);
        continue;
      }
      if (d == 0 && j == n && k == 0 && anchor == 0 && off <= 0 && bottom < h - 0.01) {
        if (justify == uint8_t(style::Alignment::Center)) {
          d = (h - bottom) / 2;
        } else if (justify == uint8_t(style::Alignment::End)) {
          d = h - bottom;
        }
        if (d > 0) continue;
      }
      atEnd = j == n && bottom <= h + 0.01;
      break;
    }

    if (fromEnd) placeFromEnd(x, topEdge, endStart);
    if (!fromEnd) {
      first = anchor;
      double y = -off + d;
      for (int r = anchor - 1; r >= 0 && anchor - r <= overscan; r--) {
        if (auto [skip, sh] = outOfCover(r, false, y); skip) {
          y -= sh + gap;
          continue;
        }
        row_t* rr = row(r);
        if (!rr) continue;
        const float M = size(*rr);
        y -= M + gap;
        put(*rr, x, topEdge, y, M);
      }
    }

    if (!alive()) {
      // A row's content removed the list; its rows went with the container.
      entering = false;
      e->windowing = saved;
      return;
    }
    stuck = nullptr;
    if (header && n > 0) stick(x, topEdge);

    if (keep) {
      for (int r : keep()) {
        if (r < 0 || r >= n || placedAt(r)) continue;
        row_t* rr = row(r);
        if (!rr) continue;
        const float M = size(*rr);
        put(*rr, x, topEdge, top(r) + d - top(anchor) - off, M);
      }
    }

    // Sweep: rows not placed in this pass go, unless they hold focus or a press.
    order.clear();
    std::vector<row_t*> gone;
    for (auto& [key, r] : rows) {
      if (r->pass == pass) continue;
      if (r->i >= 0 && r->i < n && holds(*r)) {
        r->pass = pass;
        if (r->of != n) {
          r->of = n;
          if (placed) placed(*r);
        }
        const float M = size(*r);
        put(*r, x, topEdge, top(r->i) + d - top(anchor) - off, M);
        continue;
      }
      gone.push_back(r.get());
    }
    for (row_t* r : gone) drop(*r);
    for (auto& [key, r] : rows) order.push_back(r.get());
    if (swept) swept();
    std::sort(order.begin(), order.end(), [](const row_t* a, const row_t* b) { return a->i < b->i; });
    if (move && e->motion) glideIn();

    // Child order follows row order, the stuck header last; only rows out of
    // place are moved.
    nodeID before = 0;
    if (stuck && rows.count(stuck->key) && rows.at(stuck->key).get() == stuck) {
      const nodeID sn = stuck->node;
      if (e->n(id).last != sn) {
        e->detach(sn);
        e->link(id, sn, 0);
        e->mark(id, kDirtyPaint | kDirtyAccess);
      }
      before = sn;
    } else {
      stuck = nullptr;
    }
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
      if (*it == stuck) continue;
      const nodeID rn = (*it)->node;
      const node& R = e->n(rn);
      const bool inPlace = R.parent == id && R.next == before && (before != 0 || e->n(id).last == rn);
      if (!inPlace) {
        e->detach(rn);
        e->link(id, rn, before);
        e->mark(id, kDirtyPaint | kDirtyAccess);
      }
      before = rn;
    }

    if (n > 0) {
      if (row_t* r = rowAtIndex(anchor)) {
        anchorKey = r->key;
      } else {
        anchorKey = keyOf(at(anchor));
      }
      keyed = true;
    }
    if (hold) noteHeld(topEdge);
    const double was = content;
    content = total();
    laid = true;
    if (follow && (userMoved || lagFrom == 0)) {
      following = atEnd;
      if (userMoved) lagFrom = 0;
    }
    userMoved = false;
    if (side) side->follow(*e, e->rtl, w);
    if (end) end->check(*e, first, last - 1, n, id, idGen);
    if (atEndSig && !atEndDue && atEnd != atEndSig->Peek()) {
      atEndDue = true;
      std::weak_ptr<virtualList> weak = this->weak_from_this();
      e->beforeLayout.push_back([weak] {
        auto v = weak.lock();
        if (!v || !v->atEndSig) return;
        v->atEndDue = false;
        v->atEndSig->Set(v->atEnd);
      });
      e->wake();
    }
    e->n(id).dirty &= ~kDirtyRewindow;
    if (gliding) {
      // The glide moves on at the next frame.
      gliding = false;
      e->mark(id, kArrangeBits);
      e->nextPaint.emplace_back(id, idGen);
    }
    if (content != was) hugChanged(fixedHeight, m);
    entering = false;
    e->windowing = saved;
  }

  // Mounted row at index i placed in this pass, else null.
  row_t* rowAtIndex(int i) {
    for (row_t* r : order) {
      if (r->i == i) return r;
    }
    return nullptr;
  }

  // --- rows ---
  row_t* row(int i) {
    // Row content may remove the list: nothing is made for a list that is gone.
    if (!alive()) return nullptr;
    T item = at(i);
    K key = keyOf(item);
    auto it = rows.find(key);
    row_t* r = it == rows.end() ? nullptr : it->second.get();
    if (r && r->pass == pass && r->i != i) return nullptr;  // a duplicate key
    if (r && r->made != gen && (!same || !same(r->item, item))) {
      drop(*r);
      r = nullptr;
    }
    const bool current = r != nullptr;
    if (!r) r = make(i, key, item);
    if (!r) return nullptr;
    r->item = std::move(item);
    r->made = gen;
    if (r->i == i && r->of == n && (current || !placed)) {
      r->pass = pass;
      return r;
    }
    if (r->idx && r->i != i) r->idx->Set(i);
    r->i = i;
    r->of = n;
    if (placed) placed(*r);
    r->pass = pass;
    return r;
  }

  row_t* make(int i, const K& key, const T& item) {
    const nodeID rn = e->alloc(kBox);
    e->link(id, rn, 0);
    if (rowLook) {
      const styleattr::Attr look[] = {*rowLook};
      e->setBase(rn, styleID(e->styles, look));
    }
    auto up = std::make_unique<row_t>();
    row_t* r = up.get();
    r->v = this;
    r->key = key;
    r->item = item;
    r->i = i;
    r->of = n;
    r->made = gen;
    r->node = rn;
    r->nodeGen = e->n(rn).gen;
    if (owner && !owner.Disposed()) {
      owner.Within([&] { r->owner = reactive::NewRoot(); });
    } else {
      r->owner = reactive::NewRoot();
    }
    e->x(rn).owner = r->owner;
    e->x(rn).role = role;
    e->setNodeKey(rn, elementKey::Of(key));
    rows[key] = std::move(up);
    if (mount) {
      r->owner.Run([&] { in(c, rn, 0, [&] { mount(*r); }); });
    }
    if (placed) placed(*r);
    const uint32_t own = e->n(rn).dirty & 0xFFFF;
    if (own) e->mark(rn, own);
    return r;
  }

  void drop(row_t& r) {
    auto it = rows.find(r.key);
    std::unique_ptr<row_t> hold;
    if (it != rows.end() && it->second.get() == &r) {
      hold = std::move(it->second);
      rows.erase(it);
    }
    if (!e->alive(r.node, r.nodeGen) || (e->n(r.node).flags & kRetired)) return;
    if (dropped) dropped(r);
    e->detach(r.node);
    e->retire(r.node);
    e->mark(id, kDirtyPaint | kDirtyAccess);
  }

  float full(row_t& r) {
    if (fixed > 0) return fixed;
    return e->heightAt(r.node, rowW(), kUnbounded);
  }
  float collapse(row_t& r) { return collapseShare(motionIf(*e, r.node), e->style(r.node)); }
  float size(row_t& r) {
    float hh = full(r);
    const float f = collapse(r);
    if (f < 1) hh *= f;
    if (fixed <= 0 && r.i >= 0 && r.i < n) hs.setE(r.i, gen, hh, rowW());
    if (whileShown && whileShown(r.i, hh)) {
      auto [it, fresh] = shownH.try_emplace(r.key, hh);
      if (fresh) {
        shownCount++;
      } else {
        shownSum -= it->second;
        it->second = hh;
      }
      shownSum += hh;
    }
    return hh;
  }
  void put(row_t& r, float x, float topEdge, double y, float M) {
    if (move && e->motion) {
      if (r.seen == 0) {
        r.moved = 0;
        r.slid = 0;
        r.fresh = pass;
      } else if (r.seen != gen) {
        r.moved = pass;
        r.slid = 0;
      }
      if (r.moved == pass && r.seen != 0 && float(y) != r.at) {
        const float d = r.at - float(y);
        slide(*e, r.node, *move, 0, d);
        r.slid += d;
      }
    }
    r.at = float(y);
    r.seen = gen;
    e->place(r.node, x, topEdge + float(y));
    if (collapse(r) < 1) {
      e->arrange(r.node, rowW(), full(r));
      if (motionState* ms = motionIf(*e, r.node)) {
        ms->cw = e->n(r.node).w;
        ms->ch = M;
        ms->clipWritten = true;
      }
    } else {
      e->arrange(r.node, rowW(), M);
    }
    if (laidRow) laidRow(r);
  }
  // The row is current when mounted at index i with an item of this generation.
  std::pair<bool, float> measuredHeight(int i, int& counter) {
    if (fixed > 0) return {false, fixed};
    bool current = false;
    for (auto& [key, r] : rows) {
      (void)key;
      if (r->i == i && r->made == gen) {
        current = true;
        break;
      }
    }
    bool capped = false;
    if (!current) {
      if (rewalk) {
        auto [known, kh] = hs.knownHeight(i, gen, rowW());
        if (known) return {false, float(kh)};
      }
      if (counter > 4095) {
        walkCapped = true;
        return {true, float(hs.localEstimate(i))};
      }
      counter++;
    }
    row_t* r = row(i);
    return {capped, r ? size(*r) : 0.0f};
  }

  // --- data changes ---
  void sync() {
    stale = false;
    const double P = top(anchor) + off;
    int s = 0;
    if (keyed && !keepOffset && n >= 1) {
      auto [i, found] = findKey(
          n, [this](int j) { return keyOf(at(j)); }, anchorKey, std::min(anchor, n - 1), false);
      if (found) {
        s = i - anchor;
        anchor = i;
      }
    }
    if (fixed == 0 && s != 0) {
      hs.resize(std::max(n, hs.n));
      hs.shift(s);
    }
    hs.resize(n);
    if (shownH.size() > size_t(2 * n + 64)) {
      std::unordered_map<K, float> kept;
      shownSum = 0;
      for (auto& [key, r] : rows) {
        auto it = shownH.find(key);
        if (it == shownH.end()) continue;
        kept[key] = it->second;
        shownSum += it->second;
      }
      shownH = std::move(kept);
      shownCount = int(shownH.size());
    }
    if (land) {
      auto [i, found] = findKey(
          n, [this](int j) { return keyOf(at(j)); }, landKey, std::clamp(landRow, 0, std::max(n - 1, 0)), true);
      if (found) landRow = i;
    }
    // A running scroll animation moves with the content it scrolls.
    if (track* k = scrollSlide(*e, id)) {
      const double D = top(anchor) + off - P;
      if (D != 0) {
        k->value[1] += D;
        k->target[1] += D;
        k->from[1] += D;
        k->pendingTo[1] += D;
      }
    }
    for (auto& [key, r] : rows) {
      const bool there = r->i >= 0 && r->i < n && keyOf(at(r->i)) == key;
      if (there) continue;
      if (holds(*r)) {
        auto [i, found] = findKey(
            n, [this](int j) { return keyOf(at(j)); }, key, std::clamp(r->i, 0, std::max(n - 1, 0)), true);
        const int to = found ? i : -1;
        if (to != r->i) {
          if (r->idx && to >= 0) r->idx->Set(to);
          r->i = to;
          // Not yet told: the placement or the sweep tells placed.
          r->of = -1;
        }
      }
    }
  }

  // --- options ---
  // The placed row at index i, else null.
  row_t* placedAt(int i) {
    auto it = rows.find(keyOf(at(i)));
    if (it == rows.end() || it->second->i != i || it->second->pass != pass) return nullptr;
    return it->second.get();
  }
  // Pins the nearest header at or above the anchor to the top; the next header
  // pushes it up.
  void stick(float x, float topEdge) {
    int hr = -1;
    for (int r = anchor; r >= 0 && anchor - r <= 1000; r--) {
      if (header(r)) {
        hr = r;
        break;
      }
    }
    if (hr < 0) return;
    row_t* R = row(hr);
    if (!R) return;
    const float E = size(*R);
    double y = std::max(top(hr) - top(anchor) - off, 0.0);
    for (int k = hr + 1; k < n && k <= last + overscan; k++) {
      if (!header(k)) continue;
      if (row_t* next = placedAt(k)) y = std::min(y, double(e->n(next->node).y) - topEdge - E);
      break;
    }
    put(*R, x, topEdge, y, E);
    stuck = R;
  }
  void noteHeld(float topEdge) {
    held.ok = false;
    auto [r, py, ok] = hold();
    if (!ok || r < 0 || r >= n) return;
    row_t* R = placedAt(r);
    if (!R) return;
    const double Y = double(e->n(R->node).y) - topEdge + py;
    if (Y >= 0 && Y < h) held = {R->key, anchorKey, Y, off, true};
  }
  void keepHeld() {
    if (!held.ok || n == 0 || (anchor == 0 && off <= 0) || off != held.off) return;
    if (!(keyOf(at(anchor)) == held.anchorKey)) return;
    auto [r, py, ok] = hold();
    if (!ok || r < 0 || r >= n) return;
    row_t* R = row(r);
    if (!R || !(R->key == held.key)) return;
    size(*R);
    auto [r2, py2, ok2] = hold();
    if (ok2 && r2 == r) py = py2;
    anchor = r;
    off = double(py) - held.y;
    int counter = 0;
    bool capped = false;
    while (off < 0 && anchor > 0) {
      anchor--;
      auto [cap, mh] = measuredHeight(anchor, counter);
      capped |= cap;
      off += mh + gap;
    }
    if (capped) later();
    off = std::max(off, 0.0);
    keyed = false;
  }
  // Whether row r lies wholly outside the cover range and may stay unmounted,
  // with the height it takes meanwhile.
  std::pair<bool, double> outOfCover(int r, bool down, double y) {
    if (!whileShown) return {false, 0};
    const K k = keyOf(at(r));
    auto it = rows.find(k);
    if (it != rows.end() && it->second->i == r && (it->second->pass == pass || holds(*it->second))) {
      return {false, 0};
    }
    double hh;
    if (auto sh = shownH.find(k); sh != shownH.end()) {
      hh = sh->second;
      if (fixed == 0) hs.setE(r, 0xFFFFFFFFu, float(hh), 0);
    } else if (shownCount > 0) {
      hh = shownSum / shownCount;
    } else {
      hh = heightOf(r);
    }
    if (!whileShown(r, float(y))) return {false, 0};
    const double t = down ? y : y - hh;
    return {t + hh < cover[0] || t > cover[1], hh};
  }

  // The glide-in's lag at |now|: how far the content still sits below its end.
  double lagAt(Time now) const {
    if (lagFrom == 0 || !glide) return 0;
    const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(now - glideAt);
    if (elapsed >= glideFor) return 0;
    return (1 - glide->progress(elapsed)) * lagFrom;
  }
  // Early in each pass while following: keeps the last row at the end and, with
  // a glide, starts or continues one when the end moved. Answers the lag.
  double followEnd(uint8_t justify) {
    if (!following || userMoved || want >= 0 || n <= 0) {
      ends.seen = false;
      return 0;
    }
    want = n - 1;
    wantAlign = 3;
    wantPart = false;
    wantFrames = 0;
    if (!glide) return 0;
    const Time now = e->time();
    if (now != frameAt) {
      frameAt = now;
      endsWas = ends;
      lagWas = lagFrom;
      glideAtWas = glideAt;
      glideForWas = glideFor;
    } else {
      // Every pass of a frame starts from the same glide.
      lagFrom = lagWas;
      glideAt = glideAtWas;
      glideFor = glideForWas;
    }
    if (e->reduceMotion) {
      lagFrom = 0;
      ends.seen = false;
      return 0;
    }
    int c = 0;
    bool f = false;
    if (endsWas.seen) {
      std::tie(c, f) = findKey(
          n, [this](int j) { return keyOf(at(j)); }, endsWas.key, std::clamp(endsWas.row, 0, n - 1), false);
    }
    pass++;
    {
      double sum = 0;
      int i = n - 1;
      endsFrom = i;
      for (int walked = 0; i >= 0 && walked < 4096 && (sum < h || (f && i >= c)); walked++, i--) {
        row_t* r = row(i);
        sum += (r ? size(*r) : 0) + gap;
        endsFrom = i;
      }
    }
    const double tot = total();
    const double D = h - tot;
    bool hugs = std::abs(D) < 0.5;
    const bool endJ = justify == uint8_t(style::Alignment::End);
    const bool centreJ = justify == uint8_t(style::Alignment::Center);
    if (endsWas.seen && endsWas.width == w) {
      if (f) {
        double grown = tot - top(c) - endsWas.below;
        if (std::abs(grown) < 0.5) grown = 0;
        double V = endsWas.height;
        const bool resized = endsWas.hugs && ((h - V > 0.5 && h - V <= tot - V + 0.5) ||
                                              (h - V < -0.5 && h - V >= tot - V - 0.5));
        if (!resized) V = h;
        double U = V - (tot - grown);
        if (V >= tot - grown && !endJ) U = centreJ ? U / 2 : 0;
        const double N = (h < tot || endJ) ? D : centreJ ? D / 2 : 0;
        if (std::abs(U - N) > 0.5) {
          lagFrom = std::clamp(U - N + lagAt(now), -double(h), double(h));
          glideFor = glide->Duration.count() > 0 ? glide->Duration : glide->Spring.SettleTime();
          glideAt = now;
        }
        hugs = std::abs(D) < 0.5 || (endsWas.hugs && (grown != 0 || resized));
      } else {
        lagFrom = 0;
      }
    }
    ends = {true, keyOf(at(n - 1)), n - 1, tot - top(n - 1), double(h), w, hugs};
    const double L = lagAt(now);
    if (std::abs(L) <= 0.5) {
      lagFrom = 0;
      return 0;
    }
    want = -1;
    wantFrames = 0;
    gliding = true;
    return L;
  }
  // Places rows upward from the last, whose bottom sits at |start|.
  void placeFromEnd(float x, float topEdge, double start) {
    int i = n - 1;
    first = i;
    last = n;
    anchor = std::max(i, 0);
    off = 0;
    int extra = 0;
    double Y = start, G = start;
    for (; i >= 0 && n - i <= 4096; i--) {
      if (Y <= 0) {
        if (extra >= overscan && i < endsFrom) break;
        extra++;
      }
      if (row_t* r = row(i)) {
        const float M = size(*r);
        Y -= M;
        put(*r, x, topEdge, Y, M);
        if (Y >= h) last = i;
        if (Y + M > 0 || i == n - 1) {
          first = anchor = i;
          G = Y;
        }
      }
      Y -= gap;
    }
    atEnd = true;
    off = std::max(-G, 0.0);
  }
  // Rows that appear beside sliding rows move in with them.
  void glideIn() {
    row_t* a = nullptr;
    row_t* b = nullptr;
    for (row_t* r : order) {
      if (r->moved != pass || r->slid == 0) continue;
      if (!a) a = r;
      b = r;
    }
    if (!a) return;
    for (row_t* r : order) {
      if (r->fresh != pass) continue;
      const float s = r->i < a->i ? a->slid : r->i > b->i ? b->slid : 0;
      if (s == 0) continue;
      slide(*e, r->node, *move, 0, s);
      r->slid = s;
    }
  }

  // --- revealing ---
  bool scrollTo(int r, uint8_t align) {
    int counter = 0;
    bool capped = false;
    auto mh = [&](int i) {
      auto [cap, v] = measuredHeight(i, counter);
      capped |= cap;
      return double(v);
    };
    // A sticky header above the row covers the viewport top: the row has to
    // show below it.
    double C = 0;
    if (header && !header(r)) {
      for (int k = r - 1; k >= 0 && r - k <= 1000; k--) {
        if (header(k)) {
          C = mh(k);
          break;
        }
      }
    }
    if (align == 0) {
      const double t = viewY(r);
      const double R = mh(r);
      if (r < anchor || (r == anchor && off > 0) || C > t) {
        align = 1;
      } else if (t + R > h) {
        align = 3;
      } else {
        return capped;
      }
    }
    if (align == 1) {
      while (C > 0 && r > 0) {
        r--;
        C -= mh(r) + gap;
      }
      anchor = r;
      off = std::max(-C, 0.0);
    } else {
      const double B = align == 3 ? double(h) : (mh(r) + h) / 2;
      double S = mh(r);
      while (B > S && r > 0) {
        r--;
        S += mh(r) + gap;
      }
      anchor = r;
      off = std::max(S - B, 0.0);
    }
    keyed = false;
    return capped;
  }
  bool showPart(int r, float y, float height) {
    int counter = 0;
    bool capped = false;
    auto mh = [&](int i) {
      auto [cap, v] = measuredHeight(i, counter);
      capped |= cap;
      return double(v);
    };
    const double t = viewY(r);
    if (y + t < 0) {
      if (y >= 0) {
        anchor = r;
        off = y;
      } else {
        double u = -y;
        while (u > 0 && r > 0) {
          r--;
          u -= mh(r) + gap;
        }
        anchor = r;
        off = std::max(-u, 0.0);
      }
      keyed = false;
    } else {
      double u = double(y) + height;
      if (t + u > h) {
        while (h > u && r > 0) {
          r--;
          u += mh(r) + gap;
        }
        anchor = r;
        off = std::max(u - h, 0.0);
        keyed = false;
      }
    }
    return capped;
  }

 private:
  bool alive() const { return e->alive(id, idGen); }
  void markArrange() {
    if (e && alive()) e->mark(id, kArrangeBits);
  }
  void dropReveal() {
    want = -1;
    wantPart = false;
    wantFrames = 0;
  }
  // Wheel glides and scroll animations belong to the scrolling services; the
  // list keeps none of its own.
  void dropWheels() {
    if (e && e->scrollSys) e->scrollSys->dropGlide(id);
  }
  // Another pass at the next timer turn.
  void later() {
    std::weak_ptr<virtualList> weak = this->weak_from_this();
    e->schedule(std::chrono::nanoseconds(0), [weak] {
      if (auto v = weak.lock(); v && v->alive()) v->e->mark(v->id, kDirtyRewindow);
    });
  }
  double viewY(int r) {
    if (fixed == 0) {
      auto it = rows.find(keyOf(at(r)));
      if (it != rows.end() && it->second->i == r && it->second->seen != 0) {
        return double(e->n(it->second->node).y) - e->metaOf(id).padT;
      }
    }
    return top(r) - top(anchor) - off;
  }
  bool holds(const row_t& r) const {
    for (nodeID f : {e->focused, e->pressed}) {
      for (nodeID a = f; a && a != id; a = e->nodes[a].parent) {
        if (a == r.node) return true;
      }
    }
    return false;
  }
  void hugChanged(bool fixedHeight, const layMeta& m) {
    const node& N = e->n(id);
    if (!N.hpass || fixedHeight) return;
    const float hug = float(content) + m.padT + m.padB;
    if (hug != N.hh && (hug <= N.h || N.hh <= N.h)) e->mark(id, kDirtyLayout);
  }
};

// Makes a windowed container in the current view: its base look is |look|. The
// caller sets at, mount and the options it needs, then calls setItems.
template <typename T, typename K>
std::pair<std::shared_ptr<virtualList<T, K>>, Element> newVirtual(const styleattr::Attr& look,
                                                                  std::function<K(const T&)> keyOf) {
  Element el = add(kBox, "ui.Virtual");
  el.baseStyle({look});
  engine& e = *el.eng();
  auto v = std::make_shared<virtualList<T, K>>();
  v->e = &e;
  v->c = *currentContext();
  v->id = el.id;
  v->idGen = el.gen;
  v->owner = reactive::CurrentOwner();
  v->keyOf = std::move(keyOf);
  v->hs.def = e.lineHeight() + 8;
  e.n(el.id).flags |= kVirtualList;
  nodeExt& X = e.x(el.id);
  X.virt = v;
  std::weak_ptr<virtualList<T, K>> weak = v;
  X.onScroll = [weak](float dx, float dy) {
    auto l = weak.lock();
    return l && l->scroll(dx, dy);
  };
  if (v->owner) {
    reactive::OnCleanup([weak] {
      auto l = weak.lock();
      if (!l) return;
      for (auto& [k, r] : l->rows) {
        if (r->owner) r->owner.Dispose();
      }
    });
  }
  return {v, el};
}

}  // namespace vesk::ui

#endif  // FRAMEWORK_UI_VIRTUAL_LIST_H_
