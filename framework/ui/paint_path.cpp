// Vector paths drawn into the scene: each path becomes one coverage mask in
// the text system's mask atlas, keyed by its shape, and one glyph-run
// operation that samples it with the path's colour or gradient.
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
constexpr const char* kTooLarge = "its mask is larger than the largest atlas";
// Masks with a longer side would be tiled.
constexpr int kWholeMaskMax = 4095;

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
  if (fr.W > kWholeMaskMax || fr.H > kWholeMaskMax) {
    ps.lost(kTooLarge);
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

  text::System& sys = textSys();
  const auto atlas = sys.MaskAtlas();
  ps.job = {&ps.flat, fr.W, fr.H, fr.hw, fr.X0, fr.Y0, false, &ps, atlas.get()};
  ps.rasterized = false;
  pathState* st = &ps;
  const text::GlyphImage img = sys.mask(
      key,
      [st] {
        const auto m = st->job.rasterize();
        return text::maskPixels{m.w, m.h, std::vector<uint8_t>(m.pix.begin(), m.pix.end())};
      },
      true);
  if (img.OK) {
    scene::Glyph g = tint;
    g.X = fr.X0;
    g.Y = fr.Y0;
    g.W = static_cast<float>(fr.W);
    g.H = static_cast<float>(fr.H);
    g.U = img.X;
    g.V = img.Y;
    g.UW = img.W;
    g.VH = img.H;
    if (!pathPaint) g.Wide = wide(c);
    s->Glyphs.push_back(g);
  }
  if (s->Glyphs.size() > glyphsBefore) {
    op.Start = static_cast<int32_t>(glyphsBefore);
    op.End = static_cast<int32_t>(s->Glyphs.size());
    s->Ops.push_back(op);
  } else {
    s->Stops.resize(stopsBefore);
  }
}

}  // namespace vesk::ui
