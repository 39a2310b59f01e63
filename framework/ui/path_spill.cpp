// Paths drawn on the CPU when the mask atlas has no room for them: each spill
// gathers the masks in an atlas of its own, draws its small scene over a
// canvas the size of the frame and shows the changed part as one image op.
#include <algorithm>
#include <cstring>

#include "framework/base/log.h"
#include "framework/internal/text/system.h"
#include "framework/ui/engine.h"
#include "framework/ui/painter.h"
#include "framework/ui/path.h"

namespace vesk::ui {

namespace {

constexpr int64_t kSpillAtlasFirst = 1024;
// A layer unused for this many paint passes is freed: one last used at epoch 10 goes once the
// epoch reaches 250.
constexpr uint64_t kSpillPasses = 240;
constexpr int kBlock = 32;
constexpr int64_t kWholePut = 4096;  // masks of at most this many pixels go whole
constexpr const char* kSpillLine =
    "vesk: drawing paths on the CPU: the mask atlas has no room for their masks, as for many large "
    "paths that change every frame; opaque StrokePolyline lines draw without masks on a GPU";
constexpr const char* kTooLarge = "its mask is larger than the largest atlas";

bool emptyI(const scene::IRect& r) { return r.Max.X <= r.Min.X || r.Max.Y <= r.Min.Y; }

// An empty box is passed over instead of merged, because its {0, 0} corner would stretch the
// result to the origin.
scene::IRect joinI(const scene::IRect& a, const scene::IRect& b) {
  if (emptyI(a)) return b;
  if (emptyI(b)) return a;
  return {{std::min(a.Min.X, b.Min.X), std::min(a.Min.Y, b.Min.Y)},
          {std::max(a.Max.X, b.Max.X), std::max(a.Max.Y, b.Max.Y)}};
}

// Whether the image op at |i| of |s| shows |img|.
bool shows(const scene::Scene& s, int i, const std::shared_ptr<scene::Image>& img) {
  return i >= 0 && static_cast<size_t>(i) < s.Ops.size() && s.Ops[i].Kind == scene::kOpImage &&
         s.Ops[i].Image == img;
}

}  // namespace

// Clears just the dirty box when the size is unchanged, so the canvas is blank again without
// touching every row. |dirty| must therefore cover everything drawn since the last reset.
void pathSpill::reset(scene::Scene& sc) {
  if (dst.W != sc.Width || dst.H != sc.Height) {
    dst.Resize(sc.Width, sc.Height);
    std::memset(dst.Pix, 0, static_cast<size_t>(dst.Len()));
  } else if (!emptyI(dirty)) {
    for (int64_t y = dirty.Min.Y; y < dirty.Max.Y; y++)
      std::memset(dst.Pix + y * dst.Stride + 4 * dirty.Min.X, 0,
                  static_cast<size_t>(4 * (dirty.Max.X - dirty.Min.X)));
  }
  pend = dirty = {};
  mini.Reset(sc.Width, sc.Height, scene::Color{});
  mini.Scale = sc.Scale;
  mini.Zoom = sc.Zoom;
  mini.Text = sc.Text;
  mini.MaskAtlas = atlas;
  atlas->DropTransient();
}

// Draws the gathered ops over the canvas and empties the lists, so earlier flushes stay underneath
// later ones. Glyph numbering starts again at 0, which flushSpill mirrors in |cur.start| for a
// path still being drawn.
void pathSpill::flush() {
  if (!mini.Ops.empty() && !emptyI(pend)) {
    draw.Over(dst, mini, pend.Min, pend.Max);
    dirty = joinI(dirty, pend);
  }
  mini.Ops.clear();
  mini.Glyphs.clear();
  mini.Stops.clear();
  pend = {};
  // Glyphs address their masks by atlas position, so the masks are dropped after the glyphs that
  // use them are drawn.
  atlas->DropTransient();
}

void pathSpill::show() {
  if (!s) return;
  int at = op;
  // The stored index is a hint: if the op has moved in the list it is found again by its image,
  // and if it is gone nothing is shown.
  if (!shows(*s, at, img)) {
    at = -1;
    for (size_t i = 0; i < s->Ops.size(); i++) {
      if (shows(*s, static_cast<int>(i), img)) {
        at = static_cast<int>(i);
        break;
      }
    }
    if (at < 0) return;
  }
  scene::Op& o = s->Ops[at];
  scene::IRect a{};
  if (!emptyI(dirty)) {
    // Widens the box to multiples of 64, cut at the canvas: 70 to 130 becomes 64 to 192. Small
    // changes of the drawn area thus keep the image size.
    a.Min = {dirty.Min.X / 64 * 64, dirty.Min.Y / 64 * 64};
    a.Max = {std::min(dst.W, (dirty.Max.X + 63) / 64 * 64), std::min(dst.H, (dirty.Max.Y + 63) / 64 * 64)};
  }
  if (emptyI(a)) {
    o.Rect = {};
    o.Src = {};
    return;
  }
  const int64_t w = a.Max.X - a.Min.X, h = a.Max.Y - a.Min.Y;
  const size_t n = static_cast<size_t>(4 * w * h);
  img->W = w;
  img->H = h;
  // A buffer of one to four times the needed size is reused. Otherwise the old one is freed before
  // the new one is reserved, so the two never exist together.
  if (img->Pix.capacity() < n || img->Pix.capacity() > 4 * n) {
    std::vector<uint8_t>().swap(img->Pix);
    img->Pix.reserve(n);
  }
  img->Pix.resize(n);
  img->BumpVersion();
  for (int64_t y = 0; y < h; y++) {
    const uint8_t* from = dst.Pix + (a.Min.Y + y) * dst.Stride + 4 * a.Min.X;
    uint8_t* to = img->Pix.data() + 4 * w * y;
    for (int64_t x = 0; x < w; x++) {
      to[4 * x] = from[4 * x + 2];
      to[4 * x + 1] = from[4 * x + 1];
      to[4 * x + 2] = from[4 * x];
      to[4 * x + 3] = from[4 * x + 3];
    }
  }
  o.Rect = {static_cast<float>(a.Min.X), static_cast<float>(a.Min.Y), static_cast<float>(w),
            static_cast<float>(h)};
  o.Src = {0, 0, static_cast<float>(w), static_cast<float>(h)};
}

bool Painter::spillAll() {
  pathState& ps = paths();
  if (!ps.cur.layer) ps.cur.layer = openSpill();
  if (!ps.cur.layer) return false;
  ps.cur.into = true;
  return true;
}

// Takes a layer not yet used in this pass, or makes one. Setting its epoch keeps it from being
// handed out twice in the pass.
pathSpill* Painter::openSpill() {
  if (!(s->Width > 0) || !(s->Height > 0)) return nullptr;
  // Only the window's scene lives long enough for its spill to be shown at
  // the end of the pass.
  if (s != &e->cur) return nullptr;
  pathState& ps = paths();
  pathSpills& sp = ps.spill;
  pathSpill* got = nullptr;
  for (auto& l : sp.layers) {
    if (l->epoch == sp.epoch) continue;
    got = l.get();
    break;
  }
  if (!got) {
    auto l = std::make_unique<pathSpill>();
    l->img = std::make_shared<scene::Image>();
    l->img->W = l->img->H = 1;
    l->img->Pix.assign(4, 0);
    l->atlas = std::make_shared<scene::Atlas>(1, kSpillAtlasFirst, kSpillAtlasFirst);
    got = l.get();
    sp.layers.push_back(std::move(l));
  }
  got->reset(*s);
  got->s = s;
  got->op = -1;
  got->epoch = sp.epoch;
  got->open = true;
  got->window = s == &e->cur;
  if (sp.last) sp.until = e->paints + kPressureFrames;
  if (!sp.logged) {
    sp.logged = true;
    log::Printf("{}", kSpillLine);
  }
  return got;
}

// Returns 2 when the mask went to the spill and 0 when there is no spill or no room. |already|
// means |ps.pix| may hold this mask; if it is too short, the mask is rasterised again.
int Painter::spillMask(bool already) {
  pathState& ps = paths();
  if (!ps.cur.layer) ps.cur.layer = openSpill();
  if (!ps.cur.layer) return 0;
  pathSpill& sp = *ps.cur.layer;
  const pathJob& j = ps.job;
  const size_t n = static_cast<size_t>(j.w) * static_cast<size_t>(j.h);
  std::span<const uint8_t> pix;
  if (already && ps.pix.size() >= n) {
    pix = std::span<const uint8_t>(ps.pix.data(), n);
  } else {
    pix = ps.job.rasterizeAll().pix;
  }
  if (j.full || xf.Set || static_cast<int64_t>(n) <= kWholePut)
    return spillPut(sp, pix, j.w, j.w, j.h, j.x0, j.y0) ? 2 : 0;
  // Larger masks go in 32-pixel blocks and blank blocks are skipped, which saves atlas room for
  // thin strokes. A 100 × 50 mask gives 4 × 2 blocks, the last column 4 wide and the last row 18
  // high.
  for (int by = 0; by < j.h; by += kBlock) {
    const int bh = std::min(kBlock, j.h - by);
    for (int bx = 0; bx < j.w; bx += kBlock) {
      const int bw = std::min(kBlock, j.w - bx);
      bool any = false;
      for (int y = 0; y < bh && !any; y++) {
        const uint8_t* row = pix.data() + static_cast<size_t>(by + y) * j.w + bx;
        any = std::any_of(row, row + bw, [](uint8_t v) { return v != 0; });
      }
      if (!any) continue;
      const size_t off = static_cast<size_t>(by) * j.w + bx;
      if (!spillPut(sp, pix.subspan(off), j.w, bw, bh, j.x0 + static_cast<float>(bx),
                    j.y0 + static_cast<float>(by)))
        return 0;
    }
  }
  return 2;
}

bool Painter::spillPut(pathSpill& sp, std::span<const uint8_t> pix, int64_t stride, int w, int h,
                       float x, float y) {
  scene::AllocResult room = sp.atlas->alloc(true, w, h);
  if (!room.ok) {
    // The gathered glyphs point into the atlas as it is, so they are drawn before it grows. It
    // must then be at least a pixel larger than the mask each way before the second attempt.
    flushSpill(sp);
    if (sp.atlas->W() < scene::kMaxAtlasSize) sp.atlas->Grow();
    while ((sp.atlas->W() < w + 1 || sp.atlas->H() < h + 1) && sp.atlas->Grow()) {
    }
    sp.mini.MaskAtlas = sp.atlas;
    room = sp.atlas->alloc(true, w, h);
    if (!room.ok) {
      paths().lost(kTooLarge);
      return false;
    }
  }
  if (!sp.atlas->Put(room.x, room.y, w, h, pix, stride)) {
    paths().lost(kTooLarge);
    return false;
  }
  scene::Glyph g = paths().cur.tint;
  g.X = x;
  g.Y = y;
  g.W = static_cast<float>(w);
  g.H = static_cast<float>(h);
  g.U = static_cast<uint16_t>(room.x);
  g.V = static_cast<uint16_t>(room.y);
  g.UW = static_cast<uint16_t>(w);
  g.VH = static_cast<uint16_t>(h);
  sp.mini.Glyphs.push_back(g);
  return true;
}

void Painter::closeSpillOp() {
  pathState& ps = paths();
  if (!ps.cur.layer) return;
  pathSpill& sp = *ps.cur.layer;
  const int32_t end = static_cast<int32_t>(sp.mini.Glyphs.size());
  if (end <= ps.cur.start) return;
  scene::Op o = ps.cur.op;
  o.Start = ps.cur.start;
  o.End = end;
  o.Wide = 0;
  // Stop indices refer to the painter's scene, so the stops are copied and renumbered: 5 to 8
  // becomes 2 to 5 when two are already there.
  if (o.Stops[1] > o.Stops[0]) {
    const int32_t first = static_cast<int32_t>(sp.mini.Stops.size());
    sp.mini.Stops.insert(sp.mini.Stops.end(), s->Stops.begin() + o.Stops[0],
                         s->Stops.begin() + o.Stops[1]);
    o.Stops = {first, static_cast<int32_t>(sp.mini.Stops.size())};
  }
  sp.mini.Ops.push_back(o);
  for (int32_t i = o.Start; i < o.End; i++) {
    const scene::Glyph& g = sp.mini.Glyphs[i];
    scene::Rect r{g.X, g.Y, g.W, g.H};
    if (o.Transform.Set) r = o.Transform.Bounds(r);
    // The negated tests send NaN to the low edge. Clamping comes before the cast, which is
    // undefined for floats out of range.
    auto cut = [](float v, int64_t lo, int64_t hi) {
      if (!(v > static_cast<float>(lo))) return lo;
      if (!(v < static_cast<float>(hi))) return hi;
      return static_cast<int64_t>(v);
    };
    // The 2-pixel margin outweighs the truncation: x from 10.5 to 30.5 gives 8 to 32.
    const scene::IRect b{{cut(r.X - 2, 0, sp.dst.W), cut(r.Y - 2, 0, sp.dst.H)},
                         {cut(r.X + r.W + 2, 0, sp.dst.W), cut(r.Y + r.H + 2, 0, sp.dst.H)}};
    sp.pend = joinI(sp.pend, b);
  }
  ps.cur.start = end;
}

// Closes the op of the path in progress first, so its glyphs are drawn with the rest instead of
// being lost when the lists are cleared.
void Painter::flushSpill(pathSpill& sp) {
  pathState& ps = paths();
  if (ps.cur.layer == &sp) {
    closeSpillOp();
    ps.cur.start = 0;
  }
  sp.flush();
}

void Painter::endSpill() {
  pathState& ps = paths();
  if (ps.cur.layer) {
    ps.spill.drawn++;
    closeSpillOp();
    pathSpill& sp = *ps.cur.layer;
    // One image op per layer and pass: it sits where the layer's first path ended, and show()
    // fills in its box later.
    if (sp.op == -1) {
      sp.op = static_cast<int>(s->Ops.size());
      scene::Op o;
      o.Kind = scene::kOpImage;
      o.Image = sp.img;
      s->Ops.push_back(o);
    }
  }
  ps.cur = {};
}

void engine::finishSpills() {
  if (!paths) return;
  pathSpills& sp = paths->spill;
  for (auto& l : sp.layers) {
    if (!l->open) continue;
    l->open = false;
    // The flush comes first because show() copies the canvas within |dirty|, and flush() extends
    // both.
    l->flush();
    l->show();
  }
  std::erase_if(sp.layers, [&](const std::unique_ptr<pathSpill>& l) {
    return l->epoch + kSpillPasses <= sp.epoch;
  });
}

uint64_t engine::spilled() const { return paths ? paths->spill.drawn : 0; }

}  // namespace vesk::ui
