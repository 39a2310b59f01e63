/*
 * Checks that a fill may skip the pixels a later opaque picture overwrites, and that skipping them
 * leaves the drawn result unchanged. The cover cases edit one card scene whose ops start at fixed
 * indices: 0 fill, 1 clip, 2 picture, 3 pop. findCovers picks the picture for a fill, coverSpans
 * turns that choice into columns per row, and the fill leaves those columns alone. The frame tests
 * draw a scene twice, with the shortcut open to it and with it shut out, and count differing
 * bytes. Another test checks the fact this rests on: such a picture writes the same bytes over
 * different targets.
 */
#include <gtest/gtest.h>

#include <functional>

#include "framework/internal/raster/raster_testutil.h"

namespace vesk::raster {
namespace {

using testing::Band;
using testing::FillOp;
using testing::Px;

// A w x h picture of varying opaque colours, marked opaque unless |mark| is off.
std::shared_ptr<scene::Image> Picture(int64_t w, int64_t h, bool mark = true) {
  std::vector<uint8_t> pix(static_cast<size_t>(4 * w * h));
  for (int64_t i = 0; i < w * h; i++) {
    // The three colour channels stay within a byte without wrapping: 0 to 250, 90 to 249 and 11 to
    // 200. Neighbouring pixels differ, so sampling at a wrong place shows up as a byte difference.
    pix[4 * i] = static_cast<uint8_t>(37 * i % 251);
    pix[4 * i + 1] = static_cast<uint8_t>(90 + 13 * i % 160);
    pix[4 * i + 2] = static_cast<uint8_t>(200 - 7 * i % 190);
    pix[4 * i + 3] = 255;
  }
  auto img = scene::Image::Make(w, h, std::move(pix));
  // With |mark| off the pixels are the same but findCovers refuses the picture, which gives the
  // frame tests their reference.
  if (mark) img->MarkOpaque();
  return img;
}

scene::Op ImageOp(std::shared_ptr<scene::Image> img, scene::Rect r) {
  scene::Op op;
  op.Kind = scene::kOpImage;
  op.Image = img;
  op.Rect = r;
  // The source is the whole picture, so the size of |r| alone sets the scale. |img| is read here
  // and must not be null.
  op.Src = {0, 0, static_cast<float>(img->W), static_cast<float>(img->H)};
  return op;
}

scene::Op ClipOp(scene::Rect r, float radius) {
  scene::Op op;
  op.Kind = scene::kOpPushClip;
  op.Rect = r;
  op.Radii = {radius, radius, radius, radius};
  return op;
}

scene::Op PopOp() {
  scene::Op op;
  op.Kind = scene::kOpPopClip;
  return op;
}

// A card as pages draw them: a diagonal gradient placeholder with round
// corners, the same rounded clip, a picture a pixel larger on every side.
void Card(scene::Scene& s, std::shared_ptr<scene::Image> img) {
  s.Width = 64;
  s.Height = 48;
  s.Clear = {236, 238, 242, 255};
  s.Stops = {{{31, 31, 36, 255}, 0}, {{20, 20, 23, 255}, 1}};
  scene::Op fill = FillOp({6, 5, 50, 36}, {});
  fill.Paint = scene::kPaintStops;
  // Two points, not a box: the gradient runs from the fill's top left corner to its bottom right,
  // 6 + 50 = 56 and 5 + 36 = 41.
  fill.Gradient = {6, 5, 56, 41};
  fill.Stops = {0, 2};
  fill.Radii = {12, 12, 12, 12};
  s.Ops.push_back(fill);
  s.Ops.push_back(ClipOp({6, 5, 50, 36}, 12));
  // Spans x 5 to 57 and y 4 to 42, so the picture's own edges lie outside the fill's 6 to 56 and 5
  // to 41.
  s.Ops.push_back(ImageOp(img, {5, 4, 52, 38}));
  s.Ops.push_back(PopOp());
}

TEST(Covers, FoundOnlyForPicturesThatWriteWhatTheyCover) {
  struct Case {
    const char* name;
    std::function<void(scene::Scene&)> change;
    int32_t want;  // The image op covering op 0, or -1.
    int32_t clips = 0;
  };
  const Case cases[] = {
      {"opaque picture under the fill's rounded clip", [](scene::Scene&) {}, 2, 1},
      {"picture not known to be opaque", [](scene::Scene& s) { s.Ops[2].Image = Picture(13, 9, false); }, -1},
      {"pixels changed since the mark",
       [](scene::Scene& s) {
         s.Ops[2].Image = Picture(13, 9);
         // The mark speaks for the pixels as they were; after the bump it must no longer count.
         s.Ops[2].Image->BumpVersion();
       },
       -1},
      {"drawn at half opacity", [](scene::Scene& s) { s.Ops[2].Opacity = 0.5f; }, -1},
      {"drawn at full opacity, spelt 1", [](scene::Scene& s) { s.Ops[2].Opacity = 1; }, 2, 1},
      {"tinted", [](scene::Scene& s) { s.Ops[2].Color = {255, 0, 0, 128}; }, -1},
      {"grayscale", [](scene::Scene& s) { s.Ops[2].Grayscale = true; }, -1},
      {"pixelated", [](scene::Scene& s) { s.Ops[2].Pixelated = true; }, -1},
      {"blurred", [](scene::Scene& s) { s.Ops[2].Blur = 4; }, -1},
      {"round corners of its own", [](scene::Scene& s) { s.Ops[2].Radii = {3, 3, 3, 3}; }, -1},
      {"transformed", [](scene::Scene& s) { s.Ops[2].Transform = scene::Affine::Scale(1.04f, 1.04f); }, -1},
      {"empty source", [](scene::Scene& s) { s.Ops[2].Src.W = 0; }, -1},
      {"the fill transformed", [](scene::Scene& s) { s.Ops[0].Transform = scene::Affine::Translation(1, 0); }, -1},
      {"an effect reads the fill first",
       [](scene::Scene& s) {
         // Goes in after the clip and before the picture: the search accepts the clip, meets this
         // op and stops.
         scene::Op e;
         e.Kind = scene::kOpEffect;
         s.Ops.insert(s.Ops.begin() + 2, e);
       },
       -1},
      {"a hole clears the target first",
       [](scene::Scene& s) {
         scene::Op h;
         h.Kind = scene::kOpHole;
         // The hole does not touch the fill, which starts at 6, 5. It ends the search all the
         // same, because findCovers goes by the kind of op and not by its place.
         h.Rect = {0, 0, 4, 4};
         s.Ops.insert(s.Ops.begin() + 2, h);
       },
       -1},
      {"the fill's own clip popped before the picture",
       [](scene::Scene& s) {
         s.Ops.insert(s.Ops.begin(), ClipOp({0, 0, 64, 48}, 0));
         s.Ops.insert(s.Ops.begin() + 2, PopOp());
       },
       -1},
      {"a gradient-masked clip between",
       [](scene::Scene& s) {
         // A paint other than solid makes plainClip() refuse the clip, so the search ends at op 1.
         s.Ops[1].Paint = scene::kPaintLinear;
         s.Ops[1].Color = {0, 0, 0, 255};
         s.Ops[1].Gradient = {0, 0, 0, 40};
       },
       -1},
      {"a transformed clip between", [](scene::Scene& s) { s.Ops[1].Transform = scene::Rotation(5); },
       -1},
      {"ops drawn in between",
       [](scene::Scene& s) {
         // Both go in at index 1, which moves the clip to 3 and the picture to 4. Fills in between
         // neither end the search nor count as clips.
         s.Ops.insert(s.Ops.begin() + 1, FillOp({0, 0, 10, 10}, {255, 0, 0, 255}));
         s.Ops.insert(s.Ops.begin() + 1, FillOp({0, 0, 10, 10}, {0, 255, 0, 255}));
       },
       4, 1},
      {"too far after the fill",
       [](scene::Scene& s) {
         // Eight fills push the picture to op 10, while the search from op 0 ends at op 8. The
         // inserted fill at op 2 still reaches op 10, so |got| is not empty here and only its
         // entry for op 0 tells.
         for (int i = 0; i < 8; i++) s.Ops.insert(s.Ops.begin() + 1, FillOp({0, 0, 1, 1}, {0, 0, 0, 255}));
       },
       -1},
  };
  for (const Case& c : cases) {
    scene::Scene s;
    Card(s, Picture(13, 9));
    c.change(s);
    std::vector<cover> got;
    // With empty bounds findCovers takes each op as drawn, so the outcome depends on the ops
    // alone.
    findCovers(s, scene::IRect::Of(0, 0, s.Width, s.Height), {}, got);
    if (c.want < 0) {
      // No cover shows in two ways: |got| stays empty if no fill has one, otherwise op 0 has an
      // entry with a negative image.
      EXPECT_TRUE(got.empty() || got[0].image < 0) << c.name;
      continue;
    }
    ASSERT_EQ(got.size(), s.Ops.size()) << c.name;
    EXPECT_EQ(got[0].image, c.want) << c.name;
    EXPECT_EQ(got[0].nclips, c.clips) << c.name;
  }
}

TEST(Covers, NotWhenThePictureIsNotDrawnInTheArea) {
  scene::Scene s;
  Card(s, Picture(13, 9));
  const scene::IRect area = scene::IRect::Of(0, 0, 64, 48);
  std::vector<scene::IRect> bounds(s.Ops.size(), area);
  std::vector<cover> got;
  findCovers(s, area, bounds, got);
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got[0].image, 2);
  // The picture now misses the area. Were the fill still to skip its pixels, nothing would paint
  // them. The card has one fill, so the result of the earlier call must be cleared and stay empty.
  bounds[2] = scene::IRect::Of(100, 100, 120, 120);
  findCovers(s, area, bounds, got);
  EXPECT_TRUE(got.empty());
}

TEST(Covers, FillLeavesCoveredColumnsAlone) {
  scene::Scene s;
  Card(s, Picture(13, 9));
  std::vector<cover> found;
  findCovers(s, scene::IRect::Of(0, 0, s.Width, s.Height), {}, found);
  ASSERT_FALSE(found.empty());
  Band part(64, 48), whole(64, 48);
  for (Band* b : {&part, &whole}) {
    // coverSpans looks up the picture and the clip by their indices in part.s, so the band's scene
    // needs the same ops in the same order, along with the stops of the gradient.
    b->s.Stops = s.Stops;
    b->s.Ops = s.Ops;
    b->fillAll({1, 2, 3, 4});
  }
  const coverSpans spans(part.s, found[0], scene::IRect::Of(0, 0, 64, 48));
  part.r.fill(s.Ops[0], &spans);
  whole.r.fill(s.Ops[0]);
  // Covered columns keep the target; every other pixel is the fill's, the
  // rounded corners' edges included.
  int64_t kept = 0, edges = 0;
  for (int64_t y = 0; y < 48; y++) {
    // The range is half open, and {0, 0} for a row without covered columns; such a row is compared
    // with |whole| from end to end.
    const auto [a, b] = spans.at(y);
    for (int64_t x = 0; x < 64; x++) {
      if (x >= a && x < b) {
        ASSERT_EQ(part.at(x, y), (Px{1, 2, 3, 4})) << x << "," << y;
        kept++;
      } else {
        ASSERT_EQ(part.at(x, y), whole.at(x, y)) << x << "," << y;
        edges += whole.at(x, y) != Px{1, 2, 3, 4};
      }
    }
  }
  // The fill's box holds 50 * 36 = 1800 pixels before its corners are rounded off. Without this
  // lower bound, spans that are empty on each row would pass the loop above.
  EXPECT_GT(kept, 40 * 30);
  EXPECT_GT(edges, 0);
}

// The frame with a picture marked opaque is the frame with the same picture
// unmarked, pixel for pixel, whatever part of the fill the picture covers.
TEST(Covers, SamePixelsAsDrawingTheFill) {
  struct Case {
    const char* name;
    std::function<void(scene::Scene&)> change;
  };
  const Case cases[] = {
      {"card, picture scaled by 4", [](scene::Scene&) {}},
      {"picture copied 1:1",
       [](scene::Scene& s) {
         s.Ops[2].Rect = {5, 4, 52, 38};
         s.Ops[2].Src = {0, 0, 52, 38};
       }},
      {"picture covers the left half",
       [](scene::Scene& s) {
         // 26 / 6.5 keeps the horizontal scale at 4. The picture ends at x = 31 while the fill
         // runs on to 56, so the columns from 31 on must still come from the fill.
         s.Ops[2].Rect = {5, 4, 26, 38};
         s.Ops[2].Src = {0, 0, 6.5f, 9};
       }},
      {"picture at a fractional place and scale",
       [](scene::Scene& s) {
         // Column 9 and row 7 are covered only in part. The picture blends there, so the fill
         // beneath has to be painted.
         s.Ops[2].Rect = {9.3f, 7.6f, 40.7f, 29.1f};
         s.Ops[2].Src = {0.4f, 0.2f, 11.1f, 8.3f};
       }},
      {"solid fill", [](scene::Scene& s) { s.Ops[0].Paint = scene::kPaintSolid, s.Ops[0].Color = {200, 10, 10, 255}; }},
      {"vertical gradient fill", [](scene::Scene& s) { s.Ops[0].Gradient = {6, 5, 6, 41}; }},
      {"translucent vertical gradient",
       [](scene::Scene& s) {
         s.Ops[0].Gradient = {6, 5, 6, 41};
         // Only the end stop turns translucent, so the fill itself blends with the clear colour
         // wherever the picture does not hide it.
         s.Stops[1].Color.A = 90;
       }},
      {"bordered fill",
       [](scene::Scene& s) {
         s.Ops[0].Border = {2, 2, 2, 2};
         s.Ops[0].BorderColor = {255, 255, 255, 200};
       }},
      {"no clip between",
       [](scene::Scene& s) {
         // The clip and its pop go together, or the ops would no longer pair up. The picture
         // becomes op 1.
         s.Ops.erase(s.Ops.begin() + 1);
         s.Ops.pop_back();
       }},
      {"clip with square corners",
       [](scene::Scene& s) { s.Ops[1].Radii = {}; }},
      {"clip with continuous corners", [](scene::Scene& s) { s.Ops[1].Continuous = true; }},
  };
  for (const Case& c : cases) {
    Image got, want;
    for (bool mark : {true, false}) {
      scene::Scene s;
      Card(s, Picture(13, 9, mark));
      c.change(s);
      if (mark) {
        std::vector<cover> found;
        findCovers(s, scene::IRect::Of(0, 0, s.Width, s.Height), {}, found);
        // Guards the comparison: if no cover were found, both frames would be drawn the same way
        // and prove nothing.
        EXPECT_TRUE(!found.empty() && found[0].image >= 0) << c.name << ": the fill has a cover";
      }
      Image& img = mark ? got : want;
      img.Resize(s.Width, s.Height);
      Render(img, s);
    }
    int64_t differ = 0;
    // Counts bytes, not pixels, so one wrong pixel can add up to 4.
    for (int64_t i = 0; i < got.Len(); i++) differ += got.Pix[i] != want.Pix[i];
    EXPECT_EQ(differ, 0) << c.name;
  }
}

// What makes a cover exact: an opaque picture at full coverage writes the same
// bytes over any target, also where its bilinear weights do not sum to one.
TEST(Covers, OpaquePictureIgnoresTheTarget) {
  for (const Px& under : {Px{0, 0, 0, 0}, Px{255, 255, 255, 255}, Px{17, 200, 90, 255}}) {
    Band a(40, 30), b(40, 30);
    a.fillAll({0, 0, 0, 255});
    b.fillAll(under);
    // Covers x 0.3 to 39.7 and y 0.7 to 29.6, so the outermost pixels are covered only in part and
    // do depend on the target.
    scene::Op op = ImageOp(Picture(7, 5), {0.3f, 0.7f, 39.4f, 28.9f});
    op.Src = {0.1f, 0.2f, 6.7f, 4.6f};
    a.r.image(op);
    b.r.image(op);
    // Stays inside those partly covered edges: the fully covered columns are 1 to 38 and the rows
    // 1 to 28.
    for (int64_t y = 2; y < 28; y++)
      for (int64_t x = 2; x < 38; x++) ASSERT_EQ(a.at(x, y), b.at(x, y)) << x << "," << y;
  }
}

// A first fill that paints every pixel of the frame opaque makes the clear
// pointless; any other first op leaves the clear colour where it does not
// reach. Each frame must equal the frame drawn with an invisible op first.
TEST(Covers, ClearLeftOutOnlyUnderAnOpaqueFirstFill) {
  struct Case {
    const char* name;
    std::function<void(scene::Op&)> change;
  };
  const Case cases[] = {
      {"opaque over the frame", [](scene::Op&) {}},
      {"beyond the frame", [](scene::Op& f) { f.Rect = {-3, -2, 40, 30}; }},
      {"half a pixel short", [](scene::Op& f) { f.Rect.W = 31.5f; }},
      {"a row short", [](scene::Op& f) { f.Rect.Y = 1; }},
      {"translucent", [](scene::Op& f) { f.Color.A = 200; }},
      {"at half opacity", [](scene::Op& f) { f.Opacity = 0.5f; }},
      {"round corners", [](scene::Op& f) { f.Radii = {4, 4, 4, 4}; }},
      {"translucent border",
       [](scene::Op& f) {
         f.Border = {2, 2, 2, 2};
         f.BorderColor = {255, 255, 255, 100};
       }},
      {"gradient",
       [](scene::Op& f) {
         f.Paint = scene::kPaintLinear;
         // The second colour has alpha 0 although the first is opaque, so the clear colour must
         // show through toward the right.
         f.Color2 = {0, 0, 255, 0};
         f.Gradient = {0, 0, 32, 0};
       }},
      {"moved", [](scene::Op& f) { f.Transform = scene::Affine::Translation(2, 0); }},
  };
  for (const Case& c : cases) {
    Image got, want;
    for (bool first : {true, false}) {
      scene::Scene s;
      s.Width = 32;
      s.Height = 24;
      s.Clear = {10, 200, 30, 255};
      // This transparent fill takes the place of first op, so the fill under test comes second and
      // the clear is needed. That frame is the reference.
      if (!first) s.Ops.push_back(FillOp({0, 0, 1, 1}, {0, 0, 0, 0}));
      scene::Op f = FillOp({0, 0, 32, 24}, {200, 40, 90, 255});
      c.change(f);
      s.Ops.push_back(f);
      Image& img = first ? got : want;
      img.Resize(s.Width, s.Height);
      Render(img, s);
    }
    int64_t differ = 0;
    for (int64_t i = 0; i < got.Len(); i++) differ += got.Pix[i] != want.Pix[i];
    EXPECT_EQ(differ, 0) << c.name;
  }
}

}  // namespace
}  // namespace vesk::raster
