/*
 * Pins down the exact results that scene readers depend on: corner fitting, text gamma, colour
 * conversion, index lookups, effect-word storage, canvas order and picture conversion. Most tests
 * walk a table of cases and print the case's name or inputs on failure, so a new edge case is
 * usually one more row. The Scene tests build a scene by hand, fill its arrays directly and then
 * call one lookup or mutator. Ownership is checked through reference counts and buffer addresses,
 * which makes the order of moves, resets and scope ends significant there. Each test builds its
 * own objects, so no scene or image carries over between them.
 */
#include "framework/internal/scene/scene.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/internal/scene/atlas.h"

namespace vesk::scene {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Signs are compared separately because a float comparison treats 0 and -0 as equal. The sign of a
// radius matters here: a negative value, -0 included, carries the continuous-corner mark.
void ExpectQuad(const Quad& got, const Quad& want, const char* name) {
  for (int i = 0; i < 4; i++) {
    EXPECT_FLOAT_EQ(got[i], want[i]) << name << " [" << i << "]";
    EXPECT_EQ(std::signbit(got[i]), std::signbit(want[i])) << name << " sign [" << i << "]";
  }
}

// In the 100 x 40 case the left and right edges each need 30 + 30 = 60 but hold 40, so every
// radius shrinks by 40/60 to 20. The factor is shared, so the tightest edge also shrinks corners
// that would fit elsewhere. An infinite radius drives that factor to 0, where infinity times 0
// would give NaN, yet the expected result is four plain zeros.
TEST(FitRadii, Table) {
  struct Case {
    const char* name;
    Rect r;
    Quad radii, want;
  };
  const Case kCases[] = {
      {"zero width", {0, 0, 0, 50}, {5, 5, 5, 5}, {0, 0, 0, 0}},
      {"fits unchanged", {0, 0, 100, 100}, {10, 20, 30, 40}, {10, 20, 30, 40}},
      {"negative radius", {0, 0, 100, 100}, {-4, 5, 5, 5}, {0, 5, 5, 5}},
      {"scaled by 40/60", {0, 0, 100, 40}, {30, 30, 30, 30}, {20, 20, 20, 20}},
      {"tightest edge wins", {0, 0, 10, 100}, {10, 10, 0, 0}, {5, 5, 0, 0}},
      {"sum exactly the edge", {0, 0, 20, 20}, {10, 10, 10, 10}, {10, 10, 10, 10}},
      // Both renderers draw what comes out, so no NaN may: a radius that is
      // not a number is a square corner and takes no room on its edges.
      {"NaN radius is square", {0, 0, 100, 100}, {kNaN, 10, 10, 10}, {0, 10, 10, 10}},
      {"NaN radius does not hide a long neighbour", {0, 0, 50, 200}, {kNaN, 100, 0, 0}, {0, 50, 0, 0}},
      {"infinite radius leaves no corner", {0, 0, 100, 100}, {kInf, 10, 10, 10}, {0, 0, 0, 0}},
  };
  for (const Case& c : kCases) ExpectQuad(FitRadii(c.r, c.radii), c.want, c.name);
}

// Each corner loses the larger of its two adjacent border widths. With widths 1, 2, 3, 4 and
// radius 20, top-left gives 20 - max(1, 4) = 16 and top-right 20 - max(1, 2) = 18. A continuous
// radius is reduced by magnitude, so -10 with width 2 becomes -8, and its zero neighbours come
// back as -0 to keep the mark on all four.
TEST(InnerRadii, Table) {
  struct Case {
    const char* name;
    Rect r;
    Quad radii, border;
    Rect want_rect;
    Quad want;
  };
  const Case kCases[] = {
      {"continuous mark survives", {0, 0, 100, 50}, {-10, 0, 0, 0}, {2, 2, 2, 2}, {2, 2, 96, 46},
       {-8, -0.0f, -0.0f, -0.0f}},
      {"adjacent widths", {10, 10, 100, 100}, {20, 20, 20, 20}, {1, 2, 3, 4}, {14, 11, 94, 96},
       {16, 18, 17, 16}},
      {"border thicker than radius", {0, 0, 50, 50}, {3, 3, 3, 3}, {5, 5, 5, 5}, {5, 5, 40, 40}, {0, 0, 0, 0}},
      {"refitted to the inner rectangle", {0, 0, 40, 100}, {20, 20, 20, 20}, {0, 10, 0, 10}, {10, 0, 20, 100},
       {10, 10, 10, 10}},
  };
  for (const Case& c : kCases) {
    const InnerShape in = InnerRadii(c.r, c.radii, c.border);
    // Exact equality is sound here because the expected edges are small whole numbers that float
    // holds without rounding.
    EXPECT_EQ(in.Rect.X, c.want_rect.X) << c.name;
    EXPECT_EQ(in.Rect.Y, c.want_rect.Y) << c.name;
    EXPECT_EQ(in.Rect.W, c.want_rect.W) << c.name;
    EXPECT_EQ(in.Rect.H, c.want_rect.H) << c.name;
    ExpectQuad(in.Radii, c.want, c.name);
  }
}

// Gamma picks a row by the nearest tenth: 1.84 lands on 1.8 and 1.85 on 1.9. Inputs below 1 and
// NaN give the same zeros as 1.0, and inputs above 2.2 give the 2.2 row.
TEST(GammaRatios, Rows) {
  // The expected values stay as float products because the loop below compares with exact
  // equality; a rounded decimal in their place could differ in the last bit.
  const std::array<float, 4> row18 = {0.1469f * 4.031434f * 0.25f, -0.8911f * 4.0156865f * 0.25f,
                                      1.4644f * 4.031434f * 0.25f, -0.3234f * 4.0156865f * 0.25f};
  const std::array<float, 4> row19 = {0.1627f * 4.031434f * 0.25f, -1.0170f * 4.0156865f * 0.25f,
                                      1.6051f * 4.031434f * 0.25f, -0.3347f * 4.0156865f * 0.25f};
  const std::array<float, 4> zero = {0, 0, 0, 0};
  struct Case {
    float gamma;
    std::array<float, 4> want;
  };
  const Case kCases[] = {
      {1.0f, zero}, {0.2f, zero}, {-5, zero}, {kNaN, zero}, {1.84f, row18}, {1.85f, row19},
      {3.0f, GammaRatios(2.2f)}, {1e30f, GammaRatios(2.2f)},
  };
  for (const Case& c : kCases) {
    const auto got = GammaRatios(c.gamma);
    for (int i = 0; i < 4; i++) EXPECT_EQ(got[i], c.want[i]) << c.gamma << " [" << i << "]";
  }
  // The rows for 3.0 and 1e30 are compared with GammaRatios(2.2f) itself, so they would also pass
  // if that call returned zeros. This check rules that out.
  EXPECT_NE(GammaRatios(2.2f)[2], 0);
}

// Coverage 0 must stay 0 and coverage 1 must stay 1 whatever the contrast or colour; otherwise
// empty texels would tint the background and solid glyph interiors would let it through.
TEST(TextCoverage, EndsAreFixed) {
  const std::array<float, 3> colors[] = {{0, 0, 0}, {1, 1, 1}, {0.2f, 0.7f, 0.4f}};
  for (const auto& col : colors) {
    for (float k1 : {0.0f, 1.0f}) {
      // A gamma of 1.8 gives non-zero ratios, so the ends are tested with the correction active.
      const auto g = GammaRatios(1.8f);
      EXPECT_EQ(TextCoverage(0, k1, 0.5f, col, g), 0);
      EXPECT_EQ(TextCoverage(1, k1, 0.5f, col, g), 1);
      const auto sub = SubpixelCoverage(k1, 0.5f, {0, 1, 0}, col, g);
      EXPECT_EQ(sub[0], 0);
      EXPECT_EQ(sub[1], 1);
    }
  }
  // k1 applies in full for black text and not at all for white; k0 always.
  EXPECT_GT(TextCoverage(0.5f, 1, 0, {0, 0, 0}, GammaRatios(1)), 0.6f);
  // GammaRatios(1) is all zeros, so contrast alone can move the 0.5. White text with k0 = 0 must
  // therefore return exactly 0.5.
  EXPECT_EQ(TextCoverage(0.5f, 1, 0, {1, 1, 1}, GammaRatios(1)), 0.5f);
  EXPECT_GT(TextCoverage(0.5f, 0, 1, {1, 1, 1}, GammaRatios(1)), 0.6f);
}

// White is given with alpha 0 and must still yield L = 1, which shows that alpha plays no part.
TEST(Oklab, KnownColours) {
  struct Case {
    Color c;
    float l, a, b;
  };
  const Case kCases[] = {
      {{0, 0, 0, 255}, 0, 0, 0},
      {{255, 255, 255, 0}, 1, 0, 0},
      {{255, 0, 0, 255}, 0.627955f, 0.224863f, 0.125846f},
      {{0, 0, 255, 255}, 0.452014f, -0.032457f, -0.311528f},
  };
  for (const Case& c : kCases) {
    const auto got = Oklab(c.c);
    EXPECT_NEAR(got[0], c.l, 1e-4) << int(c.c.R) << "," << int(c.c.B);
    EXPECT_NEAR(got[1], c.a, 1e-4);
    EXPECT_NEAR(got[2], c.b, 1e-4);
  }
}

// Chroma 128/255 is neutral, so r, g and b come out equal and the rows test luma scaling alone.
// For m = 0 and m = 1, luma 235/255 is already full white; for m = 1, 16/255 is black.
TEST(YUVToRGB, Ranges) {
  struct Case {
    uint8_t m;
    float y, u, v;
    float r, g, b;
  };
  const Case kCases[] = {
      {1, 16 / 255.0f, 128 / 255.0f, 128 / 255.0f, 0, 0, 0},
      {1, 235 / 255.0f, 128 / 255.0f, 128 / 255.0f, 1, 1, 1},
      {0, 235 / 255.0f, 128 / 255.0f, 128 / 255.0f, 1, 1, 1},
      {5, 1, 128 / 255.0f, 128 / 255.0f, 1, 1, 1},
      {3, 0, 128 / 255.0f, 128 / 255.0f, 0, 0, 0},
  };
  for (const Case& c : kCases) {
    const auto got = YUVMatrix{c.m}.YUVToRGB(c.y, c.u, c.v);
    EXPECT_NEAR(got[0], c.r, 1e-3) << int(c.m);
    EXPECT_NEAR(got[1], c.g, 1e-3) << int(c.m);
    EXPECT_NEAR(got[2], c.b, 1e-3) << int(c.m);
  }
  // Values far out of range are clamped.
  for (float y : {0.0f, 1.0f}) {
    // Opposite chroma extremes push channels past both ends of the range, so an unclamped result
    // would show up here.
    for (const auto& c : {YUVMatrix{0}.YUVToRGB(y, 0, 1), YUVMatrix{2}.YUVToRGB(y, 1, 0)}) {
      for (float v : c) {
        EXPECT_GE(v, 0);
        EXPECT_LE(v, 1);
      }
    }
  }
}

// The end index is exclusive and the cap is 32, so 0..40 yields 32 stops and 45..50 yields 5. A
// range reaching past the 50 held, such as 10..51, is rejected whole rather than shortened.
TEST(Scene, StopsOf) {
  Scene s;
  s.Stops.resize(50);
  struct Case {
    int32_t start, end;
    size_t want;
  };
  const Case kCases[] = {
      {5, 3, 0}, {-1, 2, 0}, {10, 51, 0}, {0, 0, 0}, {0, 40, 32}, {45, 50, 5}, {49, 50, 1},
  };
  for (const Case& c : kCases) {
    Op op;
    op.Stops = {c.start, c.end};
    EXPECT_EQ(s.StopsOf(op).size(), c.want) << c.start << ".." << c.end;
  }
}

TEST(Scene, GlyphsOfChecksRanges) {
  Scene s;
  s.Glyphs.resize(4);
  EffectOp e;
  // An effect op finds its glyphs through its record: Start 0 selects this record, whose range
  // 1..3 gives two glyphs. Start 1 indexes no record and gives none.
  e.Glyphs = {1, 3};
  s.Effects.push_back(e);
  struct Case {
    uint8_t kind;
    int32_t start, end;
    size_t want;
  };
  // The fill row has a range that would be valid for a glyph run, yet must return nothing, because
  // the kind decides whether Start and End mean glyphs.
  const Case kCases[] = {
      {kOpGlyphs, 0, 4, 4}, {kOpGlyphs, 2, 1, 0}, {kOpGlyphs, -1, 2, 0}, {kOpGlyphs, 3, 5, 0},
      {kOpEffect, 0, 0, 2}, {kOpEffect, 1, 0, 0}, {kOpFill, 0, 4, 0},
  };
  for (const Case& c : kCases) {
    Op op;
    op.Kind = c.kind;
    op.Start = c.start;
    op.End = c.end;
    EXPECT_EQ(s.GlyphsOf(op).size(), c.want) << int(c.kind) << " " << c.start << ".." << c.end;
  }
}

TEST(Scene, ResetKeepsFrameSettings) {
  Scene s;
  auto atlas = std::make_shared<Atlas>(1, 64, 64);
  s.MaskAtlas = atlas;
  s.ColorAtlas = atlas;
  s.Scale = 2;
  s.Zoom = 1.5f;
  s.Background = {1, 2, 3, 255};
  s.Text.Contrast = 0.25f;
  s.keptSpare.resize(3);
  auto img = Image::Make(1, 1, std::vector<uint8_t>(4));
  {
    // The enclosing block ends this local's life, so its own image reference is gone before the
    // count is checked.
    Op op;
    op.Image = img;
    s.Ops.push_back(op);
  }
  s.Canvases.push_back(img);
  s.Glyphs.resize(5);
  s.Frame = 9;
  s.KeptFrom = 8;
  s.Kept.push_back({0, 0, 1});
  s.Drawn = {3, 4};
  const uint32_t words[] = {1, 2};
  {
    EffectOp e;
    e.Uniforms = words;
    e.Images[0] = img;
    s.AddEffect(std::move(e));
  }
  // The four owners are img itself, the op in Ops, the entry in Canvases and the effect record's
  // Images[0]. The matching count of 1 after Reset means that the three held by the scene were
  // released.
  EXPECT_EQ(img.use_count(), 4);

  s.Reset(30, 40, {9, 9, 9, 9});
  EXPECT_EQ(img.use_count(), 1) << "Reset drops every image reference";
  EXPECT_EQ(s.Width, 30);
  EXPECT_EQ(s.Height, 40);
  EXPECT_EQ(s.Clear, (Color{9, 9, 9, 9}));
  EXPECT_TRUE(s.Ops.empty() && s.Glyphs.empty() && s.Effects.empty() && s.Words.empty());
  EXPECT_TRUE(s.Canvases.empty() && s.Kept.empty());
  EXPECT_EQ(s.Frame, 0u);
  EXPECT_EQ(s.KeptFrom, 0u);
  EXPECT_EQ(s.Drawn, (IPoint{0, 0}));
  EXPECT_EQ(s.MaskAtlas, atlas);
  EXPECT_EQ(s.ColorAtlas, atlas);
  EXPECT_EQ(s.Scale, 2);
  EXPECT_EQ(s.Zoom, 1.5f);
  EXPECT_EQ(s.Background, (Color{1, 2, 3, 255}));
  EXPECT_EQ(s.Text.Contrast, 0.25f);
  EXPECT_EQ(s.keptSpare.size(), 3u);
  EXPECT_GE(s.Ops.capacity(), 1u) << "storage is kept";
}

// The words of effect records survive later records growing the storage, and
// never alias the caller's buffers.
TEST(Scene, AddEffectCopiesWords) {
  Scene s;
  std::vector<uint32_t> caller = {7, 8, 9};
  EffectOp first;
  first.Uniforms = caller;
  const std::vector<uint32_t> empty;
  // Presence is told by the data pointer and not by the size, so an empty span with a non-null
  // pointer counts as present and must stay that way after the copy.
  first.Instances = std::span<const uint32_t>(caller.data(), 0);  // present, empty
  ASSERT_EQ(s.AddEffect(first), 0);
  // Changing the caller's buffer after the call exposes a record that still views it; Uniforms[0]
  // must still read 7 below.
  caller[0] = 100;
  // Each round adds 17 + 3 = 20 words, 4,000 in total, so Words has to reallocate along the way.
  // Earlier records must then be pointed at the new storage, or their views would dangle.
  for (int i = 0; i < 200; i++) {
    std::vector<uint32_t> w(17, static_cast<uint32_t>(i));
    EffectOp e;
    e.Uniforms = w;
    e.WideUniforms = std::span<const uint32_t>(w).subspan(0, 3);
    s.AddEffect(e);
  }
  // The reference is taken after the loop because growing Effects would invalidate an earlier one.
  const EffectOp& got = s.Effects[0];
  ASSERT_EQ(got.Uniforms.size(), 3u);
  EXPECT_EQ(got.Uniforms[0], 7u);
  EXPECT_EQ(got.Uniforms[2], 9u);
  EXPECT_EQ(got.WideUniforms.data(), nullptr) << "absent stays absent";
  EXPECT_NE(got.Instances.data(), nullptr) << "present stays present";
  EXPECT_TRUE(got.Instances.empty());
  const EffectOp& last = s.Effects.back();
  EXPECT_EQ(last.Uniforms[16], 199u);
  EXPECT_EQ(last.WideUniforms.size(), 3u);
  for (const EffectOp& e : s.Effects) {
    EXPECT_TRUE(e.Uniforms.data() >= s.Words.data() && e.Uniforms.data() < s.Words.data() + s.Words.size());
  }
  // A record whose words point into Words itself is copied correctly too.
  EffectOp self;
  // The first record's words 7, 8, 9 sit at the start of Words, so this view covers 7 and 8.
  // Growing Words during the append could free the very storage being read, so the copy has to
  // survive that.
  self.Uniforms = std::span<const uint32_t>(s.Words.data(), 2);
  const int32_t k = s.AddEffect(self);
  EXPECT_EQ(s.Effects[static_cast<size_t>(k)].Uniforms[1], 8u);
}

// Canvas a shows b and itself, and b shows c through an effect, so the order must be c, b, a. b is
// reachable from a, from Canvases and from an op of s, yet is reported once, and the
// self-reference must not recurse without end.
TEST(Scene, EachCanvasVisitsShownCanvasesFirst) {
  auto canvas = [](const char*) {
    auto img = std::make_shared<Image>();
    img->Scene = std::make_shared<Scene>();
    return img;
  };
  auto a = canvas("a"), b = canvas("b"), c = canvas("c");
  auto plain = Image::Make(1, 1, std::vector<uint8_t>(4));
  Op show_b;
  show_b.Kind = kOpImage;
  show_b.Image = b;
  a->Scene->Ops.push_back(show_b);
  Op self;
  self.Kind = kOpImage;
  self.Image = a;
  a->Scene->Ops.push_back(self);  // a canvas that shows itself
  EffectOp e;
  // A later slot than the first is used, so a search that looked at Images[0] alone would miss c.
  e.Images[2] = c;
  b->Scene->Effects.push_back(e);
  Op clip;
  clip.Kind = kOpPushClip;
  // A canvas used as a clip mask is absent from the expected order, as is the plain image, which
  // has no Scene.
  clip.Image = canvas("mask");

  Scene s;
  s.Canvases = {a, b};
  Op show_plain;
  show_plain.Kind = kOpImage;
  show_plain.Image = plain;
  s.Ops.push_back(show_plain);
  s.Ops.push_back(clip);
  s.Ops.push_back(show_b);
  std::vector<Image*> order;
  s.EachCanvas([&](const std::shared_ptr<Image>& img) { order.push_back(img.get()); });
  const std::vector<Image*> want = {c.get(), b.get(), a.get()};
  EXPECT_EQ(order, want);
  a->Scene->Reset(0, 0, {});  // a showed itself: break the reference cycle
}

// Even with no blur the area grows by one pixel per side: 250, 150 to 450, 350 becomes 249, 149 to
// 451, 351. A Drawn of 300 x 200 then cuts the far corner to 300, 200, while a zero Drawn leaves
// the 512 x 512 target as the limit.
TEST(Scene, BackdropOfUsesDrawnExtent) {
  Scene s;
  s.Drawn = {300, 200};
  const Backdrop b = s.BackdropOf({250, 150, 200, 200}, 0, 512, 512);
  EXPECT_EQ(b.Area, IRect::Of(249, 149, 300, 200));
  s.Drawn = {};
  EXPECT_EQ(s.BackdropOf({250, 150, 200, 200}, 0, 512, 512).Area, IRect::Of(249, 149, 451, 351));
}

TEST(NewImage, SharesOrCopies) {
  Picture p;
  p.max_x = 2;
  p.max_y = 1;
  p.stride = 8;
  p.pix = {1, 2, 3, 4, 5, 6, 7, 8};
  // Moving a vector keeps its heap buffer, so finding the same address in the image proves that no
  // pixels were copied. The address must be read before the move.
  const uint8_t* buf = p.pix.data();
  const uint64_t before = NextImageID();
  auto img = NewImage(std::move(p));
  EXPECT_EQ(img->Pix.data(), buf) << "a packed premultiplied picture is taken over";
  EXPECT_GT(img->ID(), before);
  EXPECT_EQ(img->Version(), 1u);
  EXPECT_TRUE(img->HasPixels());

  Picture straight;
  straight.format = Picture::Format::kRGBAStraight;
  straight.min_x = 10;
  straight.min_y = 20;
  straight.max_x = 11;
  straight.max_y = 22;
  // Each row takes 12 bytes though its one pixel needs 4, so the second row starts at byte 12. The
  // bounds 10..11 by 20..22 set the size to 1 x 2 and do not offset the reads. Red 200 at alpha
  // 128 premultiplies to 200 * 128 / 255, about 100.
  straight.stride = 12;  // padded rows
  straight.pix.assign(24, 0);
  straight.pix[0] = 200;
  straight.pix[3] = 128;
  straight.pix[12 + 1] = 255;
  straight.pix[12 + 3] = 255;
  auto b = NewImage(std::move(straight));
  EXPECT_EQ(b->W, 1);
  EXPECT_EQ(b->H, 2);
  const std::vector<uint8_t> want = {100, 0, 0, 128, 0, 255, 0, 255};
  EXPECT_EQ(b->Pix, want);

  // A buffer shorter than the bounds leaves the missing pixels transparent.
  Picture gray;
  gray.format = Picture::Format::kGray;
  gray.max_x = 2;
  gray.max_y = 2;
  gray.stride = 2;
  gray.pix = {10, 20, 30};
  auto g = NewImage(std::move(gray));
  const std::vector<uint8_t> gwant = {10, 10, 10, 255, 20, 20, 20, 255, 30, 30, 30, 255, 0, 0, 0, 0};
  EXPECT_EQ(g->Pix, gwant);
}

// One pixel of every decoder layout, converted to premultiplied 8-bit RGBA.
TEST(NewImage, ConvertsEachLayout) {
  using F = Picture::Format;
  struct Case {
    const char* name;
    F format;
    std::vector<uint8_t> pix;
    std::vector<uint8_t> want;
  };
  // The 16-bit samples are stored high byte first. In the half-alpha row, green 0x8000 times alpha
  // 0x8000 over 0xffff is 0x4000, whose high byte is 64. For CMYK, black 128 leaves 255 - 128 =
  // 127 in the channels without ink, and full cyan takes red to 0.
  const Case kCases[] = {
      {"16-bit straight half alpha", F::kRGBA16Straight, {0xff, 0xff, 0x80, 0x00, 0x00, 0x00, 0x80, 0x00},
       {128, 64, 0, 128}},
      {"16-bit straight opaque keeps the high byte", F::kRGBA16Straight, {0x12, 0x34, 0xab, 0xcd, 0, 0, 0xff, 0xff},
       {0x12, 0xab, 0, 255}},
      {"16-bit straight transparent", F::kRGBA16Straight, {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0, 0xff},
       {0, 0, 0, 0}},
      {"16-bit gray takes the high byte", F::kGray16, {0x7f, 0xff}, {0x7f, 0x7f, 0x7f, 255}},
      {"alpha is coverage of white", F::kAlpha, {77}, {77, 77, 77, 77}},
      {"no ink is white", F::kCMYK, {0, 0, 0, 0}, {255, 255, 255, 255}},
      {"full black ink", F::kCMYK, {0, 0, 0, 255}, {0, 0, 0, 255}},
      {"cyan and half black", F::kCMYK, {255, 0, 0, 128}, {0, 127, 127, 255}},
  };
  for (const Case& c : kCases) {
    Picture p;
    p.format = c.format;
    p.max_x = 1;
    p.max_y = 1;
    p.stride = BytesPerPixel(c.format);
    p.pix = c.pix;
    EXPECT_EQ(NewImage(p)->Pix, c.want) << c.name;
    EXPECT_EQ(p.pix, c.pix) << c.name << ": the copying form leaves the picture alone";
  }
}

// Renderers skip what an opaque picture hides, so a picture is opaque only when
// every pixel is known to be, and only until its pixels change.
TEST(NewImage, KnowsOpaquePictures) {
  using F = Picture::Format;
  struct Case {
    const char* name;
    F format;
    int64_t w, h;
    std::vector<uint8_t> pix;
    bool want;
  };
  // Opacity is judged on the converted 8-bit pixels: a 16-bit alpha of 0xfeff keeps the high byte
  // 254 and fails. The short gray buffer fails because its missing pixel becomes transparent, and
  // an image with no pixels is not opaque either.
  const Case kCases[] = {
      {"straight, all alpha 255", F::kRGBAStraight, 2, 1, {9, 8, 7, 255, 1, 2, 3, 255}, true},
      {"straight, one alpha 254", F::kRGBAStraight, 2, 1, {9, 8, 7, 255, 1, 2, 3, 254}, false},
      {"gray", F::kGray, 2, 1, {10, 20}, true},
      {"gray, a row missing from the buffer", F::kGray, 2, 2, {10, 20, 30}, false},
      {"CMYK", F::kCMYK, 1, 1, {1, 2, 3, 4}, true},
      {"alpha is coverage", F::kAlpha, 1, 1, {255}, true},
      {"alpha below full", F::kAlpha, 1, 1, {200}, false},
      {"16-bit straight, alpha high byte below full", F::kRGBA16Straight, 1, 1, {0, 0, 0, 0, 0, 0, 0xfe, 0xff},
       false},
      {"no pixels", F::kGray, 0, 0, {}, false},
  };
  for (const Case& c : kCases) {
    Picture p;
    p.format = c.format;
    p.max_x = c.w;
    p.max_y = c.h;
    p.stride = c.w * BytesPerPixel(c.format);
    p.pix = c.pix;
    auto img = NewImage(p);
    EXPECT_EQ(img->Opaque(), c.want) << c.name;
    img->BumpVersion();
    EXPECT_FALSE(img->Opaque()) << c.name << ": changed pixels are unknown again";
    EXPECT_EQ(img->MarkOpaque(), c.want) << c.name << ": found again by a scan";
  }
  // A premultiplied buffer taken over is not scanned.
  Picture premul;
  premul.max_x = 1;
  premul.max_y = 1;
  premul.stride = 4;
  premul.pix = {1, 2, 3, 255};
  auto taken = NewImage(std::move(premul));
  EXPECT_FALSE(taken->Opaque());
  EXPECT_TRUE(taken->MarkOpaque());
  // Canvases and video frames draw what they are given next.
  taken->Scene = std::make_shared<Scene>();
  EXPECT_FALSE(taken->Opaque());
  // Attaching a Scene or Surface overrides the opaque mark without erasing it, so once both are
  // detached the earlier scan result holds again with no new MarkOpaque call.
  taken->Scene.reset();
  taken->Surface = std::make_shared<Surface>();
  EXPECT_FALSE(taken->Opaque());
  taken->Surface.reset();
  EXPECT_TRUE(taken->Opaque());
  taken->Pix.clear();
  EXPECT_FALSE(taken->Opaque()) << "released pixels";
}

// Addresses are compared, so the very same scene must come back and not an equal one. The result
// depends on process-wide state: a fold pass installed earlier in the same process could change
// it.
TEST(TranslationFolder, ReturnsTheSceneWithoutAPass) {
  Scene s;
  TranslationFolder f;
  EXPECT_EQ(&f.Fold(s), &s);
}

}  // namespace
}  // namespace vesk::scene

namespace vesk::scene {
namespace {

TEST(Scene, AddWide) {
  Scene s;
  const WideColors a{{1.5f, 0, 0, 1}, {}, {}, 1}, b{{2.5f, 0, 0, 1}, {}, {}, 1};
  EXPECT_EQ(s.AddWide(a), 1);
  EXPECT_EQ(s.AddWide(a), 1) << "equal to the last: reused";
  EXPECT_EQ(s.AddWide(b), 2);
  EXPECT_EQ(s.AddWide(a), 3) << "only the last entry is reused";
  // Indices are 1-based and 16 bits wide, so 65,535 is the last one that fits; the next would wrap
  // to 0, which already means no wide colour. A full table therefore returns 0 and must not grow.
  s.Wide.resize(65535);
  EXPECT_EQ(s.AddWide(b), 0) << "full";
  EXPECT_EQ(s.Wide.size(), 65535u);
}

// The last row of a plane needs just its visible bytes, not a whole stride, which is why 21 luma
// bytes are enough. Chroma halves round up, so 5 x 3 needs 3 two-byte pairs across and 2 rows: 8 +
// 6 = 14 bytes. One byte less in either plane must fail.
TEST(Surface, NV12Fits) {
  auto surface = [](size_t luma, int64_t ystride, size_t chroma, int64_t cstride) {
    Surface s;
    s.Planes[0].Pix.resize(luma);
    s.Planes[0].Stride = ystride;
    s.Planes[1].Pix.resize(chroma);
    s.Planes[1].Stride = cstride;
    return s;
  };
  struct Case {
    const char* name;
    Surface s;
    bool want;
  };
  // A 5 x 3 frame: luma 5 + 2 x 8 = 21 bytes, chroma 1 x 8 + 2 x 3 = 14 bytes.
  const Case kCases[] = {
      {"exact", surface(21, 8, 14, 8), true},
      {"luma short", surface(20, 8, 14, 8), false},
      {"chroma short", surface(21, 8, 13, 8), false},
      {"negative stride", surface(21, -8, 14, 8), false},
      {"no chroma plane", surface(21, 8, 0, 8), false},
  };
  for (const Case& c : kCases) EXPECT_EQ(c.s.NV12Fits(5, 3), c.want) << c.name;
}

}  // namespace
}  // namespace vesk::scene
