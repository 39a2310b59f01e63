// Images into the scene: bitmaps sampled from a mip level, SVG documents
// rasterised into the window's picture cache, and icons as tinted masks in the
// text engine's atlas.
#include <sodium.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "framework/base/misuse.h"
#include "framework/internal/text/system.h"
#include "framework/ui/bitmap.h"
#include "framework/ui/engine.h"
#include "framework/ui/svg_image.h"

namespace vesk::ui {
namespace {

// Counts the ids handed out. ParseSVG adds one to the old value, so the first document gets 1 and
// 0 is never used. Relaxed order is enough, since the ids only have to differ.
std::atomic<uint64_t> g_svg_ids{0};

scene::Color sceneColor(const style::Color& c) { return {c.R, c.G, c.B, c.A}; }

bool zeroColor(const style::Color& c) { return c == style::Color{}; }

// One random key per process, so icon mask names cannot be predicted.
const unsigned char* iconKey() {
  // A function-level static is set up once even when threads race for it. If the setup throws, it
  // counts as not done and the next call tries again. The key is never freed, so it stays valid
  // until the process ends.
  static const auto* key = [] {
    // sodium_init returns 1 when the library is already running, so only a negative result is a
    // failure.
    if (sodium_init() < 0) throw Misuse("ui: libsodium failed to start");
    auto* k = new unsigned char[crypto_shorthash_KEYBYTES];
    randombytes_buf(k, crypto_shorthash_KEYBYTES);
    return k;
  }();
  return key;
}

// Names an icon mask by 17 bytes: one for the colour scheme, eight for the document id and four
// each for width and height. The icon's colour is left out on purpose, as the same mask serves
// every tint.
uint64_t iconHash(bool dark, uint64_t id, uint32_t pw, uint32_t ph) {
  unsigned char in[17];
  in[0] = dark ? 'S' : 's';
  // Shifting fixes the byte order on any machine: id 258 is written as 2, 1 and then six zeros.
  for (int i = 0; i < 8; i++) in[1 + i] = static_cast<unsigned char>(id >> (8 * i));
  for (int i = 0; i < 4; i++) in[9 + i] = static_cast<unsigned char>(pw >> (8 * i));
  for (int i = 0; i < 4; i++) in[13 + i] = static_cast<unsigned char>(ph >> (8 * i));
  unsigned char out[crypto_shorthash_BYTES];
  crypto_shorthash(out, in, sizeof(in), iconKey());
  uint64_t h = 0;
  std::memcpy(&h, out, sizeof(h));
  return h;
}

// Drops pictures that no recent frame has used, then the index entries that went stale with them;
// the second step relies on the first.
void sweepPictures(pictureCache& c, uint64_t frame) {
  // In frame 10 a picture last used in frame 8 stays and one from frame 7 goes. Adding 2 on the
  // left avoids frame - 2, which would wrap around in the first two frames.
  std::erase_if(c.pictures, [frame](const auto& kv) { return kv.second.used + 2 < frame; });
  std::erase_if(c.picturesBy, [&c](const auto& kv) {
    auto it = c.pictures.find(kv.second);
    return it == c.pictures.end() || it->second.by != kv.first.by;
  });
  // The next sweep waits until the cache has doubled, but never for fewer than 32: 10 survivors
  // give 32, and 40 give 80. If everything is in use the limit simply grows, so sweeps do not run
  // on every insertion.
  c.picturesMax = std::max<int64_t>(2 * static_cast<int64_t>(c.pictures.size()), 32);
}

}  // namespace

Result<std::shared_ptr<const SVG>> ParseSVG(std::span<const uint8_t> bytes) {
  ASSIGN_OR_RETURN(svg::Doc doc, svg::Parse(std::string_view(reinterpret_cast<const char*>(bytes.data()),
                                                              bytes.size())));
  auto s = std::make_shared<SVG>();
  // The size has to be read before the document is moved away below.
  const auto [w, h] = doc.Size();
  // A document may be sized beyond what a float holds; converting such a
  // double is undefined, so it becomes the largest float instead.
  constexpr double kMax = std::numeric_limits<float>::max();
  s->w = static_cast<float>(std::clamp(w, -kMax, kMax));
  s->h = static_cast<float>(std::clamp(h, -kMax, kMax));
  s->doc = std::move(doc);
  s->id = g_svg_ids.fetch_add(1, std::memory_order_relaxed) + 1;
  return std::shared_ptr<const SVG>(std::move(s));
}

std::shared_ptr<const SVG> MustParseSVG(std::span<const uint8_t> bytes) {
  auto s = ParseSVG(bytes);
  if (!s) throw Misuse("ui: " + s.error().Message());
  return *s;
}

// A document that ignores the colour scheme is never dark, so both themes share one cached picture
// of it. Otherwise scheme 2 forces dark, 0 follows the theme, and other values or a missing theme
// mean light.
bool darkIn(const SVG& s, const Theme* theme) {
  if (!s.doc.UsesColorScheme()) return false;
  return s.scheme == 2 || (s.scheme == 0 && theme != nullptr && theme->Dark);
}

// The document rasterised at the key's size, shared between the nodes that
// draw it alike; a node that changes only the colour takes its own unshared
// picture over instead of making another.
std::shared_ptr<scene::Image> picture(engine& e, const SVG& s, uint32_t by, const pictureKey& key) {
  if (!e.pictures) e.pictures = std::make_shared<pictureCache>();
  pictureCache& c = *e.pictures;
  const uint64_t frame = static_cast<uint64_t>(e.stats.Frames);
  if (auto it = c.pictures.find(key); it != c.pictures.end()) {
    // Once a second node has asked for a picture it stays marked as shared, and no node may redraw
    // it in another colour.
    if (it->second.by != by) it->second.shared = true;
    it->second.used = frame;
    return it->second.img;
  }
  if (static_cast<int64_t>(c.pictures.size()) >= c.picturesMax) sweepPictures(c, frame);
  // The same key with the colour blanked, plus the node: it finds the node's last picture of this
  // document at this size, whatever its colour was.
  pictureOf of{key, by};
  of.k.current = {};
  struct picture pic;
  bool taken = false;
  if (auto prev = c.picturesBy.find(of); prev != c.picturesBy.end()) {
    // The index may lag behind the cache. The picture it names can have been swept or made anew
    // for another node, so both its presence and its owner are checked.
    auto old = c.pictures.find(prev->second);
    // A picture drawn in this frame is already in the scene: the node shows the
    // document twice in different colours and needs both.
    if (old != c.pictures.end() && old->second.by == by && !old->second.shared && old->second.used != frame) {
      pic = std::move(old->second);
      c.pictures.erase(old);
      // Wiped to transparent, as a new picture would be, so that nothing of the old colour shows
      // through.
      std::fill(pic.img->Pix.begin(), pic.img->Pix.end(), 0);
      pic.used = frame;
      taken = true;
    }
  }
  if (!taken) {
    pic.by = by;
    pic.used = frame;
    // The size is computed in 64 bits; at the 4096 limit that Painter::Image sets, a picture takes
    // 4096 * 4096 * 4 = 67108864 bytes.
    pic.img = scene::Image::Make(key.w, key.h, std::vector<uint8_t>(static_cast<size_t>(key.w * key.h * 4), 0));
  }
  svg::Image dst{pic.img->Pix, static_cast<int>(4 * key.w), svg::irect{0, 0, static_cast<int>(key.w),
                                                                       static_cast<int>(key.h)}};
  svg::DrawOptions o;
  o.Current = key.current;
  o.Stretch = key.stretch;
  o.Dark = key.dark && s.doc.UsesColorScheme();
  svgFonts fonts(e.textSys());
  o.Fonts = &fonts;
  s.doc.Draw(dst, o);
  // A picture taken over keeps its image object while the pixels change, so the version is what
  // tells the new content from the old.
  pic.img->BumpVersion();
  auto img = pic.img;
  c.pictures[key] = std::move(pic);
  // Points the index at the newest colour, so that the next change of colour finds this picture.
  c.picturesBy[of] = key;
  return img;
}

namespace {

// The first line of the text shaped as one line, or null.
std::pair<std::shared_ptr<const text::Layout>, const text::Line*> lineOf(text::System& sys, std::string_view t,
                                                                          const svg::Font& f) {
  text::Params p;
  p.Text = std::string(t);
  p.Style.Family = f.Family;
  p.Style.Size = static_cast<float>(f.Size);
  p.Style.Weight = f.Weight;
  p.Style.Italic = f.Italic;
  p.Style.LetterSpacing = static_cast<float>(f.LetterSpacing);
  p.NoWrap = true;
  p.KeepSpaces = true;
  auto l = sys.Shape(p);
  // Callers test only the line, so both parts are null together.
  if (!l || l->Lines.empty()) return {nullptr, nullptr};
  // The pointer leads into the layout, which is why the two are returned as a pair. Moving the
  // shared pointer does not move the layout, so the line stays valid for as long as the caller
  // keeps the first part.
  const text::Line* first = &l->Lines[0];
  return {std::move(l), first};
}

}  // namespace

svg::TextMetrics svgFonts::Measure(std::string_view t, const svg::Font& f) {
  auto [l, line] = lineOf(*sys, t, f);
  if (!line) return {};
  svg::TextMetrics m;
  // The width is the sum of the advances, not the extent of the ink, so trailing spaces count.
  for (const text::Glyph& g : line->Glyphs) m.advance += g.Advance;
  m.ascent = line->Ascent;
  m.descent = line->Descent;
  return m;
}

// Works in two passes: the first gets a bitmap for each glyph and the rectangle around them all,
// the second adds their coverage into one bitmap of that size. Left and Top are relative to the
// text origin, with the baseline at 0. Text without ink gives an empty bitmap.
svg::Bitmap svgFonts::Rasterize(std::string_view t, const svg::Font& f, double xoff, double stroke) {
  auto [l, line] = lineOf(*sys, t, f);
  svg::Bitmap out;
  if (!line) return out;
  struct placed {
    int64_t x, y;
    text::bitmap bm;
  };
  std::vector<placed> all;
  int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  for (const text::Glyph& g : line->Glyphs) {
    if (g.Font == nullptr || g.Object) continue;
    const double gx = g.X + line->X + xoff;
    // The x position is split into a whole pixel and a fraction that goes to the glyph rasteriser.
    // Floor keeps the fraction from 0 up to 1 for negative positions too: -0.25 becomes pixel -1
    // and fraction 0.75.
    const double ix = std::floor(gx);
    text::bitmap bm = sys->GlyphBitmap(g.Font, g.ID, 1, static_cast<float>(gx - ix), static_cast<float>(stroke));
    if (bm.w <= 0 || bm.h <= 0) continue;
    const int64_t px = bm.left + static_cast<int64_t>(ix);
    // Vertically the glyph is rounded to a whole pixel, with no fraction passed on.
    const int64_t py = bm.top + static_cast<int64_t>(std::round(g.Y - line->Baseline));
    // The first bitmap sets the bounds outright; growing them from zero would always take in the
    // origin.
    if (all.empty()) {
      x0 = px, y0 = py, x1 = px + bm.w, y1 = py + bm.h;
    } else {
      x0 = std::min(x0, px), y0 = std::min(y0, py);
      x1 = std::max(x1, px + bm.w), y1 = std::max(y1, py + bm.h);
    }
    all.push_back({px, py, std::move(bm)});
  }
  if (all.empty()) return out;
  out.Left = static_cast<int>(x0);
  out.Top = static_cast<int>(y0);
  out.W = static_cast<int>(x1 - x0);
  out.H = static_cast<int>(y1 - y0);
  out.Pix.assign(static_cast<size_t>(out.W) * out.H, 0);
  for (const placed& p : all) {
    // Colour glyph images carry RGBA; their alpha is the coverage.
    const int64_t step = p.bm.pix.size() >= static_cast<size_t>(4 * p.bm.w * p.bm.h) && p.bm.color ? 4 : 1;
    // A buffer shorter than its stated size is skipped instead of being read past its end.
    if (p.bm.pix.size() < static_cast<size_t>(step * p.bm.w * p.bm.h)) continue;
    for (int64_t y = 0; y < p.bm.h; y++) {
      for (int64_t x = 0; x < p.bm.w; x++) {
        // With four bytes per pixel this picks the last one, the alpha; with one byte it picks the
        // coverage itself.
        const uint8_t c = p.bm.pix[static_cast<size_t>((y * p.bm.w + x) * step + (step - 1))];
        uint8_t& o = out.Pix[static_cast<size_t>((p.y - y0 + y) * out.W + (p.x - x0 + x))];
        // Overlapping glyphs add up and stop at 255: 200 + 100 gives 255, where a plain byte would
        // wrap to 44.
        o = static_cast<uint8_t>(std::min(255, o + c));
      }
    }
  }
  return out;
}

scene::Rect fitIn(Fit fit, const scene::Rect& box, float iw, float ih) {
  // Written as a negated comparison so that a NaN size also falls back to the whole box.
  if (!(iw > 0) || !(ih > 0) || fit == FitFill) return box;
  float s = 1;
  switch (fit) {
    case FitContain: s = std::min(box.W / iw, box.H / ih); break;
    case FitCover: s = std::max(box.W / iw, box.H / ih); break;
    case FitScaleDown: s = std::min({box.W / iw, box.H / ih, 1.0f}); break;
    default: s = 1; break;
  }
  // Centres the scaled image. A 200 × 100 image in a 100 × 100 box becomes 100 × 50 at y 25 with
  // contain, and stays 200 × 100 at x -50 with cover.
  return {box.X + (box.W - iw * s) * 0.5f, box.Y + (box.H - ih * s) * 0.5f, iw * s, ih * s};
}

scene::Rect Painter::fitted(Fit fit, const scene::Rect& box, float iw, float ih) const {
  scene::Rect f = fitIn(fit, box, iw, ih);
  if ((imagePos[0] != 0 || imagePos[1] != 0) && !sameRect(f, box)) {
    // A position of -0.5 aligns to the start, 0 centres and 0.5 aligns to the end. With cover the
    // free space is negative: for a width of 200 in a box of 100, 0.5 gives an X of -100, which
    // shows the right half.
    f.X = box.X + (imagePos[0] + 0.5f) * (box.W - f.W);
    f.Y = box.Y + (imagePos[1] + 0.5f) * (box.H - f.H);
  }
  return f;
}

void Painter::Image(const ImageSource& src, const scene::Rect& box, Fit fit) {
  if (const auto* bp = std::get_if<std::shared_ptr<Bitmap>>(&src)) {
    Bitmap* b = bp->get();
    if (b == nullptr || b->w == 0 || b->h == 0 || !b->img) return;
    float iw = static_cast<float>(b->w), ih = static_cast<float>(b->h);
    const scene::Rect f = fitted(fit, box, iw, ih);
    std::shared_ptr<scene::Image> img = b->img;
    bool pixelated = b->pixelated;
    const auto p = snap(f.X, f.Y, f.W, f.H);
    if (p[2] > 0 && p[3] > 0) {
      // Source pixels per device pixel on the less reduced axis. Above 1 the image is being shrunk
      // and hard pixels are turned off; from 2 a smaller level can stand in.
      const float r = std::min(iw / p[2], ih / p[3]);
      if (r > 1) pixelated = false;
      if (r >= 2) {
        auto level = b->smaller(r);
        if (level && level != img && img->W > 0 && img->H > 0) {
          // The source size follows the level, because image() works out the source rectangle in
          // pixels of the image it is given.
          iw *= static_cast<float>(level->W) / static_cast<float>(img->W);
          ih *= static_cast<float>(level->H) / static_cast<float>(img->H);
          img = std::move(level);
        }
      }
    }
    image(img, pixelated, box, f, iw, ih);
    return;
  }
  if (const auto* sp = std::get_if<std::shared_ptr<const SVG>>(&src)) {
    const SVG* s = sp->get();
    if (s == nullptr || !(s->w > 0) || !(s->h > 0) || e == nullptr) return;
    const scene::Rect f = fitted(fit, box, s->w, s->h);
    const auto p = snap(f.X, f.Y, f.W, f.H);
    // The test is phrased so that NaN fails it as well, and it bounds the values before they
    // become integers.
    if (!(p[2] >= 1 && p[2] <= 4096 && p[3] >= 1 && p[3] <= 4096)) return;
    const int64_t pw = static_cast<int64_t>(p[2]), ph = static_cast<int64_t>(p[3]);
    // Opaque black unless the document uses the current colour and one is set. Leaving other
    // documents at black keeps a change of text colour from making a new cache key for them.
    std::array<uint8_t, 4> current{0, 0, 0, 255};
    if (s->doc.UsesCurrentColor() && !zeroColor(imageCurrent)) {
      const style::Color c = resolve(imageCurrent);
      current = {c.R, c.G, c.B, c.A};
    }
    pictureKey key{s->id, pw, ph, darkIn(*s, e->theme.get()), fit == FitFill, current};
    auto img = picture(*e, *s, at, key);
    // The picture already has the target's pixel size, so it is sampled one to one.
    image(img, false, box, f, static_cast<float>(pw), static_cast<float>(ph));
  }
}

void Painter::image(const std::shared_ptr<scene::Image>& img, bool pixelated, const scene::Rect& box,
                    const scene::Rect& f, float iw, float ih) {
  const auto q = snap(f.X, f.Y, f.W, f.H);
  const auto b = snap(box.X, box.Y, box.W, box.H);
  // Only the overlap of image and box is drawn, and the source is cut to match. With cover, a 200
  // × 100 image at x -50 in a 100 × 100 box gives left 0, width 100 and a source that starts at
  // 50.
  const float left = std::max(q[0], b[0]), top = std::max(q[1], b[1]);
  const float width = std::min(q[0] + q[2], b[0] + b[2]) - left;
  const float height = std::min(q[1] + q[3], b[1] + b[3]) - top;
  if (!(width > 0) || !(height > 0) || !(q[2] > 0) || !(q[3] > 0)) return;
  const float sx = iw / q[2], sy = ih / q[3];
  scene::Op op;
  op.Kind = scene::kOpImage;
  op.Rect = {left, top, width, height};
  op.Image = img;
  op.Src = {(left - q[0]) * sx, (top - q[1]) * sy, sx * width, sy * height};
  op.Grayscale = imageGray;
  op.Pixelated = pixelated;
  if (imageRadii[0] != 0 || imageRadii[1] != 0 || imageRadii[2] != 0 || imageRadii[3] != 0) {
    op.Radii = {imageRadii[0] * scale, imageRadii[1] * scale, imageRadii[2] * scale, imageRadii[3] * scale};
  }
  add(op);
}

bool Painter::outOfView(float x, float y, float w, float h) {
  scene::Rect c{clip.X * scale, clip.Y * scale, clip.W * scale, clip.H * scale};
  scene::Rect r{x, y, w, h};
  // Under a transform the clip and the rectangle are no longer in the same space, so the
  // transformed bounds are held against the whole scene instead. With perspective, or without a
  // scene size, the answer is that it may be visible.
  if (xf.Set) {
    if (xf.HasPerspective() || s == nullptr || s->Width <= 0 || s->Height <= 0) return false;
    r = xf.Bounds(r);
    c = {0, 0, static_cast<float>(s->Width), static_cast<float>(s->Height)};
  }
  // Rectangles that only touch do not overlap and count as out of view.
  if (c.X + c.W > r.X && r.X + r.W > c.X && c.Y + c.H > r.Y && r.Y + r.H > c.Y) return false;
  culls++;
  return true;
}

void Painter::ImageRegion(const std::shared_ptr<Bitmap>& bitmap, scene::Rect src, const scene::Rect& dst,
                          std::initializer_list<ImageRegionOptions> options) {
  Bitmap* b = bitmap.get();
  if (b == nullptr || b->w == 0 || b->h == 0 || !b->img) return;
  // An empty or NaN source stands for the whole bitmap.
  if (!(src.W > 0) || !(src.H > 0)) src = {0, 0, static_cast<float>(b->w), static_cast<float>(b->h)};
  const auto d = snap(dst.X, dst.Y, dst.W, dst.H);
  if (!(d[2] > 0) || !(d[3] > 0) || outOfView(d[0], d[1], d[2], d[3])) return;
  std::shared_ptr<scene::Image> img = b->img;
  bool pixelated = b->pixelated;
  const float r = std::min(src.W / d[2], src.H / d[3]);
  if (r > 1) {
    pixelated = false;
    if (r >= 2) {
      auto level = b->smaller(r);
      if (level && level != img && img->W > 0 && img->H > 0) {
        const float kx = static_cast<float>(level->W) / static_cast<float>(img->W);
        const float ky = static_cast<float>(level->H) / static_cast<float>(img->H);
        // The region moves into the level's pixels: {400, 0, 400, 400} on a level of half the size
        // becomes {200, 0, 200, 200}.
        src = {src.X * kx, src.Y * ky, src.W * kx, src.H * ky};
        img = std::move(level);
      }
    }
  }
  scene::Color tint;
  // Only the first options entry is read.
  if (options.size() > 0) {
    const ImageRegionOptions& o = *options.begin();
    // A flip starts at the far edge and runs backwards: X 10 and W 30 become X 40 and W -30. It
    // comes after the level is chosen, since the ratio there needs positive sizes.
    if (o.FlipX) {
      src.X += src.W;
      src.W = -src.W;
    }
    if (o.FlipY) {
      src.Y += src.H;
      src.H = -src.H;
    }
    if (o.Tint.set) tint = sceneColor(resolve(o.Tint));
  }
  scene::Op op;
  op.Kind = scene::kOpImage;
  op.Rect = {d[0], d[1], d[2], d[3]};
  op.Image = std::move(img);
  op.Src = src;
  op.Color = tint;
  op.Pixelated = pixelated;
  add(op);
}

void Painter::Icon(const std::shared_ptr<const SVG>& svg, const scene::Rect& box, style::Color color) {
  const style::Color c = resolve(color);
  const SVG* s = svg.get();
  if (s == nullptr || c.A == 0 || e == nullptr) return;
  const scene::Rect f = fitIn(FitContain, box, s->w, s->h);
  const auto p = snap(f.X, f.Y, f.W, f.H);
  if (!(p[2] >= 1 && p[2] <= 4096 && p[3] >= 1 && p[3] <= 4096)) return;
  const uint32_t pw = static_cast<uint32_t>(p[2]), ph = static_cast<uint32_t>(p[3]);
  const bool dark = darkIn(*s, e->theme.get());
  // The maker runs under the text system's lock: it draws without fonts, as a
  // font provider over the same system would deadlock.
  std::shared_ptr<const SVG> keep = svg;
  const text::GlyphImage g = textSys().mask(
      iconHash(dark, s->id, pw, ph),
      [keep, pw, ph, dark]() {
        text::maskPixels m;
        m.w = pw;
        m.h = ph;
        std::vector<uint8_t> rgba(static_cast<size_t>(pw) * ph * 4, 0);
        svg::DrawOptions o;
        o.Dark = dark && keep->doc.UsesColorScheme();
        keep->doc.Draw(svg::Image{rgba, static_cast<int>(4 * pw),
                                  svg::irect{0, 0, static_cast<int>(pw), static_cast<int>(ph)}},
                       o);
        m.pix.resize(static_cast<size_t>(pw) * ph);
        // Only the alpha is kept, so the document's own colours do not show; the glyph's colour
        // supplies the tint.
        for (size_t i = 0; i < m.pix.size(); i++) m.pix[i] = rgba[4 * i + 3];
        return m;
      },
      true);
  if (!g.OK) return;
  scene::Glyph gl;
  gl.X = p[0];
  gl.Y = p[1];
  gl.W = g.W;
  gl.H = g.H;
  gl.U = g.X;
  gl.V = g.Y;
  gl.UW = g.W;
  gl.VH = g.H;
  gl.Color = {c.R, c.G, c.B, textAlpha(c.A, opacity)};
  // Taken before the push, so that the op covers exactly the one new glyph. The scene needs this->
  // here because the local s is the document.
  const int32_t first = static_cast<int32_t>(this->s->Glyphs.size());
  this->s->Glyphs.push_back(gl);
  scene::Op op;
  op.Kind = scene::kOpGlyphs;
  op.Start = first;
  op.End = first + 1;
  op.Transform = xf;
  // Straight into the ops: the opacity is already in the glyph's alpha.
  this->s->Ops.push_back(std::move(op));
}

}  // namespace vesk::ui
