// The frame paint: one scene per frame from the laid-out tree, with the ops of
// unchanged nodes copied from the previous frame instead of painted again.
//
// A clean node at the same place under the same clip is copied in three bulk
// appends and declared as a kept run, which both renderers use to limit
// damage; a clean whole subtree moved by whole device pixels is copied and
// shifted. Everything else goes through the box painting.
#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <exception>

#include "framework/internal/scene/atlas.h"
#include "framework/internal/text/system.h"
#include "framework/ui/engine.h"
#include "framework/ui/path.h"

namespace vesk::ui {

namespace {

// Numbers scenes across every window of the process.
std::atomic<uint64_t> frameCounter{0};

// Any of these bits on a node forbids copying it. They are cleared when the node is painted,
// hidden or culled in node(), but stay set on a lifted node that is skipped there.
constexpr uint32_t kPaintBits = 0x40044;

// Sizes of 1e30 and beyond stand for no bound, so they are refused along with NaN and infinity.
bool finiteField(float v) { return std::isfinite(v) && std::fabs(v) < 1e30f; }
bool finiteRect(const scene::Rect& r) {
  return finiteField(r.X) && finiteField(r.Y) && finiteField(r.W) && finiteField(r.H);
}

// A pixel count from a dip extent; nonsense sizes give an empty scene rather
// than an undefined conversion.
int64_t pixels(float dips, float scale) {
  double v = static_cast<double>(dips) * static_cast<double>(scale);
  // A window's extent is its whole pixel count over a fractional scale, kept
  // in a float: the product lands a few float steps off that count, and above
  // it the ceiling would make the scene a pixel wider or taller than the
  // surface it is shown on.
  const double whole = std::round(v);
  // For example 1000 pixels at scale 1.5 are stored as about 666.66669 dips, whose product is
  // about 1000.00003. That is within the tolerance of about 0.0005, so it becomes 1000 where the
  // ceiling alone would give 1001.
  if (std::abs(v - whole) <= std::abs(whole) * 4 * FLT_EPSILON) v = whole;
  v = std::ceil(v);
  // Written as a negation so that NaN ends here too; the cap below keeps infinity away from the
  // integer conversion.
  if (!(v > 0)) return 0;
  if (v > 1e6) return 1000000;
  return static_cast<int64_t>(v);
}

// Whether [at, at + n) lies inside a list of |size| entries.
bool inside(int64_t at, int64_t n, size_t size) {
  return at >= 0 && n >= 0 && at + n <= static_cast<int64_t>(size);
}

uint64_t atlasGen(const std::shared_ptr<scene::Atlas>& a) { return a ? a->Gen() : 0; }
uint64_t atlasVer(const std::shared_ptr<scene::Atlas>& a) { return a ? a->Version() : 0; }

}  // namespace

// An empty rectangle is left out rather than merged, since its origin would stretch the result: {}
// with {50, 50, 10, 10} gives the second one, not {0, 0, 60, 60}.
scene::Rect unionRect(const scene::Rect& a, const scene::Rect& b) {
  if (emptyRect(b)) return a;
  if (emptyRect(a)) return b;
  const float x0 = std::min(a.X, b.X), y0 = std::min(a.Y, b.Y);
  const float x1 = std::max(a.X + a.W, b.X + b.W), y1 = std::max(a.Y + a.H, b.Y + b.H);
  return {x0, y0, x1 - x0, y1 - y0};
}

scene::Rect intersectRect(const scene::Rect& a, const scene::Rect& b) {
  const float x0 = std::max(a.X, b.X), y0 = std::max(a.Y, b.Y);
  const float x1 = std::min(a.X + a.W, b.X + b.W), y1 = std::min(a.Y + a.H, b.Y + b.H);
  // Rectangles that only share an edge have x1 == x0 or y1 == y0 and count as not meeting.
  if (!(x1 > x0) || !(y1 > y0)) return {};
  return {x0, y0, x1 - x0, y1 - y0};
}

text::System& engine::textSys() { return textSystem ? *textSystem : text::System::Shared(); }
text::System& Painter::textSys() const { return e->textSys(); }

// Compares against the values paint() stored at the end of the last frame. A changed version
// counts here, while paint() itself gives up copying only for a changed generation.
bool engine::textAtlasesChanged() {
  text::System& sys = textSys();
  const std::shared_ptr<scene::Atlas> mask = sys.MaskAtlas(), color = sys.ColorAtlas();
  return atlasGen(mask) != textGen[0] || atlasGen(color) != textGen[1] || atlasVer(mask) != textVer[0] ||
         atlasVer(color) != textVer[1];
}

float engine::corner() {
  if (!corners) return 0;
  const float r = corners();
  if (!std::isfinite(r) || r <= 0) return 0;
  const int64_t w = pixels(width, scale), h = pixels(height, scale);
  // A radius whose diameter exceeds the shorter side is dropped, not reduced: 20 dips at scale 2
  // need 80 pixels, so a window 70 pixels high gets square corners.
  if (2 * r * scale > static_cast<float>(std::min(w, h))) return 0;
  return r;
}

void engine::markPainted() {
  painting = false;
  // The marks are moved to a local list because mark() may add to paintMarks while the loop runs.
  // The generation check drops marks for ids that were reused since, and the emptied list is
  // handed back afterwards to keep its storage.
  std::vector<paintMark> marks = std::move(paintMarks);
  paintMarks.clear();
  for (const paintMark& m : marks) {
    if (m.id < nodes.size() && nodes[m.id].gen == m.gen) mark(m.id, m.bits);
  }
  marks.clear();
  if (paintMarks.empty()) paintMarks = std::move(marks);
}

// Paints the tree into cur, copying from prev where nodes allow it, then swaps the two. Copying
// needs the same pixel size, scale, atlas generations, theme and corner radius as the last frame,
// because copied ops carry pixel positions, atlas places and resolved colours.
void engine::paint() {
  painting = true;
  struct ending {
    engine* e;
    // Counted on entry, so that a paint called while another exception is already in flight is not
    // mistaken for a failed one.
    int unwinding = std::uncaught_exceptions();
    ~ending() {
      // A frame left by an exception leaves nodes whose ranges point into the
      // scene that is thrown away: the next frame must not copy from prev.
      if (std::uncaught_exceptions() > unwinding) e->theme0 = nullptr;
      e->markPainted();
    }
  } end{this};
  text::System& sys = textSys();
  const int64_t W = pixels(width, scale), H = pixels(height, scale);
  const std::shared_ptr<scene::Atlas> mask = sys.MaskAtlas(), color = sys.ColorAtlas();
  bool reuse = prev.Width == W && prev.Height == H && prev.Scale == scale &&
               atlasGen(mask) == textGen[0] && atlasGen(color) == textGen[1] && theme == theme0;
  const float c = corner();
  if (c != cornerR) {
    cornerR = c;
    reuse = false;
  }
  sys.BeginFrame();
  paints++;
  if (paths) paths->spill.last = false;
  if (!stickies.empty()) unstick();
  // A pass that leaves the text system full is thrown away and repeated after making room. The
  // third pass is kept whatever happens, which bounds the work.
  for (int pass = 0; pass < 3; pass++) {
    // Only the first pass may copy: it overwrites the nodes' ranges with places in cur, so from
    // then on they no longer describe prev.
    const bool re = reuse && pass == 0;
    if (paths) paths->spill.epoch++;
    cur.Reset(W, H, scene::Color{});
    cur.Frame = frameCounter.fetch_add(1) + 1;
    cur.KeptFrom = re ? prev.Frame : 0;
    cur.Scale = scale;
    cur.MaskAtlas = sys.MaskAtlas();
    cur.ColorAtlas = sys.ColorAtlas();
    cur.Text = sys.TextParams();
    cur.Background = {};
    if (root) {
      // What the root shows: a moving root's background is its motion's.
      const style::Color bg = theme->resolve(shownStyle(root).Background);
      // The background is declared only when fully opaque and with square corners, since rounded
      // ones must leave the window's corners unpainted. It also seeds the opaque list below, on
      // which lcdAt() depends.
      if (bg.A == 255 && c == 0) cur.Background = {bg.R, bg.G, bg.B, bg.A};
    }
    if (c > 0) {
      scene::Op o;
      o.Kind = scene::kOpPushClip;
      o.Rect = {0, 0, static_cast<float>(W), static_cast<float>(H)};
      o.Radii = {c * scale, c * scale, c * scale, c * scale};
      cur.Ops.push_back(o);
    }
    opaqueUnder.clear();
    holesSpare.clear();
    if (cur.Background.A == 255) opaqueUnder.push_back({{0, 0, width, height}, 0, true});

    Painter& p = painter;
    p.e = this;
    p.s = &cur;
    p.prev = &prev;
    p.scale = scale;
    p.opacity = 1;
    p.imageRadii = {};
    p.imageGray = false;
    p.imageCurrent = {};
    p.imagePos = {};
    p.clip = {0, 0, width, height};
    p.reuse = re;
    p.culls = 0;
    p.xf = {};
    p.copying = false;
    p.stretch = 0;
    p.at = 0;
    p.ts = {};
    p.layerOf = 0;
    p.id = 0;
    p.lift = 0;
    p.opaque = false;
    p.pin = {};
    p.under = std::move(opaqueUnder);
    p.holes = std::move(holesSpare);

    if (root) p.node(root, true, 0, 0, {}, {});
    if (root && matches) matches->paintLifted(p, root);
    for (size_t i = 0; i < layers.size(); i++) {
      if (!layers[i].open || !layers[i].root) continue;
      const nodeID r = layers[i].root;
      if (themed) {
        withTheme(r, [&] { p.node(r, true, 0, 0, {}, {}); });
      } else {
        p.node(r, true, 0, 0, {}, {});
      }
      if (matches) matches->paintLifted(p, r);
    }
    if (gesture) {
      auto g = gesture;
      g->paint(p);
    }
    if (c > 0) {
      scene::Op o;
      o.Kind = scene::kOpPopClip;
      cur.Ops.push_back(o);
    }
    if (paths && !paths->spill.layers.empty()) finishSpills();
    if (re) cur.KeepSame(&prev);
    opaqueUnder = std::move(p.under);
    opaqueUnder.clear();
    holesSpare = std::move(p.holes);
    holesSpare.clear();
    if (pass == 2 || !sys.Full()) break;
    if (pass == 1 && paths) paths->lastRoom(*this);
    sys.MakeRoom();
  }
  sys.EndFrame();
  // Read again from the text system, because making room between passes may have changed the
  // atlases fetched at the top.
  textGen = {atlasGen(sys.MaskAtlas()), atlasGen(sys.ColorAtlas())};
  textVer = {atlasVer(sys.MaskAtlas()), atlasVer(sys.ColorAtlas())};
  theme0 = theme;
  // The ranges just stored in the nodes index the scene finished now, so that scene has to be the
  // one the next frame copies from.
  std::swap(cur, prev);
  cur.Reset(0, 0, scene::Color{});
}

// Descendants of a copied subtree are not visited, so their recorded places are moved here;
// without this they would look moved when next compared. The node itself is left to the caller,
// and the op ranges need no change because they are relative to the parent.
void engine::shiftPainted(nodeID id, float dx, float dy) {
  for (nodeID k = nodes[id].first; k; k = nodes[k].next) {
    nodes[k].px += dx;
    nodes[k].py += dy;
    shiftPainted(k, dx, dy);
  }
}

// Skips, copies or paints one node and records its range in the scene. prevBase is where the
// parent began in the previous lists and parentStart where it begins in the current ones. Stored
// ranges are relative to the parent: with the parent at op 100 and the child at 107, opA is 7, and
// it stays right when the whole parent is copied elsewhere.
void Painter::node(nodeID id, bool parentPainted, float ox, float oy,
                   std::array<int32_t, 3> prevBase, std::array<int32_t, 3> parentStart) {
  engine& E = *e;
  {
    ui::node& N = E.nodes[id];
    if (N.flags & kHidden) {
      N.painted = false;
      N.dirty &= ~kPaintBits;
      return;
    }
    if (N.lifted && id != lift) {
      N.painted = false;
      return;
    }
  }
  const ui::node& N0 = E.nodes[id];
  float x = N0.x + ox, y = N0.y + oy;
  const bool group = N0.kind == kGroup;
  if (!group && E.isStuck(id)) {
    const std::pair<float, float> d = E.stickyShift(id);
    x += d.first;
    y += d.second;
  }
  {
    const scene::Rect box{x, y, N0.w, N0.h};
    const bool off = !finiteRect(box) || clip.X >= x + N0.w || x >= clip.X + clip.W ||
                     clip.Y >= y + N0.h || y >= clip.Y + clip.H;
    // An empty, invisible or clipped box may still have children or shadows that show, so it is
    // dropped only if its ink is out of view as well. Counting the cull tells the ancestors that
    // they are not whole.
    if (group || !(N0.w > 0) || !(N0.h > 0) || off || E.style(id).Invisible) {
      if (!finiteRect(box) || inkOutOfView(id, x, y)) {
        ui::node& N = E.nodes[id];
        N.painted = false;
        N.dirty &= ~kPaintBits;
        culls++;
        return;
      }
    }
  }
  // Deferred content is built only once the node has passed the culling above.
  if (E.nodes[id].deferred) E.realize(id);
  const int32_t O = static_cast<int32_t>(s->Ops.size());
  const int32_t G = static_cast<int32_t>(s->Glyphs.size());
  const int32_t S = static_cast<int32_t>(s->Stops.size());

  ui::node& N = E.nodes[id];
  bool candidate = !(N.dirty & kPaintBits) && !N.fleeting;
  // A node that had something culled beneath it holds only what its old clip let through, so it
  // can be copied only under that same clip.
  if (candidate && !N.whole) {
    auto it = E.clips.find(id);
    candidate = it != E.clips.end() && sameRect(it->second, clip);
  }
  const scene::Rect box{x, y, N.w, N.h};
  bool L;
  if (group) {
    L = opaque && (!xf.Set || xf.Equal(pin));
  } else if (N.kind == kText || N.first) {
    L = lcdAt(box);
  } else {
    L = E.ext[id] ? lcdAt(box) : false;
  }
  // Glyphs painted for one kind of antialiasing are wrong for the other, so a node whose backing
  // changed between opaque and not is painted again.
  candidate = candidate && L == N.lcd;

  // An unpainted parent has no valid range in the previous scene, which would make prevBase
  // meaningless.
  if (reuse && parentPainted && N.painted && candidate) {
    auto rebased = [&] {
      ui::node& M = E.nodes[id];
      M.opA = O - parentStart[0];
      M.glA = G - parentStart[1];
      M.stA = S - parentStart[2];
    };
    if (x == N.px && y == N.py) {
      const int32_t from = prevBase[0] + N.opA, n = N.opN;
      if (copy(id, prevBase)) {
        if (n > 0) {
          // Runs that touch in both scenes are joined: {At 10, From 8, N 4} followed by 3 ops at
          // 14 taken from 12 becomes one run of 7.
          if (!s->Kept.empty() && s->Kept.back().At + s->Kept.back().N == O &&
              s->Kept.back().From + s->Kept.back().N == from) {
            s->Kept.back().N += n;
          } else {
            s->Kept.push_back({O, from, n});
          }
        }
        copiedHoles(O);
        rebased();
        if (!E.nodes[id].whole) culls++;
        E.stats.Reused++;
        return;
      }
    } else if (N.whole && copyMoved(id, x - N.px, y - N.py, prevBase)) {
      rebased();
      copiedHoles(O);
      E.shiftPainted(id, x - N.px, y - N.py);
      ui::node& M = E.nodes[id];
      M.px = x;
      M.py = y;
      E.stats.Moved++;
      return;
    }
  }

  text::System& sys = textSys();
  // These counters are compared after the children are painted, so a cull, a transient use or a
  // spill anywhere below also marks every ancestor painted around it.
  const int64_t culls0 = culls;
  const scene::Rect clip0 = clip;
  const uint64_t uses0 = sys.TransientUses();
  // The CPU spill's canvas is drawn afresh by whichever node spills next, so
  // ops that show it do not describe the next frame either.
  const uint64_t spills0 = E.spilled();
  const bool kidsPainted = parentPainted && N.painted;
  E.stats.Painted++;
  // Worked out before the node's own offsets are overwritten with this frame's values further
  // down.
  const std::array<int32_t, 3> base{prevBase[0] + N.opA, prevBase[1] + N.glA,
                                    prevBase[2] + N.stA};
  const std::array<int32_t, 3> start{O, G, S};
  bool painted = true;
  if (group) {
    nodeExt* X = E.ext[id].get();
    if (X && X->flow && X->flow->valid && !copying && finiteRect(clip)) {
      auto [lo, hi] = flowVisible(*X->flow, ox, oy);
      for (int i = lo; i < hi; i++) {
        // The span list may be rebuilt by a callback; read it afresh.
        nodeExt* Y = E.ext[id].get();
        if (!Y || !Y->flow || static_cast<size_t>(i) >= Y->flow->spans.size()) break;
        node(Y->flow->spans[i].id, kidsPainted, ox, oy, base, start);
      }
    } else {
      for (nodeID k = E.nodes[id].first; k; k = E.nodes[k].next) {
        node(k, kidsPainted, ox, oy, base, start);
      }
    }
  } else {
    painted = self(id, x, y, kidsPainted, base, start);
  }
  // Looked up afresh, because painting runs callbacks that may have changed the node list.
  ui::node& M = E.nodes[id];
  M.opA = O - parentStart[0];
  M.glA = G - parentStart[1];
  M.stA = S - parentStart[2];
  M.opN = static_cast<int32_t>(s->Ops.size()) - O;
  M.glN = static_cast<int32_t>(s->Glyphs.size()) - G;
  M.stN = static_cast<int32_t>(s->Stops.size()) - S;
  M.px = x;
  M.py = y;
  M.painted = painted;
  M.lcd = L;
  M.whole = culls == culls0;
  M.fleeting = sys.TransientUses() != uses0 || E.spilled() != spills0;
  if (M.whole) {
    E.clips.erase(id);
  } else {
    E.clips[id] = clip0;
  }
  M.dirty &= ~kPaintBits;
}

void Painter::child(nodeID id, bool cull, bool parentPainted, float ox, float oy,
                    std::array<int32_t, 3> prevBase, std::array<int32_t, 3> parentStart) {
  engine& E = *e;
  // Groups and stuck nodes go straight to node(), as their plain box does not tell where they
  // show.
  if (cull && E.nodes[id].kind != kGroup && !E.isStuck(id)) {
    const ui::node& K = E.nodes[id];
    const cstyle& S = E.style(id);
    scene::Rect box{ox + K.x, oy + K.y, K.w, K.h};
    if (S.Shadow.Color.IsSet() || S.Shadows || S.Blur > 0) {
      // The box grows by the shadow's reach plus three times the blur, so a blur of 4 adds 12 dips
      // on each side.
      const float g = E.reach(id, false).first + 3 * std::max(S.Blur, 0.0f);
      if (g > 0) box = {box.X - g, box.Y - g, box.W + 2 * g, box.H + 2 * g};
    }
    if (emptyRect(intersectRect(box, clip))) {
      if (!(K.flags & (kAnimating | kPosed | kOverflows)) ||
          inkOutOfView(id, ox + K.x, oy + K.y)) {
        E.nodes[id].painted = false;
        culls++;
        return;
      }
    }
  }
  node(id, parentPainted, ox, oy, prevBase, parentStart);
}

std::pair<int, int> Painter::flowVisible(flowIndex& f, float ox, float oy) {
  engine& E = *e;
  float a, b;
  if (f.row) {
    a = clip.X - ox - f.pad;
    b = clip.X + clip.W - ox + f.pad;
  } else {
    a = clip.Y - oy - f.pad;
    b = clip.Y + clip.H - oy + f.pad;
  }
  auto& sp = f.spans;
  // Both searches rely on spans being sorted along the axis. With no padding, a clip from 100 to
  // 300 over spans 50 long gives lo = 2 and hi = 6; a span that ends exactly at the clip's start
  // is out.
  auto lo_it = std::partition_point(sp.begin(), sp.end(), [&](const flowSpan& v) { return v.end <= a; });
  auto hi_it = std::partition_point(lo_it, sp.end(), [&](const flowSpan& v) { return v.start < b; });
  const int lo = static_cast<int>(lo_it - sp.begin()), hi = static_cast<int>(hi_it - sp.begin());
  const int n = static_cast<int>(sp.size());
  // Spans seen last time but not now are no longer visited by node(), so they are marked unpainted
  // here. Otherwise they would come back later with ranges into a scene long gone. Only the old
  // window is walked, not the whole list.
  for (int i = std::max(f.visA, 0); i < std::min(f.visB, n); i++) {
    if (i >= lo && i < hi) continue;
    const nodeID k = sp[i].id;
    E.nodes[k].painted = false;
    E.nodes[k].dirty &= ~kPaintBits;
    if (E.nodes[k].kind == kGroup && E.nodes[k].first) {
      const nodeID f1 = E.nodes[k].first;
      E.nodes[f1].painted = false;
      E.nodes[f1].dirty &= ~kPaintBits;
    }
  }
  f.visA = lo;
  f.visB = hi;
  if (lo > 0 || hi < n) culls++;
  return {lo, hi};
}

bool Painter::self(nodeID id, float x, float y, bool parentPainted,
                   std::array<int32_t, 3> prevBase, std::array<int32_t, 3> parentStart) {
  // Every way out, a throwing callback included, pops what was pushed and puts
  // the painter back as the parent left it.
  struct saved {
    Painter* p;
    float opacity;
    scene::Affine xf, pin;
    scene::Rect clip;
    nodeID id;
    std::shared_ptr<const Theme> theme;
    bool opaque;
    size_t under;
    int pushed = 0;
    ~saved() {
      // The clips are popped before the saved clip is restored, and an exception must not leave
      // this destructor: during unwinding it would end the process.
      try {
        for (int i = 0; i < pushed; i++) p->popClip();
      } catch (...) {
      }
      p->opacity = opacity;
      p->xf = xf;
      p->pin = pin;
      p->clip = clip;
      p->id = id;
      p->e->theme = std::move(theme);
      p->opaque = opaque;
      if (p->under.size() > under) p->under.resize(under);
    }
  } keep{this, opacity, xf, pin, clip, this->id, e->theme, opaque, under.size()};
  // paintSelf counts its pushes through this reference, so the count is right even if it throws
  // halfway.
  return paintSelf(id, x, y, parentPainted, keep.pushed, prevBase, parentStart);
}

// Appends the node's ranges from the previous scene to the current one. On failure it returns
// before anything is appended, so the caller can simply paint instead.
bool Painter::copy(nodeID id, std::array<int32_t, 3> prevBase) {
  const ui::node& N = e->nodes[id];
  const int64_t a = int64_t{prevBase[0]} + N.opA, b = int64_t{prevBase[1]} + N.glA,
                c = int64_t{prevBase[2]} + N.stA;
  // Stale bookkeeping (say, a recycled id whose fields were not cleared) must
  // not copy past the end of the previous lists: such a node is painted afresh.
  if (!prev || !inside(a, N.opN, prev->Ops.size()) || !inside(b, N.glN, prev->Glyphs.size()) ||
      !inside(c, N.stN, prev->Stops.size())) {
    return false;
  }
  const size_t i = s->Ops.size(), g0 = s->Glyphs.size(), s0 = s->Stops.size();
  s->Glyphs.insert(s->Glyphs.end(), prev->Glyphs.begin() + b, prev->Glyphs.begin() + b + N.glN);
  s->Stops.insert(s->Stops.end(), prev->Stops.begin() + c, prev->Stops.begin() + c + N.stN);
  s->Ops.insert(s->Ops.end(), prev->Ops.begin() + a, prev->Ops.begin() + a + N.opN);
  // Wide indexes and effect starts point into the previous scene's lists.
  if (!prev->Wide.empty()) copyWide(*this, i, static_cast<size_t>(N.glN));
  const int64_t dg = static_cast<int64_t>(g0) - b, ds = static_cast<int64_t>(s0) - c;
  if (!prev->Effects.empty()) copyEffects(i, dg);
  if (dg == 0 && ds == 0) return true;
  // Glyph and stop indexes are absolute, so they follow their lists: glyphs that began at 40 and
  // now begin at 55 turn a run 42 to 47 into 57 to 62. A stop pair of two zeros is taken as none
  // and left alone.
  for (size_t k = i; k < s->Ops.size(); k++) {
    scene::Op& op = s->Ops[k];
    if (op.Kind == scene::kOpGlyphs) {
      op.Start = static_cast<int32_t>(op.Start + dg);
      op.End = static_cast<int32_t>(op.End + dg);
    }
    if (op.Stops[0] != 0 || op.Stops[1] != 0) {
      op.Stops[0] = static_cast<int32_t>(op.Stops[0] + ds);
      op.Stops[1] = static_cast<int32_t>(op.Stops[1] + ds);
    }
  }
  return true;
}

bool Painter::copyMoved(nodeID id, float dx, float dy, std::array<int32_t, 3> prevBase) {
  if (xf.Set) return false;
  const float ddx = dx * scale, ddy = dy * scale;
  // Only whole device pixels keep snapped edges and glyphs the same as when painted afresh: at
  // scale 1.5 a move of 2 dips is 3 pixels and passes, one of 1 dip is 1.5 and does not.
  if (ddx != std::floor(ddx + 0.5f) || ddy != std::floor(ddy + 0.5f)) return false;
  if (ddx == 0 && ddy == 0) return false;
  const ui::node& N = e->nodes[id];
  const int64_t a = int64_t{prevBase[0]} + N.opA, b = int64_t{prevBase[1]} + N.glA;
  if (!prev || !inside(a, N.opN, prev->Ops.size()) || !inside(b, N.glN, prev->Glyphs.size())) {
    return false;
  }
  // All ops and glyphs are checked before copying, because appended ops are not taken back. A
  // transform, an effect or a hole cannot be moved by shifting its rectangle.
  for (int64_t k = a; k < a + N.opN; k++) {
    const scene::Op& op = prev->Ops[k];
    if (op.Transform.Set || op.Kind == scene::kOpEffect || op.Kind == scene::kOpHole) return false;
  }
  for (int64_t k = b; k < b + N.glN; k++) {
    if (prev->Glyphs[k].Transform.Set) return false;
  }
  const size_t i = s->Ops.size(), g0 = s->Glyphs.size();
  if (!copy(id, prevBase)) return false;
  for (size_t k = i; k < s->Ops.size(); k++) {
    scene::Op& op = s->Ops[k];
    // A pop carries nothing, and a glyph run without a rectangle has its place
    // in its glyphs: shifting their zero rectangles would make them differ from
    // the same ops painted afresh.
    const bool placed = op.Kind != scene::kOpPopClip &&
                        (op.Kind != scene::kOpGlyphs || op.Rect.W != 0 || op.Rect.H != 0);
    if (placed) {
      op.Rect.X += ddx;
      op.Rect.Y += ddy;
    }
    if (op.Kind == scene::kOpShadow) {
      op.Cast.X += ddx;
      op.Cast.Y += ddy;
    }
    // The first set of paints keeps two points in Gradient and both move; in the second set only
    // the first pair is a position.
    switch (op.Paint) {
      case 1: case 2: case 4: case 5:
        op.Gradient[0] += ddx, op.Gradient[1] += ddy, op.Gradient[2] += ddx, op.Gradient[3] += ddy;
        break;
      case 6: case 7: case 8: case 9:
        op.Gradient[0] += ddx, op.Gradient[1] += ddy;
        break;
      default:
        break;
    }
  }
  for (size_t k = g0; k < s->Glyphs.size(); k++) {
    s->Glyphs[k].X += ddx;
    s->Glyphs[k].Y += ddy;
  }
  return true;
}

// Holes are recorded only for a web-view registry, which this system has not.
void Painter::copiedHoles(int32_t first) { (void)first; }

// Converts an op's pixel rectangle back to dips, using the bounds of the transformed shape when
// there is one.
scene::Rect holeRect(float scale, const scene::Op& op) {
  scene::Rect r = op.Transform.Set ? op.Transform.Bounds(op.Rect) : op.Rect;
  return {r.X / scale, r.Y / scale, r.W / scale, r.H / scale};
}

bool Painter::covered(const scene::Rect& r) const {
  if (!(r.W > 0) || !(r.H > 0)) return true;
  // Searches from the top down for one opaque box that contains the whole rectangle; two boxes
  // that cover it only together do not count. The holes index of a box skips holes made before it,
  // which it has painted over.
  for (size_t i = under.size(); i-- > 0;) {
    const opaqueBox& b = under[i];
    if (!b.opaque) continue;
    if (r.X >= b.r.X && r.Y >= b.r.Y && r.X + r.W <= b.r.X + b.r.W && r.Y + r.H <= b.r.Y + b.r.H) {
      for (size_t h = b.holes; h < holes.size(); h++) {
        if (!emptyRect(intersectRect(holes[h], r))) return false;
      }
      return true;
    }
  }
  return false;
}

bool Painter::lcdAt(const scene::Rect& r) const {
  // A transform rules this out unless it equals pin.
  if (xf.Set && !xf.Equal(pin)) return false;
  if (under.empty()) return false;
  // Only the part inside the clip has to be covered, and a rectangle wholly outside it passes, as
  // nothing of it shows.
  const scene::Rect in = intersectRect(r, clip);
  if (emptyRect(in)) return true;
  return covered(in);
}

// Takes the clip into the space before the transform. Where that cannot be done, with perspective,
// no inverse or a result that is not finite, it answers everywhere, so that too much is painted
// rather than too little.
scene::Rect posedClip(const scene::Rect& clip, const scene::Affine& m) {
  if (isEverywhere(clip) || (m.Set && m.HasPerspective()) || !finiteRect(clip)) return everywhere;
  if (!m.Set) return clip;
  auto inv = m.Inverse();
  if (!inv) return everywhere;
  const scene::Rect r = inv->Bounds(clip);
  if (!finiteRect(r)) return everywhere;
  return r;
}

// Rounds the edges and derives the size from them, so neighbours share an edge without gap or
// overlap. At scale 1.5, boxes at 1 and 2, both 1 wide, cover pixels 2 to 3 and 3 to 5.
std::array<float, 4> Painter::snap(float x, float y, float w, float h) const {
  const float X = std::floor(x * scale + 0.5f), Y = std::floor(y * scale + 0.5f);
  const float W = std::floor((x + w) * scale + 0.5f) - X;
  const float H = std::floor((y + h) * scale + 0.5f) - Y;
  return {X, Y, W, H};
}

scene::Rect Painter::snapRect(float x, float y, float w, float h) const {
  auto r = snap(x, y, w, h);
  return {r[0], r[1], r[2], r[3]};
}

void Painter::added(scene::Op& op) const {
  if (xf.Set) op.Transform = xf.Mul(op.Transform);
  // An op opacity of 0 is read as not set and takes the painter's value; otherwise the two
  // multiply, so 0.5 under 0.8 gives 0.4.
  if (opacity < 1) op.Opacity = op.Opacity != 0 ? op.Opacity * opacity : opacity;
}

}  // namespace vesk::ui
