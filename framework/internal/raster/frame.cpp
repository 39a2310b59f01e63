// Frames, damage handling, canvases, and the division of a draw into runs at
// effect ops and into bands drawn by the worker team.
#include <algorithm>
#include <cstring>

#include "framework/internal/raster/band.h"
#include "framework/internal/raster/raster.h"
#include "framework/internal/scene/rounding.h"

namespace vesk::raster {

// Negative sizes become zero. Memory is reused whenever the capacity suffices, so old bytes stay
// and are read under the new stride; a larger request swaps in a zeroed buffer and copies nothing
// over.
void Image::Resize(int64_t w, int64_t h) {
  w = std::max<int64_t>(w, 0);
  h = std::max<int64_t>(h, 0);
  const size_t n = static_cast<size_t>(4 * w * h);
  if (own_.capacity() >= n) {
    own_.resize(n);
  } else {
    std::vector<uint8_t> fresh(n);
    own_.swap(fresh);
  }
  W = w;
  H = h;
  Stride = 4 * w;
  Pix = own_.data();
}

void Image::View(uint8_t* pix, int64_t w, int64_t h) {
  W = w;
  H = h;
  Stride = 4 * w;
  Pix = pix;
}

std::vector<uint8_t> Image::RGBA() const {
  std::vector<uint8_t> out(static_cast<size_t>(4 * W * H));
  for (int64_t y = 0; y < H; y++) {
    const uint8_t* s = Pix + y * Stride;
    uint8_t* d = out.data() + 4 * W * y;
    for (int64_t x = 0; x < W; x++) {
      d[4 * x] = s[4 * x + 2];
      d[4 * x + 1] = s[4 * x + 1];
      d[4 * x + 2] = s[4 * x];
      d[4 * x + 3] = s[4 * x + 3];
    }
  }
  return out;
}

// Unmapping needs the length, so n is cleared after it. Nulling b makes a second call do nothing.
void pixels::free() {
  if (mapped && b) internal::UnmapPages(b, n);
  heap_ = {};
  b = nullptr;
  n = 0;
  mapped = false;
}

// Returns an object in every case; for n <= 0 it holds no memory. If mapping fails, a zero-filled
// heap block takes its place, and mapped tells free() which kind it has.
std::unique_ptr<pixels> allocPixels(int64_t n) {
  auto p = std::make_unique<pixels>();
  if (n <= 0) return p;
  if (void* m = internal::MapPages(static_cast<size_t>(n))) {
    p->b = static_cast<uint8_t*>(m);
    p->mapped = true;
  } else {
    p->heap_.assign(static_cast<size_t>(n), 0);
    p->b = p->heap_.data();
  }
  p->n = static_cast<size_t>(n);
  return p;
}

// Scratch of canvas drawing, kept by a Renderer from canvas to canvas.
struct canvasScratch {
  Image image;
  scene::Differ diff;
  std::vector<renderer> rs;
};

Renderer::Renderer() : d_(std::make_unique<drawer>()) {}
Renderer::~Renderer() = default;

void Renderer::Invalidate() { diff_.Invalidate(); }

// image views the memory in mem_, so it is replaced along with it and keeps no dangling pointer.
void Renderer::Release() {
  if (mem_) mem_->free();
  mem_.reset();
  image = Image();
  d_ = std::make_unique<drawer>();
  diff_.Release();
  diff_.Reach = 0;
  diff_.Wide = false;
  damage_.clear();
  canvas_.reset();
}

// Grows the memory but does not shrink it: after 200 x 150 (120000 bytes) a 50 x 50 frame needs
// 10000 and keeps the block. Old pixels are lost on growth, so Render repaints the whole frame
// whenever it calls this.
void Renderer::resize(int64_t w, int64_t h) {
  const int64_t need = 4 * std::max<int64_t>(w, 0) * std::max<int64_t>(h, 0);
  if (!mem_ || static_cast<int64_t>(mem_->n) < need) {
    if (mem_) mem_->free();
    mem_ = allocPixels(need);
  }
  image.View(mem_->b, w, h);
}

void Renderer::drawCanvases(const scene::Scene& s) {
  s.EachCanvas([&](const std::shared_ptr<scene::Image>& img) {
    const int64_t w = img->W, h = img->H;
    const size_t n = static_cast<size_t>(4 * std::max<int64_t>(w, 0) * std::max<int64_t>(h, 0));
    if (img->Version() == img->PixVersion && img->Pix.size() == n) return;
    scene::Scene& cs = *img->Scene;
    cs.Width = w;
    cs.Height = h;
    if (!canvas_) canvas_ = std::make_unique<canvasScratch>();
    canvasScratch& c = *canvas_;
    c.image.Resize(w, h);
    c.diff.Reach = 1;
    c.diff.Diff(cs);
    drawer d;
    d.rs.swap(c.rs);
    d.draw(c.image, cs, IRect::Of(0, 0, w, h), c.diff.Bounds());
    if (img->Pix.size() != n) img->Pix.assign(n, 0);
    const uint8_t* src = c.image.Pix;
    uint8_t* dst = img->Pix.data();
    for (size_t i = 0; i + 3 < n; i += 4) {
      dst[i] = src[i + 2];
      dst[i + 1] = src[i + 1];
      dst[i + 2] = src[i];
      dst[i + 3] = src[i + 3];
    }
    img->PixVersion = img->Version();
    // blurred and covers point at members of d, which dies at the end of this callback, and dst
    // and s at this canvas. Clearing them keeps dangling pointers out of the stored renderers.
    for (renderer& r : d.rs) {
      r.dst = nullptr;
      r.s = nullptr;
      r.blurred = nullptr;
      r.covers = nullptr;
      r.clips.clear();
    }
    d.rs.swap(c.rs);
  });
}

// Canvases come first because ops of s may show their pixels. The returned span views damage_ and
// is good until the next Render or Release.
std::span<const IRect> Renderer::Render(const scene::Scene& s) {
  drawCanvases(s);
  diff_.Reach = 1;
  const scene::DiffResult r = diff_.Diff(s);
  bool all = !r.ok;
  damage_.clear();
  if (!all) {
    damage_ = diff_.AddBackdrops(s, std::vector<IRect>(r.damage.begin(), r.damage.end()));
    int64_t sum = 0;
    for (const IRect& d : damage_) {
      if (!d.Empty()) sum += d.Dx() * d.Dy();
    }
    // Areas are summed without removing overlap. On a 100 x 100 frame, damage of 100 x 50 gives
    // 10000 >= 10000 and turns into one full redraw.
    if (sum * 2 >= s.Width * s.Height) all = true;
  }
  if (image.W != s.Width || image.H != s.Height) all = true;
  if (all) {
    resize(s.Width, s.Height);
    damage_.assign(1, IRect::Of(0, 0, s.Width, s.Height));
  }
  for (const IRect& d : damage_) d_->draw(image, s, d, diff_.Bounds());
  diff_.Remember(s);
  return damage_;
}

void Render(Image& target, const scene::Scene& s) {
  Renderer r;
  r.drawCanvases(s);
  scene::Differ diff;
  diff.Reach = 1;
  diff.Diff(s);
  r.d().draw(target, s, IRect::Of(0, 0, target.W, target.H), diff.Bounds());
}

Layer::Layer() : d_(std::make_unique<drawer>()) {}
Layer::~Layer() = default;

// The over flag reaches each renderer through drawOps, and the scene then lands on the existing
// pixels. min is inclusive and max exclusive.
void Layer::Over(Image& target, const scene::Scene& s, scene::IPoint min, scene::IPoint max) {
  diff_.Reach = 1;
  diff_.Diff(s);
  d_->over = true;
  d_->draw(target, s, IRect{min, max}, diff_.Bounds());
}

drawer::drawer() {
  // The callback captures this, so a drawer must stay at one address for its whole life.
  bands.do_ = [this](int64_t member, int64_t part) { band(member, part); };
}

// Creates an effect's pixel code on first use and finds it again by the effect's address. On null,
// draw passes over the op without splitting the run.
scene::EffectPixels* drawer::pixels(const std::shared_ptr<const scene::Effect>& e) {
  if (!e || !e->Pixels) return nullptr;
  auto it = fx.find(e.get());
  if (it == fx.end()) it = fx.emplace(e.get(), effectImpl{e, e->Pixels()}).first;
  return it->second.impl.get();
}

namespace {

IRect BoundsAt(std::span<const IRect> bounds, size_t i, const IRect& area) {
  // Without bounds for an op (no diff ran), draw it wherever it may land.
  return i < bounds.size() ? bounds[i] : area;
}

}  // namespace

// Each effect op in the area ends the current run: ops before it are drawn with the previous hook,
// then the effect becomes the hook of the next run. For fill, effect, fill the runs are [0, 1)
// without a hook and [1, 3) with it. bounds is indexed by op position, so the folded scene must
// keep the positions of s0.
void drawer::draw(Image& target, const scene::Scene& s0, IRect area,
                  std::span<const IRect> bounds) {
  const scene::Scene& s = fold.Fold(s0);
  area = area.Intersect(IRect::Of(0, 0, target.W, target.H));
  if (area.Empty()) return;

  // Restore dropped pixels here, once, before any band worker can reach them.
  for (size_t i = 0; i < s.Ops.size(); i++) {
    const scene::Op& op = s.Ops[i];
    if (op.Kind != scene::kOpImage || !op.Image || !op.Image->Pix.empty()) continue;
    const IRect b = BoundsAt(bounds, i, area);
    if (b.Empty() || !b.Overlaps(area)) continue;
    if (op.Image->Restore) op.Image->Pix = op.Image->Restore();
  }

  blurred = blurImages(s, area, bounds);
  findCovers(s, area, bounds, covers);
  struct clearBlurred {
    drawer* d;
    ~clearBlurred() {
      d->blurred.clear();
      d->covers.clear();
    }
  } clear_on_exit{this};

  int64_t from = 0;
  scene::EffectPixels* hook = nullptr;
  const scene::BackdropImage* b = nullptr;
  const int64_t n = static_cast<int64_t>(s.Ops.size());
  for (int64_t i = 0; i < n; i++) {
    const scene::Op& op = s.Ops[i];
    if (op.Kind != scene::kOpEffect) continue;
    const scene::EffectOp* e = s.EffectOf(op);
    if (!e) continue;
    const IRect ob = BoundsAt(bounds, static_cast<size_t>(i), area);
    if (ob.Empty() || !ob.Overlaps(area)) continue;
    scene::EffectPixels* px = pixels(e->Effect);
    if (!px) continue;
    // The earlier ops must be on the target before the backdrop is read from it, and be done with
    // their hook before Begin, which may set up the same object again for this op.
    drawOps(target, s, area, from, i, bounds, hook, b);
    b = nullptr;
    if (e->Effect->Backdrop) {
      const scene::Rect r = op.Transform.Bounds(op.Rect);
      bd.read(target, s.BackdropOf(r, e->Blur, target.W, target.H));
      bd.img.Transform = op.Transform;
      b = &bd.img;
    }
    const bool glyphs = e->Glyphs[0] < e->Glyphs[1];
    const float ox = glyphs ? e->Origin[0] : op.Rect.X;
    const float oy = glyphs ? e->Origin[1] : op.Rect.Y;
    px->Begin(*e, ox, oy, op.Rect.W, op.Rect.H, scene::FitRadii(op.Rect, op.Radii));
    hook = px;
    from = i;
  }
  drawOps(target, s, area, from, n, bounds, hook, b);
}

// Estimates the pixels that solid fills touch. A fill counts if it spans at least min_bands bands,
// since one inside a few bands would keep few workers busy. The walk starts at op 0 because
// earlier clips still apply. A transformed clip, or more than 32 nested ones, gives up with 0.
int64_t fillWork(const scene::Scene& s, IRect area, int64_t to, int64_t rows, int64_t min_bands,
                 int64_t limit) {
  IRect cur = area;
  IRect saved[32];
  int nsaved = 0;
  int64_t sum = 0;
  auto pixelRect = [](const scene::Rect& r) {
    return IRect::Of(scene::internal::FloorInt64(r.X), scene::internal::FloorInt64(r.Y),
                     scene::internal::CeilInt64(r.X + r.W), scene::internal::CeilInt64(r.Y + r.H));
  };
  const int64_t n = std::min<int64_t>(to, static_cast<int64_t>(s.Ops.size()));
  for (int64_t i = 0; i < n && sum < limit; i++) {
    const scene::Op& op = s.Ops[i];
    switch (op.Kind) {
      case scene::kOpPushClip:
        if (nsaved == 32 || op.Transform.Set) return 0;
        saved[nsaved++] = cur;
        if (!(op.Rect.W > 0) || !(op.Rect.H > 0)) {
          cur = IRect{};
        } else {
          cur = cur.Intersect(pixelRect(op.Rect));
        }
        break;
      case scene::kOpPopClip:
        if (nsaved > 0) cur = saved[--nsaved];
        break;
      case scene::kOpFill: {
        if (op.Transform.Set || !(op.Rect.W > 0) || !(op.Rect.H > 0) || op.Paint != scene::kPaintSolid ||
            op.Color.A == 0) {
          break;
        }
        const IRect r = pixelRect(op.Rect).Intersect(cur);
        if (r.Empty()) break;
        const int64_t first = (r.Min.Y - area.Min.Y) / rows;
        const int64_t last = (r.Max.Y - area.Min.Y - 1) / rows;
        if (last - first + 1 >= min_bands) sum += r.Dx() * r.Dy();
        break;
      }
      default:
        break;
    }
  }
  return sum;
}

// Picks band height, band count and workers, with one worker per 131072 pixels. A 600 x 500 area
// has 300000 pixels: 8 bands of 64 rows and 2 workers. Where the area earns one worker, heavy
// overdraw by fills can earn more, with about two bands per processor.
bandPlan planBands(const scene::Scene& s, IRect area, int64_t from, int64_t to, bool hook,
                   int64_t procs) {
  bandPlan p;
  const int64_t h = area.Dy();
  const int64_t A = area.Dx() * h;
  p.rows = hook ? 16 : 64;
  p.bands = (h + p.rows - 1) / p.rows;
  p.workers = std::max<int64_t>(1, std::min({procs, A / 131072, p.bands}));
  if (!hook && p.workers == 1 && procs > 1 && h >= 32 && to - from >= 4) {
    const int64_t rows2 = std::max<int64_t>(16, (h + 2 * procs - 1) / (2 * procs));
    const int64_t bands2 = (h + rows2 - 1) / rows2;
    // Counting may stop here without changing the plan: a sum this large meets both tests below
    // and already grants procs workers.
    const int64_t limit = std::max<int64_t>(4 * A, procs * 131072);
    const int64_t work = fillWork(s, area, to, rows2, std::min(bands2, procs), limit);
    if (work >= 4 * A && work >= 262144) {
      p.workers = std::max<int64_t>(1, std::min({procs, work / 131072, bands2}));
      p.bands = bands2;
      p.rows = rows2;
    }
  }
  return p;
}

void drawer::drawOps(Image& target, const scene::Scene& s, IRect area, int64_t from, int64_t to,
                     std::span<const IRect> bounds, scene::EffectPixels* hook,
                     const scene::BackdropImage* b) {
  // An empty run at op 0 still goes on, so a scene without ops reaches render once.
  if (to <= from && from > 0) return;
  const int64_t cpus = procs > 0 ? procs : UsableProcessors();
  const bandPlan plan = planBands(s, area, from, to, hook != nullptr, std::min<int64_t>(cpus, 8));
  lastPlan = plan;
  // Grown before the workers start, since each one uses its own element and a resize could move
  // them.
  if (static_cast<int64_t>(rs.size()) < plan.workers) rs.resize(static_cast<size_t>(plan.workers));
  for (renderer& r : rs) {
    r.blurred = &blurred;
    r.covers = &covers;
    r.over = over;
  }
  if (plan.workers == 1) {
    rs[0].render(target, s, area, from, to, bounds, hook, b);
    return;
  }
  job = bandJob{&target, &s, area, bounds, from, to, plan.rows, hook, b};
  bands.run(plan.workers, plan.bands);
  job = bandJob{};
}

// Bands share no rows, and member picks a renderer of its own, so workers do not write the same
// pixels. The last band is cut at the area's end: part 15 of 63-row bands over 1000 rows covers
// 945 to 1000.
void drawer::band(int64_t member, int64_t part) {
  const int64_t y0 = job.area.Min.Y + part * job.rows;
  const int64_t y1 = std::min(job.area.Max.Y, y0 + job.rows);
  rs[static_cast<size_t>(member)].render(*job.dst, *job.s, IRect::Of(job.area.Min.X, y0, job.area.Max.X, y1),
                                         job.from, job.to, job.bounds, job.px, job.b);
}

}  // namespace vesk::raster
