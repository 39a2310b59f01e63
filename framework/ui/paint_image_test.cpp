/*
 * Paints bitmaps, SVG documents and icons into a test window and compares the recorded scene
 * operations with hand-computed rectangles, sources and pixels. A draw callback calls the Painter,
 * Frame runs it, and imageOps picks the image and glyph-run operations out of the painted scene.
 * Single-frame tests mostly go through paintOnce. Tests about picture reuse keep their PaintWin,
 * mark a node dirty and paint again, because what they check is which Image object survives from
 * frame to frame. Parsing and the fit arithmetic are also tested directly, without a window.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "framework/base/misuse.h"
#include "framework/internal/text/system.h"
#include "framework/ui/bitmap.h"
#include "framework/ui/paint_testing.h"
#include "framework/ui/svg_image.h"

namespace vesk::ui {
namespace {

using testing::PaintWin;
using testing::Rgb;
using testing::Sized;

// Fills all four channels with 200, alpha included, so tests can tell bitmaps apart by size and
// identity but not by content. The stride is 4 * w bytes, with no row padding.
std::shared_ptr<Bitmap> solid(int64_t w, int64_t h) {
  auto p = std::make_shared<scene::Picture>();
  p->max_x = w;
  p->max_y = h;
  p->stride = 4 * w;
  p->pix.assign(static_cast<size_t>(4 * w * h), 200);
  return NewBitmap(std::move(p));
}

std::vector<scene::Op> imageOps(const scene::Scene& s) {
  std::vector<scene::Op> out;
  for (const auto& op : s.Ops) {
    // Glyph runs are kept as well as images because icons arrive as masks in a glyph run.
    if (op.Kind == scene::kOpImage || op.Kind == scene::kOpGlyphs) out.push_back(op);
  }
  return out;
}

// Compares with a tolerance of 0.001 per field, as scaled rectangles are floats. A NaN in either
// rectangle makes the comparison false. Negative sizes are compared as they stand, which the
// flipped sources rely on.
bool sameR(const scene::Rect& a, const scene::Rect& b) {
  return std::abs(a.X - b.X) < 1e-3f && std::abs(a.Y - b.Y) < 1e-3f && std::abs(a.W - b.W) < 1e-3f &&
         std::abs(a.H - b.H) < 1e-3f;
}
std::string str(const scene::Rect& r) { return fmt::format("({}, {}, {}, {})", r.X, r.Y, r.W, r.H); }

// One frame of a node whose draw callback runs |fn|.
std::vector<scene::Op> paintOnce(float w, float h, const std::function<void(Painter&)>& fn) {
  PaintWin win(1200, 1200);
  nodeID n = win.Box(win.e.root, Sized(w, h));
  // The node's own rectangle is dropped, so callers state their boxes as plain numbers. fn is
  // captured by reference, which holds because the window dies before paintOnce returns.
  win.X(n).draw = [&](Painter& p, const scene::Rect&) { fn(p); };
  win.Frame();
  // The operations are copied out and share ownership of their images, so both outlive the window.
  // The Start and End of a glyph run index the scene's Glyphs and mean nothing once the window is
  // gone; a test that needs the glyphs must keep its own PaintWin.
  return imageOps(win.Painted());
}

TEST(PaintImage, FitModes) {
  auto b = solid(400, 200);
  struct Case {
    const char* name;
    Fit fit;
    scene::Rect box;
    // Shift from the centred position as a share of the free space. A 100 x 50 picture in a 100 x
    // 100 box leaves 50 free: 0 gives y = 25, -0.5 gives 25 - 25 = 0 and 0.5 gives 50.
    std::array<float, 2> pos;
    scene::Rect rect, src;
    int level;  // -1: the full image
  };
  // The bitmap is 400 x 200, so level 0 is 200 x 100 and level 1 is 100 x 50, and src is in pixels
  // of the level used. Contain scales by 0.25 and takes level 1 whole. Cover scales by 0.5, takes
  // level 0 and cuts (200 - 100) / 2 = 50 from each side. None keeps the full image and starts at
  // (400 - 100) / 2 = 150 and (200 - 100) / 2 = 50.
  const Case kCases[] = {
      {"contain", FitContain, {0, 0, 100, 100}, {0, 0}, {0, 25, 100, 50}, {0, 0, 100, 50}, 1},
      {"cover samples level 0", FitCover, {0, 0, 100, 100}, {0, 0}, {0, 0, 100, 100}, {50, 0, 100, 100}, 0},
      {"fill", FitFill, {0, 0, 100, 100}, {0, 0}, {0, 0, 100, 100}, {0, 0, 200, 100}, 0},
      {"scale down", FitScaleDown, {0, 0, 1000, 1000}, {0, 0}, {300, 400, 400, 200}, {0, 0, 400, 200}, -1},
      {"none is clipped to the box", FitNone, {0, 0, 100, 100}, {0, 0}, {0, 0, 100, 100}, {150, 50, 100, 100}, -1},
      {"top edge", FitContain, {0, 0, 100, 100}, {0, -0.5f}, {0, 0, 100, 50}, {0, 0, 100, 50}, 1},
      {"bottom edge", FitContain, {0, 0, 100, 100}, {0, 0.5f}, {0, 50, 100, 50}, {0, 0, 100, 50}, 1},
  };
  for (const Case& c : kCases) {
    auto ops = paintOnce(1000, 1000, [&](Painter& p) {
      p.imagePos = c.pos;
      p.Image(b, c.box, c.fit);
      p.imagePos = {};
    });
    // An assertion rather than an expectation, because the lines below index ops[0].
    ASSERT_EQ(ops.size(), 1u) << c.name;
    EXPECT_TRUE(sameR(ops[0].Rect, c.rect)) << c.name << " rect " << str(ops[0].Rect);
    EXPECT_TRUE(sameR(ops[0].Src, c.src)) << c.name << " src " << str(ops[0].Src);
    EXPECT_EQ(ops[0].Image, c.level < 0 ? b->img : b->levels.at(c.level)) << c.name;
  }
}

TEST(PaintImage, LevelsAndDegenerateSources) {
  // A third of its size samples the half-size level, in level pixels.
  auto b = solid(300, 300);
  // Level 0 is 150 pixels wide and still covers the 100 drawn; a further halving to 75 would have
  // to be enlarged.
  auto ops = paintOnce(100, 100, [&](Painter& p) { p.Image(b, {0, 0, 100, 100}, FitContain); });
  ASSERT_EQ(ops.size(), 1u);
  EXPECT_EQ(ops[0].Image, b->levels.at(0));
  EXPECT_TRUE(sameR(ops[0].Src, {0, 0, 150, 150})) << str(ops[0].Src);
  EXPECT_FALSE(ops[0].Pixelated);

  // Pixelated applies only at or above the bitmap's own size.
  auto px = solid(10, 10);
  px->pixelated = true;
  // The 10 x 10 bitmap is enlarged by the first call and shrunk by the second, so only the first
  // operation keeps the flag.
  ops = paintOnce(100, 100, [&](Painter& p) {
    p.Image(px, {0, 0, 100, 100}, FitContain);
    p.Image(px, {0, 0, 5, 8}, FitFill);
  });
  ASSERT_EQ(ops.size(), 2u);
  EXPECT_TRUE(ops[0].Pixelated);
  EXPECT_FALSE(ops[1].Pixelated);

  auto empty = NewBitmap(nullptr);
  // Four ways to have nothing to draw: a bitmap without a picture, a null bitmap, an empty source,
  // and a good bitmap in a box of zero width.
  ops = paintOnce(100, 100, [&](Painter& p) {
    p.Image(empty, {0, 0, 100, 100}, FitContain);
    p.Image(std::shared_ptr<Bitmap>(), {0, 0, 100, 100}, FitContain);
    p.Image(ImageSource{}, {0, 0, 100, 100}, FitContain);
    p.Image(b, {0, 0, 0, 100}, FitContain);
  });
  EXPECT_TRUE(ops.empty());
}

TEST(PaintImage, RadiiAndGray) {
  auto b = solid(100, 100);
  PaintWin win(300, 300);
  win.e.scale = 2;
  nodeID n = win.Box(win.e.root, Sized(100, 100));
  win.X(n).draw = [&](Painter& p, const scene::Rect&) {
    p.imageRadii = {1, 2, 3, 4};
    p.imageGray = true;
    p.Image(b, {0, 0, 50, 50}, FitContain);
    p.imageRadii = {};
    p.imageGray = false;
  };
  win.Frame();
  auto ops = imageOps(win.Painted());
  ASSERT_EQ(ops.size(), 1u);
  EXPECT_TRUE(ops[0].Grayscale);
  // Radii reach the operation in device pixels: at scale 2, 1 becomes 2 and 4 becomes 8.
  EXPECT_EQ(ops[0].Radii[0], 2);
  EXPECT_EQ(ops[0].Radii[3], 8);
  EXPECT_FALSE(ops[0].Continuous);
}

TEST(PaintImage, ImageRegion) {
  auto b = solid(40, 20);
  style::Color red = Rgb(255, 0, 0);
  auto ops = paintOnce(100, 100, [&](Painter& p) {
    // A flip is a negative source size that starts from the far edge: x = 10 + 20 = 30 with width
    // -20.
    p.ImageRegion(b, {10, 0, 20, 20}, {0, 0, 20, 20}, {{.FlipX = true}});
    // An empty region stands for the whole bitmap, so the vertical flip starts at y = 20 with
    // height -20.
    p.ImageRegion(b, {}, {0, 0, 40, 20}, {{.FlipY = true, .Tint = red}});
    p.ImageRegion(b, {0, 0, 40, 20}, {0, 0, 10, 5});
  });
  ASSERT_EQ(ops.size(), 3u);
  EXPECT_TRUE(sameR(ops[0].Src, {30, 0, -20, 20})) << str(ops[0].Src);
  EXPECT_EQ(ops[0].Color, scene::Color{}) << "an unset tint leaves the image untinted";
  EXPECT_TRUE(sameR(ops[1].Src, {0, 20, 40, -20})) << str(ops[1].Src);
  EXPECT_EQ(ops[1].Color, (scene::Color{255, 0, 0, 255}));
  // Four times smaller: level 1 (10 x 5), in its pixels.
  EXPECT_EQ(ops[2].Image, b->levels.at(1));
  EXPECT_TRUE(sameR(ops[2].Src, {0, 0, 10, 5})) << str(ops[2].Src);
}

// Culling comes before any level is made.
TEST(PaintImage, ImageRegionOutOfViewIsCulledFirst) {
  auto b = solid(400, 400);
  // Starts at -1 so that the test also fails if the callback never runs.
  int64_t culls = -1;
  auto ops = paintOnce(100, 100, [&](Painter& p) {
    const scene::Rect saved = p.clip;
    const int64_t before = p.culls;
    p.clip = {0, 0, 50, 50};
    p.ImageRegion(b, {}, {60, 0, 20, 20});
    p.ImageRegion(b, {}, {50, 0, 20, 20});  // touches the edge only
    culls = p.culls - before;
    p.clip = saved;
  });
  EXPECT_TRUE(ops.empty());
  EXPECT_EQ(culls, 2);
  // Drawing 400 pixels into 20 would call for a reduced level, so an empty list shows that culling
  // came first.
  EXPECT_TRUE(b->levels.empty());
}

// The fill is currentColor, so the pixels depend on the colour given at paint time; the tests
// below use that to tell pictures apart.
constexpr char kDoc[] =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="12"><rect width="24" height="12" fill="currentColor"/></svg>)";

std::span<const uint8_t> bytes(const char* s) { return {reinterpret_cast<const uint8_t*>(s), std::strlen(s)}; }

TEST(ParseSVG, SizesIdsAndErrors) {
  auto a = ParseSVG(bytes(kDoc));
  auto b = ParseSVG(bytes(kDoc));
  ASSERT_TRUE(a && b);
  EXPECT_EQ((*a)->w, 24);
  EXPECT_EQ((*a)->h, 12);
  // Identical bytes parsed twice still get different ids, and the later parse gets the larger one.
  EXPECT_GT((*b)->id, (*a)->id);
  // Both sizes exceed the largest float, about 3.4e38, and are clamped to it instead of becoming
  // infinite.
  auto huge = ParseSVG(bytes(R"(<svg xmlns="http://www.w3.org/2000/svg" width="1e300" height="1e39"/>)"));
  ASSERT_TRUE(huge);
  EXPECT_EQ((*huge)->w, std::numeric_limits<float>::max());
  EXPECT_EQ((*huge)->h, std::numeric_limits<float>::max());
  auto bad = ParseSVG(bytes("<svg"));
  ASSERT_FALSE(bad);
  // rfind with position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(bad.error().Message().rfind("svg: ", 0), 0u) << bad.error().Message();
  try {
    MustParseSVG(bytes("<svg"));
    ADD_FAILURE() << "no error raised";
  } catch (const std::exception& e) {
    EXPECT_EQ(std::string(e.what()), "ui: " + bad.error().Message());
  }
}

TEST(PaintImage, SVGPictures) {
  auto doc = MustParseSVG(bytes(kDoc));
  PaintWin win(600, 300);
  nodeID a = win.Box(win.e.root, Sized(48, 24));
  nodeID b = win.Box(win.e.root, Sized(48, 24));
  style::Color colorB = Rgb(0, 0, 255);
  // The callback holds a pointer to the colour and reads it at paint time. Assigning colorB later
  // therefore changes the next paint without a new callback, but the node must be marked dirty as
  // well.
  auto draw = [&](style::Color* c) {
    return [&doc, c](Painter& p, const scene::Rect& r) {
      p.imageCurrent = *c;
      p.Image(doc, r, FitContain);
      p.imageCurrent = {};
    };
  };
  style::Color colorA = Rgb(0, 0, 255);
  win.X(a).draw = draw(&colorA);
  win.X(b).draw = draw(&colorB);
  win.Frame();
  auto ops = imageOps(win.Painted());
  ASSERT_EQ(ops.size(), 2u);
  EXPECT_EQ(ops[0].Image, ops[1].Image) << "same document, size and colour: one picture";
  auto shared = ops[0].Image;
  ASSERT_EQ(shared->W, 48);
  // Bytes 0 to 3 of a pixel are red, green, blue and alpha, so this first pixel is blue.
  EXPECT_EQ(shared->Pix[0], 0);
  EXPECT_EQ(shared->Pix[2], 255);
  EXPECT_TRUE(sameR(ops[0].Src, {0, 0, 48, 24}));

  colorB = Rgb(255, 0, 0);
  win.e.mark(b, kDirtyPaint | 64);
  win.Frame();
  ops = imageOps(win.Painted());
  ASSERT_EQ(ops.size(), 2u);
  EXPECT_EQ(ops[0].Image, shared) << "the shared picture stays for the other node";
  EXPECT_NE(ops[1].Image, shared);
  EXPECT_EQ(ops[1].Image->Pix[0], 255);
  EXPECT_EQ(shared->Pix[2], 255);

  // The node alone with its picture: a colour change takes it over, buffer and all.
  auto own = ops[1].Image;
  // The buffer address and version are noted before the repaint. Afterwards the same address with
  // a higher version shows that the pixels were redrawn in place, not in a new picture.
  const uint8_t* buf = own->Pix.data();
  const uint64_t v = own->Version();
  colorB = Rgb(0, 255, 0);
  win.e.mark(b, kDirtyPaint | 64);
  win.Frame();
  ops = imageOps(win.Painted());
  ASSERT_EQ(ops.size(), 2u);
  EXPECT_EQ(ops[1].Image, own);
  EXPECT_EQ(own->Pix.data(), buf);
  EXPECT_GT(own->Version(), v);
  EXPECT_EQ(own->Pix[1], 255);
  EXPECT_EQ(own->Pix[0], 0);
}

// A picture already drawn in this frame is on screen: the same node drawing the
// document again in another colour must not repaint it underneath.
TEST(PaintImage, OneNodeDrawsADocumentInTwoColours) {
  auto doc = MustParseSVG(bytes(kDoc));
  PaintWin win(300, 300);
  nodeID n = win.Box(win.e.root, Sized(48, 48));
  win.X(n).draw = [&](Painter& p, const scene::Rect&) {
    p.imageCurrent = Rgb(255, 0, 0);
    p.Image(doc, {0, 0, 48, 24}, FitContain);
    p.imageCurrent = Rgb(0, 0, 255);
    p.Image(doc, {0, 24, 48, 24}, FitContain);
    p.imageCurrent = {};
  };
  std::vector<std::shared_ptr<scene::Image>> first;
  std::vector<uint64_t> versions;
  for (int frame = 0; frame < 3; frame++) {
    if (frame > 0) win.e.mark(n, kDirtyPaint | 64);
    win.Frame();
    auto ops = imageOps(win.Painted());
    ASSERT_EQ(ops.size(), 2u) << "frame " << frame;
    ASSERT_NE(ops[0].Image, ops[1].Image) << "frame " << frame;
    EXPECT_EQ(ops[0].Image->Pix[0], 255) << "frame " << frame << ": the red one";
    EXPECT_EQ(ops[0].Image->Pix[2], 0) << "frame " << frame << ": the red one";
    EXPECT_EQ(ops[1].Image->Pix[0], 0) << "frame " << frame << ": the blue one";
    EXPECT_EQ(ops[1].Image->Pix[2], 255) << "frame " << frame << ": the blue one";
    if (frame == 0) {
      // Holding the images keeps them alive, so an equal pointer in a later frame means the same
      // picture and not a new one at a reused address.
      first = {ops[0].Image, ops[1].Image};
      versions = {ops[0].Image->Version(), ops[1].Image->Version()};
      continue;
    }
    // Both stay cached: nothing is drawn again.
    EXPECT_EQ(ops[0].Image, first[0]) << "frame " << frame;
    EXPECT_EQ(ops[1].Image, first[1]) << "frame " << frame;
    EXPECT_EQ(ops[0].Image->Version(), versions[0]) << "frame " << frame;
    EXPECT_EQ(ops[1].Image->Version(), versions[1]) << "frame " << frame;
  }
}

TEST(PaintImage, OversizedAndEmptyPicturesPaintNothing) {
  auto doc = MustParseSVG(bytes(kDoc));
  // Each call has one reason to paint nothing: a picture too large, one under a pixel in size, a
  // fully transparent colour, and a null document.
  auto ops = paintOnce(100, 100, [&](Painter& p) {
    p.Image(doc, {0, 0, 5000, 2500}, FitContain);
    p.Icon(doc, {0, 0, 0.4f, 0.4f}, Rgb(0, 0, 0));
    p.Icon(doc, {0, 0, 24, 12}, Rgb(0, 0, 0, 0));
    p.Icon(std::shared_ptr<const SVG>(), {0, 0, 24, 12}, Rgb(0, 0, 0));
  });
  EXPECT_TRUE(ops.empty());
}

TEST(PaintImage, IconsAreTintedMasks) {
  auto doc = MustParseSVG(bytes(kDoc));
  PaintWin win(300, 300);
  nodeID n = win.Box(win.e.root, Sized(48, 48));
  style::Color c = Rgb(10, 20, 30, 128);
  win.X(n).draw = [&](Painter& p, const scene::Rect&) {
    const float o = p.opacity;
    p.opacity = 0.5f;
    // The 24 x 12 icon is fitted into 48 x 48 as 48 x 24 and centred, which puts it at y = (48 -
    // 24) / 2 = 12. Its alpha is 128 * 0.5 = 64.
    p.Icon(doc, {0, 0, 48, 48}, c);
    p.opacity = o;
  };
  win.Frame();
  // The scene itself is needed here, since the operation only holds a range of indices into its
  // Glyphs.
  const scene::Scene& s = win.Painted();
  auto ops = imageOps(s);
  ASSERT_EQ(ops.size(), 1u);
  EXPECT_EQ(ops[0].Kind, scene::kOpGlyphs);
  ASSERT_EQ(ops[0].End - ops[0].Start, 1);
  const scene::Glyph& g = s.Glyphs[ops[0].Start];
  EXPECT_EQ(g.Color, (scene::Color{10, 20, 30, 64}));
  EXPECT_EQ(g.X, 0);
  EXPECT_EQ(g.Y, 12);
  EXPECT_EQ(g.W, 48);
  EXPECT_EQ(g.H, 24);
  EXPECT_EQ(g.UW, 48);
  EXPECT_EQ(ops[0].Opacity, 0) << "the opacity is in the glyph's alpha only";
}

// SVG text is laid out and rasterised by the window's text system.
TEST(PaintImage, SVGTextThroughTheTextSystem) {
  constexpr char kText[] =
      R"(<svg xmlns="http://www.w3.org/2000/svg" width="80" height="20"><text x="0" y="15" font-family="Vesk Mono" font-size="16">ABCD</text></svg>)";
  auto doc = MustParseSVG(bytes(kText));
  auto ops = paintOnce(80, 20, [&](Painter& p) { p.Image(doc, {0, 0, 80, 20}, FitFill); });
  ASSERT_EQ(ops.size(), 1u);
  const auto& pix = ops[0].Image->Pix;
  int inked = 0;
  // Starts at 3 and steps by 4 to visit alpha bytes only, counting pixels that are more than half
  // covered.
  for (size_t i = 3; i < pix.size(); i += 4) inked += pix[i] > 128;
  EXPECT_GT(inked, 40) << "the letters were drawn";
  svgFonts fonts(text::System::Shared());
  svg::Font f;
  f.Family = "Vesk Mono";
  f.Size = 16;
  // The fixture font draws every letter 0.5 em wide.
  EXPECT_NEAR(fonts.Measure("ABCD", f).advance, 32, 0.01);
  EXPECT_EQ(fonts.Measure("", f).advance, 0);
}

TEST(FitIn, Table) {
  struct Case {
    Fit fit;
    float iw, ih;
    scene::Rect want;
  };
  // The box is 100 x 100 at (10, 20), so its centre is (60, 70). None gives x = 60 - 200 = -140
  // and y = 70 - 100 = -30; unlike the rectangles Image records, these results are not clipped to
  // the box. A source of zero width has no ratio to keep and gets the box itself.
  const Case kCases[] = {
      {FitContain, 400, 200, {10, 45, 100, 50}},
      {FitCover, 400, 200, {-40, 20, 200, 100}},
      {FitFill, 400, 200, {10, 20, 100, 100}},
      {FitScaleDown, 40, 20, {40, 60, 40, 20}},
      {FitNone, 400, 200, {-140, -30, 400, 200}},
      {FitContain, 0, 200, {10, 20, 100, 100}},
  };
  for (const Case& c : kCases) {
    auto r = fitIn(c.fit, {10, 20, 100, 100}, c.iw, c.ih);
    EXPECT_TRUE(sameR(r, c.want)) << static_cast<int>(c.fit) << " " << str(r);
  }
}

}  // namespace
}  // namespace vesk::ui
