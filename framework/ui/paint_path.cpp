// Vector paths drawn into the scene: each path becomes one coverage mask in
// the text system's mask atlas, keyed by its shape, and one glyph-run
// operation that samples it with the path's colour or gradient.
#include <algorithm>
#include <cmath>

#include "framework/base/log.h"
#include "framework/internal/text/system.h"
#include "framework/ui/engine.h"
#include "framework/ui/gradient.h"
#include "framework/ui/painter.h"
#include "framework/ui/path.h"

namespace vesk::ui {

namespace {

constexpr const char* kTooWide =
    "it is wider or taller than float32 can place its points in (pathSpanMax)";
constexpr const char* kTooManyTiles = "more than pathTilesMax tiles of its mask show";

uint8_t alphaOf(float a) {
  if (!(a > 0)) return 0;
  if (a >= 1) return 255;
  return static_cast<uint8_t>(std::floor(255 * a + 0.5f));
}

}  // namespace

void pathState::lost(const char* reason) {
  if (told) return;
  told = true;
  log::Printf("vesk: a path was not drawn: {}", reason);
}

pathState& Painter::paths() {
  if (!e->paths) e->paths = std::make_shared<pathState>();
  return *e->paths;
}

void Painter::FillPath(const Path& path, style::Color color) {
  pathState& ps = paths();
  path.flatten(ps, scale);
  drawPath(ps, 0, color);
}

void Painter::StrokePath(const Path& path, float width, style::Color color) {
  // A stroke without width covers nothing; drawn with width 0 it would be
  // taken for a fill of the shape it outlines. A NaN width goes on, to be
  // told as a lost path.
  if (width * scale <= 0) return;
  pathState& ps = paths();
  path.flatten(ps, scale);
  color.A = alphaOf(color.A / 255.0f * ps.flat.capFade(width * scale));
  drawPath(ps, width * scale, color);
}

void Painter::FillPathGradient(const Path& path, const Gradient& g) { fillPathWith(path, g, 0); }

void Painter::fillPathWith(const Path& path, const Gradient& g, float width) {
  pathState& ps = paths();
  path.flatten(ps, scale);
  style::Color carrier;
  carrier.R = carrier.G = carrier.B = 255;
  carrier.A = width > 0 ? alphaOf(ps.flat.capFade(width * scale)) : 255;
  carrier.set = true;
  struct restore {
    Painter& p;
    ~restore() { p.pathPaint = nullptr; }
  } r{*this};
  pathPaint = &g;
  drawPath(ps, width * scale, carrier);
}

void Painter::drawPath(pathState& ps, float width, style::Color color) {
  if (ps.flat.count() == 0) return;
  const style::Color c = resolve(color);
  if (c.A == 0 || !(opacity > 0)) return;
  const pathFrame fr = framePath(ps.flat, width);
  if (!fr.ok) {
    ps.lost(kTooWide);
    return;
  }
  const uint64_t key = pathKey(ps.flat, fr, ps.keyBuf);

  scene::Glyph tint;
  tint.Color = {c.R, c.G, c.B, alphaOf(c.A / 255.0f * opacity)};
  scene::Op op;
  op.Kind = scene::kOpGlyphs;
  op.Transform = xf;
  const size_t glyphsBefore = s->Glyphs.size(), stopsBefore = s->Stops.size();
  if (pathPaint) {
    op.Rect = {fr.minX - fr.hw, fr.minY - fr.hw, fr.maxX - fr.minX + 2 * fr.hw,
               fr.maxY - fr.minY + 2 * fr.hw};
    op.Opacity = opacity;
    pathPaint->paintOp(*this, op);
  }

  const uint64_t paints = e->paints;
  if (ps.painted != paints) {
    ps.painted = paints;
    ps.large.clear();
    ps.switching = false;
  }
  ps.cur = {};
  ps.cur.op = op;
  ps.cur.tint = tint;
  const bool crowded = paints <= ps.crowded;
  const bool large = fr.W > kLargeMask || fr.H > kLargeMask;
  // Paths drawn right after a spilled one join its spill, so the drawing
  // order holds; while the atlas yields, large paths go to the CPU at once.
  if (!s->Ops.empty() && s->Ops.back().Kind == scene::kOpImage) {
    for (const auto& l : ps.spill.layers) {
      if (l->open && l->s == s && s->Ops.back().Image == l->img) {
        ps.cur.layer = l.get();
        ps.cur.into = true;
        break;
      }
    }
  }
  if (!ps.cur.into && paints <= ps.spill.yield && large) spillAll();
  bool tiles = fr.W > kWholeMaskMax || fr.H > kWholeMaskMax || (large && crowded) ||
               (ps.cur.into && !xf.Set && (fr.W > kSpillTile || fr.H > kSpillTile));
  if (!tiles) {
    const int got = pathMask(key, ps, fr.W, fr.H, false, fr.hw, fr.X0, fr.Y0, tint);
    if (got == 1) {
      if (large) ps.large.push_back(key);
    } else if (ps.cur.into) {
      // Drawn into the spill, or lost there.
    } else {
      const auto atlas = textSys().MaskAtlas();
      // Room is short although the mask would fit: the atlas is crowded, so
      // large masks stop being kept and the next ones go to tiles.
      if (atlas && fr.W < atlas->W() && fr.H < atlas->H()) {
        ps.switching = ps.switching || !crowded;
        ps.crowded = paints + kPressureFrames;
        if (ps.switching) textSys().Unkeep(ps.large);
      }
      // Only a mask that went nowhere goes on to tiles: one the CPU drew
      // whole as the last chance is done.
      tiles = large && got == 0;
    }
  }
  if (tiles && !pathTiles(key, ps, fr.W, fr.H, fr.hw, fr.X0, fr.Y0, tint)) {
    if (fr.W <= kWholeMaskMax && fr.H <= kWholeMaskMax) {
      if (pathMask(key, ps, fr.W, fr.H, false, fr.hw, fr.X0, fr.Y0, tint) == 1)
        ps.large.push_back(key);
    } else {
      ps.lost(kTooManyTiles);
    }
  }

  if (s->Glyphs.size() > glyphsBefore) {
    op.Start = static_cast<int32_t>(glyphsBefore);
    op.End = static_cast<int32_t>(s->Glyphs.size());
    if (!pathPaint) {
      const uint16_t w = wide(c);
      if (w != 0)
        for (size_t i = glyphsBefore; i < s->Glyphs.size(); i++) s->Glyphs[i].Wide = w;
    }
    s->Ops.push_back(op);
  }
  // The spill copies the path's stops into its own scene.
  endSpill();
  if (s->Glyphs.size() == glyphsBefore) s->Stops.resize(stopsBefore);
}

int Painter::pathMask(uint64_t key, pathState& ps, int w, int h, bool full, float hw, float x0,
                      float y0, const scene::Glyph& tint) {
  text::System& sys = textSys();
  const auto atlas = sys.MaskAtlas();
  ps.job = {&ps.flat, w, h, hw, x0, y0, full, &ps, atlas.get()};
  if (ps.cur.into) return spillMask(false);
  // An atlas that can still grow is asked for room. At its largest, within
  // the until window, the CPU spill is the last chance instead.
  bool room = true, last = ps.spill.last;
  if (atlas && atlas->W() >= scene::kMaxAtlasSize && atlas->H() >= scene::kMaxAtlasSize &&
      e->paints <= ps.spill.until) {
    room = false;
    last = true;
  }
  ps.rasterized = false;
  pathState* st = &ps;
  // The job draws nothing for a mask the atlas cannot hold at its present size.
  const bool fits = atlas && w < atlas->W() && h < atlas->H();
  const text::GlyphImage img = sys.mask(
      key,
      [st] {
        const auto m = st->job.rasterize();
        text::maskPixels out;
        out.w = m.w;
        out.h = m.h;
        out.view = m.pix;  // the path state's buffer, kept until the next mask
        return out;
      },
      room, fits ? w : 0, fits ? h : 0);
  if (!img.OK) return last ? spillMask(ps.rasterized) : 0;
  scene::Glyph g = tint;
  g.X = x0;
  g.Y = y0;
  g.W = static_cast<float>(w);
  g.H = static_cast<float>(h);
  g.U = img.X;
  g.V = img.Y;
  g.UW = img.W;
  g.VH = img.H;
  s->Glyphs.push_back(g);
  return 1;
}

namespace {

// The parameter range of segment a-b inside rows [lo, hi] of y, as its x
// extent.
std::pair<double, double> bandExtent(pathPt a, pathPt b, double lo, double hi) {
  if (a[1] == b[1]) return {std::min(a[0], b[0]), std::max(a[0], b[0])};
  const double ta = (lo - a[1]) / (b[1] - a[1]), tb = (hi - a[1]) / (b[1] - a[1]);
  const double t0 = std::clamp(std::min(ta, tb), 0.0, 1.0);
  const double t1 = std::clamp(std::max(ta, tb), 0.0, 1.0);
  const double x0 = a[0] + t0 * (b[0] - a[0]), x1 = a[0] + t1 * (b[0] - a[0]);
  return {std::min(x0, x1), std::max(x0, x1)};
}

// Calls fn(a, b) for every segment of the flat path in mask coordinates; the
// closing segment of a subpath counts for fills and closed strokes.
template <typename F>
void eachSegment(const flatPath& f, bool fill, float x0, float y0, F fn) {
  for (size_t i = 0; i < f.count(); i++) {
    const auto sub = f.sub(i);
    auto at = [&](size_t k) { return pathPt{sub[k][0] - x0, sub[k][1] - y0}; };
    for (size_t k = 1; k < sub.size(); k++) fn(at(k - 1), at(k));
    if (sub.size() > 1 && (fill || f.closed[i])) fn(at(sub.size() - 1), at(0));
  }
}

}  // namespace

bool Painter::pathTiles(uint64_t key, pathState& ps, int w, int h, float hw, float x0, float y0,
                        const scene::Glyph& tint) {
  int64_t T = ps.cur.into && !xf.Set ? kSpillTile : kPathTile;
  culls++;
  const double sc = scale;
  auto range = [&](double at, double len, double origin, int64_t side, int64_t& lo, int64_t& hi) {
    const double a = std::floor((at * sc - origin - 1) / static_cast<double>(T));
    const double b = std::ceil(((at + len) * sc - origin + 1) / static_cast<double>(T));
    const double n = std::ceil(static_cast<double>(side) / static_cast<double>(T));
    lo = static_cast<int64_t>(std::clamp(a, 0.0, n));
    hi = static_cast<int64_t>(std::clamp(b, 0.0, n));
  };
  int64_t c0, c1, r0, r1;
  range(clip.X, clip.W, x0, w, c0, c1);
  range(clip.Y, clip.H, y0, h, r0, r1);
  if (T == kSpillTile && (c1 - c0) * (r1 - r0) > kPathTilesMax) {
    T = kPathTile;
    range(clip.X, clip.W, x0, w, c0, c1);
    range(clip.Y, clip.H, y0, h, r0, r1);
  }
  if (c1 <= c0 || r1 <= r0) return true;
  const int64_t cols = c1 - c0, rows = r1 - r0;
  if (cols * rows > kPathTilesMax) return false;

  const bool fill = hw == 0;
  const double m = 2 + ps.flat.reach(hw);
  ps.reached.assign(static_cast<size_t>(cols * rows), 0);
  const double Td = static_cast<double>(T);
  eachSegment(ps.flat, fill, x0, y0, [&](pathPt a, pathPt b) {
    const double top = std::min(a[1], b[1]), bottom = std::max(a[1], b[1]);
    const int64_t i0 = std::max<int64_t>(r0, static_cast<int64_t>(std::floor((top - m) / Td)));
    const int64_t i1 = std::min<int64_t>(r1 - 1, static_cast<int64_t>(std::floor((bottom + m) / Td)));
    for (int64_t i = i0; i <= i1; i++) {
      const auto [xa, xb] = bandExtent(a, b, Td * static_cast<double>(i) - m,
                                       Td * static_cast<double>(i + 1) + m);
      const int64_t j0 = std::max<int64_t>(c0, static_cast<int64_t>(std::floor((xa - m) / Td)));
      const int64_t j1 = std::min<int64_t>(c1 - 1, static_cast<int64_t>(std::floor((xb + m) / Td)));
      for (int64_t j = j0; j <= j1; j++) ps.reached[static_cast<size_t>((i - r0) * cols + (j - c0))] = 1;
    }
  });

  int64_t need = 0;
  for (int64_t r = r0; r < r1; r++) {
    for (int64_t c = c0; c < c1; c++) {
      if (!ps.reached[static_cast<size_t>((r - r0) * cols + (c - c0))]) continue;
      need += (std::min<int64_t>(w - T * c, T) + 1) * (std::min<int64_t>(h - T * r, T) + 1);
    }
  }
  if (need > kTileAtlasMax && !ps.cur.into && !spillAll()) return false;

  for (int64_t r = r0; r < r1; r++) {
    const int32_t ty = static_cast<int32_t>(T * r);
    const int32_t th = static_cast<int32_t>(std::min<int64_t>(h - T * r, T));
    const uint8_t* row = ps.reached.data() + (r - r0) * cols;
    ps.cross.clear();
    if (fill && std::find(row, row + cols, 0) != row + cols) {
      const float y = static_cast<float>(ty) + 0.5f;
      eachSegment(ps.flat, true, x0, y0, [&](pathPt a, pathPt b) {
        if ((a[1] < y) == (b[1] < y)) return;
        ps.cross.push_back({a[0] + (y - a[1]) * (b[0] - a[0]) / (b[1] - a[1]), a[1] > b[1] ? -1 : 1});
      });
    }
    for (int64_t c = c0; c < c1; c++) {
      const int32_t tx = static_cast<int32_t>(T * c);
      const int32_t tw = static_cast<int32_t>(std::min<int64_t>(w - T * c, T));
      const float ax = x0 + static_cast<float>(tx), ay = y0 + static_cast<float>(ty);
      if (row[c - c0]) {
        const uint64_t k = tileKey(key, tx, ty, tw, th);
        if (pathMask(k, ps, tw, th, false, hw, ax, ay, tint) == 1) ps.large.push_back(k);
        continue;
      }
      if (!fill) continue;
      int wind = 0;
      for (const auto& x : ps.cross)
        if (x.x < static_cast<float>(tx) + 0.5f) wind += x.dir;
      if (ps.flat.evenOdd ? (wind & 1) == 0 : wind == 0) continue;
      // Fully covered tiles of one size share one mask.
      const uint64_t k = tileKey(0, -1, -1, tw, th);
      if (pathMask(k, ps, tw, th, true, hw, ax, ay, tint) == 1) ps.large.push_back(k);
    }
  }
  return true;
}

void pathState::lastRoom(engine& e) {
  spill.last = true;
  text::System& sys = e.textSys();
  if (sys.GlyphsLeftOut()) {
    spill.yield = e.paints + kPressureFrames;
    sys.Unkeep(large);
  }
  if (painted == e.paints && (switching || e.paints > crowded) && !large.empty() &&
      sys.MaskFull()) {
    switching = true;
    crowded = e.paints + kPressureFrames;
    sys.Unkeep(large);
  }
}

}  // namespace vesk::ui
