// A long list of items shown as a scrolling grid of equal cells: as many
// columns as fit the width at a minimum cell width, every cell the same height,
// only the rows near the viewport built. Rows are chunks of consecutive items on
// the virtual list engine; cells are built once per item key and move between
// rows (column changes, insertions, reloads) with their nodes and reactive state.
//
// THREAD-SAFETY: UI thread only.
#ifndef FRAMEWORK_UI_GRID_VIEW_H_
#define FRAMEWORK_UI_GRID_VIEW_H_

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "framework/internal/reactive/reactive.h"
#include "framework/style/options.h"
#include "framework/ui/apply_style.h"
#include "framework/ui/control.h"
#include "framework/ui/element.h"
#include "framework/ui/dragdrop.h"
#include "framework/ui/item_drag.h"
#include "framework/ui/selection.h"
#include "framework/ui/virtual_list.h"

namespace vesk::ui {

// One virtual row of a grid: the items [start, start + cols) of generation gen.
struct gridChunk {
  int start = 0;
  int cols = 0;
  uint32_t gen = 0;
  friend bool operator==(const gridChunk&, const gridChunk&) = default;
};

// What a row or cell builder can ask about its row.
class rowHandle {
 public:
  virtual ~rowHandle() = default;
  virtual Element element() = 0;
  virtual int index() = 0;
  virtual bool selected() = 0;
};
struct ListRow {
  std::shared_ptr<rowHandle> r;
  ui::Element Element() const { return r ? r->element() : ui::Element(); }
  int Index() const { return r ? r->index() : -1; }
  bool Selected() const { return r && r->selected(); }
};

template <typename T>
struct gridCellRow {
  nodeID node = 0;
  uint32_t gen = 0;
  reactive::Owner owner;
  T item{};
  int i = 0;
  std::optional<reactive::Signal<int>> idx;
  bool parked = false;
  uint32_t placed = 0;
};

// The base looks of grids and cells and the chosen looks laid over cells.
const styleattr::Attr& gridBaseLook();
const styleattr::Attr& gridCellLook();
const styleattr::Attr& chosenRowLook();
const styleattr::Attr& focusedChosenRowLook();
// The cell look with each chosen look over it.
const styleattr::Attr& chosenCellLook();
const styleattr::Attr& focusedCellLook();

// The column count for content width |w|: floor((w + gap) / (minW + gap)) when
// it is 2 or more, else 1. A degenerate divisor or an unbounded width gives 1.
int gridColumns(float w, float gap, float minW);

template <typename T, typename K>
class GridElement;

// A drag of grid items that also knows which items it picked up, so a drop
// after the list changed moves those items and not whatever took their places.
template <typename K>
struct gridItemDrag final : itemDrag {
  uint32_t gen = 0;     // the items generation the indices belong to
  std::vector<K> keys;  // parallel to items
  // The grid element it came from: a grid made later may reuse the node id.
  std::weak_ptr<void> from;
};

template <typename T, typename K>
class gridCell final : public rowHandle {
 public:
  GridElement<T, K>* g = nullptr;
  std::shared_ptr<gridCellRow<T>> r;
  K k{};
  ui::Element el;
  ui::Element element() override { return el; }
  int index() override {
    if (r && r->idx) return r->idx->Get();
    return r ? r->i : -1;
  }
  bool selected() override { return g && g->ch.chosen(k); }
};

template <typename T, typename K>
class GridElement final : public Element, public Widget, public menuRower {
 public:
  using list_t = virtualList<gridChunk, int>;
  using cell_t = gridCellRow<T>;

  std::shared_ptr<list_t> v;
  choice<K> ch;
  std::vector<T> items;
  std::function<K(const T&)> key;
  std::function<std::string(const T&)> label;
  std::function<void(const T&)> activate;
  reactive::Signal<bool> focus = reactive::NewSignal(false);
  // The cell's style id for chosen state v (0 not chosen, 1 chosen, 2 chosen
  // while focused).
  uint32_t cellStyle(int v) {
    const styleattr::Attr look[] = {v == 0 ? gridCellLook() : v == 1 ? chosenCellLook() : focusedCellLook()};
    return styleID(e->styles, look);
  }
  int cols = 1;
  float minW = 120;
  float cellH = 120;
  uint32_t gen = 0;
  std::function<void(const std::vector<int>&, int)> reorder;
  bool held = false;
  std::unordered_map<K, std::shared_ptr<cell_t>> cells;
  std::vector<std::shared_ptr<cell_t>> parked;
  std::function<void(ListRow, const T&)> cellFn;
  engine* e = nullptr;
  Context ctx;
  // The item the selection last asked to bring into view.
  int revealed = -1;
  // Cells mounted in total (a reused cell is not counted again).
  int64_t mounted = 0;
  // This grid, for what may outlive it (a drag in progress).
  std::weak_ptr<GridElement> self;

  GridElement& CellSize(float w, float h) {
    // NaN or infinite sizes fall to the floor too: an infinite row height
    // makes every row's top, and so the scroll place, NaN.
    auto floor1 = [](float v) { return std::isfinite(v) && v > 1.0f ? v : 1.0f; };
    minW = floor1(w);
    cellH = floor1(h);
    v->fixed = cellH;
    v->w = -1;  // the next pass recounts the columns
    v->setItems(v->n);
    if (node()) e->mark(id, kDirtyLayout);
    return *this;
  }
  GridElement& Select(reactive::Signal<K> s) {
    ch.sel = s;
    ch.appSel = true;
    if (!ch.set) ch.selector = reactive::NewSelector(s);
    if (node()) {
      e->n(id).flags |= kFocusable;
      e->x(id).selectable = true;
    }
    return *this;
  }
  GridElement& ItemLabel(std::function<std::string(const T&)> f) {
    label = f;
    ch.label = [this](int i) { return label(items[size_t(i)]); };
    return *this;
  }
  GridElement& OnActivate(std::function<void(const T&)> f) {
    activate = f;
    // A copy: the callback may replace the items.
    ch.activate = [this](int i) {
      const T item = items[size_t(i)];
      activate(item);
    };
    return *this;
  }

  // The item count's rows.
  int rowCount() const { return cols > 0 ? int((items.size() + size_t(cols) - 1) / size_t(cols)) : 0; }

  float gap() {
    const cstyle& s = e->style(id);
    const float g = resolveLen(style::Length(s.Gap), 0).first;
    return std::isfinite(g) ? g : 0;
  }

  void sized(float W) {
    const int c = gridColumns(W, gap(), minW);
    if (c == cols) return;
    const int o = cols, a = v->anchor;
    cols = c;
    v->n = rowCount();
    v->gen++;
    v->stale = true;
    v->anchor = int(int64_t(o) * a / c);
    v->off = 0;
    v->keyed = false;
    // A reveal still to come names a row of the old count: it goes to the row
    // that now holds the item it was asked for.
    if (v->want >= 0) {
      v->want = revealed >= 0 && revealed / o == v->want ? revealed / c : int(int64_t(o) * v->want / c);
    }
  }

  void setList(const std::vector<T>& now) {
    items = now;
    gen++;
    v->setItems(rowCount());
    if (node()) {
      e->x(id).setSize = int64_t(items.size());
      e->mark(id, kDirtyAccess);
    }
  }

  void mountRow(list_t::row_t& R) {
    const gridChunk chunk = R.item;
    const float g = gap();
    const styleattr::Attr look[] = {style::Direction(style::Axis::Row), style::Align(style::Alignment::Stretch),
                                    style::Gap(g)};
    e->setBase(R.node, styleID(e->styles, look));
    for (int i = chunk.start; i < chunk.start + chunk.cols; i++) {
      if (i < int(items.size())) {
        placeCell(R.node, i);
      } else {
        // The filler's edges match the cell's: a box is never narrower than its
        // padding, so without them fillers would grow wider than cells.
        Box().baseStyle({style::Grow(1.0f), style::Width(0.0f), style::Padding(6.0f)});
      }
    }
  }

  void placeCell(nodeID P, int i) {
    const T& item = items[size_t(i)];
    const K k = key(item);
    auto it = cells.find(k);
    std::shared_ptr<cell_t> C = it == cells.end() ? nullptr : it->second;
    if (C && C->placed == gen && !C->parked && C->i != i) {
      // A second item with the same key: a cell of its own, not registered.
      auto fresh = std::make_shared<cell_t>();
      fresh->item = item;
      fresh->i = i;
      mountCell(P, fresh, false);
      return;
    }
    if (C && (!e->alive(C->node, C->gen) || (e->n(C->node).flags & kRetired) || !sameItem(C->item, item))) {
      cells.erase(k);
      if (e->alive(C->node, C->gen) && !(e->n(C->node).flags & kRetired)) {
        if (C->parked) {
          e->retire(C->node);
        } else {
          e->remove(C->node);
        }
      }
      C->parked = false;
      if (C->owner) C->owner.Dispose();
      C = nullptr;
    }
    if (C) {
      C->parked = false;
      C->placed = gen;
      if (e->n(C->node).parent) e->unlink(C->node);
      e->insert(P, C->node, 0);
      C->item = item;
      if (C->i != i) {
        C->i = i;
        if (C->idx) C->idx->Set(i);
      }
      nodeExt& X = e->x(C->node);
      X.posInSet = int64_t(i) + 1;
      X.setSize = int64_t(items.size());
      if (label) X.label = label(item);
      e->mark(C->node, kDirtyAccess);
      return;
    }
    C = std::make_shared<cell_t>();
    C->item = item;
    C->i = i;
    if (v->owner && !v->owner.Disposed()) {
      v->owner.Within([&] { C->owner = reactive::NewRoot(); });
    } else {
      C->owner = reactive::NewRoot();
    }
    try {
      C->owner.Run([&] { mountCell(P, C); });
    } catch (...) {
      reactive::Untrack([&] {
        C->owner.Dispose();
        if (C->node && e->alive(C->node, C->gen)) e->remove(C->node);
      });
      throw;
    }
    e->x(C->node).owner = C->owner;
    e->setNodeKey(C->node, elementKey::Of(k));
    C->placed = gen;
    cells[k] = C;
  }

  // |registered|: the cell is kept in cells; an unregistered one (a repeated
  // key) has nothing else to keep it, so its node's press handler holds it.
  void mountCell(nodeID P, std::shared_ptr<cell_t> C, bool registered = true) {
    const K k = key(C->item);
    in(ctx, P, 0, [&] {
      ui::Element cell = add(kBox, "ui.GridView");
      e->setBase(cell.id, cellStyle(0));
      C->node = cell.id;
      C->gen = cell.gen;
      mounted++;
      nodeExt& X = e->x(cell.id);
      X.role = 27;
      X.posInSet = int64_t(C->i) + 1;
      X.setSize = int64_t(items.size());
      if (label) X.label = label(C->item);
      std::weak_ptr<cell_t> weak = C;
      std::shared_ptr<cell_t> hold = registered ? nullptr : C;
      cell.OnPointer([this, weak, hold, k](const PointerEvent& ev) {
        auto c = weak.lock();
        if (c) press(*c, k, ev);
      });
      if (reorder) {
        // The cell drags the items it stands for, or nothing once its item went.
        if (dragSource* ds = dragSourceOf(cell)) {
          ds->valueFn = [this, weak, k]() -> std::shared_ptr<dragValue> {
            auto c = weak.lock();
            if (!c || !reorder) return nullptr;
            auto [index, found] = current(c->i, k);
            if (!found) return nullptr;
            held = false;
            return dragFor(index);
          };
        }
      }
      // A menu opened on a cell acts on its item where it is now; an item
      // that left the list has no menu.
      X.menuPress = [this, weak, k](nodeID) {
        auto c = weak.lock();
        auto [index, found] = c ? current(c->i, k) : std::pair<int, bool>{0, false};
        if (found) {
          ch.menuPress(index);
        } else {
          e->menuGone = true;
        }
      };
      if (ch.sel || ch.set) {
        choice<K>* chp = &ch;
        bindChosen<K>(*e, cell.id, k, [chp](const K& key) { return chp->chosen(key); }, focus,
                      [this](int v) { return cellStyle(v); });
      }
      auto handle = std::make_shared<gridCell<T, K>>();
      handle->g = this;
      handle->r = C;
      handle->k = k;
      handle->el = cell;
      if (cellFn) {
        const T item = C->item;
        in(ctx, cell.id, 0, [&] { cellFn(ListRow{handle}, item); });
      }
    });
  }

  // The primary button's press, release and cancel on a cell.
  void press(cell_t& C, const K& k, const PointerEvent& ev) {
    if (ev.Button != 0) return;
    auto [index, found] = current(C.i, k);
    // A press that was held on a cell whose release never came (the cell went
    // away meanwhile) belongs to no later press.
    if (ev.Kind == 1) held = false;
    if (ev.Kind == 1 && found) {
      if (reorder && ev.Mods == 0 && ev.Clicks <= 1 && ch.set && ch.set->Len() > 1 && ch.set->Has(k)) {
        held = true;
        return;
      }
      // Taken before the click: the change handler it runs may replace the
      // items, and the activation is for the item that was clicked.
      std::optional<T> opened;
      if (ev.Clicks == 2 && activate && index < int(items.size())) opened = items[size_t(index)];
      ch.click(index, ev.Mods);
      if (opened && activate) activate(*opened);
    } else if (ev.Kind == 3) {
      if (held) {
        held = false;
        if (found) ch.click(index, 0);
      }
    } else if (ev.Kind == 4) {
      held = false;
    }
  }

  // The present index of the item with key k, searched from the hint outward.
  std::pair<int, bool> current(int hint, const K& k) {
    return findKey(
        int(items.size()), [this](int j) { return key(items[size_t(j)]); }, k, hint, true);
  }

  void droppedRow(list_t::row_t& R) {
    for (nodeID c = e->n(R.node).first; c;) {
      const nodeID next = e->n(c).next;
      const elementKey ek = e->nodeKey(c);
      if (const K* kk = ek.template get<K>()) {
        auto it = cells.find(*kk);
        if (it != cells.end() && it->second->node == c) {
          e->detach(c);
          it->second->parked = true;
          parked.push_back(it->second);
        }
      }
      c = next;
    }
  }

  void sweptRows() {
    for (auto& C : parked) {
      if (!C->parked) continue;
      C->parked = false;
      auto it = cells.find(key(C->item));
      if (it != cells.end() && it->second == C) cells.erase(it);
      if (e->alive(C->node, C->gen) && !(e->n(C->node).flags & kRetired)) e->retire(C->node);
    }
    parked.clear();
  }

  int step(int i, int k) {
    const int n = int(items.size());
    if (i < 0 && (k == kKeyHome || k == kKeyLeft || k == kKeyRight || k == kKeyUp || k == kKeyDown)) return 0;
    switch (k) {
      case kKeyHome:
        return 0;
      case kKeyEnd:
        return n - 1;
      case kKeyPageUp:
      case kKeyPageDown: {
        const double step = double(cellH) + gap();
        double rows = step > 0 ? std::trunc(double(v->h) / step) : 1;
        if (!(rows >= 1)) rows = 1;
        if (rows > 1e6) rows = 1e6;
        const int64_t page = int64_t(cols) * int64_t(rows);
        if (k == kKeyPageUp) return int(std::max<int64_t>(i - page, 0));
        return int(std::min<int64_t>(i + page, n - 1));
      }
      // A step off the start is a place outside the list, never -1: that
      // would read as no navigation key, and the key would go on to scroll.
      case kKeyLeft:
        return i == 0 ? -2 : i - 1;
      case kKeyRight:
        return i + 1;
      case kKeyUp:
        return i - cols == -1 ? -2 : i - cols;
      case kKeyDown: {
        const int to = i + cols;
        const int lastRow = (n - 1) / cols;
        if (to >= n && i / cols < lastRow) return n - 1;
        return to;
      }
      default:
        return -1;
    }
  }

  nodeID menuRow() override {
    auto [i, ok] = ch.cursor();
    if (!ok || i < 0 || i >= int(items.size())) return 0;
    const K k = key(items[size_t(i)]);
    auto it = cells.find(k);
    if (it == cells.end()) return 0;
    const cell_t& C = *it->second;
    if (C.parked || C.placed != gen) return 0;
    if (!reactive::Untrack([&] { return ch.chosen(k); })) return 0;
    if (!e->alive(C.node, C.gen) || (e->n(C.node).flags & kRetired)) return 0;
    return C.node;
  }

  // --- reordering ---
  GridElement& Reorder(std::function<void(const std::vector<int>&, int)> f) {
    reorder = std::move(f);
    if (!node()) return *this;
    // The grid takes its own items back at the place under the pointer.
    dropRecord& r = dropsOf(*e).targets[id];
    r = dropRecord{};
    r.gen = e->n(id).gen;
    valueTaker t;
    t.takes = [this](const std::shared_ptr<dragValue>& v) { return ownDrag(v.get()); };
    t.drop = [this](const std::shared_ptr<dragValue>& v, transfer::Point p) {
      auto* d = ownDrag(v.get());
      if (!d || !reorder) return;
      auto [to, j, after] = dropAt(static_cast<float>(p.X), static_cast<float>(p.Y));
      (void)j, (void)after;
      const std::vector<int> moved = draggedNow(*d);
      if (moved.empty()) return;
      reorder(moved, to);
    };
    r.values.push_back(std::move(t));
    return *this;
  }
  // The grid's rectangle, its left and top edges, the cell width and the gap.
  struct geom {
    scene::Rect box;
    float left = 0, top = 0, cell = 0, gap = 0;
  };
  geom geometry() {
    geom g;
    if (!node()) return g;
    g.box = e->absRect(id);
    const edges4 ed = edges(e->style(id));
    g.left = ed.l;
    g.top = ed.t;
    const int c = std::max(cols, 1);
    g.gap = v->gap;
    g.cell = std::max((v->w - float(c - 1) * g.gap) / float(c), 0.0f);
    return g;
  }
  // The dragged items for a drag started on item i: every chosen item when i
  // is one of them, else i alone.
  std::shared_ptr<itemDrag> dragFor(int i) {
    auto d = std::make_shared<gridItemDrag<K>>();
    d->e = e;
    d->grid = id;
    d->gen = gen;
    d->from = self;
    if (ch.set && i >= 0 && i < int(items.size()) && ch.set->Has(key(items[size_t(i)]))) {
      for (int j = 0; j < int(items.size()); j++) {
        if (ch.set->Has(key(items[size_t(j)]))) d->items.push_back(j);
      }
    } else {
      d->items = {i};
    }
    for (int j : d->items) {
      if (j >= 0 && j < int(items.size())) d->keys.push_back(key(items[size_t(j)]));
    }
    // The drag may outlast the grid (its view rebuilt meanwhile): then there
    // is no insertion line.
    d->line = [weak = self](float x, float y) {
      auto g = weak.lock();
      if (!g || !g->node()) return std::array<float, 8>{};
      auto [line, clip] = g->lineAt(x, y);
      return std::array<float, 8>{line.X, line.Y, line.W, line.H, clip.X, clip.Y, clip.W, clip.H};
    };
    return d;
  }
  // The drag when it is one of this grid's items, else null.
  const gridItemDrag<K>* ownDrag(const dragValue* v) const {
    const auto* d = dynamic_cast<const gridItemDrag<K>*>(v);
    if (!d || d->grid != id) return nullptr;
    const std::shared_ptr<void> from = d->from.lock();
    return from.get() == static_cast<const void*>(this) ? d : nullptr;
  }
  // The indices of a drag's items in the present list, ascending: unchanged
  // while the list is the one the drag started on; after a change, each item
  // found again by its key, and those that left the list dropped.
  std::vector<int> draggedNow(const gridItemDrag<K>& d) {
    if (d.keys.size() != d.items.size()) return {};
    if (d.gen == gen) return d.items;
    std::vector<int> out;
    for (size_t j = 0; j < d.keys.size(); j++) {
      auto [index, found] = current(d.items[j], d.keys[j]);
      if (found) out.push_back(index);
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
  }
  // (insertion index, the item the line is drawn against, after it).
  std::tuple<int, int, bool> dropAt(float x, float y) {
    const int n = int(items.size());
    if (n == 0) return {0, -1, false};
    const geom G = geometry();
    const double cy = double(y) - G.box.Y - G.top + v->top(v->anchor) + v->off;
    if (cy >= v->total()) return {n, n - 1, true};
    const int r = v->rowAt(std::max(cy, 0.0));
    float cx = x - G.box.X - G.left;
    if (e->rtl) cx = v->w - cx;
    const float step = G.cell + G.gap;
    // A zero-width grid has no step: everything lands in the first column.
    float col = step > 0 ? std::trunc(cx / step) : 0;
    if (!(col >= 0)) col = 0;
    col = std::min(col, float(std::max(cols, 1) - 1));
    const int j = std::min(n - 1, r * cols + int(col));
    if (step > 0 && cx >= float(j - r * cols) * step + 0.5f * G.cell) return {j + 1, j, true};
    return {j, j, false};
  }
  std::pair<scene::Rect, scene::Rect> lineAt(float px, float py) {
    auto [to, j, after] = dropAt(px, py);
    (void)to;
    const geom G = geometry();
    if (j < 0) return {scene::Rect{}, G.box};
    const int c = std::max(cols, 1);
    const int r = j / c;
    const float step = G.cell + G.gap;
    float lx = float(j % c) * step - 0.5f * G.gap + (after ? step : 0);
    if (e->rtl) lx = v->w - lx;
    const float ly = float(v->top(r) - v->top(v->anchor) - v->off);
    return {scene::Rect{G.box.X + G.left + lx - 1, G.box.Y + G.top + ly + 4, 2, std::max(cellH - 8, 2.0f)}, G.box};
  }

  // Disposes every cell's owner (the creating owner's clean-up).
  void disposeCells() {
    for (auto& [k, C] : cells) {
      if (C->owner) C->owner.Dispose();
    }
  }
};

// A grid view over |items| (a list, a function, a Signal or a Memo of a list of
// T); |cell| builds a cell's content. Raises outside a view.
template <typename S, typename KeyFn, typename CellFn>
auto& GridView(S&& items, KeyFn keyFn, CellFn cell) {
  using T = typename internal::listOf<std::decay_t<S>>::type::value_type;
  using K = std::decay_t<std::invoke_result_t<KeyFn, const T&>>;
  using G = GridElement<T, K>;
  Context* cur = currentContext();
  if (!cur->e || !cur->parent) throw Misuse(madeOutside("ui.GridView"));
  auto made = newVirtual<gridChunk, int>(gridBaseLook(), [](const gridChunk& c) { return c.start; });
  engine& e = *made.second.eng();
  auto g = std::make_shared<G>();
  G* raw = g.get();
  static_cast<Element&>(*g) = made.second;
  g->v = made.first;
  g->e = &e;
  g->ctx = *currentContext();
  g->key = std::function<K(const T&)>(keyFn);
  g->cellFn = std::function<void(ListRow, const T&)>(cell);
  typename G::list_t& v = *g->v;
  v.at = [raw](int r) { return gridChunk{r * raw->cols, raw->cols, raw->gen}; };
  v.same = [](const gridChunk& a, const gridChunk& b) { return a == b; };
  v.fixed = g->cellH;
  v.role = 0;
  v.rowLook = style::Of(style::Direction(style::Axis::Row), style::Align(style::Alignment::Stretch));
  v.sized = [raw](float w) { raw->sized(w); };
  v.mount = [raw](typename G::list_t::row_t& r) { raw->mountRow(r); };
  v.dropped = [raw](typename G::list_t::row_t& r) { raw->droppedRow(r); };
  v.swept = [raw] { raw->sweptRows(); };
  e.x(g->id).role = 11;
  std::weak_ptr<G> weak = g;
  g->self = weak;
  reactive::OnCleanup([weak] {
    if (auto l = weak.lock()) l->disposeCells();
  });
  g->ch.e = &e;
  g->ch.owner = g->id;
  g->ch.count = [raw] { return int(raw->items.size()); };
  g->ch.key = [raw](int i) { return raw->key(raw->items[size_t(i)]); };
  g->ch.gen = [raw] { return raw->gen; };
  g->ch.show = [raw](int i) {
    raw->revealed = i;
    raw->v->show(i / std::max(raw->cols, 1), 0);
  };
  g->ch.step = [raw](int i, int k) { return raw->step(i, k); };
  Element el = made.second;
  el.OnFocus([weak](bool on) {
    if (auto l = weak.lock()) l->focus.Set(on);
  });
  el.OnKey([weak](const KeyEvent& ev) {
    auto l = weak.lock();
    return l && l->ch.keyDown(ev.Key, ev.Code, ev.Physical, ev.Mods, ev.Repeat);
  });
  e.x(g->id).widget = g;
  if (!e.rowMenu) {
    engine* ep = &e;
    e.rowMenu = [ep]() -> std::tuple<bool, nodeID, float, float> {
      auto [n, x, y] = chosenRowMenu(*ep, ep->focused);
      return {n != 0, n, x, y};
    };
  }
  bindItems(
      std::forward<S>(items), [el] { return el.node() != 0; },
      [weak](const std::vector<T>& now) {
        if (auto l = weak.lock()) l->setList(now);
      });
  return *raw;
}

}  // namespace vesk::ui

#endif  // FRAMEWORK_UI_GRID_VIEW_H_
