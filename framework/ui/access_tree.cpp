// Building the access tree: the walk over the node tree, what each node
// becomes, names from content, grid choice and set positions.
#include <algorithm>
#include <cmath>
#include <memory>
#include <tuple>

#include "framework/internal/l10n/messages.h"
#include "framework/ui/access.h"
#include "framework/ui/access_walk.h"
#include "framework/ui/element.h"
#include "framework/ui/motion_state.h"
#include "framework/ui/virtual_list.h"

namespace vesk::ui {

namespace p = platform;

// Inherited facts, as recorded with each range.
inline constexpr uint8_t kInDisabled = 1, kInDisabledMark = 2, kInScroller = 4, kInText = 8;

namespace {

bool intersects(const scene::Rect& a, const scene::Rect& b) {
  const float l = std::max(a.X, b.X), t = std::max(a.Y, b.Y);
  const float r = std::min(a.X + a.W, b.X + b.W), bt = std::min(a.Y + a.H, b.Y + b.H);
  return r > l && bt > t;
}

scene::Rect intersect(const scene::Rect& a, const scene::Rect& b) {
  const float l = std::max(a.X, b.X), t = std::max(a.Y, b.Y);
  const float r = std::min(a.X + a.W, b.X + b.W), bt = std::min(a.Y + a.H, b.Y + b.H);
  if (r <= l || bt <= t) return {};
  return {l, t, r - l, bt - t};
}

p::RectF rectF(const scene::Rect& r) { return {r.X, r.Y, r.W, r.H}; }

bool insetSet(const style::Inset& i) {
  return i.Top != 0 || i.Right != 0 || i.Bottom != 0 || i.Left != 0 || i.Radius != 0;
}

// Roles named from their content whose children are presentational.
bool namedHiding(p::AccessRole r) {
  switch (r) {
    case 1: case 2: case 4: case 5: case 6: case 7: case 8: case 10: case 16: case 18: case 26:
    case 28: case 31: case 33: case 34: case 35: case 36: case 40: case 41: case 42: case 48:
      return true;
    default:
      return false;
  }
}

// Roles named from their content whose children stay.
bool namedKeeping(p::AccessRole r) {
  switch (r) {
    case 3: case 20: case 22: case 24: case 27: case 43: case 49:
      return true;
    default:
      return false;
  }
}

bool setContainer(p::AccessRole r) {
  return r == p::RoleList || r == p::RoleTree || r == p::RoleTable || r == p::RoleGrid || r == p::RoleTreeGrid;
}

bool cellLike(p::AccessRole r) {
  return r == p::RoleCell || r == p::RoleColumnHeader || r == p::RoleRowHeader;
}

// What gridChoice and setPositions may change or count, and the live regions.
bool notableRole(p::AccessRole r) {
  return r == p::RoleRow || cellLike(r) || r == p::RoleTab || r == p::RoleListItem ||
         (r >= p::RoleMenuItem && r <= p::RoleMenuItemRadio) || p::Live(r);
}

bool holdsNaN(const p::AccessNode& n) {
  auto rect = [](const p::RectF& r) {
    return std::isnan(r.X) || std::isnan(r.Y) || std::isnan(r.W) || std::isnan(r.H);
  };
  if (std::isnan(n.Min) || std::isnan(n.Max) || std::isnan(n.Now) || std::isnan(n.Step) || rect(n.Bounds)) {
    return true;
  }
  for (const auto& l : n.LineBoxes) {
    if (rect(l.Bounds)) return true;
  }
  for (const auto& r : n.TextRuns) {
    if (std::isnan(r.Size)) return true;
  }
  return false;
}

// An index, or the index of a renumbering record.
size_t recordIndex(size_t i) { return i; }
size_t recordIndex(const std::tuple<size_t, int64_t, int64_t>& r) { return std::get<0>(r); }

void appendPiece(std::string& buf, std::string_view piece) {
  if (piece.empty()) return;
  if (!buf.empty()) buf += ' ';
  buf += piece;
}

}  // namespace

bool engine::says(nodeID id) {
  const node& N = nodes[id];
  if (N.kind == kGroup) return false;
  if (N.kind == kText) return true;
  const nodeExt* E = ext[id].get();
  const bool focusable = N.flags & kFocusable;
  if (E && E->role == p::rolePresentation) return focusable;
  if (focusable || (E && E->onClick)) return true;
  if (!E) return false;
  const auto* props = dynamic_cast<const accessProps*>(E->props.get());
  const bool told = props && props->says();
  if (E->role == p::RoleImage && E->label.empty()) return told;
  if (E->role != 0 || !E->label.empty()) return true;
  return told;
}

std::string engine::readText(nodeID id) {
  if (id >= texts.size()) return {};
  const node& N = nodes[id];
  bool inline_kids = false;
  for (nodeID k = N.first; k; k = nodes[k].next) {
    if (nodes[k].kind == kInline) inline_kids = true;
  }
  if (!inline_kids) return texts[id];
  // The inline runs in order, as the text shows them.
  std::string out = texts[id];
  std::vector<nodeID> local;
  for (nodeID k = N.first; k; k = nodes[k].next) local.push_back(k);
  std::reverse(local.begin(), local.end());
  while (!local.empty()) {
    const nodeID k = local.back();
    local.pop_back();
    if (nodes[k].flags & (kHidden | kLeaving | kRetired)) continue;
    if (k < texts.size()) out += texts[k];
    const size_t at = local.size();
    for (nodeID c = nodes[k].first; c; c = nodes[c].next) local.push_back(c);
    std::reverse(local.begin() + static_cast<std::ptrdiff_t>(at), local.end());
  }
  return out;
}

std::string engine::innerText(nodeID id) {
  accessBuf.clear();
  std::vector<nodeID> local;
  for (nodeID k = nodes[id].first; k; k = nodes[k].next) local.push_back(k);
  std::reverse(local.begin(), local.end());
  while (!local.empty()) {
    const nodeID k = local.back();
    local.pop_back();
    const node& K = nodes[k];
    if (K.flags & (kHidden | kLeaving | kRetired)) continue;
    if (K.parent == 0 && inert(k)) continue;
    const nodeExt* E = ext[k].get();
    if (E && E->accessHidden) continue;
    if (E && !E->label.empty()) {
      appendPiece(accessBuf, E->label);
      continue;
    }
    if (K.kind == kText) {
      appendPiece(accessBuf, readText(k));
      continue;
    }
    const size_t at = local.size();
    for (nodeID c = K.first; c; c = nodes[c].next) local.push_back(c);
    std::reverse(local.begin() + static_cast<std::ptrdiff_t>(at), local.end());
  }
  return accessBuf;
}

std::string engine::accessText(nodeID id) {
  // Pre-order over the node and its descendants; a node with a label or a text
  // node ends its branch.
  std::string out;
  std::vector<nodeID> local{id};
  while (!local.empty()) {
    const nodeID k = local.back();
    local.pop_back();
    const node& K = nodes[k];
    if (k != id && (K.flags & (kHidden | kLeaving | kRetired))) continue;
    const nodeExt* E = ext[k].get();
    if (E && !E->label.empty()) {
      appendPiece(out, E->label);
      continue;
    }
    if (K.kind == kText) {
      appendPiece(out, readText(k));
      continue;
    }
    const size_t at = local.size();
    for (nodeID c = K.first; c; c = nodes[c].next) local.push_back(c);
    std::reverse(local.begin() + static_cast<std::ptrdiff_t>(at), local.end());
  }
  return out;
}

std::string engine::accessName(nodeID id) {
  const nodeExt* E = id < ext.size() ? ext[id].get() : nullptr;
  if (E && E->rel) {
    std::shared_ptr<accessRelation> rel = E->rel;
    uint32_t gen = 0;
    bool own = false;
    const nodeID by = rel->labelledBy(gen, own);
    if (by && by < nodes.size() && alive(by, gen)) {
      const nodeExt* L = ext[by].get();
      if (!own || (L && !L->label.empty())) {
        std::string text = accessText(by);
        if (!text.empty()) return text;
      }
    }
  }
  return accessText(id);
}

namespace {

// Whether the read-only state means something for the node.
bool toldReadOnly(const p::AccessTree& t, size_t i, const nodeExt* E, bool from_list_box) {
  const p::AccessNode& n = t.Nodes[i];
  auto* ed = E ? dynamic_cast<accessEditor*>(E->widget.get()) : nullptr;
  if (n.Role == p::RoleTextBox) return !ed || ed->clientEditor();
  if (E && E->control) return false;
  if (ed) return false;
  switch (n.Role) {
    case p::RoleCheckBox: case p::RoleSwitch: case p::RoleSlider: case p::RoleRadioGroup:
    case p::RoleComboBox: case p::RoleSpinButton: case p::RoleGrid: case p::RoleTreeGrid:
      return true;
    case p::RoleList:
      return from_list_box;
    case p::RoleCell: case p::RoleColumnHeader: case p::RoleRowHeader:
      for (int64_t a = n.Parent; a >= 0; a = t.Nodes[static_cast<size_t>(a)].Parent) {
        const auto r = t.Nodes[static_cast<size_t>(a)].Role;
        if (p::Tabular(r)) return r == p::RoleGrid || r == p::RoleTreeGrid;
      }
      return false;
    default:
      return false;
  }
}

// Actions the node accepts.
p::AccessActions accessActions(const engine& e, nodeID id, const p::AccessNode& n, bool in_scroller) {
  p::AccessActions a = 0;
  const nodeExt* E = e.ext[id].get();
  if (in_scroller) a |= p::ActionScrollIntoView;
  if (n.States & p::StateFocusable) a |= p::ActionFocus;
  if (E && E->onClick && !E->pointerOnly) a |= p::ActionPress;
  if (n.Role == p::RoleLink && (n.States & p::StateFocusable)) a |= p::ActionPress;
  if (n.Role == p::RoleSlider || n.Role == p::RoleSpinButton) a |= p::ActionIncrement | p::ActionDecrement;
  if (n.States & p::StateExpandable) a |= p::ActionExpandCollapse;
  if (E && dynamic_cast<accessEditor*>(E->widget.get())) a |= p::ActionSetValue;
  if (n.States & p::StateReadOnly) a &= ~(p::ActionIncrement | p::ActionDecrement | p::ActionSetValue);
  if (n.States & p::StateDisabled) a &= p::ActionFocus | p::ActionScrollIntoView;
  return a;
}

}  // namespace

// A tab or tree item counts as focusable when its list's virtual layout
// focuses whole rows.
static bool focusesAsRow(const engine& e, nodeID id) {
  const nodeID par = e.nodes[id].parent;
  const nodeExt* P = par ? e.ext[par].get() : nullptr;
  if (!P || !P->virt) return false;
  auto* rf = dynamic_cast<rowFocuser*>(P->virt.get());
  return rf && rf->choosesRows();
}

// The spans a cell reports in its grid layout; 0 for one track.
static std::pair<int64_t, int64_t> cellSpan(engine& e, nodeID id) {
  const cstyle& s = e.style(id);
  if (s.ColumnSpan == 0 && s.RowSpan == 0) return {0, 0};
  nodeID g = e.nodes[id].parent;
  while (g && e.nodes[g].kind == kGroup) g = e.nodes[g].parent;
  auto tracks = [&](bool cols) -> int64_t {
    if (!g) return 0;
    const cstyle& gs = e.style(g);
    const Payload* pl = cols ? gs.Columns : gs.Rows;
    if (!pl) return 0;
    const auto* list = static_cast<const style::TrackListData*>(pl);
    return static_cast<int64_t>(list->tracks.size());
  };
  auto span = [&](int64_t v, int64_t start, bool cols) -> int64_t {
    if (v < 0) v = tracks(cols) - (std::max<int64_t>(start, 1) - 1);
    return v < 2 ? 0 : v;
  };
  return {span(s.ColumnSpan, s.ColumnStart, true), span(s.RowSpan, s.RowStart, false)};
}

// A span to the end is counted from the grid's tracks, so new tracks change
// what such a cell reports though the cell itself did not change and, with a
// track of no size, does not even move. Its grid is found as cellSpan finds it.
void engine::markGridSpans(nodeID id) {
  std::vector<nodeID> stack;
  for (nodeID k = nodes[id].first; k; k = nodes[k].next) stack.push_back(k);
  while (!stack.empty()) {
    const nodeID k = stack.back();
    stack.pop_back();
    if (nodes[k].kind == kGroup) {
      for (nodeID c = nodes[k].first; c; c = nodes[c].next) stack.push_back(c);
      continue;
    }
    const cstyle& s = style(k);
    if (s.ColumnSpan < 0 || s.RowSpan < 0) mark(k, kDirtyAccess);
  }
}

void engine::accessTreeIn(AccessTree& t, bool reuse) {
  if (!accessWalk) accessWalk = std::make_shared<accessWalkState>();
  accessWalkState& W = *accessWalk;
  accessCopies = reuse && startAccessReuse();
  accessDerivedNew.clear();
  t.Nodes.clear();
  // The check's whole build runs between a reusing walk and its sending, so
  // it leaves that walk's bookkeeping alone.
  const bool outerInPlace = W.inPlace;
  const size_t outerSent = W.sent;
  W.inPlace = accessCopies;
  W.sent = 0;
  W.at = 0;
  if (reuse) {
    W.aside.clear();
    W.kept.clear();
    W.notableNext = 0;
    W.differs = false;
  }
  if (accessCopies) {
    // Build in the sent tree's storage; the spare's storage waits in its place.
    std::swap(t.Nodes, accessTold.Nodes);
    W.sent = t.Nodes.size();
  }
  t.Announcements.clear();
  t.Alerts.clear();
  t.Selected.clear();
  t.Focus = focused;
  if (focused && focused < nodes.size()) {
    const nodeExt* F = ext[focused].get();
    activeHolder* holder = nullptr;
    if (F && F->rel) holder = dynamic_cast<activeHolder*>(F->rel.get());
    if (!holder && F && F->virt) holder = dynamic_cast<activeHolder*>(F->virt.get());
    if (!holder && F && F->widget) holder = dynamic_cast<activeHolder*>(F->widget.get());
    if (holder) {
      const nodeID a = holder->activeNode();
      if (a && a < nodes.size() && !(nodes[a].flags & kRetired) && shown(a)) t.Focus = a;
    }
  }
  for (const auto& s : said) t.Announcements.push_back(s);
  W.fromListBox.clear();

  int modal = -1;
  for (int i = static_cast<int>(layers.size()) - 1; i >= 0; i--) {
    if (layers[i].open && !layers[i].ghost && (layers[i].flags & kLayerModal)) {
      modal = i;
      break;
    }
  }
  const scene::Rect whole{0, 0, width, height};
  if (reuse && W.facts.size() < nodes.size()) W.facts.resize(nodes.size());
  std::vector<size_t>& notable = reuse ? W.notable : W.notableWhole;
  notable.clear();
  // An unmarked node kept its extension and style since the last walk, so
  // when it came with the same facts and had no painted part, its copy can be
  // tried before reading either.
  auto quickReuse = [&](const accessFrame& cur) {
    const nodeID id = cur.id;
    if (id >= accessRanges.size() || id >= W.facts.size()) return false;
    const node& N = nodes[id];
    if (N.kind == kGroup || N.parent == 0 || N.deferred || N.live ||
        (N.flags & (kHidden | kLeaving | kRetired | kAnimating)) ||
        (N.dirty & (kDirtyAccess | kAccessBelow))) {
      return false;
    }
    const accessRange& r = accessRanges[id];
    const accessFact& f = W.facts[id];
    if (!r.ok || r.walk != accessWalks - 1 || r.gen != N.gen || !f.plain || f.inherited != cur.entry) return false;
    scene::Rect box = stickies.empty() ? scene::Rect{cur.ox + N.x, cur.oy + N.y, N.w, N.h} : absRect(id);
    // Nothing above a reusable node is posed; its own pose is as recorded.
    if (N.flags & kPosed) box = posedRect(id, box);
    return accessReuse(t, id, cur.parent, r.entry, N.lifted ? whole : cur.clip, box);
  };
  // A normal walk spends the marks of what it visits. What it does not enter
  // below a visited node (a skipped or presentational subtree) is cleared as
  // well, so that no stale mark stops a later one from reaching its
  // ancestors; a copied subtree holds none.
  auto spend = [&](nodeID from) {
    if (!reuse) return;
    std::vector<nodeID>& stack = accessStack;
    stack.clear();
    stack.push_back(from);
    while (!stack.empty()) {
      const nodeID k = stack.back();
      stack.pop_back();
      nodes[k].dirty &= ~(kDirtyAccess | kAccessBelow);
      for (nodeID c = nodes[k].first; c; c = nodes[c].next) stack.push_back(c);
    }
  };
  auto visitRoot = [&](nodeID r) {
    if (!r || r >= nodes.size()) return;
    auto& frames = W.frames;
    frames.clear();
    accessFrame f;
    f.id = r;
    f.reusable = true;
    f.clip = whole;
    frames.push_back(f);
    while (!frames.empty()) {
      const size_t top = frames.size() - 1;
      if (!frames[top].entered) {
        frames[top].entered = true;
        accessFrame cur = frames[top];
        const nodeID id = cur.id;
        cur.inherited = cur.entry;
        bool keep = true;
        {
          node& N = nodes[id];
          if ((N.flags & (kHidden | kLeaving | kRetired)) || style(id).Invisible ||
              (N.parent == 0 && id != root && inert(id)) || (id == root && modal >= 0)) {
            keep = false;
          }
        }
        if (keep && nodes[id].deferred) realize(id);
        const nodeExt* E = ext[id].get();
        if (keep && E && E->accessHidden) keep = false;
        if (!keep) {
          spend(id);
          frames.pop_back();
          continue;
        }
        const uint16_t flags = nodes[id].flags;
        const bool marked = (flags & kSelfDisabled) || (nodes[id].state & kDisabled);
        if (marked) cur.entry |= kInDisabledMark | kInDisabled;
        if (E && E->accessDisabled) cur.entry |= kInDisabled;
        if (E && E->ignore) cur.ignoring = true;
        // The shown box, from the parent's origin so deep chains cost nothing.
        scene::Rect box;
        if (!stickies.empty()) {
          box = absRect(id);
        } else {
          const node& N = nodes[id];
          box = {cur.ox + N.x, cur.oy + N.y, N.w, N.h};
        }
        // Where it shows: its own pose and those of its ancestors move it.
        const bool poses = (nodes[id].flags & (kPosed | kAnimating)) || nodes[id].live;
        cur.kidPosed = cur.posedAbove || poses;
        const scene::Rect shown = cur.kidPosed ? posedRect(id, box) : box;
        // paintedPart: a moving node is judged by the style it shows now.
        const cstyle& s = shownStyle(id);
        const motionState* M = E ? E->motion.get() : nullptr;
        const bool folding = (nodes[id].flags & kAnimating) && M && M->collapse < 1;
        if (nodes[id].kind != kGroup && nodes[id].lifted) cur.clip = whole;
        if (insetSet(s.ClipInset) || s.BackfaceHidden || s.Collapse || folding) {
          cur.plain = false;
          scene::Rect part = box;
          const style::Inset& in = s.ClipInset;
          if (insetSet(in)) {
            const float top_i = in.Percent ? in.Top * box.H / 100 : in.Top;
            const float bottom_i = in.Percent ? in.Bottom * box.H / 100 : in.Bottom;
            const float left_i = in.Percent ? in.Left * box.W / 100 : in.Left;
            const float right_i = in.Percent ? in.Right * box.W / 100 : in.Right;
            part = {box.X + left_i, box.Y + top_i, box.W - left_i - right_i, box.H - top_i - bottom_i};
          }
          // The visible part is the box's, as painting cuts it: taken from the
          // inset rectangle, a top or left inset would shift it.
          const visible v = visiblePart(id, box.X, box.Y, box.W, box.H);
          if (v.changed) part = intersect(part, {v.x, v.y, v.w, v.h});
          // Without a clip inset, a box whose visible part is not known has no
          // part of its own: one that only may hide its back face and shows its
          // front, or a collapse that its layout lays out whole, shows what
          // overflows it as it would without it.
          const bool none = !v.changed && !insetSet(in);
          // The part is cut in the node's own frame, and narrows the clip
          // where it is painted.
          if (!none) {
            cur.clip = (part.W > 0 && part.H > 0)
                           ? intersect(cur.clip, cur.kidPosed ? posedRect(id, part) : part)
                           : scene::Rect{};
          }
        }
        cur.start = static_cast<int32_t>(W.at);
        cur.box = box;
        cur.shown = shown;
        if (cur.reusable && accessCopies && accessReuse(t, id, cur.parent, cur.entry, cur.clip, shown)) {
          frames.pop_back();
          continue;
        }
        if (reuse) nodes[id].dirty &= ~(kDirtyAccess | kAccessBelow);
        E = ext[id].get();
        const uint8_t kind = nodes[id].kind;
        bool exposed = says(id);
        if (exposed && kind == kText && (cur.entry & kInText) && !(flags & kFocusable) && !(E && E->onClick) &&
            !(E && (E->role != 0 || dynamic_cast<const accessProps*>(E->props.get())))) {
          exposed = false;
        }
        bool hide_kids = false;
        bool folded = false;
        cur.kidParent = cur.parent;
        cur.kidReusable = cur.reusable;
        if (exposed) {
          const size_t idx = W.at;
          W.place(t);
          accessDerivedNew.push_back(0);
          W.fromListBox.resize(idx + 1, 0);
          W.fromListBox[idx] = 0;
          {
            p::AccessNode& n = t.Nodes[idx];
            n.ID = id;
            n.Parent = cur.parent;
            n.Bounds = rectF(shown);
            if (E) {
              n.Role = E->role;
              n.Label = E->label;
              n.Value = E->value;
              n.Min = E->min;
              n.Max = E->max;
              n.Now = E->now;
              n.Description = E->description.empty() ? E->desc : E->description;
              n.PosInSet = E->posInSet;
              n.SetSize = E->setSize;
              n.Level = E->level;
              n.States |= E->states;
              if (E->selectable) n.States |= p::StateSelectable;
              if (E->selected) n.States |= p::StateSelected;
              for (const auto& c : E->controls) {
                if (c.first < nodes.size() && alive(c.first, c.second)) n.Controls.push_back(c.first);
              }
            }
            const bool as_row = focusesAsRow(*this, id);
            if ((n.Role == p::RoleTab || n.Role == p::RoleTreeItem) && !as_row) n.States &= ~p::StateSelectable;
            if (kind == kText) {
              if (n.Role == 0) n.Role = p::RoleText;
              if (n.Label.empty()) n.Label = readText(id);
            }
            if (((flags & kFocusable) || as_row) && !marked && !cur.ignoring) n.States |= p::StateFocusable;
            if (cur.entry & kInDisabled) n.States |= p::StateDisabled;
            if (nodes[id].state & kChecked) n.States |= p::StateChecked;
            if (n.Role == p::roleOption) {
              const bool sel = (n.States & p::StateSelectable) ? (n.States & p::StateSelected) != 0
                                                               : (nodes[id].state & kChecked) != 0;
              n.States &= ~(p::StateChecked | p::StateSelected);
              n.Role = p::RoleListItem;
              n.States |= p::StateSelectable | (sel ? p::StateSelected : 0);
            } else if (n.Role == p::roleListBox) {
              n.States &= ~(p::StateChecked | p::StateSelected);
              n.Role = p::RoleList;
              n.States |= p::StateSelectable;
              W.fromListBox[idx] = 1;
            }
            if (n.Role == p::RoleMenuButton) n.HasPopup = p::PopupMenu;
          }
          // Describers may run widget code: re-read the node by index after each.
          std::shared_ptr<Widget> widget = E ? E->widget : nullptr;
          std::shared_ptr<propsTeller> props = E ? E->props : nullptr;
          std::shared_ptr<accessRelation> rel = E ? E->rel : nullptr;
          if (auto* d = dynamic_cast<accessDescriber*>(widget.get())) d->describe(t.Nodes[idx]);
          if (rel) rel->describe(t.Nodes[idx]);
          if (props) {
            const uint32_t before = t.Nodes[idx].States;
            props->describe(t.Nodes[idx]);
            p::AccessNode& n = t.Nodes[idx];
            const nodeExt* E2 = ext[id].get();
            const bool from_lb = W.fromListBox[idx] != 0;
            auto restore = [&](uint32_t bit) { n.States = (n.States & ~bit) | (before & bit); };
            if (n.Role == p::RoleTextBox) {
              auto* ed = dynamic_cast<accessEditor*>(widget.get());
              if (ed && !ed->clientEditor()) {
                restore(p::StateMultiLine);
                restore(p::StateReadOnly);
              }
            } else {
              restore(p::StateMultiLine);
              if (!toldReadOnly(t, idx, E2, from_lb)) restore(p::StateReadOnly);
            }
          }
          {
            p::AccessNode& n = t.Nodes[idx];
            if (cellLike(n.Role)) {
              auto [cs, rs] = cellSpan(*this, id);
              n.ColSpan = cs;
              n.RowSpan = rs;
            }
            if (!(cur.entry & kInDisabledMark)) n.Actions = accessActions(*this, id, n, cur.entry & kInScroller);
          }
          E = ext[id].get();
          if (E && E->access) {
            cur.extras = true;
            auto fn = E->access;
            handle([&] { fn(t.Nodes[idx]); });
          }
          p::AccessNode& n = t.Nodes[idx];
          if (n.Role == p::RoleSeparator && !(n.States & (p::StateHorizontal | p::StateVertical)) &&
              box.H > box.W) {
            n.States |= p::StateVertical;
          }
          if (shown.W > 0 && shown.H > 0 && !intersects(shown, cur.clip)) n.States |= p::StateOffscreen;
          if (setContainer(n.Role) && (n.States & p::StateMultiSelectable)) n.States |= p::StateSelectable;
          if (n.Role == p::rolePresentation) n.Role = p::RoleGeneric;
          if (kind != kText) {
            if (namedHiding(n.Role)) {
              if (n.Label.empty()) n.Label = innerText(id);
              hide_kids = true;
            } else if (namedKeeping(n.Role) && n.Label.empty()) {
              n.Label = innerText(id);
            }
          }
          if ((n.Role == p::RoleRegion || n.Role == p::RoleForm) && n.Label.empty()) n.Role = p::RoleGeneric;
          // A NaN never equals itself, so such a node is described and sent
          // again every time rather than kept.
          if (holdsNaN(n)) cur.extras = true;
          E = ext[id].get();
          if (E && (E->rel || !E->controls.empty() || E->accessFold)) cur.extras = true;
          if (E && E->accessFold && cur.parent >= 0) {
            // Merged into the nearest exposed ancestor, and removed again.
            p::AccessNode& a = t.Nodes[static_cast<size_t>(cur.parent)];
            a.States |= n.States & (p::StateFocusable | p::StateSelectable | p::StateMultiSelectable);
            if (a.SetSize == 0) a.SetSize = n.SetSize;
            if (t.Focus == n.ID) t.Focus = a.ID;
            W.at = idx;
            if (W.inPlace && !W.aside.empty() && W.aside.back().first == idx) {
              t.Nodes[idx] = std::move(W.aside.back().second);
              W.aside.pop_back();
            } else {
              t.Nodes.pop_back();
            }
            accessDerivedNew.pop_back();
            W.fromListBox.resize(idx);
            cur.kidParent = cur.parent;
            cur.kidReusable = false;
            folded = true;
          }
        }
        if (exposed && !folded) {
          const size_t idx = W.at - 1;
          const p::AccessNode& n = t.Nodes[idx];
          if (notableRole(n.Role)) notable.push_back(idx);
          cur.kidParent = static_cast<int64_t>(idx);
          // Children stay reusable only under a node that stood at the same
          // place with the same identity in the last walk, and only while the
          // node itself is: a cell reads the role of the table above its row.
          bool same = false;
          if (accessCopies && id < accessRanges.size()) {
            const accessRange& r = accessRanges[id];
            const p::AccessNode* was =
                r.start >= 0 && static_cast<size_t>(r.start) == idx ? W.sentNode(t, idx) : nullptr;
            const nodeID up = nodes[id].parent;
            same = r.walk == accessWalks - 1 && r.gen == nodes[id].gen && was && was->ID == n.ID &&
                   was->Role == n.Role && W.stillUnder(id, up, up ? nodes[up].gen : 0);
          }
          cur.kidReusable = cur.reusable && same;
        }
        if (!exposed && cur.kidReusable) {
          // What a node with no node of its own holds reads its context from
          // the ancestors above it: it stays reusable only while the node hangs
          // where it hung, and was no table the cells below read either.
          const nodeID up = nodes[id].parent;
          cur.kidReusable = accessCopies && id < accessRanges.size() && accessRanges[id].walk == accessWalks - 1 &&
                            accessRanges[id].gen == nodes[id].gen && W.stillUnder(id, up, up ? nodes[up].gen : 0) &&
                            !W.facts[id].tabular;
        }
        // A change of its pose marks this node, not what it holds, though all
        // of that now shows elsewhere: below a posed node nothing is copied.
        if (poses) cur.kidReusable = false;
        // The children's clip and facts.
        cur.kidClip = cur.clip;
        const cstyle& s2 = style(id);
        const auto ov = static_cast<uint8_t>(s2.Overflow);
        if (ov > 1) {
          const style::Edges& b = s2.Borders;
          const float bt = b.set ? b.Top : s2.BorderWidth, bb = b.set ? b.Bottom : s2.BorderWidth;
          const float bl = b.set ? b.Left : s2.BorderWidth, br = b.set ? b.Right : s2.BorderWidth;
          scene::Rect inner{shown.X + bl, shown.Y + bt, std::max(0.0f, shown.W - bl - br),
                            std::max(0.0f, shown.H - bt - bb)};
          if (ov == 6) {
            inner.Y = -1000000;
            inner.H = 2000000;
          } else if (ov == 7) {
            inner.X = -1000000;
            inner.W = 2000000;
          }
          cur.kidClip = intersect(cur.kidClip, inner);
        }
        cur.kidEntry = cur.entry;
        E = ext[id].get();
        if (E && (E->virt || E->contentW != 0 || E->contentH != 0)) cur.kidEntry |= kInScroller;
        if (kind == kText) cur.kidEntry |= kInText;
        if (hide_kids) {
          for (nodeID k = nodes[id].first; k; k = nodes[k].next) spend(k);
        }
        cur.next = hide_kids ? 0 : nodes[id].first;
        frames[top] = cur;
      }
      // Next child, or finish the node.
      const nodeID kid = frames[top].next;
      if (kid) {
        frames[top].next = nodes[kid].next;
        const accessFrame& par = frames[top];
        accessFrame f;
        f.id = kid;
        f.parent = par.kidParent;
        f.entry = par.kidEntry;
        f.ignoring = par.ignoring;
        f.reusable = par.kidReusable;
        f.clip = par.kidClip;
        f.posedAbove = par.kidPosed;
        const nodeExt* PE = ext[par.id].get();
        f.ox = par.box.X - (PE ? PE->scrollX : 0);
        f.oy = par.box.Y - (PE ? PE->scrollY : 0);
        if (f.reusable && accessCopies && quickReuse(f)) continue;
        frames.push_back(f);
        continue;
      }
      const accessFrame done = frames[top];
      frames.pop_back();
      if (!frames.empty()) frames.back().extras |= done.extras;
      if (reuse && done.id < accessRanges.size()) {
        accessRange& r = accessRanges[done.id];
        r.start = done.start;
        r.end = static_cast<int32_t>(W.at);
        r.gen = nodes[done.id].gen;
        r.walk = accessWalks;
        r.entry = done.entry & 0xF;
        r.ok = nodes[done.id].kind != kGroup && !done.extras;
        r.box = done.shown;
        r.clip = done.clip;
        if (done.id < W.facts.size()) {
          const nodeID up = nodes[done.id].parent;
          const size_t first = static_cast<size_t>(done.start);
          const bool tabular = first < W.at && t.Nodes[first].ID == done.id && p::Tabular(t.Nodes[first].Role);
          W.facts[done.id] = {done.inherited, done.plain, static_cast<int32_t>(done.parent), up,
                              up ? nodes[up].gen : 0, tabular};
        }
      }
    }
  };
  if (modal < 0) {
    visitRoot(root);
    for (const layer& l : layers) {
      if (l.open) visitRoot(l.root);
    }
  } else {
    for (size_t i = static_cast<size_t>(modal); i < layers.size(); i++) {
      if (layers[i].open) visitRoot(layers[i].root);
    }
  }
  if (W.inPlace) t.Nodes.erase(t.Nodes.begin() + static_cast<std::ptrdiff_t>(W.at), t.Nodes.end());
  if (reuse) W.kept.resize(t.Nodes.size(), 0);
  if (!reuse) {
    W.inPlace = outerInPlace;
    W.sent = outerSent;
  }
  // A kept node that the passes below change no longer equals the sent one.
  auto keptAt = [&](size_t i) { return reuse && i < W.kept.size() && W.kept[i]; };
  // A root left out (inert, or a layer not shown) keeps its marks: nothing in
  // it was recorded by this walk, so none of it is copied on its next visit,
  // which spends them.

  // gridChoice: a selectable row, cell or header makes its table selectable.
  for (const size_t i : notable) {
    const p::AccessNode& n = t.Nodes[i];
    if (!(n.States & p::StateSelectable) || !(n.Role == p::RoleRow || cellLike(n.Role))) continue;
    for (int64_t a = n.Parent; a >= 0; a = t.Nodes[static_cast<size_t>(a)].Parent) {
      if (p::Tabular(t.Nodes[static_cast<size_t>(a)].Role)) {
        p::AccessStates& st = t.Nodes[static_cast<size_t>(a)].States;
        if (!(st & p::StateSelectable) && keptAt(static_cast<size_t>(a))) W.differs = true;
        st |= p::StateSelectable;
        break;
      }
    }
    if (cellLike(n.Role) && t.Selected.empty()) {
      auto* lh = dynamic_cast<localeHost*>(h);
      t.Selected = l10n::In(lh ? lh->locale() : std::string("en")).Selected();
    }
  }

  // setPositions: members of tab lists, selectable lists and menus that got
  // no position are numbered among their siblings.
  auto& counts = W.counts;
  auto& renumbered = W.renumbered;
  renumbered.clear();
  if (accessDerivedNew.size() == t.Nodes.size()) {
    for (size_t i = 0; i < t.Nodes.size(); i++) {
      if (accessDerivedNew[i]) {
        if (keptAt(i)) renumbered.push_back({i, t.Nodes[i].PosInSet, t.Nodes[i].SetSize});
        t.Nodes[i].PosInSet = t.Nodes[i].SetSize = 0;
        accessDerivedNew[i] = 0;
      }
    }
  }
  auto member = [&](size_t i) {
    const p::AccessNode& n = t.Nodes[i];
    if (n.Parent < 0) return false;
    const p::AccessNode& par = t.Nodes[static_cast<size_t>(n.Parent)];
    auto menuish = [](p::AccessRole r) { return r == p::RoleMenu || r == p::RoleMenuBar; };
    if (n.Role == p::RoleTab) return par.Role == p::RoleTabList;
    if (n.Role == p::RoleListItem) return par.Role == p::RoleList && (par.States & p::StateSelectable);
    if (n.Role >= p::RoleMenuItem && n.Role <= p::RoleMenuItemRadio) {
      if (menuish(par.Role)) return true;
      return par.Role == p::RoleGeneric && par.Parent >= 0 &&
             menuish(t.Nodes[static_cast<size_t>(par.Parent)].Role);
    }
    return false;
  };
  counts.assign(t.Nodes.size(), 0);
  bool any = false;
  for (const size_t i : notable) {
    if (member(i)) {
      counts[static_cast<size_t>(t.Nodes[i].Parent)]++;
      any = true;
    }
  }
  if (any) {
    std::vector<int64_t>& running = W.counts;  // reuse: counts then numbers
    std::vector<int64_t> totals = running;
    std::fill(running.begin(), running.end(), 0);
    accessDerivedNew.resize(t.Nodes.size(), 0);
    for (const size_t i : notable) {
      if (!member(i)) continue;
      const size_t par = static_cast<size_t>(t.Nodes[i].Parent);
      const int64_t num = ++running[par];
      p::AccessNode& n = t.Nodes[i];
      if (n.PosInSet == 0 && n.SetSize == 0) {
        if (keptAt(i) && !std::binary_search(renumbered.begin(), renumbered.end(), i,
                                             [](const auto& a, const auto& b) { return recordIndex(a) < recordIndex(b); })) {
          W.differs = true;
        }
        n.PosInSet = num;
        n.SetSize = totals[par];
        accessDerivedNew[i] = 1;
      }
    }
  }
  for (const auto& [i, pos, size] : renumbered) {
    if (t.Nodes[i].PosInSet != pos || t.Nodes[i].SetSize != size) W.differs = true;
  }
}

}  // namespace vesk::ui
