// Vibrancy and native glass. Placements are recomputed only when the element
// list changed or layout moved something, and handed to the platform only when
// they differ from the last list, since every hand-over makes the platform
// rebuild its native views.
#include "framework/ui/materials.h"

#include <algorithm>

#include "framework/ui/element.h"
#include "framework/ui/engine.h"

namespace vesk::ui {

namespace {

// Null when there is no connection, no surface, or the surface lacks interface T, so callers need
// a single test before use.
template <class T>
T* capability(surface::Conn* c) {
  return c && c->Surface ? dynamic_cast<T*>(c->Surface) : nullptr;
}

glassHost* glassOf(engine& e) { return dynamic_cast<glassHost*>(e.h); }
materialHost* materialOf(engine& e) { return dynamic_cast<materialHost*>(e.h); }

// Decides whether a recomputed list counts as changed; a field left out of this comparison could
// change without the platform being told.
bool samePlacement(const platform::GlassPlacement& a, const platform::GlassPlacement& b) {
  return a.ID == b.ID && a.Frame == b.Frame && a.Clip == b.Clip && a.Radii == b.Radii &&
         a.CornerRadius == b.CornerRadius && a.Style == b.Style && a.Tint == b.Tint;
}

}  // namespace

bool surfaceMaterials::nativeGlass() {
  auto* g = capability<platform::GlassSurface>(conn_);
  return g && g->NativeGlassSupported();
}

void surfaceMaterials::placeGlass(const std::vector<platform::GlassPlacement>& placements) {
  if (auto* g = capability<platform::GlassSurface>(conn_)) g->PlaceGlass(placements);
}

bool surfaceMaterials::vibrancy() {
  auto* m = capability<platform::MaterialSurface>(conn_);
  return m && m->ShowsMaterial();
}

bool surfaceMaterials::hasMaterial() { return capability<platform::MaterialSurface>(conn_) != nullptr; }

void surfaceMaterials::watchMaterial(std::function<void()> f) {
  // Without a connection |f| is dropped and will not be called.
  if (!conn_) return;
  // The connection has one slot: this replaces whatever was installed there.
  conn_->Changed = [f = std::move(f), wake = wake_] {
    f();
    // Runs after |f|, so the frame it asks for comes after the change has been noted. The closure
    // holds its own copy of the callback and does not refer back to this object.
    if (wake) wake();
  };
}

bool NativeGlassSupported(const Context& c) {
  if (!c.e) return false;
  glassHost* g = glassOf(*c.e);
  return g && g->nativeGlass();
}

bool Painter::NativeGlassSupported() const {
  glassHost* g = e ? glassOf(*e) : nullptr;
  return g && g->nativeGlass();
}

Element Element::NativeGlass(const NativeGlassSpec& look) const {
  const nodeID nd = node();
  if (!nd) return *this;
  engine& e = *eng();
  glassHost* g = glassOf(e);
  // Without support the element is returned as it was: no glass state is created, no draw hook is
  // set and nothing is marked dirty.
  if (!g || !g->nativeGlass()) return *this;
  if (!e.glass) {
    e.glass = std::make_shared<glasses>();
    e.glass->e = &e;
    // The step stays in the engine's framed list, so it holds the glass state weakly and does
    // nothing once that state is gone.
    std::weak_ptr<glasses> weak = e.glass;
    e.framed.push_back([weak] {
      if (auto gl = weak.lock()) gl->place();
    });
  }
  e.glass->elems.push_back({nd, e.n(nd).gen, look});
  e.glass->dirty = 1;
  nodeExt& X = e.x(nd);
  engine* ep = &e;
  X.draw = [ep, nd](Painter& p, const scene::Rect& box) {
    // The radius is read at draw time, so the hole follows a later style change.
    const float r = ep->style(nd).Radius;
    p.Hole(box.X, box.Y, box.W, box.H, r, r, r, r);
  };
  // An earlier removal handler is kept and runs first; overwriting it would lose its cleanup.
  std::function<void()> before = std::move(X.gone);
  const uint32_t gen = e.n(nd).gen;
  X.gone = [ep, nd, gen, before = std::move(before)] {
    if (before) before();
    if (!ep->glass) return;
    auto& v = ep->glass->elems;
    // Both id and generation must match, so a later node in the same slot keeps its entry.
    v.erase(std::remove_if(v.begin(), v.end(), [&](const glassElem& g) { return g.id == nd && g.gen == gen; }),
            v.end());
    ep->glass->dirty = 1;
    ep->wake();
  };
  e.mark(nd, kDirtyPaint);
  return *this;
}

void windowGlass(engine& e, std::vector<platform::GlassPlacement>& placements) {
  const double z = e.zoom ? e.zoom->z : 1;
  if (z == 1) return;
  for (auto& p : placements) {
    p.Frame = {p.Frame.X * z, p.Frame.Y * z, p.Frame.W * z, p.Frame.H * z};
    p.Clip = {p.Clip.X * z, p.Clip.Y * z, p.Clip.W * z, p.Clip.H * z};
    for (double& r : p.Radii) r *= z;
    p.CornerRadius *= z;
  }
}

void glasses::place() {
  // Three things call for a recompute: a changed element list, a moved layout, or a different
  // theme object.
  if (!dirty && moved == e->moved && theme == e->theme) return;
  dirty = 0;
  moved = e->moved;
  theme = e->theme;
  std::vector<platform::GlassPlacement> list;
  for (const glassElem& g : elems) {
    if (g.id == 0 || g.id >= e->nodes.size()) continue;
    const node& N = e->nodes[g.id];
    if (N.gen != g.gen) continue;
    bool gone = false;
    // One hidden, retired or leaving ancestor is enough to drop the glass, so the walk goes up to
    // the root.
    for (nodeID a = g.id; a && !gone; a = e->nodes[a].parent) {
      gone = e->nodes[a].flags & (kHidden | kRetired | kLeaving);
    }
    if (gone || !N.painted) continue;
    const scene::Rect f = e->absRect(g.id);
    const scene::Rect c = e->clipOf(g.id);
    // The clip is the part of the frame inside the clip box: a frame from y 80 to 120 in a box
    // ending at 100 keeps a height of 20.
    const float x0 = std::max(f.X, c.X), y0 = std::max(f.Y, c.Y);
    const float x1 = std::min(f.X + f.W, c.X + c.W), y1 = std::min(f.Y + f.H, c.Y + c.H);
    const float vw = x1 > x0 ? x1 - x0 : 0, vh = y1 > y0 ? y1 - y0 : 0;
    // The negated tests reject NaN sizes as well as empty ones.
    if (!(f.W > 0) || !(f.H > 0) || !(vw > 0) || !(vh > 0)) continue;
    platform::GlassPlacement p;
    // Node in the low 32 bits, generation in the high ones: node 5 of generation 2 gives
    // 8589934597, so a reused slot gets a new ID.
    p.ID = uint64_t(g.id) | (uint64_t(g.gen) << 32);
    p.Frame = {f.X, f.Y, f.W, f.H};
    p.Clip = {x0, y0, vw, vh};
    const style::Color t = e->theme ? e->theme->resolve(g.spec.Tint) : g.spec.Tint;
    if (t.A != 0) p.Tint = platform::Color{t.R, t.G, t.B, t.A};
    const double r = e->styles.get(N.rstyle).Radius;
    p.Radii = {r, r, r, r};
    p.CornerRadius = r;
    p.Style = g.spec.Style;
    list.push_back(p);
  }
  windowGlass(*e, list);
  // The remembered list is already scaled by the zoom, so scaling has to come before this test. An
  // empty first list equals the empty initial one and is not handed over.
  if (list.size() == placed.size() && std::equal(list.begin(), list.end(), placed.begin(), samePlacement)) return;
  placed = list;
  if (glassHost* h = glassOf(*e)) h->placeGlass(placed);
}

reactive::Reader<bool> Vibrancy(const Context& c) {
  engine* e = c.e;
  if (!e) return reactive::NewSignal(false);
  // One signal per engine: later callers share it, and the watcher is installed just once.
  if (e->material) return *e->material;
  materialHost* m = materialOf(*e);
  e->material = reactive::NewSignal(m != nullptr && m->vibrancy());
  if (m && m->hasMaterial()) {
    // Found again by its slot: the connection may call after the window closed.
    const uint32_t slot = c.slot, serial = c.serial;
    m->watchMaterial([slot, serial] {
      if (engine* en = engineAt(slot, serial)) en->materialChanged();
    });
  }
  return *e->material;
}

void engine::materialChanged() {
  if (!material) return;
  auto sig = *material;
  handle([this, sig] {
    materialHost* m = materialOf(*this);
    // The flag is read when the handled function runs, not when the change was reported.
    sig.Set(m != nullptr && m->vibrancy());
  });
}

}  // namespace vesk::ui
