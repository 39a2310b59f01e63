// The layer stack: opening and closing overlays with the return of focus,
// placement against an anchor or a point, outside presses and Escape, and the
// muting of layers whose declaring element is hidden.
#include <algorithm>
#include <cmath>

#include "framework/ui/element.h"
#include "framework/ui/engine.h"

namespace vesk::ui {

namespace {

constexpr uint16_t kUnavailable = kHidden | kRetired | kLeaving;

}  // namespace

// The pointer goes into the layers vector, so it is good only until the stack changes; look it up
// again after running handlers or builders. Ghosts are skipped, so a closing layer is not found by
// its root.
layer* engine::layerOf(nodeID r) {
  if (!r) return nullptr;
  for (layer& l : layers) {
    if (l.root == r && !l.ghost) return &l;
  }
  return nullptr;
}

// A node counts as shown only if neither it nor an ancestor is hidden, retired or leaving. Node 0
// and ids beyond the table are not shown.
bool engine::shown(nodeID id) const {
  if (!id || id >= nodes.size()) return false;
  for (nodeID a = id; a; a = nodes[a].parent) {
    if (nodes[a].flags & kUnavailable) return false;
  }
  return true;
}

// The caller keeps the record l and the stack holds a copy, so later changes must reach the copy
// through layerOf. Nothing happens when the record is already open or the engine is closed. The
// layer is on the stack before its content is built, which lets the builder close it again.
void engine::pushLayer(layer& l, const std::function<void(Element)>& build) {
  if (l.open || closed) return;
  l.open = true;
  l.gone = false;
  l.root = alloc(kBox);
  l.panel = 0;
  // Remembered with its generation, so that closing does not give focus to another node that has
  // taken over the same id.
  l.ret = focused;
  l.retGen = focused ? nodes[focused].gen : 0;
  if (l.anchor && l.anchor < nodes.size()) l.anchorGen = nodes[l.anchor].gen;
  l.laidOnce = false;
  l.owner = std::make_shared<reactive::Owner>(reactive::NewDetached());
  if (!layoutLayer) layoutLayer = [this](nodeID r) { placeLayer(r); };
  // Topmost layers stay above the others.
  size_t at = layers.size();
  // Ordinary layers go below the topmost ones: with one ordinary and one topmost layer on the
  // stack, the new one is inserted at index 1.
  if (!(l.flags & kLayerTopmost)) {
    while (at > 0 && (layers[at - 1].flags & kLayerTopmost)) at--;
  }
  layers.insert(layers.begin() + static_cast<std::ptrdiff_t>(at), l);
  restack = true;
  if (auto t = tips) t->layerOpened(l.root);
  wake();
  const nodeID r = l.root;
  auto owner = l.owner;
  owner->Run([&] {
    Context c{this, r, 0, slot, serial};
    contextScope in(&c);
    if (build) build(Element(this, r));
  });
  layer* live = layerOf(r);
  if (!live) return;  // the builder closed it again
  if (!l.panel && !(l.flags & kLayerFullWindow)) l.panel = r;
  // The builder may have set the panel on the caller's record after the copy was made, so it is
  // carried over here.
  live->panel = l.panel;
  if (hiddenFrom(*live)) muteLayer(*live, true);
  // Muting can move focus, and focus handlers can change the stack, so the pointer is fetched
  // again before each further use.
  live = layerOf(r);
  if (live && live->modal && !live->muted) syncModal(*live);
  live = layerOf(r);
  if (live && (live->flags & kLayerModal) && !within(focused, r)) {
    const nodeID f = firstFocusable(r);
    setFocus(f ? f : live->panel, focusVisible);
  }
}

// Closes in a fixed order: the state needed for focus is read, the owner is disposed, the stack
// entry goes or becomes a ghost, and focus returns last. Clearing open first makes a nested call
// for the same opening return at once.
void engine::popLayer(layer& l) {
  if (!l.open) return;
  l.open = false;
  const nodeID r = l.root;
  layer* live = layerOf(r);
  if (l.muted) {
    // The masks 0x7D and 0xFF82 split the 16 flag bits: the first group comes back from
    // mutedFlags, the second keeps its present value.
    l.flags = l.mutedFlags | (l.flags & 0xFF82);
    l.muted = false;
  }
  if (closed) {
    if (l.owner) l.owner->Dispose();
    return;
  }
  // Read before the owner is disposed, since its clean-ups may move focus or remove the stack
  // entry. The live copy is preferred because muting and syncModal change flags there.
  const bool inside = r && within(focused, r);
  const bool visible = focusVisible;
  const uint32_t flags = live ? (live->muted ? live->mutedFlags | (live->flags & 0xFF82) : live->flags) : l.flags;
  const nodeID ret = live ? live->ret : l.ret;
  const uint32_t retGen = live ? live->retGen : l.retGen;
  if (l.owner) {
    // Taken out of the record before disposal, so that a clean-up reaching this record finds no
    // owner to dispose twice.
    auto o = l.owner;
    l.owner.reset();
    o->Dispose();
  }
  // The owner's clean-ups may have touched the stack: find the record again.
  auto it = std::find_if(layers.begin(), layers.end(), [&](const layer& x) { return x.root == r && !x.ghost; });
  if (it != layers.end()) {
    // The next opening of the record reports its side only when it differs.
    l.side = it->side;
    if (motion && (hasExit || matches) && r && r < nodes.size() && motion->leaveLayer(*this, *it)) {
      // The content plays its exit on a ghost that takes no input; the record
      // may have moved while the exit started. The ghost keeps the theme it
      // showed in, as the element it was opened from may go before it ends.
      if (themed && !(ext[r] && ext[r]->theme)) {
        if (auto t = scopedTheme(r)) x(r).theme = std::move(t);
      }
      it = std::find_if(layers.begin(), layers.end(), [&](const layer& x) { return x.root == r && !x.ghost; });
      if (it != layers.end()) {
        it->ghost = true;
        it->flags |= kLayerPassive;
      }
    } else {
      layers.erase(it);
      if (r && r < nodes.size()) retire(r);
    }
  }
  restack = true;
  wake();
  // Focus is returned only if it was inside the layer, or if a modal layer closes with nothing
  // focused. Focus the user has moved elsewhere stays put, and a previous holder that is gone or
  // hidden leaves nothing focused.
  if (inside || ((flags & kLayerModal) && !focused)) {
    if (!ret || !alive(ret, retGen) || !shown(ret)) {
      setFocus(0);
    } else {
      setFocus(ret, visible);
    }
  }
  // A focus handler may have opened the record again: that opening keeps its tree.
  if (l.open) return;
  l.root = 0;
  l.panel = 0;
}

// Yields whether the layer can be placed, and against which rectangle. If the anchor is lost, the
// last rectangle serves a layer that was laid out before, while one never laid out has to wait.
// The gone flag limits dismissal to one request per opening.
std::pair<bool, scene::Rect> engine::anchorRect(layer& l) {
  auto lose = [&] {
    if (!l.gone) {
      l.gone = true;
      if (l.dismiss) {
        // By the time this runs the layer may have closed and its record
        // opened again for another anchor (the tooltip's bubble does so on the
        // next hover): only the opening that lost its anchor is dismissed.
        const nodeID r = l.root;
        const uint32_t gen = r && r < nodes.size() ? nodes[r].gen : 0;
        const uint32_t s = slot, ser = serial;
        auto d = l.dismiss;
        Post(ctx, [d, r, gen, s, ser] {
          engine* e = engineAt(s, ser);
          if (e && e->alive(r, gen) && e->layerOf(r)) d();
        });
      }
    }
  };
  if (l.anchor) {
    const bool current = l.anchor < nodes.size() && nodes[l.anchor].gen == l.anchorGen &&
                         !(nodes[l.anchor].flags & kRetired);
    // An anchor hidden in an overflow menu is represented by the button that opens the menu.
    const nodeID stand = current && !shown(l.anchor) ? overflowOf(l.anchor) : 0;
    if (current && (stand || shown(l.anchor))) {
      // Where the anchor shows: a scaled or moved anchor takes its layer along.
      const nodeID at = stand ? stand : l.anchor;
      scene::Rect b = posedRect(at, absRect(at));
      // Following on an axis shrinks the anchor to the pointer's position, held within the anchor:
      // for X 100, width 50 and a pointer at 170, the result is X 150 with width 0.
      if (l.follow & 1) {
        b.X = std::clamp(l.pt.X, b.X, b.X + b.W);
        b.W = 0;
      }
      if (l.follow & 2) {
        b.Y = std::clamp(l.pt.Y, b.Y, b.Y + b.H);
        b.H = 0;
      }
      l.at = b;
      return {true, b};
    }
    lose();
    return {l.laidOnce, l.at};
  }
  if (l.byFrom) {
    const bool current = l.from && l.from < nodes.size() && nodes[l.from].gen == l.fromGen &&
                         !(nodes[l.from].flags & kRetired);
    // Climbs to the root of the declaring element's tree, because an inert tree also dismisses its
    // layers.
    nodeID top = l.from;
    while (current && nodes[top].parent) top = nodes[top].parent;
    if (!current || !shown(l.from) || inert(top)) lose();
  }
  return {true, l.at};
}

// Placement of one open layer, as the layout pass asks for it.
void engine::placeLayer(nodeID r) {
  layer* lp = layerOf(r);
  if (!lp) {
    auto [w, h] = measure(r, width, height);
    place(r, 0, 0);
    arrange(r, w, h);
    return;
  }
  const float W = width, H = height;
  if (lp->flags & kLayerFullWindow) {
    place(r, 0, 0);
    arrange(r, W, H);
    lp->laidOnce = true;
    return;
  }
  auto [ok, a] = anchorRect(*lp);
  lp = layerOf(r);
  if (!lp) return;
  lp->waits = !ok;
  if (!ok) return;
  const Placement pl = lp->place;
  // Zero means the default margin of 4; a negative value asks for no margin.
  const float m = pl.EdgeMargin < 0 ? 0 : pl.EdgeMargin == 0 ? 4 : pl.EdgeMargin;
  const float avW = std::max(W - 2 * m, 0.0f);
  // Height is measured without a bound, so that the wanted height can be compared with the room on
  // each side.
  auto [nw, nh] = measure(r, avW, kUnbounded);
  float lw = std::min(nw, avW), lh = nh;
  if (pl.MatchWidth && a.W > 0) {
    lw = std::min(a.W, avW);
    lh = measure(r, lw, kUnbounded).second;
  }
  uint8_t side = pl.Side == 0 ? 1 : pl.Side;
  // Right to left: the nearest node direction of the anchor, else the window's.
  bool right = rtl;
  for (nodeID x = lp->anchor; x && x < nodes.size(); x = nodes[x].parent) {
    if (const nodeExt* E = ext[x].get(); E && E->dir) {
      right = E->dir == 2;
      break;
    }
  }
  const float o = pl.Offset;
  float left = 0, top = 0, height_ = lh;
  if (side == 1 || side == 2) {
    const float above = a.Y - o - m;
    const float below = H - m - (a.Y + a.H + o);
    // Flips only when the content does not fit and the other side has more room. With H 600,
    // margin 4, offset 8 and an anchor at Y 500 of height 30, there is 58 below and 488 above, so
    // a layer 200 high goes above with its top at 292. If neither side suffices, the height is cut
    // to the chosen one.
    if (side == 1 && lh > below && below < above) {
      side = 2;
    } else if (side == 2 && lh > above && above < below) {
      side = 1;
    }
    height_ = std::min(lh, std::max(side == 1 ? below : above, 0.0f));
    top = side == 1 ? a.Y + a.H + o : a.Y - o - height_;
    // A point without width has no edges to align with: the layer extends in the reading
    // direction, or the other way if it does not fit there and the opposite side is roomier.
    if (!lp->anchor && a.W == 0) {
      const float roomRight = W - m - a.X, roomLeft = a.X - m;
      bool toLeft = right;
      if (!right && lw > roomRight && roomRight < roomLeft) toLeft = true;
      if (right && lw > roomLeft && roomLeft < roomRight) toLeft = false;
      left = toLeft ? a.X - lw : a.X;
    } else {
      uint8_t al = pl.Align;
      // Right to left swaps the two end alignments and leaves centring (2) alone.
      if (right && al != 2) al = al == 3 ? 1 : 3;
      left = al == 2 ? a.X + a.W / 2 - lw / 2 : al == 3 ? a.X + a.W - lw : a.X;
    }
    // The outer max comes last, so the left margin wins if both margins cannot be kept.
    left = std::max(std::min(left, W - m - lw), m);
  } else {
    const float before = a.X - o - m;
    const float after = W - m - (a.X + a.W + o);
    if (side == 3 && lw > after && after < before) {
      side = 4;
    } else if (side == 4 && lw > before && before < after) {
      side = 3;
    }
    const uint8_t al = pl.Align;
    top = al == 2 ? a.Y + a.H / 2 - lh / 2 : al == 3 ? a.Y + a.H - lh : a.Y;
    top = std::max(std::min(top, H - m - lh), m);
    height_ = std::min(lh, std::max(H - 2 * m, 0.0f));
    left = side == 3 ? a.X + a.W + o : a.X - o - lw;
  }
  const bool first = !lp->laidOnce;
  if (side != lp->side) {
    lp->side = side;
    // Later and as an event handler: the signal's readers may rebuild the layer.
    if (lp->placed && h != nullptr) {
      Placement chosen = lp->place;
      chosen.Side = side;
      h->post([sig = *lp->placed, chosen, slot = slot, serial = serial]() mutable {
        if (engine* e = engineAt(slot, serial)) e->handle([&] { sig.Set(chosen); });
      });
    }
  }
  lp->laidOnce = true;
  if (first && motion) {
    motion->placed(*this, *lp);
    // The motion hook may have closed the layer, so its root is checked before being arranged.
    if (!layerOf(r)) return;
  }
  if (nodes[r].x != left || nodes[r].y != top) place(r, left, top);
  arrange(r, lw, height_);
}

bool engine::inPanel(const layer& l, float x, float y) {
  if (!l.panel || !shown(l.panel)) return false;
  const scene::Rect r = absRect(l.panel);
  return x >= r.X && x < r.X + r.W && y >= r.Y && y < r.Y + r.H;
}

// Walks from the top layer down and returns true when the press must not reach what lies below. A
// press in a layer or on its shown anchor ends the walk without dismissing that layer. Layers that
// neither swallow presses nor are modal let the walk go on, so one press can dismiss several.
bool engine::pressOutside(float x, float y) {
  if (layers.empty()) return false;
  const std::vector<layer> copy = layers;
  for (size_t i = copy.size(); i-- > 0;) {
    // A dismissal above may have closed or muted this layer since the copy.
    const layer* live = copy[i].root ? layerOf(copy[i].root) : nullptr;
    if (!live || !live->open || (live->flags & kLayerPassive)) continue;
    // Copied because the dismissal below may remove the entry that live points to.
    const layer l = *live;
    if (inPanel(l, x, y) || hitIn(l.root, x, y, 0, 0)) return false;
    if (l.anchor && alive(l.anchor, l.anchorGen) && shown(l.anchor)) {
      const scene::Rect a = posedRect(l.anchor, absRect(l.anchor));
      if (x >= a.X && x < a.X + a.W && y >= a.Y && y < a.Y + a.H) return false;
    }
    if ((l.flags & kLayerDismissOutside) && l.dismiss) {
      auto d = l.dismiss;
      handle([&] { d(); });
    }
    if (l.flags & (kLayerModal | kLayerSwallowPress)) return true;
  }
  return false;
}

// Dismisses at most one layer per key press, the highest that accepts Escape. A modal layer that
// does not accept it ends the search, keeping Escape from the layers beneath.
bool engine::escapeLayer() {
  const std::vector<layer> copy = layers;
  for (size_t i = copy.size(); i-- > 0;) {
    const layer& l = copy[i];
    if (!l.open || l.ghost || !l.root) continue;
    const nodeExt* R = ext[l.root].get();
    const bool inertRoot = R && R->ignore && R->accessHidden;
    if ((l.flags & kLayerEscape) && l.dismiss && !inertRoot) {
      auto d = l.dismiss;
      handle([&] { d(); });
      return true;
    }
    if (l.flags & kLayerModal) return false;
  }
  return false;
}

// The nearest hidden ancestor decides. If its overflow button is available, the layer does not
// count as hidden. A declaring element that is unset or gone gives false.
bool engine::hiddenFrom(const layer& l) {
  if (!l.from || l.from >= nodes.size() || nodes[l.from].gen != l.fromGen || (nodes[l.from].flags & kRetired)) {
    return false;
  }
  for (nodeID a = l.from; a; a = nodes[a].parent) {
    if (nodes[a].flags & kHidden) return overflowOf(a) == 0;
  }
  return false;
}

// Finds the nearest hidden node at or above id, then the nearest overflow holder above that. The
// button is returned only if it is alive, shown and enabled and the holder confirms that it
// overflowed this very node; otherwise the result is 0.
nodeID engine::overflowOf(nodeID id) {
  if (!id || id >= nodes.size()) return 0;
  nodeID h = id;
  while (h && !(nodes[h].flags & kHidden)) h = nodes[h].parent;
  if (!h) return 0;
  for (nodeID a = nodes[h].parent; a; a = nodes[a].parent) {
    const nodeExt* X = ext[a].get();
    auto* bar = X ? dynamic_cast<overflowHolder*>(X->widget.get()) : nullptr;
    if (!bar) continue;
    const auto [b, gen] = bar->overflowButton();
    if (!b || !alive(b, gen) || !shown(b) || disabledUp(b)) return 0;
    return bar->overflowed(h, nodes[h].gen) ? b : 0;
  }
  return 0;
}

void engine::muteLayer(layer& l, bool mute) {
  if (l.muted == mute || !l.root) return;
  const nodeID r = l.root;
  if (mute) {
    // The behaviour bits are set aside for unmuting, and the layer stays passive meanwhile. Bits
    // outside 0x7D remain live.
    l.mutedFlags = l.flags & 0x7D;
    l.flags = (l.flags & 0xFF82) | kLayerPassive;
    l.muted = true;
    nodes[r].flags |= kHidden;
  } else {
    l.flags = l.mutedFlags | (l.flags & 0xFF82);
    l.muted = false;
    nodes[r].flags &= ~kHidden;
  }
  mark(r, kDirtyLayout | kDirtyPaint | kDirtyAccess);
  restack = true;
  wake();
  // Last: the focus handlers may open or close layers, which moves the record.
  if (mute && within(focused, r)) setFocus(0);
}

void engine::syncLayers() {
  // Muting a layer hides its root, which in turn hides layers declared inside it. Passes repeat
  // until nothing changes, at most once per layer. Indexes are used because focus handlers may
  // alter the vector.
  for (size_t pass = 0; pass < layers.size(); pass++) {
    bool changed = false;
    for (size_t i = 0; i < layers.size(); i++) {
      layer& l = layers[i];
      if (!l.open || l.ghost) continue;
      const bool h = hiddenFrom(l);
      if (h != l.muted) {
        muteLayer(l, h);
        changed = true;
      }
    }
    if (!changed) break;
  }
  for (size_t i = 0; i < layers.size(); i++) {
    layer& l = layers[i];
    if (l.open && !l.ghost && !l.muted && l.modal) syncModal(l);
  }
}

// Keeps the modal flag in step with whether the modal node is visible within its layer. Becoming
// modal pulls outside focus in, to the first focusable node or else the modal node itself.
void engine::syncModal(layer& l) {
  if (!l.root || !alive(l.modal, l.modalGen)) return;
  bool hidden = false;
  for (nodeID a = l.modal; a; a = nodes[a].parent) {
    if (nodes[a].flags & kHidden) {
      hidden = true;
      break;
    }
    if (a == l.root) break;
  }
  // Nothing to do when the flag already agrees: hidden and not modal, or visible and modal.
  if (hidden == !(l.flags & kLayerModal)) return;
  restack = true;
  mark(root, kDirtyAccess);
  wake();
  if (hidden) {
    l.flags &= ~kLayerModal;
    return;
  }
  l.flags |= kLayerModal;
  if (!within(focused, l.root)) {
    const nodeID f = firstFocusable(l.modal);
    setFocus(f ? f : l.modal, focusVisible);
  }
}

}  // namespace vesk::ui

namespace vesk::ui {

void expands(Element el, std::function<bool()> open) {
  reactive::Bind(std::move(open), [el](bool on) {
    if (!el.node()) return;
    engine& e = *el.eng();
    uint32_t& st = e.x(el.id).states;
    const uint32_t want = on ? (st | platform::StateExpanded) : (st & ~platform::StateExpanded);
    if (want == st) return;
    st = want;
    e.mark(el.id, kDirtyAccess);
  });
}

// The effect keeps a pointer to l, so the record must outlive it. The memo reruns the effect only
// when the condition's value changes, and the clean-up closes the layer when the condition turns
// false or the effect is disposed.
void ShowLayer(const Context& c, std::function<bool()> cond, layer& l, std::function<void(Element)> build) {
  engine* e = c.e;
  if (!e) return;
  if (!l.from && c.parent && c.parent < e->nodes.size()) {
    // A region built again builds into a box of its own that goes once the
    // content moved out of it: the layer belongs to the region's element.
    const nodeID from = e->replacing && c.parent == e->building ? e->replacing : c.parent;
    l.from = from;
    l.fromGen = e->nodes[from].gen;
  }
  const uint32_t slot = c.slot, serial = c.serial;
  layer* lp = &l;
  auto open = reactive::NewMemo([cond] { return cond(); });
  reactive::NewEffect([open, slot, serial, lp, build] {
    if (!open.Get()) return;
    engine* en = engineAt(slot, serial);
    if (!en) return;
    // Untracked, so that signals read while building do not become dependencies that would close
    // and reopen the layer.
    reactive::Untrack([&] { en->pushLayer(*lp, build); });
    reactive::OnCleanup([slot, serial, lp] {
      if (engine* en2 = engineAt(slot, serial)) en2->popLayer(*lp);
    });
  });
}

// Gives the point, as fractions of the layer's box, where it meets its anchor. For a layer at x
// 100 of width 200 and an anchor centred at 150, fx is 0.25; on side 1, below the anchor, fy is 0.
// Ghosts are searched too, and the first value is false if no side was chosen.
std::tuple<bool, float, float> engine::attachedOrigin(nodeID id, float x, float y, float w, float h) {
  if (!(w > 0) || !(h > 0)) return {false, 0, 0};
  for (const layer& l : layers) {
    if (l.root != id || l.side == 0) continue;
    float fx = std::clamp((l.at.X + l.at.W / 2 - x) / w, 0.0f, 1.0f);
    float fy = std::clamp((l.at.Y + l.at.H / 2 - y) / h, 0.0f, 1.0f);
    // Clamping lets NaN through, so a broken coordinate falls back to the middle.
    if (!std::isfinite(fx)) fx = 0.5f;
    if (!std::isfinite(fy)) fy = 0.5f;
    switch (l.side) {
      case 1: fy = 0; break;
      case 2: fy = 1; break;
      case 3: fx = 0; break;
      case 4: fx = 1; break;
      default: break;
    }
    return {true, fx, fy};
  }
  return {false, 0, 0};
}

}  // namespace vesk::ui
