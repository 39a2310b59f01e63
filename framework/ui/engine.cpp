#include "framework/ui/engine.h"
#include "framework/ui/offscreen.h"

#include <algorithm>
#include <cmath>

#include "framework/base/log.h"
#include "framework/base/misuse.h"
#include "framework/style/options.h"
#include "framework/ui/apply_style.h"
#include "framework/ui/scrolling.h"
#include "framework/ui/style_diff.h"
#include "fmt/format.h"

namespace vesk::ui {

namespace {

// The descendant form of own bits: shifted into the high half, with repaint
// climbing as paint-below (it has no below form of its own).
uint32_t below(uint32_t bits) {
  uint32_t d = (bits & 0xFFFF & ~kDirtyRepaint) << 16;
  if (bits & kDirtyRepaint) d |= kPaintBelow;
  return d;
}

// Per thread: a test process drives real windows from the application's main
// thread while the App under test builds its views on another, and one shared
// stack let either thread see the other's context (or none) mid-build.
thread_local Context default_context;
thread_local std::vector<Context*> context_stack;
thread_local Context* current_context = &default_context;

}  // namespace

contextScope::contextScope(Context* c) : saved_(context_stack.size()) {
  context_stack.push_back(c);
  current_context = c;
}

contextScope::~contextScope() { pop(saved_); }

Context* currentContext() { return current_context; }
size_t contextDepth() { return context_stack.size(); }

void pop(size_t n) {
  if (n < context_stack.size()) context_stack.resize(n);
  current_context = n == 0 ? &default_context : context_stack[n - 1];
}

engine::engine(host* hst) : h(hst) {
  theme = LightTheme();
  lit = theme;
  // Slot 0 is never a node, so id 0 can mean none.
  nodes.reserve(64);
  texts.reserve(64);
  tcache.reserve(64);
  ext.reserve(64);
  inks.reserve(64);
  nodes.push_back(node{});
  texts.emplace_back();
  tcache.emplace_back();
  ext.emplace_back();
  inks.emplace_back();
  root = alloc(kBox);
  registerEngine(this);
  ctx.e = this;
  ctx.slot = slot;
  ctx.serial = serial;
  // The window fills itself with the theme's background and text colours, which
  // stay tokens so a theme switch needs no new style.
  const styleattr::Attr base[] = {style::Width(style::Percent(100)), style::Height(style::Percent(100)),
                                  style::Background(roleColor(kRoleBackground)),
                                  style::TextColor(roleColor(kRoleText))};
  setBase(root, styleID(styles, base));
  fstats = newFrameStats();
  scrolls(*this);
}

void engine::readChanges(std::optional<reactive::Signal<int>>& slot) {
  if (!reactive::Tracking()) return;
  if (!slot) slot = reactive::NewSignal(0);
  slot->Get();
}

void engine::changed(std::optional<reactive::Signal<int>>& slot) {
  if (!slot) return;
  auto sig = *slot;
  handle([sig] { sig.Set(sig.Peek() + 1); });
}

engine::~engine() {
  unregisterEngine(this);
  if (owner) {
    try {
      owner.Dispose();
    } catch (const std::exception& e) {
      log::Printf("ui: disposing the view failed: {}", e.what());
    }
  }
  // The layers' owners go here too, not with the vector: their clean-ups read
  // members declared after it (the toaster), which are gone by then. Taken
  // first, since a clean-up may close a layer and change the vector.
  std::vector<std::shared_ptr<reactive::Owner>> layerOwners;
  for (layer& l : layers) {
    l.open = false;
    if (l.owner) layerOwners.push_back(l.owner);
  }
  for (const auto& o : layerOwners) {
    if (!*o) continue;
    try {
      o->Dispose();
    } catch (const std::exception& e) {
      log::Printf("ui: disposing a layer failed: {}", e.what());
    }
  }
  // After the owners, whose clean-ups may stop loops themselves.
  if (loops) {
    loops->dispose();
    loops.reset();
  }
}

void engine::growNodes() {
  size_t cap = std::max<size_t>(64, nodes.capacity() * 2);
  nodes.reserve(cap);
  texts.reserve(cap);
  tcache.reserve(cap);
  ext.reserve(cap);
  inks.reserve(cap);
}

nodeID engine::alloc(uint8_t kind) {
  nodeID id;
  if (!free.empty()) {
    id = free.back();
    free.pop_back();
  } else {
    if (nodes.size() == nodes.capacity()) growNodes();
    id = static_cast<nodeID>(nodes.size());
    nodes.push_back(node{});
    texts.emplace_back();
    tcache.emplace_back();
    ext.emplace_back();
    inks.emplace_back();
  }
  node& b = nodes[id];
  uint32_t gen = b.gen;
  b = node{};
  b.gen = gen + 1;
  b.kind = kind;
  b.dirty = kDirtyLayout | kDirtyText | kDirtyPaint;
  inks[id] = inkCache{};
  stats.Made++;
  return id;
}

node& engine::n(nodeID id) {
  if (id >= nodes.size()) throw Misuse(fmt::format("ui: node {} outside the node store", id));
  return nodes[id];
}

const node& engine::n(nodeID id) const {
  if (id >= nodes.size()) throw Misuse(fmt::format("ui: node {} outside the node store", id));
  return nodes[id];
}

nodeExt& engine::x(nodeID id) {
  n(id);
  if (!ext[id]) ext[id] = std::make_unique<nodeExt>();
  return *ext[id];
}

bool engine::alive(nodeID id, uint32_t gen) const {
  return id != 0 && id < nodes.size() && nodes[id].gen == gen && !(nodes[id].flags & kRetired);
}

void engine::bumpTextStyle() {
  if (++textStyleGen == 0) textStyleGen = 1;
}

// The children of p changed: its index, and its parent's when p is a group
// indexed through it, no longer say where they are. Hit testing may run before
// the next layout builds them again.
void engine::dropFlowAround(nodeID p) {
  if (!hasFlow || !p) return;
  invalidateFlow(p);
  if (const nodeID g = nodes[p].parent) invalidateFlow(g);
}

void engine::link(nodeID p, nodeID b, nodeID c) {
  node& B = n(b);
  B.parent = p;
  B.tight = false;
  if (B.kind == kText) {
    tcache[b].tsGen = 0;
  } else if (B.first) {
    bumpTextStyle();
  }
  node& P = n(p);
  if (c) {
    node& C = n(c);
    B.prev = C.prev;
    B.next = c;
    if (C.prev) {
      n(C.prev).next = b;
    } else {
      P.first = b;
    }
    C.prev = b;
  } else {
    B.prev = P.last;
    B.next = 0;
    if (P.last) {
      n(P.last).next = b;
    } else {
      P.first = b;
    }
    P.last = b;
  }
  dropFlowAround(p);
  if ((B.state & kDisabled) || (P.state & kDisabled)) inheritDisabled(b);
}

void engine::insert(nodeID p, nodeID b, nodeID c) {
  link(p, b, c);
  mark(p, kDirtyLayout | kDirtyPaint | kDirtyAccess);
  // The node's pending access, re-window and repaint bits must reach its new
  // ancestors; its own below bits shift out of the word.
  uint32_t own = n(b).dirty;
  if (own > 0x7) mark(b, own & ~0x7u);
}

nodeID engine::detach(nodeID b) {
  node& B = n(b);
  nodeID p = B.parent;
  if (!p) return 0;
  node& P = n(p);
  if (B.prev) {
    n(B.prev).next = B.next;
  } else {
    P.first = B.next;
  }
  if (B.next) {
    n(B.next).prev = B.prev;
  } else {
    P.last = B.prev;
  }
  B.parent = B.prev = B.next = 0;
  dropFlowAround(p);
  for (nodeID u = under; u; u = nodes[u].parent) {
    if (u == b) {
      under = p;
      break;
    }
  }
  return p;
}

void engine::unlink(nodeID b) {
  nodeID p = detach(b);
  if (p) mark(p, kDirtyLayout | kDirtyPaint | kDirtyAccess);
}

void engine::inheritDisabled(nodeID b) {
  // An explicit stack: a chain of 100,000 nested boxes must not overflow the thread.
  std::vector<nodeID> stack{b};
  while (!stack.empty()) {
    nodeID id = stack.back();
    stack.pop_back();
    const node& N = n(id);
    bool want = (N.flags & kSelfDisabled) || (N.parent && (n(N.parent).state & kDisabled));
    if (want == bool(N.state & kDisabled)) continue;
    if (want) setState(id, kHovered | kPressed, false);
    setState(id, kDisabled, want);
    for (nodeID k = n(id).first; k; k = nodes[k].next) stack.push_back(k);
  }
}

void engine::remove(nodeID b) {
  unlink(b);
  retire(b);
}

void engine::retire(nodeID b) {
  if (n(b).flags & kRetired) return;
  if (gesture && gesture->keep(b)) return;
  // Post-order with an explicit stack: children retire before their parent. The
  // stack is the engine's scratch, used from its current end, because user code
  // run below may retire other nodes meanwhile.
  auto& stack = retireStack;
  const size_t base = stack.size();
  stack.push_back({b, n(b).first});
  while (stack.size() > base) {
    retireRec& top = stack.back();
    if (top.nextKid) {
      nodeID k = top.nextKid;
      top.nextKid = nodes[k].next;  // read before the child retires
      if (!(nodes[k].flags & kRetired)) stack.push_back({k, nodes[k].first});
      continue;
    }
    const nodeID id = top.id;
    stack.pop_back();
    nodes[id].flags |= kRetired;
    if (ext[id]) {
      // The owner and gone may run user code that makes nodes: re-read ext after.
      reactive::Owner o = ext[id]->owner;
      if (o) o.Dispose();
      if (ext[id] && ext[id]->gone) {
        auto gone = ext[id]->gone;
        gone();
      }
    }
    if (focused == id) {
      focused = 0;
      focusLost = true;
      mark(root, kDirtyAccess);
      wake();
    }
    if (hovered == id) {
      hovered = 0;
      hoverLost = true;
      wake();
    }
    if (pressed == id) pressed = 0;
    if (spaceHeld == id) spaceHeld = 0;
    if (under == id) under = 0;
    if (barOver == id) {
      barOver = 0;
      barOverAxis = 0;
    }
    if (barDrag == id) barDrag = 0;
    retired.push_back(id);
  }
}

void engine::recycle() {
  if (retired.empty()) return;
  size_t need = free.size() + retired.size();
  if (free.capacity() < need) free.reserve(std::max(free.capacity() * 2, need));
  bool had_clips = !clips.empty(), had_alt = !altHeight.empty(), had_keys = !keys.empty();
  for (nodeID id : retired) {
    node& N = nodes[id];
    uint32_t gen = N.gen;
    bool text = N.kind == kText;
    N = node{};
    N.gen = gen + 1;
    N.flags = kRetired;
    if (text) {
      texts[id].clear();
      tcache[id] = textCache{};
      if (!widest.empty()) widest.erase(id);
    }
    if (had_clips) clips.erase(id);
    if (had_alt) altHeight.erase(id);
    if (had_keys) keys.erase(id);
    if (ext[id]) letGoOfLayers(*ext[id]);
    ext[id].reset();
    free.push_back(id);
  }
  retired.clear();
}

void engine::markAccess(nodeID id) {
  nodes[id].dirty |= kDirtyAccess;
  for (nodeID a = nodes[id].parent; a; a = nodes[a].parent) {
    if (nodes[a].dirty & kAccessBelow) break;
    nodes[a].dirty |= kAccessBelow;
  }
}

void engine::clearPasses(nodeID id) {
  node& N = nodes[id];
  N.hpass = N.ipass = 0;
  N.hConst = false;
  if (!altHeight.empty()) altHeight.erase(id);
}

void engine::clearPassesUp(nodeID id) {
  for (nodeID a = id; a && (nodes[a].hpass || nodes[a].ipass); a = nodes[a].parent) clearPasses(a);
}

bool engine::extBlocksTight(nodeID id) const {
  const nodeExt* e = ext[id].get();
  return e && (e->widget || e->snap);
}

void engine::mark(nodeID id, uint32_t bits) {
  if (id == 0) return;
  n(id);
  if (access) markAccess(id);
  if (bits & kDirtyAccess) {
    accessDirty = true;
    bits &= ~kDirtyAccess;
    if (!bits) {
      if (access) wake();
      return;
    }
  }
  if (painting) paintMarks.push_back({id, nodes[id].gen, bits});
  uint32_t old = nodes[id].dirty;
  nodes[id].dirty |= bits;
  uint32_t desc = below(bits);
  bool lay = bits & kDirtyLayout;
  if (lay && (nodes[id].hpass || nodes[id].ipass)) clearPasses(id);
  bool no_inset = insets.Bottom <= 0;
  {
    const node& N = nodes[id];
    if (lay && N.parent && N.tight && N.laid && !N.deferred && no_inset && !(N.flags & kNotTight) &&
        !extBlocksTight(id)) {
      if (!(old & (kDirtyLayout | kLayoutBelow))) tightDirty.push_back(id);
      clearPassesUp(N.parent);
      desc &= ~kLayoutBelow;
      lay = false;
      // A queued boundary needs a frame even when nothing else climbs: outside a
      // frame nothing else would ask for one.
      if (!desc) {
        wake();
        return;
      }
    }
  }
  nodeID child = id;
  nodeID g = nodes[id].parent;
  while (g) {
    node& G = nodes[g];
    if (lay && (G.flags & kVirtualList)) {
      desc &= ~kLayoutBelow;
      G.dirty |= desc;
      if (g != windowing) {
        G.dirty |= kDirtyRewindow;
        desc |= kRewindowBelow;
      }
      lay = false;
      child = g;
      g = G.parent;
      continue;
    }
    bool boundary = false;
    if (lay) {
      boundary = (G.tight && G.laid && !G.deferred && !(G.dirty & kDirtyLayout) && no_inset &&
                  !(G.flags & kNotTight)) ||
                 isTightBoundary(g);
    }
    if (boundary) {
      if (G.dirty & kLayoutBelow) {
        if (G.dirtyKid != child) G.dirtyKid = kManyKids;
      } else {
        G.dirtyKid = child;
        tightDirty.push_back(g);
      }
      G.dirty |= desc;
      clearPasses(g);
      clearPassesUp(G.parent);
      desc &= ~kLayoutBelow;
      lay = false;
      if (!desc) break;
      child = g;
      g = G.parent;
      continue;
    }
    if (lay) {
      if (G.hpass || G.ipass) clearPasses(g);
      if (!(G.dirty & kLayoutBelow)) {
        G.dirtyKid = child;
      } else if (G.dirtyKid != child) {
        G.dirtyKid = kManyKids;
      }
    }
    if ((desc & ~G.dirty) || G.kind == kGroup || !G.laid || G.deferred) {
      G.dirty |= desc;
      child = g;
      g = G.parent;
      continue;
    }
    // The path above already carries these bits.
    if (!lay) break;
    clearPassesUp(G.parent);
    nodeID a = G.parent;
    while (a && (nodes[a].dirty & kLayoutBelow) && !nodes[a].deferred) a = nodes[a].parent;
    if (a && nodes[a].deferred) {
      child = a;
      g = nodes[a].parent;
      continue;
    }
    break;
  }
  wake();
}

void engine::markTreeOther(nodeID id, uint32_t bits) { markTree(id, bits & ~kDirtyLayout); }
void engine::markTreeLayout(nodeID id, uint32_t bits) { markTree(id, bits | kDirtyLayout); }

void engine::markTree(nodeID id, uint32_t bits) {
  mark(id, bits);
  if (id == 0) return;
  uint32_t sub = access ? (bits | kDirtyAccess) : (bits & ~kDirtyAccess);
  uint32_t desc = below(sub);
  bool lay = sub & kDirtyLayout;
  std::vector<nodeID> stack;
  for (nodeID k = nodes[id].first; k; k = nodes[k].next) stack.push_back(k);
  while (!stack.empty()) {
    nodeID k = stack.back();
    stack.pop_back();
    node& K = nodes[k];
    K.dirty |= sub | desc;
    if (lay) {
      K.dirtyKid = kManyKids;
      K.hpass = K.ipass = 0;
      K.hConst = false;
      K.tight = false;
      if (!altHeight.empty()) altHeight.erase(k);
    }
    for (nodeID c = K.first; c; c = nodes[c].next) stack.push_back(c);
  }
  nodes[id].dirty |= desc;
  if (lay) nodes[id].dirtyKid = kManyKids;
}

void engine::setStyle(nodeID id, uint32_t style_id) {
  if (n(id).style == style_id) return;
  nodes[id].style = style_id;
  restyle(id);
}

void engine::restyle(nodeID id) {
  const node& N = n(id);
  if (N.flags & kLeaving) return;
  uint16_t states = N.state | uint16_t((N.grp & 0x7) << 8);
  // Nothing in this system sets a direction on a node, so the engine's decides.
  bool right_to_left = styles.logical() && rtl;
  uint32_t now_id = styles.resolve(N.style, states, right_to_left);
  if (N.state & kDisabled) now_id = dimDisabled(id, now_id);
  uint32_t old_id = N.rstyle;
  if (now_id == old_id) return;
  stats.Restyled++;
  nodes[id].rstyle = now_id;
  const cstyle& now_style = styles.get(now_id);
  // A look that follows the pointer, or a cursor of its own, needs the pointer
  // followed over the node even when no handler asks for it. Kept once set.
  if (now_style.Hover || static_cast<uint8_t>(now_style.Cursor) || styles.get(nodes[id].style).Hover) {
    nodes[id].flags |= kHoverTracked;
  }
  if (now_style.Exit) hasExit = true;
  if (!motion && now_style.Transition) motion = &motionCode();
  if (motion && (now_style.Transition || (nodes[id].flags & kAnimating))) {
    motion->restyled(*this, id, styles.get(old_id), now_style);
  }
  if (nodes[id].live && relive && !(nodes[id].flags & kAnimating)) relive(id, now_style);
  noteStacking(id, old_id);
  notePose(id);
  if (hasFlow && (styles.meta(now_id).extra & kExtraOverdraw)) widenFlowPad(id);
  // The stacking order decides what lies under the pointer.
  if (styles.get(old_id).ZIndex != now_style.ZIndex) moved++;
  // The descendants' ops carry this node's opacity and transform composed in:
  // copies of them would keep the old ones. Their own drawing, and so any
  // layer of theirs, stays as it is.
  if (recomposites(styles.get(old_id), now_style)) {
    moved++;
    forgetPaint(*this, id);
  }
  const bool hides = now_style.Invisible && !styles.get(old_id).Invisible;
  const bool newCursor = now_style.Cursor != styles.get(old_id).Cursor;
  // Keys must not go on reaching a control that can no longer be seen.
  if (hides && focused && within(focused, id)) setFocus(0);
  // The pointer need not move for the cursor under it to change.
  if (newCursor && (nodes[id].state & kHovered)) updateCursor();
  uint32_t bits = styles.diff(old_id, now_id);
  if (access && (styles.get(old_id).Columns != now_style.Columns || styles.get(old_id).Rows != now_style.Rows)) {
    markGridSpans(id);
  }
  if (bits & kDirtyLayout) {
    nodes[id].tight = false;
  }
  if (bits & (kDirtyText | 0x10)) bumpTextStyle();
  if (bits & 0x10) {
    if (!(bits & kDirtyText)) {
      recolor(id);
      if (nodes[id].kind != kText) {
        markTree(id, kDirtyPaint);
        mark(id, bits & ~0x10u);
        if (bits & kDirtyLayout) reslot(id);
        return;
      }
    } else if (nodes[id].kind != kText) {
      markTree(id, 0x7 | (bits & kDirtyAccess));
      if (bits & kDirtyLayout) reslot(id);
      return;
    }
  }
  uint32_t m = bits & ~0x10u;
  if ((m & kDirtyPaint) && layered(id)) m = (m & ~kDirtyPaint) | kDirtyRepaint;
  mark(id, m);
  if (bits & kDirtyLayout) reslot(id);
}

void engine::reslot(nodeID id) {
  nodeID p = n(id).parent;
  if (p && (nodes[p].dirty & (kDirtyLayout | kLayoutBelow))) nodes[p].dirtyKid = kManyKids;
}

bool engine::layered(nodeID id) {
  const nodeExt* X = id < ext.size() ? ext[id].get() : nullptr;
  return X && X->fading && X->fading->drawn;
}

void engine::repose(nodeID id) {
  if (layered(id)) {
    mark(id, kDirtyRepaint);
  } else {
    markTree(id, kDirtyPaint);
  }
}

void engine::recolor(nodeID id) {
  // Text styles come with the text subsystem; the cached colour is refreshed
  // there. The walk stays, with an explicit stack for deep trees.
  std::vector<nodeID> stack{id};
  while (!stack.empty()) {
    nodeID k = stack.back();
    stack.pop_back();
    if (nodes[k].kind == kText) continue;
    for (nodeID c = nodes[k].first; c; c = nodes[c].next) stack.push_back(c);
  }
}

void engine::setState(nodeID id, uint8_t bits, bool on) {
  if (id == 0) return;
  node& N = n(id);
  uint8_t now_state = on ? (N.state | bits) : (N.state & ~bits);
  if (now_state == N.state) return;
  N.state = now_state;
  restyle(id);
  statesRead(id, bits);
  if ((bits & kPressed) && ext[id] && ext[id]->onPress) {
    auto fn = ext[id]->onPress;
    handle([&] { fn(on); });
  }
}

const cstyle& engine::style(nodeID id) const { return styles.get(n(id).rstyle); }

scene::Rect engine::absRect(nodeID id) {
  n(id);
  realizeAncestors(id);
  const node& N = nodes[id];
  scene::Rect r{N.x, N.y, N.w, N.h};
  const bool sticky = !stickies.empty();
  auto shift = [&](nodeID k) {
    if (!sticky || nodes[k].kind == kGroup) return;
    const cstyle& s = style(k);
    if (s.Position != style::PositionMode(3) || static_cast<uint8_t>(s.Attach) != 0) return;
    auto [dx, dy] = stickyShift(k);
    r.X += dx;
    r.Y += dy;
  };
  shift(id);
  for (nodeID a = N.parent; a; a = nodes[a].parent) {
    r.X += nodes[a].x;
    r.Y += nodes[a].y;
    if (const nodeExt* E = ext[a].get()) {
      r.X -= E->scrollX;
      r.Y -= E->scrollY;
    }
    shift(a);
  }
  return r;
}

scene::Rect engine::clipOf(nodeID id) {
  scene::Rect c{0, 0, width, height};
  for (nodeID a = n(id).parent; a; a = nodes[a].parent) {
    if (nodes[a].kind == kGroup) continue;
    auto ov = static_cast<uint8_t>(style(a).Overflow);
    if (ov <= 1) continue;
    scene::Rect r = absRect(a);
    if (ov == 6) {
      r.Y = -1000000;
      r.H = 2000000;
    } else if (ov == 7) {
      r.X = -1000000;
      r.W = 2000000;
    }
    float x0 = std::max(c.X, r.X), y0 = std::max(c.Y, r.Y);
    float x1 = std::min(c.X + c.W, r.X + r.W), y1 = std::min(c.Y + c.H, r.Y + r.H);
    if (x1 <= x0 || y1 <= y0) return scene::Rect{};
    c = {x0, y0, x1 - x0, y1 - y0};
  }
  return c;
}

}  // namespace vesk::ui

namespace vesk::ui {

elementKey engine::nodeKey(nodeID id) const {
  auto it = keys.find(id);
  return it == keys.end() ? elementKey{} : it->second;
}

void engine::setNodeKey(nodeID id, const elementKey& k) {
  if (k) {
    keys[id] = k;
  } else if (!keys.empty()) {
    keys.erase(id);
  }
}

void engine::keyGivenTwice(const elementKey& k, const std::string& where) {
  log::Printf("ui: key {} given twice under one parent, the second at {}", k.text(), where);
}

bool engine::siblingKeyed(nodeID id, const elementKey& k) const {
  // Keyless plain groups are transparent: siblings are the children of the
  // nearest ancestor that is not one.
  auto plainGroup = [this](nodeID g) {
    return nodes[g].kind == kGroup && !ext[g] && keys.find(g) == keys.end();
  };
  nodeID top = n(id).parent;
  while (top && plainGroup(top)) top = nodes[top].parent;
  if (!top) return false;
  std::vector<nodeID> stack;
  auto pushKids = [&](nodeID p) {
    // Reverse so the walk visits children in order, depth first.
    size_t at = stack.size();
    for (nodeID c = nodes[p].first; c; c = nodes[c].next) stack.push_back(c);
    std::reverse(stack.begin() + at, stack.end());
  };
  pushKids(top);
  while (!stack.empty()) {
    nodeID c = stack.back();
    stack.pop_back();
    if (c == id || (nodes[c].flags & (kRetired | kLeaving))) continue;
    // While a region rebuilds, its old content is about to go.
    if (replacing && nodes[c].parent == replacing && c != building) continue;
    if (auto it = keys.find(c); it != keys.end() && sameKey(it->second, k)) return true;
    if (plainGroup(c)) pushKids(c);
  }
  return false;
}

}  // namespace vesk::ui
