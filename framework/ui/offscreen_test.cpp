/*
 * Checks the reach and margin sums on single nodes, then the blur layer as a whole, mostly with
 * tables of cases. The layer tests build boxes in a PaintWin, paint a frame and look in the
 * painted scene for image ops whose image has a scene of its own. Whether a layer was redrawn
 * shows in its image's version, which paintLayer raises at each drawing. Some tables are sequences
 * in which a step starts from the state the one before left, so their order matters.
 */
#include "framework/ui/offscreen.h"

#include <gtest/gtest.h>

#include "framework/internal/raster/raster.h"
#include "framework/ui/motion_engine.h"
#include "framework/ui/paint_testing.h"

namespace vesk::ui {
namespace {

using testing::Filled;
using testing::PaintWin;
using testing::Px;
using testing::Rgb;
using testing::Sized;

// The pointers lead into s.Ops and hold until that list changes, so the tests fetch them again
// after each frame.
std::vector<const scene::Op*> layerOps(const scene::Scene& s) {
  std::vector<const scene::Op*> out;
  for (const auto& op : s.Ops) {
    if (op.Kind == scene::kOpImage && op.Image && op.Image->Scene) out.push_back(&op);
  }
  return out;
}

// Compares the origin and the width; the height is not looked at.
bool sameSrc(const scene::Rect& r, int64_t w) { return r.X == 0 && r.Y == 0 && r.W == static_cast<float>(w); }

cstyle blurred(float w, float h, float blur) {
  cstyle s = Filled(w, h, Rgb(20, 40, 200));
  s.Blur = blur;
  return s;
}

// The sums by hand: the text shadow gives 1 + 3 + 3 x 2 = 10, the box shadow 4 + 4 + 8 = 16, and
// its blur of 2 adds 3 x 2 to make 22.
TEST(LayerReach, Shadows) {
  PaintWin w;
  cstyle text = Sized(10, 10);
  text.TextShadow = {1, -3, 2, Rgb(0, 0, 0)};
  cstyle box = Sized(10, 10);
  box.Shadow.X = 4;
  box.Shadow.Y = 4;
  box.Shadow.Blur = 8;
  // A negative spread counts as 0 and does not shorten the reach; subtracting it would give 14.
  box.Shadow.Spread = -2;
  box.Shadow.Color = Rgb(0, 0, 0);
  // Differs from the box case in the Inset flag alone, which takes the reach from 16 to 0.
  cstyle inset = box;
  inset.Shadow.Inset = true;
  cstyle blur = box;
  blur.Blur = 2;
  struct Case {
    const char* name;
    cstyle s;
    bool withBlur;
    float want;
  };
  const Case kCases[] = {
      {"text shadow", text, false, 10},      {"box shadow", box, false, 16}, {"inset shadow", inset, false, 0},
      {"blur left out", blur, false, 16},    {"blur counted", blur, true, 22},
  };
  for (const Case& c : kCases) {
    nodeID n = w.Box(w.e.root, c.s);
    EXPECT_FLOAT_EQ(layerReach(w.e, n, c.withBlur), c.want) << c.name;
  }
}

TEST(InkMargin, ChildrenPastTheBox) {
  struct Case {
    uint8_t overflow;
    float want;
  };
  // The child sticks out 10 to the right and has a blur of 2 (reach 6 + 4).
  constexpr Case kCases[] = {{0, 20}, {1, 20}, {2, 4}, {6, 20}, {7, 20}, {5, 4}};
  // On the right the child gives 40 + 20 + 10 - 50 = 20, more than on the other sides. Modes 2 and
  // 5 skip the children, which leaves the plain margin of 4.
  for (const Case& c : kCases) {
    PaintWin w;
    cstyle parent = Sized(50, 50);
    parent.Overflow = style::OverflowMode(c.overflow);
    nodeID p = w.Box(w.e.root, parent);
    cstyle child = Sized(20, 20);
    child.Position = style::PositionMode::Absolute;
    child.Left = Px(40);
    child.Top = Px(10);
    child.Blur = 2;
    w.Box(p, child);
    // inkMargin reads laid-out positions and sizes, so a frame has to run first.
    w.Frame();
    EXPECT_FLOAT_EQ(inkMargin(w.e, p), c.want) << "overflow " << int(c.overflow);
  }
}

TEST(BlurLayer, SizeLimit) {
  struct Case {
    float w;
    bool layered;
  };
  // Margins of 4 + 3 x 10 on each side: 8,150 needs 8,218 pixels, over the limit.
  constexpr Case kCases[] = {{8150, false}, {8100, true}};
  for (const Case& c : kCases) {
    PaintWin w(9000, 100);
    nodeID n = w.Box(w.e.root, blurred(c.w, 20, 10));
    w.Frame();
    auto ops = layerOps(w.Painted());
    ASSERT_EQ(ops.size(), c.layered ? 1u : 0u) << c.w;
    if (c.layered) {
      // 8100 + 2 x 34 = 8168, and the layer starts one margin left of the box at 0.
      EXPECT_EQ(ops[0]->Rect.W, 8168);
      EXPECT_EQ(ops[0]->Rect.X, -34);
      EXPECT_EQ(ops[0]->Blur, 10);
      // 8168 rounds up to 128 x 64 = 8192, exactly the largest side allowed for the drawn size.
      EXPECT_EQ(ops[0]->Image->W, 8192) << "rounded up to 64";
      EXPECT_EQ(w.Painted().Canvases.size(), 1u);
    } else {
      // The state may exist, as its blur is positive, but it must not claim a drawn layer.
      EXPECT_FALSE(w.X(n).blurFx && w.X(n).blurFx->drawn);
      EXPECT_FALSE(w.Painted().Ops.empty()) << "painted directly";
    }
  }
}

// The node's own dirt redraws its layer; changes around it that do not show in
// it (a whole-pixel move, the opacity it is placed with) do not.
TEST(BlurLayer, KeptAndRedrawn) {
  PaintWin w(300, 200);
  // The moves and the opacity go to this wrapper, so the blurred node's own style stays the same.
  cstyle holder = Sized(100, 100);
  holder.Position = style::PositionMode::Absolute;
  holder.Left = Px(20);
  holder.Top = Px(20);
  nodeID h = w.Box(w.e.root, holder);
  cstyle s = blurred(40, 30, 4);
  nodeID n = w.Box(h, s);
  w.Frame();
  ASSERT_EQ(layerOps(w.Painted()).size(), 1u);
  auto img = w.X(n).blurFx->img;
  EXPECT_EQ(w.e.stats.Layers, 1);

  struct Step {
    const char* name;
    std::function<void()> change;
    bool redraw;
  };
  // The steps build on each other: the opacity step still runs at Left 30.5, so the half-pixel
  // offset it compares with is the one just drawn. From 20 to 30 the box's corner stays 16 pixels
  // into the layer; at 30.5 it is 16.5.
  const Step kSteps[] = {
      {"a whole-pixel move keeps the layer", [&] { holder.Left = Px(30); w.Restyle(h, holder); }, false},
      {"a fractional move redraws", [&] { holder.Left = Px(30.5f); w.Restyle(h, holder); }, true},
      {"the placing opacity keeps it", [&] { holder.Opacity = {0.5f, true}; w.Restyle(h, holder); }, false},
      {"its own colour redraws", [&] { s.Background = Rgb(200, 0, 0); w.Restyle(n, s); }, true},
  };
  for (const Step& st : kSteps) {
    // Taken before the change, so a redraw in the following frame shows as a higher version.
    const uint64_t before = img->Version();
    st.change();
    w.Frame();
    ASSERT_EQ(layerOps(w.Painted()).size(), 1u) << st.name;
    EXPECT_EQ(img->Version() > before, st.redraw) << st.name;
    EXPECT_EQ(w.X(n).blurFx->img, img) << st.name << ": the image is kept";
  }
  const uint64_t before = img->Version();
  // No style changes here; paintLayer notices that the engine holds another theme than the one it
  // recorded.
  w.e.setTheme(DarkTheme());
  w.Frame();
  EXPECT_GT(img->Version(), before) << "a theme switch redraws";

  // Blur back to 0: the first frame at 0 drops the state.
  s.Blur = 0;
  w.Restyle(n, s);
  w.Frame();
  EXPECT_TRUE(layerOps(w.Painted()).empty());
  // paintLayer declines at blur 0, and paintBlur then releases the picture and resets the pointer.
  EXPECT_FALSE(w.X(n).blurFx);
}

// The texture follows the drawn size in steps of 64 and shrinks only when it is
// more than 127 pixels too large, so a wobbling layer keeps it.
TEST(BlurLayer, ImageSizesHaveSlack) {
  PaintWin w(400, 200);
  cstyle s = blurred(40, 30, 4);  // margins of 4 + 12 on each side
  nodeID n = w.Box(w.e.root, s);
  struct Step {
    float width;
    int64_t drawn, image;
  };
  // With margins of 32 in all, 40 draws 72 and gets 128, and 100 draws 132 and gets 192. Back at
  // 40, 192 is within 72 + 127 = 199 and stays; at 10, it is more than 42 + 127 = 169, so the
  // image shrinks to 64.
  constexpr Step kSteps[] = {{40, 72, 128}, {100, 132, 192}, {40, 72, 192}, {10, 42, 64}};
  std::shared_ptr<scene::Image> img;
  for (const Step& st : kSteps) {
    s.Width = Px(st.width);
    w.Restyle(n, s);
    w.Frame();
    auto ops = layerOps(w.Painted());
    ASSERT_EQ(ops.size(), 1u) << st.width;
    EXPECT_EQ(ops[0]->Rect.W, st.drawn) << st.width;
    EXPECT_EQ(ops[0]->Image->W, st.image) << st.width;
    EXPECT_TRUE(sameSrc(ops[0]->Src, st.drawn)) << st.width;
    if (img) {
      EXPECT_EQ(ops[0]->Image, img) << "one image, resized in place";
    }
    // Holding the last image keeps its address from being reused, so equal pointers do mean the
    // same object.
    img = ops[0]->Image;
  }
}

// While the blur animates, the layer is blurred by the blur shown in that
// frame, not by the one the animation heads for.
TEST(BlurLayer, AnimatedBlurIsTheShownOne) {
  // The target is the node's own style and the shown value is that of its motion; they differ in
  // each case, so using the wrong one fails.
  struct Case {
    const char* name;
    float target, shown;
  };
  constexpr Case kCases[] = {
      {"on the way to none", 0, 4},
      {"on the way up", 8, 2},
      {"on the way down", 2, 8},
  };
  for (const Case& c : kCases) {
    PaintWin w;
    nodeID n = w.Box(w.e.root, blurred(40, 30, c.target));
    w.Frame();
    // The motion's style and the flag are set by hand, so the shown blur is exact and does not
    // depend on a clock.
    motionOf(w.e, n).style = blurred(40, 30, c.shown);
    w.e.nodes[n].flags |= kAnimating;
    w.e.mark(n, kDirtyPaint);
    w.Frame();
    auto ops = layerOps(w.Painted());
    ASSERT_EQ(ops.size(), 1u) << c.name;
    EXPECT_EQ(ops[0]->Blur, c.shown) << c.name;
  }
}

TEST(BlurLayer, NoBlurNoLayer) {
  PaintWin w;
  nodeID n = w.Box(w.e.root, blurred(40, 30, 0));
  w.Frame();
  EXPECT_TRUE(layerOps(w.Painted()).empty());
  // A state made by paintBlur is dropped in the same call when the blur is 0, so none may remain
  // after the frame.
  EXPECT_FALSE(w.X(n).blurFx);
}

// Drawn by the CPU renderer: the blurred box's edge is soft on both sides and
// its middle keeps the colour.
TEST(BlurLayer, RendersSoftEdges) {
  PaintWin w(120, 80);
  w.Restyle(w.e.root, Filled(0, 0, Rgb(255, 255, 255)));
  // The box covers x 30 to 90 and y 20 to 60, so (60, 40) is its centre and 30 the first pixel
  // column inside its left edge.
  cstyle s = blurred(60, 40, 3);
  s.Background = Rgb(0, 0, 0);
  s.Position = style::PositionMode::Absolute;
  s.Left = Px(30);
  s.Top = Px(20);
  w.Box(w.e.root, s);
  w.Frame();
  const scene::Scene& sc = w.Painted();
  raster::Image img;
  img.Resize(sc.Width, sc.Height);
  raster::Render(img, sc);
  // Reads the first of a pixel's four bytes, which is enough for black on white.
  auto at = [&](int x, int y) { return static_cast<int>(img.Pix[4 * (y * sc.Width + x)]); };
  EXPECT_LT(at(60, 40), 10) << "the middle stays black";
  EXPECT_GT(at(5, 5), 245) << "far outside stays white";
  // Without a blur, this pixel would be 0 and its neighbour at 29 would be 255; both bounds demand
  // a mix.
  EXPECT_GT(at(30, 40), 40) << "the left edge is soft inside";
  EXPECT_LT(at(29, 40), 215) << "and outside";
  EXPECT_GT(at(28, 40), at(31, 40));
}

TEST(EffectColor, PlainAndWide) {
  PaintWin w;
  scene::Scene s;
  // EffectColor needs just an engine to resolve the colour and a scene to record wide ones, so no
  // frame is painted.
  Painter p;
  p.e = &w.e;
  p.s = &s;
  style::Color plain = Rgb(255, 0, 51, 255);
  auto [a, b] = p.EffectColor(plain);
  EXPECT_FLOAT_EQ(a[0], 1);
  EXPECT_FLOAT_EQ(a[2], 0.2f);
  EXPECT_EQ(a, b);
  EXPECT_TRUE(s.Wide.empty());

  style::Color wide = Rgb(255, 0, 0, 255);
  wide.wide[0] = 8192 * 1.25;
  // A wide channel may be negative as well as above 1; -819 is about -0.1.
  wide.wide[1] = -819;
  wide.wide[2] = 1;
  auto [c, d] = p.EffectColor(wide);
  EXPECT_FLOAT_EQ(c[0], 1);
  EXPECT_FLOAT_EQ(d[0], 1.25f);
  EXPECT_FLOAT_EQ(d[3], 1);
  ASSERT_EQ(s.Wide.size(), 1u);
  EXPECT_EQ(s.Wide[0].Set, 1);
  // Asking again for the same colour must not add a second entry.
  p.EffectColor(wide);
  EXPECT_EQ(s.Wide.size(), 1u) << "equal to the last entry";

  style::Color clear = wide;
  clear.A = 0;
  auto [e, f] = p.EffectColor(clear);
  EXPECT_EQ(e, f) << "alpha 0 is never wide";

  // At 65,535 entries the list must stop growing, even for a colour it has not seen.
  s.Wide.resize(65535);
  wide.wide[2] = 2;
  p.EffectColor(wide);
  EXPECT_EQ(s.Wide.size(), 65535u);
}

}  // namespace
}  // namespace vesk::ui
