// One 1920 x 1080 frame of a media-browser screen (about 2,000 ops: cards with
// shadows, borders, gradients, thumbnails and text, a sidebar, a text pane and a
// blurred header) drawn by the CPU renderer as a full redraw and as a one-op
// change, and the same scene drawn with cairo for comparison.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <cstring>
#include <memory>
#include <vector>

#include "framework/internal/raster/band.h"
#include "framework/internal/raster/raster.h"
#include "framework/internal/scene/atlas.h"
#include "framework/internal/scene/effect.h"
#include "framework/internal/scene/scene.h"

namespace {

using namespace vesk;

// The cairo target and the PNG dumps use this size too, so both renderers cover the same pixels.
constexpr int kW = 1920, kH = 1080;
constexpr int kGlyphs = 64, kGW = 9, kGH = 14;

// A glyph-like mask: an anti-aliased ring or bar per index.
std::vector<uint8_t> GlyphMask(int i) {
  // One coverage byte per pixel, with rows packed at kGW bytes and no padding.
  std::vector<uint8_t> m(kGW * kGH);
  for (int y = 0; y < kGH; y++) {
    for (int x = 0; x < kGW; x++) {
      // Offset of the pixel's centre from the ring's centre, which i % 3 moves down by 0 to 2
      // pixels.
      const float cx = x + 0.5f - kGW / 2.0f, cy = y + 0.5f - kGH / 2.0f - (i % 3);
      // Distance from a ring of radius 3, 3.5, 4 or 4.5. Coverage is full up to 0.5 pixels away
      // and fades to nothing at 1.5, so d = 1 gives 0.5, stored as 127.
      const float d = std::fabs(std::sqrt(cx * cx + cy * cy) - 3.0f - (i % 4) * 0.5f);
      float v = std::clamp(1.5f - d, 0.0f, 1.0f);
      // cx equals x - 4, so this test holds for column 2 alone: every fifth mask gets a solid
      // vertical bar one pixel wide.
      if (i % 5 == 0 && std::fabs(cx + 2) < 1) v = 1;
      m[y * kGW + x] = static_cast<uint8_t>(v * 255);
    }
  }
  return m;
}

// The pixels depend on nothing but the arguments. Cairo() relies on that when it makes the 48 x 48
// icon a second time instead of taking it from the scene.
std::shared_ptr<scene::Image> Thumbnail(int seed, int w, int h) {
  std::vector<uint8_t> pix(static_cast<size_t>(4 * w * h));
  for (int y = 0; y < h; y++) {
    for (int x = 0; x < w; x++) {
      uint8_t* p = &pix[4 * (y * w + x)];
      p[0] = static_cast<uint8_t>((x * 3 + seed * 40) & 255);
      p[1] = static_cast<uint8_t>((y * 2 + seed * 17) & 255);
      p[2] = static_cast<uint8_t>(((x ^ y) + seed) & 255);
      // With full alpha, straight and premultiplied colours are the same, which lets ToCairo copy
      // the channels without multiplying them.
      p[3] = 255;
    }
  }
  return scene::Image::Make(w, h, std::move(pix));
}

// A backdrop material: the blurred backdrop tinted towards white.
class frosted : public scene::EffectPixels {
 public:
  // Nothing to prepare: Color needs no state besides the backdrop it is handed.
  void Begin(const scene::EffectOp&, float, float, float, float, scene::Quad) override {}
  std::array<float, 4> Color(const scene::BackdropImage* b, float x, float y) const override {
    // Without a backdrop the material is computed over black, which gives a flat 0.3 grey.
    const auto c = b ? b->Sample(x, y) : std::array<float, 3>{0, 0, 0};
    // 70% backdrop and 30% white, always opaque: black becomes 0.3 and white stays 1. DrawCairo
    // gets the same mix from a white fill at alpha 0.3.
    return {c[0] * 0.7f + 0.3f, c[1] * 0.7f + 0.3f, c[2] * 0.7f + 0.3f, 1};
  }
};

// A scene together with what its builders and the cairo side look up: AddRun reads glyphAt, and
// DrawCairo compares image pointers with thumbs to find the matching surface.
struct uiScene {
  scene::Scene s;
  std::shared_ptr<scene::Atlas> atlas;
  std::vector<std::shared_ptr<scene::Image>> thumbs;
  std::shared_ptr<scene::Effect> glass;
  // Index in s.Ops of the card that OneOpChange recolours. Unlike a pointer, it stays right while
  // more ops are appended.
  size_t changeOp = 0;
  // Where each glyph lies in the atlas.
  std::vector<std::pair<int, int>> glyphAt;
};

// Appends n glyphs to the scene's shared glyph list and one op that refers to them. glyphAt must
// be filled before the first call.
void AddRun(uiScene& u, float x, float y, int n, scene::Color c, int seed) {
  scene::Op op;
  op.Kind = scene::kOpGlyphs;
  op.Start = static_cast<int32_t>(u.s.Glyphs.size());
  for (int i = 0; i < n; i++) {
    // Picks varied but repeatable glyphs: seed 1 gives 7, 20, 33, 46, 59, 8 and so on. 13 and 64
    // share no factor, so a run of up to 64 glyphs repeats none.
    const int k = (seed * 7 + i * 13) % kGlyphs;
    scene::Glyph g;
    // The fractional advance puts glyphs between whole pixels; DrawCairo rounds them.
    g.X = x + i * 8.3f;
    g.Y = y;
    g.W = g.UW = kGW;
    g.H = g.VH = kGH;
    g.U = static_cast<uint16_t>(u.glyphAt[k].first);
    g.V = static_cast<uint16_t>(u.glyphAt[k].second);
    g.Color = c;
    u.s.Glyphs.push_back(g);
  }
  // Start and End form a half-open range, so End is taken after the last glyph is appended.
  op.End = static_cast<int32_t>(u.s.Glyphs.size());
  u.s.Ops.push_back(op);
}

// Returns the op instead of adding it, so that callers can still set a gradient or a border before
// they push it.
scene::Op Fill(scene::Rect r, scene::Color c, float radius) {
  scene::Op op;
  op.Kind = scene::kOpFill;
  op.Rect = r;
  op.Color = c;
  op.Radii = {radius, radius, radius, radius};
  return op;
}

// Ops are appended in painting order, back to front. The content is the same on each call, so the
// benchmarks and the dumps draw equal scenes.
std::unique_ptr<uiScene> BuildScene() {
  auto u = std::make_unique<uiScene>();
  scene::Scene& s = u->s;
  s.Width = kW;
  s.Height = kH;
  s.Clear = {18, 18, 24, 255};
  // Cairo() copies this atlas as 256 rows of 256 bytes; change the size in both places.
  u->atlas = std::make_shared<scene::Atlas>(1, 256, 256);
  for (int i = 0; i < kGlyphs; i++) {
    const auto a = u->atlas->alloc(false, kGW, kGH);
    const auto m = GlyphMask(i);
    u->atlas->Put(a.x, a.y, kGW, kGH, m, kGW);
    // Entries are added in index order, so glyphAt[k] is the place of GlyphMask(k).
    u->glyphAt.emplace_back(static_cast<int>(a.x), static_cast<int>(a.y));
  }
  s.MaskAtlas = u->atlas;
  for (int i = 0; i < 8; i++) u->thumbs.push_back(Thumbnail(i, 320, 180));
  // Kept out of thumbs, so the pointer search in DrawCairo does not find it; the width of 48
  // identifies it there.
  auto icon = Thumbnail(9, 48, 48);

  // Background gradient.
  scene::Op bg = Fill({0, 0, kW, kH}, {24, 26, 36, 255}, 0);
  bg.Paint = scene::kPaintLinear;
  bg.Color2 = {12, 12, 18, 255};
  // Two end points, x and y of the start and then of the end: here straight down the whole frame.
  bg.Gradient = {0, 0, 0, kH};
  s.Ops.push_back(bg);

  // Sidebar: 40 items of a highlight, an icon and a label.
  scene::Op side = Fill({0, 0, 300, kH}, {30, 32, 44, 255}, 0);
  side.Border = {0, 1, 0, 0};
  side.BorderColor = {60, 64, 80, 255};
  s.Ops.push_back(side);
  for (int i = 0; i < 40; i++) {
    // The 24.5 step puts every other item on a half pixel. The last one starts at 1035.5 and ends
    // at 1057.5, inside the frame.
    const float y = 80 + i * 24.5f;
    // Items 0, 4, 8 and so on get an opaque highlight. The others get one with alpha 0, so each
    // item still adds three ops.
    s.Ops.push_back(Fill({12, y, 276, 22}, {44, 48, 64, static_cast<uint8_t>(i % 4 ? 0 : 255)}, 6));
    scene::Op im;
    im.Kind = scene::kOpImage;
    im.Image = icon;
    im.Rect = {20, y + 3, 16, 16};
    im.Src = {0, 0, 48, 48};
    im.Radii = {3, 3, 3, 3};
    s.Ops.push_back(im);
    AddRun(*u, 44, y + 4, 12, {220, 220, 230, 255}, i);
  }

  // Cards: 8 x 5 grid.
  for (int row = 0; row < 5; row++) {
    for (int col = 0; col < 8; col++) {
      // Fractional steps give the cards different subpixel positions. The last card starts at
      // 1709.5, 881 and ends at 1889.5, 1061, still inside the frame.
      const float x = 320 + col * 198.5f, y = 96 + row * 196.25f;
      const int k = row * 8 + col;
      scene::Op sh;
      sh.Kind = scene::kOpShadow;
      // The shadow lies 6 pixels below the card, while Cast repeats the card's own rectangle
      // without that offset.
      sh.Rect = {x, y + 6, 180, 180};
      sh.Radii = {12, 12, 12, 12};
      sh.Color = {0, 0, 0, 140};
      sh.Blur = 18;
      sh.Cast = {x, y, 180, 180};
      sh.CastRadii = sh.Radii;
      s.Ops.push_back(sh);
      scene::Op card = Fill({x, y, 180, 180}, {40, 42, 56, 255}, 12);
      card.Border = {1, 1, 1, 1};
      card.BorderColor = {80, 84, 104, 255};
      card.Continuous = true;
      // Must come before the push, while the size is still the index the card will get. Card 13 is
      // in row 1, column 5, at 1312.5, 292.25.
      if (k == 13) u->changeOp = s.Ops.size();
      s.Ops.push_back(card);
      scene::Op clip;
      clip.Kind = scene::kOpPushClip;
      // Inset by the 1-pixel border so that the picture does not cover it. The top radii shrink
      // from 12 to 11 to match, and the bottom corners are square because the picture ends inside
      // the card.
      clip.Rect = {x + 1, y + 1, 178, 100};
      clip.Radii = {11, 11, 0, 0};
      s.Ops.push_back(clip);
      scene::Op im;
      im.Kind = scene::kOpImage;
      im.Image = u->thumbs[k % 8];
      im.Rect = {x + 1, y + 1, 178, 100};
      im.Src = {0, 0, 320, 180};
      s.Ops.push_back(im);
      scene::Op shade = Fill({x + 1, y + 61, 178, 40}, {0, 0, 0, 0}, 0);
      shade.Paint = scene::kPaintLinear;
      shade.Color2 = {0, 0, 0, 160};
      // Fades from transparent to alpha 160 over the last 40 rows of the picture, which ends at y
      // + 101.
      shade.Gradient = {0, y + 61, 0, y + 101};
      s.Ops.push_back(shade);
      scene::Op pop;
      // Each push needs its pop: DrawCairo maps them to cairo_save and cairo_restore, and a
      // missing pop would leave later ops clipped to this card.
      pop.Kind = scene::kOpPopClip;
      s.Ops.push_back(pop);
      AddRun(*u, x + 10, y + 110, 18, {240, 240, 245, 255}, k);
      AddRun(*u, x + 10, y + 130, 14, {150, 150, 170, 255}, k + 3);
      // A radius of 11 is half the height of 22, which makes the button a pill.
      scene::Op btn = Fill({x + 10, y + 150, 70, 22}, {70, 110, 230, 255}, 11);
      btn.Paint = scene::kPaintLinear;
      btn.Color2 = {50, 80, 200, 255};
      btn.Gradient = {x + 10, y + 150, x + 10, y + 172};
      btn.Border = {1, 1, 1, 1};
      btn.BorderColor = {120, 150, 255, 255};
      s.Ops.push_back(btn);
      AddRun(*u, x + 18, y + 154, 6, {255, 255, 255, 255}, k + 5);
    }
  }

  // A text pane of short words below the cards.
  int seed = 0;
  // 522 ops exist at this point (2 for the background and sidebar, 120 for the items, 400 for the
  // cards), so this adds 1,463 runs. The header's two ops bring the total to 1,987.
  while (s.Ops.size() < 1985) {
    const int i = seed++;
    // 40 columns by 6 rows: run 45 lands in column 5 of row 1, at 525.5, 998. After 240 runs the
    // places repeat, so later runs are drawn over earlier ones.
    const float x = 330 + (i % 40) * 39.1f, y = 1082 - 100 + (i / 40) % 6 * 16.0f;
    AddRun(*u, x, y - 0.3f * (i % 3), 4, {200, 200, 210, 255}, i);
  }

  // The header: a frosted backdrop over the top 64 rows, then its title.
  u->glass = std::make_shared<scene::Effect>();
  u->glass->Name = "frosted";
  u->glass->Backdrop = true;
  u->glass->Pixels = [] { return std::make_unique<frosted>(); };
  scene::EffectOp e;
  e.Effect = u->glass;
  e.Blur = 24;
  scene::Op fx;
  fx.Kind = scene::kOpEffect;
  fx.Rect = {300, 0, kW - 300, 64};
  // For an effect op, Start holds the value AddEffect returned, not a glyph index.
  fx.Start = s.AddEffect(e);
  // Pushed after everything that should show through the blur and before the title, which stays
  // sharp on top.
  s.Ops.push_back(fx);
  AddRun(*u, 330, 24, 20, {20, 20, 30, 255}, 99);
  return u;
}

// A full redraw with the renderer's usual band workers (up to 8 threads), and
// on one thread: cairo below draws on one, so the fair comparison is that one.
void FullRedrawOn(benchmark::State& state, int64_t threads) {
  auto u = BuildScene();
  raster::Renderer r;
  r.d().procs = threads;
  // An untimed first frame keeps one-time set-up out of the measurement.
  r.Render(u->s);
  for (auto _ : state) {
    // The scene does not change between iterations, so the previous frame has to be dropped to
    // make each one a full redraw.
    r.Invalidate();
    benchmark::DoNotOptimize(r.Render(u->s).size());
  }
  state.counters["ops"] = static_cast<double>(u->s.Ops.size());
  // Read after the loop, to report the workers the last frame really used and not the number asked
  // for.
  state.counters["threads"] = static_cast<double>(r.d().lastPlan.workers);
}
void FullRedraw(benchmark::State& state) { FullRedrawOn(state, 0); }
void FullRedrawOneThread(benchmark::State& state) { FullRedrawOn(state, 1); }
// Wall time, because the main thread's CPU time would leave out the work of the band workers.
BENCHMARK(FullRedraw)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(FullRedrawOneThread)->Unit(benchmark::kMillisecond)->UseRealTime();

void OneOpChange(benchmark::State& state) {
  auto u = BuildScene();
  raster::Renderer r;
  r.Render(u->s);
  int flip = 0;
  {
    u->s.Ops[u->changeOp].Color = scene::Color{60, 42, 56, 255};
    int64_t px = 0;
    // Render returns the damaged rectangles; their areas are summed once, outside the timed loop.
    for (const auto& d : r.Render(u->s)) px += d.Dx() * d.Dy();
    state.counters["damage_px"] = static_cast<double>(px);
  }
  for (auto _ : state) {
    // Even values of flip set the redder colour and odd ones the card's own, so consecutive
    // iterations differ.
    u->s.Ops[u->changeOp].Color = flip++ % 2 ? scene::Color{40, 42, 56, 255} : scene::Color{60, 42, 56, 255};
    benchmark::DoNotOptimize(r.Render(u->s).size());
  }
}
BENCHMARK(OneOpChange)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The same scene with cairo: rounded paths, fills and strokes, linear
// gradients, glyph masks from one A8 atlas surface, scaled images with
// bilinear filtering, shadows from a pre-blurred mask (cairo has no blur), and
// the header's blur by scaling down and up.
struct cairoScene {
  // Owns one reference to each surface, so it is passed by reference: a copy would release the
  // same surfaces twice.
  cairo_surface_t* atlas = nullptr;
  // In the order of uiScene::thumbs, with the icon added last. DrawCairo depends on both.
  std::vector<cairo_surface_t*> thumbs;
  cairo_surface_t* shadow = nullptr;
  ~cairoScene() {
    cairo_surface_destroy(atlas);
    for (auto* t : thumbs) cairo_surface_destroy(t);
    cairo_surface_destroy(shadow);
  }
};

// Builds the path and leaves filling, stroking or clipping to the caller. Cairo joins the arcs
// with straight edges, and a radius of 0 leaves a square corner.
void RoundRect(cairo_t* cr, const scene::Rect& r, const scene::Quad& rad) {
  const double x = r.X, y = r.Y, w = r.W, h = r.H;
  cairo_new_sub_path(cr);
  // Radii run clockwise from the top left, so rad[1] is the top right. Angles also grow clockwise,
  // as y points down.
  cairo_arc(cr, x + w - rad[1], y + rad[1], rad[1], -M_PI / 2, 0);
  cairo_arc(cr, x + w - rad[2], y + h - rad[2], rad[2], 0, M_PI / 2);
  cairo_arc(cr, x + rad[3], y + h - rad[3], rad[3], M_PI / 2, M_PI);
  cairo_arc(cr, x + rad[0], y + rad[0], rad[0], M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

void SetColor(cairo_t* cr, scene::Color c) {
  cairo_set_source_rgba(cr, c.R / 255.0, c.G / 255.0, c.B / 255.0, c.A / 255.0);
}

cairo_surface_t* ToCairo(const scene::Image& img) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(img.W), static_cast<int>(img.H));
  uint8_t* d = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  for (int64_t y = 0; y < img.H; y++) {
    for (int64_t x = 0; x < img.W; x++) {
      const uint8_t* p = &img.Pix[4 * (y * img.W + x)];
      // Rows are found through cairo's stride, which may be larger than 4 bytes times the width.
      uint8_t* q = d + y * stride + 4 * x;
      // ARGB32 is a native-endian word, so on a little-endian machine its bytes are blue, green,
      // red, alpha: red and blue change places.
      q[0] = p[2];
      q[1] = p[1];
      q[2] = p[0];
      q[3] = p[3];
    }
  }
  // Cairo must be told of pixels written behind its back.
  cairo_surface_mark_dirty(s);
  return s;
}

void DrawCairo(cairo_t* cr, const uiScene& u, cairoScene& cs) {
  const scene::Scene& s = u.s;
  SetColor(cr, s.Clear);
  // SOURCE overwrites the frame left by the previous iteration, as the target is reused; the ops
  // then blend with OVER.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  for (const scene::Op& op : s.Ops) {
    switch (op.Kind) {
      case scene::kOpFill: {
        RoundRect(cr, op.Rect, scene::FitRadii(op.Rect, op.Radii));
        cairo_pattern_t* pat = nullptr;
        if (op.Paint == scene::kPaintLinear) {
          pat = cairo_pattern_create_linear(op.Gradient[0], op.Gradient[1], op.Gradient[2], op.Gradient[3]);
          cairo_pattern_add_color_stop_rgba(pat, 0, op.Color.R / 255.0, op.Color.G / 255.0, op.Color.B / 255.0, op.Color.A / 255.0);
          cairo_pattern_add_color_stop_rgba(pat, 1, op.Color2.R / 255.0, op.Color2.G / 255.0, op.Color2.B / 255.0, op.Color2.A / 255.0);
          // The context takes its own reference, so the pattern can be released once the shape is
          // drawn.
          cairo_set_source(cr, pat);
        } else {
          SetColor(cr, op.Color);
        }
        if (op.BorderColor.A != 0 && op.Border[0] > 0) {
          // Keeps the path for the stroke; cairo_fill would discard it.
          cairo_fill_preserve(cr);
          SetColor(cr, op.BorderColor);
          cairo_set_line_width(cr, op.Border[0]);
          cairo_stroke(cr);
        } else {
          cairo_fill(cr);
        }
        if (pat) cairo_pattern_destroy(pat);
        break;
      }
      case scene::kOpShadow: {
        cairo_save(cr);
        // For a card, e is 27, so its 180-pixel shadow box grows to 234 and the 64-pixel mask is
        // stretched about 3.7 times.
        const double e = op.Blur * 1.5;
        cairo_translate(cr, op.Rect.X - e, op.Rect.Y - e);
        cairo_scale(cr, (op.Rect.W + 2 * e) / 64.0, (op.Rect.H + 2 * e) / 64.0);
        SetColor(cr, op.Color);
        cairo_mask_surface(cr, cs.shadow, 0, 0);
        cairo_restore(cr);
        break;
      }
      case scene::kOpGlyphs: {
        // AddRun gives a whole run one colour, so the first glyph's stands for all of them.
        SetColor(cr, s.Glyphs[op.Start].Color);
        for (int32_t i = op.Start; i < op.End; i++) {
          const scene::Glyph& g = s.Glyphs[i];
          const double gx = std::round(g.X), gy = std::round(g.Y);
          cairo_save(cr);
          // The mask is the entire atlas, shifted so that the wanted cell falls here. The clip
          // keeps the neighbouring glyphs out.
          cairo_rectangle(cr, gx, gy, g.UW, g.VH);
          cairo_clip(cr);
          cairo_mask_surface(cr, cs.atlas, gx - g.U, gy - g.V);
          cairo_restore(cr);
        }
        break;
      }
      case scene::kOpImage: {
        cairo_save(cr);
        // The clip is set in frame coordinates, before the translation and scaling that fit the
        // source picture to the rectangle.
        RoundRect(cr, op.Rect, scene::FitRadii(op.Rect, op.Radii));
        cairo_clip(cr);
        cairo_translate(cr, op.Rect.X, op.Rect.Y);
        cairo_scale(cr, op.Rect.W / op.Src.W, op.Rect.H / op.Src.H);
        cairo_surface_t* src = cs.thumbs[0];
        for (size_t k = 0; k < u.thumbs.size(); k++) {
          if (u.thumbs[k] == op.Image) src = cs.thumbs[k];
        }
        if (op.Image->W == 48) src = cs.thumbs.back();
        cairo_set_source_surface(cr, src, 0, 0);
        // The filter belongs to the source pattern, so it has to be set again after each
        // cairo_set_source_surface.
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
        cairo_paint(cr);
        cairo_restore(cr);
        break;
      }
      case scene::kOpPushClip:
        // This save stays open across the following ops until the matching kOpPopClip restores it.
        cairo_save(cr);
        RoundRect(cr, op.Rect, scene::FitRadii(op.Rect, op.Radii));
        cairo_clip(cr);
        break;
      case scene::kOpPopClip:
        cairo_restore(cr);
        break;
      case scene::kOpEffect: {
        // Blur the header by drawing it at 1/8 size and back.
        cairo_surface_t* target = cairo_get_target(cr);
        // The target is about to be read as a source, so pending drawing is finished first.
        cairo_surface_flush(target);
        const int w = static_cast<int>(op.Rect.W), h = static_cast<int>(op.Rect.H);
        cairo_surface_t* small = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w / 8, h / 8);
        cairo_t* sc = cairo_create(small);
        cairo_scale(sc, 1 / 8.0, 1 / 8.0);
        cairo_set_source_surface(sc, target, -op.Rect.X, -op.Rect.Y);
        cairo_pattern_set_filter(cairo_get_source(sc), CAIRO_FILTER_GOOD);
        cairo_paint(sc);
        cairo_destroy(sc);
        cairo_save(cr);
        cairo_rectangle(cr, op.Rect.X, op.Rect.Y, op.Rect.W, op.Rect.H);
        cairo_clip(cr);
        cairo_translate(cr, op.Rect.X, op.Rect.Y);
        cairo_scale(cr, 8, 8);
        cairo_set_source_surface(cr, small, 0, 0);
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
        cairo_paint(cr);
        cairo_restore(cr);
        cairo_set_source_rgba(cr, 1, 1, 1, 0.3);
        cairo_rectangle(cr, op.Rect.X, op.Rect.Y, op.Rect.W, op.Rect.H);
        cairo_fill(cr);
        cairo_surface_destroy(small);
        break;
      }
      default:
        break;
    }
  }
}

void Cairo(benchmark::State& state) {
  auto u = BuildScene();
  cairoScene cs;
  // The atlas as an A8 surface.
  cs.atlas = cairo_image_surface_create(CAIRO_FORMAT_A8, 256, 256);
  {
    uint8_t* d = cairo_image_surface_get_data(cs.atlas);
    const int stride = cairo_image_surface_get_stride(cs.atlas);
    // Copied row by row because cairo may pad its rows, while the atlas rows are 256 bytes apart.
    for (int y = 0; y < 256; y++) std::memcpy(d + y * stride, &u->atlas->Pix()[y * 256], 256);
    cairo_surface_mark_dirty(cs.atlas);
  }
  for (const auto& t : u->thumbs) cs.thumbs.push_back(ToCairo(*t));
  cs.thumbs.push_back(ToCairo(*Thumbnail(9, 48, 48)));
  cs.shadow = cairo_image_surface_create(CAIRO_FORMAT_A8, 64, 64);
  {
    uint8_t* d = cairo_image_surface_get_data(cs.shadow);
    const int stride = cairo_image_surface_get_stride(cs.shadow);
    for (int y = 0; y < 64; y++) {
      for (int x = 0; x < 64; x++) {
        // Distance beyond a flat core of 36 x 36 pixels; coverage then falls off like a Gaussian.
        // Level with the core, the outermost column is 13.5 away and gets 12 of 255.
        const float dx = std::max(std::fabs(x + 0.5f - 32) - 18, 0.0f);
        const float dy = std::max(std::fabs(y + 0.5f - 32) - 18, 0.0f);
        d[y * stride + x] = static_cast<uint8_t>(255 * std::exp(-(dx * dx + dy * dy) / 60));
      }
    }
    cairo_surface_mark_dirty(cs.shadow);
  }
  cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kW, kH);
  // Done before the timed loop. The library may call this function more than once to settle the
  // iteration count, and the file is then simply rewritten.
  if (const char* dump = std::getenv("VESK_BENCH_DUMP")) {
    cairo_t* cr = cairo_create(target);
    DrawCairo(cr, *u, cs);
    cairo_destroy(cr);
    cairo_surface_write_to_png(target, (std::string(dump) + "cairo.png").c_str());
  }
  for (auto _ : state) {
    cairo_t* cr = cairo_create(target);
    DrawCairo(cr, *u, cs);
    cairo_destroy(cr);
    // Makes sure drawing that cairo has put off is counted in the iteration.
    cairo_surface_flush(target);
    benchmark::DoNotOptimize(cairo_image_surface_get_data(target));
  }
  cairo_surface_destroy(target);
}
BENCHMARK(Cairo)->Unit(benchmark::kMillisecond)->UseRealTime()->Name("Cairo/one_thread");

// With VESK_BENCH_DUMP set, writes both renderers' frames as PNG files there
// (prefix) for a visual comparison.
void Dump(const char* prefix) {
  auto u = BuildScene();
  raster::Renderer r;
  r.Render(u->s);
  // The surface borrows the renderer's pixels without copying them, so r must outlive it.
  cairo_surface_t* ours = cairo_image_surface_create_for_data(r.image.Pix, CAIRO_FORMAT_ARGB32, kW, kH,
                                                              static_cast<int>(r.image.Stride));
  cairo_surface_write_to_png(ours, (std::string(prefix) + "vesk.png").c_str());
  cairo_surface_destroy(ours);
}

}  // namespace

int main(int argc, char** argv) {
  // Runs before the flags are parsed, so vesk.png is written whatever filter is given; cairo.png
  // appears only if the Cairo benchmark runs.
  if (const char* dump = std::getenv("VESK_BENCH_DUMP")) Dump(dump);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
