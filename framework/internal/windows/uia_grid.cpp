// Grid and table patterns: rows, cells, counts and headers worked out from the
// element tree on every call. The walks use explicit stacks, so a deep tree
// cannot overflow the thread's stack.
#include <algorithm>
#include <cstdint>
#include <functional>

#include "framework/internal/windows/uia_model.h"

namespace vesk::windows {

namespace p = platform;

namespace {

// The root is ruled out before its role is read, here and in the two tests below, so it never
// counts as a grid, row or cell.
bool isGrid(const uiaElement* e) { return !e->root && p::Tabular(e->n.Role); }
bool isRow(const uiaElement* e) { return !e->root && e->n.Role == p::RoleRow; }
bool isCell(const uiaElement* e) {
  return !e->root && (e->n.Role == p::RoleCell || e->n.Role == p::RoleColumnHeader || e->n.Role == p::RoleRowHeader);
}
// A missing, zero or negative span counts as 1, so a cell covers at least its own slot.
int64_t span(int64_t s) { return s <= 0 ? 1 : s; }
// Indexes and spans come from the tree unchecked: sums saturate.
int64_t add(int64_t a, int64_t b) {
  int64_t r;
  // A signed sum overflows only when both operands have the same sign, so the sign of |b| alone
  // tells which end to stop at: add(INT64_MAX, 1) stays INT64_MAX.
  if (__builtin_add_overflow(a, b, &r)) return b > 0 ? INT64_MAX : INT64_MIN;
  return r;
}

// Depth first in tree order below |top|: |meet| answers whether to enter an
// element it was shown.
template <class F>
void walk(const uiaElement* top, F&& meet) {
  std::vector<const uiaElement*> stack;
  // Children are pushed last to first so that the first is popped first. With children A and B,
  // and A1 below A, |meet| sees A, A1, B. |top| itself is not shown.
  for (auto it = top->children.rbegin(); it != top->children.rend(); ++it) stack.push_back(*it);
  while (!stack.empty()) {
    const uiaElement* e = stack.back();
    stack.pop_back();
    if (!meet(e)) continue;
    for (auto it = e->children.rbegin(); it != e->children.rend(); ++it) stack.push_back(*it);
  }
}

// A cell with its zero-based position and spans that are at least 1.
struct visit {
  uiaElement* cell;
  int64_t row, col, rowSpan, colSpan;
};

std::vector<visit> gridCells(const uiaElement* g) {
  std::vector<visit> out;
  int64_t leading = 0;
  for (const gridPlace& r : g->rows(&leading)) {
    for (const gridPlace& c : r.e->cells()) {
      const p::AccessNode& n = c.e->n;
      // The cell's own one-based RowIndex beats the position of its row: RowIndex 3 gives row 2
      // wherever the row stands. place() follows the same rule, so both report one position for a
      // cell.
      out.push_back({c.e, n.RowIndex >= 1 ? n.RowIndex - 1 : r.at, c.at, span(n.RowSpan), span(n.ColSpan)});
    }
  }
  return out;
}

// Headers of |role| whose range along the chosen axis meets [from, from+len);
// every one when |from| is negative.
std::vector<uiaRef<uiaElement>> headers(const uiaElement* g, p::AccessRole role, int64_t from, int64_t len) {
  std::vector<uiaRef<uiaElement>> out;
  for (const visit& v : gridCells(g)) {
    if (v.cell->n.Role != role) continue;
    int64_t a = role == p::RoleColumnHeader ? v.col : v.row;
    int64_t l = role == p::RoleColumnHeader ? v.colSpan : v.rowSpan;
    // Half-open ranges overlap when each starts before the other ends. A column header at 2 with
    // span 2 covers 2 and 3, so a cell at 3 gets it (2 < 4 and 3 < 4) and a cell at 4 does not.
    if (from < 0 || (a < add(from, len) && from < add(a, l))) out.emplace_back(v.cell);
  }
  return out;
}

}  // namespace

// A row's position comes from RowIndex, else from PosInSet, else from the number of rows found
// before it. |lead| counts the rows with neither that precede the first one placed by PosInSet. An
// unnumbered header followed by PosInSet 1 and 2 gives lead 1 and positions 0, 1, 2.
std::vector<gridPlace> uiaElement::rows(int64_t* leading) const {
  std::vector<gridPlace> out;
  int64_t lead = 0;
  bool positioned = false;
  walk(this, [&](const uiaElement* e) {
    // Rows of a nested grid belong to that grid, so it is not entered.
    if (isGrid(e)) return false;
    if (!isRow(e)) return true;
    int64_t at;
    if (e->n.RowIndex >= 1) {
      at = e->n.RowIndex - 1;
    } else if (e->n.PosInSet >= 1) {
      at = add(lead, e->n.PosInSet - 1);
      positioned = true;
    } else {
      at = static_cast<int64_t>(out.size());
      if (!positioned) lead++;
    }
    out.push_back({const_cast<uiaElement*>(e), at});
    return false;
  });
  if (leading) *leading = lead;
  return out;
}

// |col| is a running cursor: a ColIndex moves it, and each cell advances it by its span. Cells
// with span 2, no index, then ColIndex 6 land at columns 0, 2 and 5.
std::vector<gridPlace> uiaElement::cells() const {
  std::vector<gridPlace> out;
  int64_t col = 0;
  walk(this, [&](const uiaElement* e) {
    if (isGrid(e) || isRow(e)) return false;
    if (!isCell(e)) return true;
    if (e->n.ColIndex >= 1) col = e->n.ColIndex - 1;
    out.push_back({const_cast<uiaElement*>(e), col});
    col = add(col, span(e->n.ColSpan));
    // What lies inside a cell is not entered, so a cell nested in another is not listed.
    return false;
  });
  return out;
}

int64_t uiaElement::rowCount() const {
  if (n.RowCount >= 1) return n.RowCount;
  int64_t leading = 0;
  auto rs = rows(&leading);
  // The set size leaves out the leading rows, so they are added. With one header, SetSize 100 and
  // ten rows present, bySet is 101 and byRows 11, and the result is 101.
  int64_t bySet = n.SetSize >= 1 ? add(leading, n.SetSize) : 0;
  int64_t byRows = 0;
  for (const gridPlace& r : rs) byRows = std::max(byRows, add(r.at, 1));
  return std::max(bySet, byRows);
}

int64_t uiaElement::colCount() const {
  if (n.ColCount >= 1) return n.ColCount;
  int64_t most = 0;
  for (const gridPlace& r : rows(nullptr)) {
    // The right edge of the cell counts, not its start: a last cell at column 2 with span 3 makes
    // five columns.
    for (const gridPlace& c : r.e->cells()) most = std::max(most, add(c.at, span(c.e->n.ColSpan)));
  }
  return most;
}

// The search starts at the parent, so a grid inside another grid gets the outer one.
uiaElement* uiaElement::grid() const {
  for (uiaElement* a = parent; a && !a->root; a = a->parent) {
    if (isGrid(a)) return a;
  }
  return nullptr;
}

uiaElement* uiaElement::row() const {
  for (uiaElement* a = parent; a && !a->root; a = a->parent) {
    // Stopping at a grid keeps an element of an inner grid from being given the outer grid's row.
    if (isGrid(a)) return nullptr;
    if (isRow(a)) return a;
  }
  return nullptr;
}

// Finds the position by walking the grid's rows and then the row's cells, so the cost grows with
// the grid on each call. Without a row or a grid, only the element's own indexes count, and a
// missing one gives 0.
std::pair<int64_t, int64_t> uiaElement::place() const {
  int64_t r = 0, c = 0;
  uiaElement* rw = row();
  uiaElement* g = grid();
  if (rw && g) {
    for (const gridPlace& x : g->rows(nullptr)) {
      if (x.e == rw) {
        r = x.at;
        break;
      }
    }
    for (const gridPlace& x : rw->cells()) {
      if (x.e == this) {
        c = x.at;
        break;
      }
    }
  } else {
    c = n.ColIndex >= 1 ? n.ColIndex - 1 : 0;
  }
  if (n.RowIndex >= 1) r = n.RowIndex - 1;
  return {r, c};
}

namespace {
// Positions and counts are 64-bit while the callers' results are 32-bit; a plain cast could turn a
// huge count negative.
int32_t clamp32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }
}  // namespace

hresult uiaElement::getItem(int32_t r, int32_t c, uiaRef<uiaElement>& out) const {
  out = {};
  if (dead) return kUIA_E_ELEMENTNOTAVAILABLE;
  // The bounds are the declared counts, which may exceed the cells present in the tree.
  if (r < 0 || c < 0 || r >= rowCount() || c >= colCount()) return kE_INVALIDARG;
  for (const visit& v : gridCells(this)) {
    // A slot within the bounds that no cell covers leaves |out| empty and still succeeds. Where
    // spans overlap, the first cell in tree order wins.
    if (v.row <= r && r < add(v.row, v.rowSpan) && v.col <= c && c < add(v.col, v.colSpan)) {
      out = uiaRef<uiaElement>(v.cell);
      break;
    }
  }
  return kS_OK;
}

hresult uiaElement::gridRowCount(int32_t& out) const {
  out = 0;
  if (dead) return kUIA_E_ELEMENTNOTAVAILABLE;
  out = clamp32(rowCount());
  return kS_OK;
}

hresult uiaElement::gridColumnCount(int32_t& out) const {
  out = 0;
  if (dead) return kUIA_E_ELEMENTNOTAVAILABLE;
  out = clamp32(colCount());
  return kS_OK;
}

hresult uiaElement::itemRow(int32_t& out) const {
  out = 0;
  if (dead) return kUIA_E_ELEMENTNOTAVAILABLE;
  out = clamp32(place().first);
  return kS_OK;
}

hresult uiaElement::itemColumn(int32_t& out) const {
  out = 0;
  if (dead) return kUIA_E_ELEMENTNOTAVAILABLE;
  out = clamp32(place().second);
  return kS_OK;
}

hresult uiaElement::itemRowSpan(int32_t& out) const {
  out = 0;
  if (dead) return kUIA_E_ELEMENTNOTAVAILABLE;
  out = clamp32(span(n.RowSpan));
  return kS_OK;
}

hresult uiaElement::itemColumnSpan(int32_t& out) const {
  out = 0;
  if (dead) return kUIA_E_ELEMENTNOTAVAILABLE;
  out = clamp32(span(n.ColSpan));
  return kS_OK;
}

hresult uiaElement::containingGrid(uiaRef<uiaElement>& out) const {
  out = {};
  if (dead) return kUIA_E_ELEMENTNOTAVAILABLE;
  out = uiaRef<uiaElement>(grid());
  return kS_OK;
}

hresult uiaElement::rowHeaders(std::vector<uiaRef<uiaElement>>& out) const {
  out.clear();
  if (dead) return kUIA_E_ELEMENTNOTAVAILABLE;
  out = headers(this, p::RoleRowHeader, -1, 0);
  return kS_OK;
}

hresult uiaElement::columnHeaders(std::vector<uiaRef<uiaElement>>& out) const {
  out.clear();
  if (dead) return kUIA_E_ELEMENTNOTAVAILABLE;
  out = headers(this, p::RoleColumnHeader, -1, 0);
  return kS_OK;
}

hresult uiaElement::rowHeaderItems(std::vector<uiaRef<uiaElement>>& out) const {
  out.clear();
  if (dead) return kUIA_E_ELEMENTNOTAVAILABLE;
  uiaElement* g = grid();
  // A row header has no row headers of its own; it gets an empty list and success, as an element
  // outside a grid does.
  if (!g || n.Role == p::RoleRowHeader) return kS_OK;
  out = headers(g, p::RoleRowHeader, place().first, span(n.RowSpan));
  return kS_OK;
}

hresult uiaElement::columnHeaderItems(std::vector<uiaRef<uiaElement>>& out) const {
  out.clear();
  if (dead) return kUIA_E_ELEMENTNOTAVAILABLE;
  uiaElement* g = grid();
  if (!g || n.Role == p::RoleColumnHeader) return kS_OK;
  // The item's whole span is matched, so a cell at column 1 with span 2 gets the headers of
  // columns 1 and 2.
  out = headers(g, p::RoleColumnHeader, place().second, span(n.ColSpan));
  return kS_OK;
}

}  // namespace vesk::windows
