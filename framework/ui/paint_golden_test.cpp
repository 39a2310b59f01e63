// Laid-out trees painted and drawn with the CPU renderer, compared with
// reference images in testdata/. Run with VESK_UPDATE_GOLDENS=1 to rewrite the
// references after a deliberate change.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <utility>
#include <vector>

#include "framework/base/testing/png_testutil.h"
#include "framework/internal/raster/raster.h"
#include "framework/internal/text/text_testing.h"
#include "framework/style/options.h"
#include "framework/ui/apply_style.h"
#include "framework/ui/paint_testing.h"
#include "framework/ui/richtext.h"

namespace vesk::ui {
namespace {

using testing::Filled;
using testing::MonoText;
using testing::Px;
using testing::PaintWin;
using testing::Rgb;
using testing::Sized;
using vesk::testing::RGBAImage;

RGBAImage Draw(const scene::Scene& s) {
  raster::Image img;
  img.Resize(s.Width, s.Height);
  raster::Render(img, s);
  RGBAImage out;
  out.w = s.Width;
  out.h = s.Height;
  out.pix.assign(img.Pix, img.Pix + 4 * s.Width * s.Height);
  // The renderer writes B, G, R, A; the windows here are opaque, so the
  // premultiplied values are the straight ones.
  for (size_t i = 0; i < out.pix.size(); i += 4) std::swap(out.pix[i], out.pix[i + 2]);
  return out;
}

// The largest channel difference, and how many pixels differ by more than the
// tolerance.
std::pair<int, int> Compare(const RGBAImage& a, const RGBAImage& b, int tolerance) {
  int worst = 0, off = 0;
  for (size_t i = 0; i < a.pix.size(); i += 4) {
    int d = 0;
    for (int c = 0; c < 4; c++) d = std::max(d, std::abs(int(a.pix[i + c]) - int(b.pix[i + c])));
    worst = std::max(worst, d);
    off += d > tolerance;
  }
  return {worst, off};
}

// A device pixel whose colour tells the ordering or placement apart, checked
// besides the reference so that rewriting the references cannot hide a fault.
struct Probe {
  int x, y;
  uint8_t r, g, b;
};

struct Golden {
  const char* name;
  float w, h, scale;
  std::function<void(PaintWin&)> build;
  std::vector<Probe> probes = {};
};

const style::Color kWhite = Rgb(255, 255, 255), kRed = Rgb(220, 30, 30), kGreen = Rgb(30, 170, 60),
                   kBlue = Rgb(40, 70, 220), kGrey = Rgb(200, 200, 200), kOrange = Rgb(250, 150, 40);

void White(PaintWin& w) { w.Restyle(w.e.root, Filled(0, 0, kWhite)); }

cstyle Placed(float x, float y, float wd, float ht, style::Color bg, int16_t z) {
  cstyle s = Filled(wd, ht, bg);
  s.Position = style::PositionMode::Absolute;
  s.Left = Px(x);
  s.Top = Px(y);
  s.ZIndex = z;
  return s;
}

// Three overlapping siblings whose z-indexes reverse part of document order.
void Stacked(PaintWin& w) {
  White(w);
  w.Box(w.e.root, Placed(10, 10, 40, 30, kRed, 2));
  w.Box(w.e.root, Placed(25, 20, 40, 30, kGreen, 0));
  w.Box(w.e.root, Placed(40, 5, 30, 40, kBlue, 1));
}

// A scrolled list whose section header sticks to the list's top; the second
// section's header has not reached it yet.
void Stuck(PaintWin& w) {
  White(w);
  cstyle list = Filled(100, 60, kWhite);
  list.Overflow = style::OverflowMode(3);
  nodeID l = w.Box(w.e.root, list);
  cstyle header = Filled(100, 20, kBlue);
  header.Position = style::PositionMode::Sticky;
  header.Top = Px(0);
  nodeID s1 = w.Box(l, Sized(100, 100));
  w.Box(s1, header);
  w.Box(s1, Filled(100, 80, kGrey));
  nodeID s2 = w.Box(l, Sized(100, 100));
  header.Background = kGreen;
  w.Box(s2, header);
  w.Box(s2, Filled(100, 80, kGrey));
  w.e.x(l).scrollY = 50;
}

// A box turned by 45 degrees about its centre with a child at its top-left
// corner, which turns with it.
void Turned(PaintWin& w) {
  White(w);
  cstyle pad = Filled(0, 0, kWhite);
  pad.Padding = testing::All(20);
  pad.Padding.Left = 30;
  w.Restyle(w.e.root, pad);
  cstyle box = Filled(40, 40, kOrange);
  box.Pose.Rotate = 45;
  nodeID b = w.Box(w.e.root, box);
  w.Box(b, Filled(10, 10, kBlue));
}

// Turned about the vertical axis and seen in perspective.
void Depth(PaintWin& w) {
  White(w);
  cstyle pad = Filled(0, 0, kWhite);
  pad.Padding = testing::All(20);
  w.Restyle(w.e.root, pad);
  cstyle box = Filled(60, 40, kOrange);
  box.Pose.RotateY = 50;
  box.Pose.Perspective = 150;
  nodeID b = w.Box(w.e.root, box);
  w.Box(b, Filled(20, 40, kBlue));
}

void Card(PaintWin& w) {
  cstyle pad = Sized(0, 0);
  pad.Padding = testing::All(12);
  pad.Gap = 8;
  w.Restyle(w.e.root, pad);
  cstyle card = Filled(120, 56, Rgb(255, 255, 255));
  card.Radius = 10;
  card.BorderWidth = 1;
  card.BorderColor = Rgb(180, 185, 200);
  card.Shadow.Y = 3;
  card.Shadow.Blur = 8;
  card.Shadow.Color = Rgb(0, 0, 0, 70);
  card.Padding = testing::All(8);
  nodeID c = w.Box(w.e.root, card);
  cstyle label = MonoText(14);
  label.TextColor = Rgb(30, 30, 60);
  label.MarkSet(100);
  w.Text(c, "Poster", label);
  cstyle sub = MonoText(10);
  sub.TextColor = Rgb(110, 110, 130);
  sub.MarkSet(100);
  sub.Underline = true;
  sub.MarkSet(106);
  w.Text(c, "2024 film", sub);
}

void Clipped(PaintWin& w) {
  cstyle pad = Sized(0, 0);
  pad.Padding = testing::All(10);
  w.Restyle(w.e.root, pad);
  cstyle box = Filled(100, 60, Rgb(230, 240, 255));
  box.Overflow = style::OverflowMode::Clip;
  box.Radius = 14;
  box.BorderWidth = 3;
  box.BorderColor = Rgb(40, 80, 200);
  nodeID b = w.Box(w.e.root, box);
  w.Box(b, Filled(140, 30, Rgb(250, 150, 40)));
  cstyle inset = Filled(60, 20, Rgb(255, 255, 255));
  inset.Shadow.Blur = 4;
  inset.Shadow.Inset = true;
  inset.Shadow.Color = Rgb(0, 0, 0, 120);
  w.Box(b, inset);
}

void Lines(PaintWin& w) {
  cstyle pad = Sized(0, 0);
  pad.Padding = testing::All(8);
  pad.Gap = 6;
  w.Restyle(w.e.root, pad);
  cstyle wavy = MonoText(16);
  wavy.WavyUnderline = true;
  wavy.MarkSet(109);
  wavy.DecorationColor = Rgb(220, 0, 0);
  wavy.MarkSet(111);
  w.Text(w.e.root, "Wavy line", wavy);
  cstyle dotted = MonoText(16);
  dotted.DottedUnderline = true;
  dotted.MarkSet(110);
  w.Text(w.e.root, "Dotted", dotted);
  cstyle strike = MonoText(16);
  strike.Strikethrough = true;
  strike.MarkSet(107);
  strike.TextBackground = Rgb(255, 240, 150);
  strike.MarkSet(115);
  w.Text(w.e.root, "Struck", strike);
}

// Rich text filled the way an application's spans would be: looks, ends and
// the engine's span bytes.
void Spans(PaintWin& w, nodeID t, std::vector<int64_t> ends, std::vector<std::vector<styleattr::Attr>> looks) {
  textNode& r = textNodeOf(w.e, t);
  r.ends = ends;
  r.spans.assign(ends.size(), Span{});
  text::spanWriter enc;
  for (size_t i = 0; i < ends.size(); i++) {
    cstyle c = resolveAttrs(w.e.styles, looks[i]);
    r.looks.push_back(w.e.styles.get(w.e.styles.internp(c)));
    text::Span sp;
    sp.End = ends[i];
    enc.span(sp);
  }
  r.enc = enc.bytes();
}

// Span colours, a span background with an underline, a faded span, and the
// node's own selection under the glyphs.
void RichSpans(PaintWin& w) {
  White(w);
  cstyle pad = Filled(0, 0, kWhite);
  pad.Padding = testing::All(6);
  w.Restyle(w.e.root, pad);
  cstyle st = MonoText(12);
  st.Width = Px(140);
  st.SelectionColor = Rgb(150, 200, 255);
  st.MarkSet(124);
  const nodeID t = w.Text(w.e.root, "red green blue", st);
  Spans(w, t, {4, 10, 14},
        {{style::TextColor(kRed)},
         {style::TextColor(kGreen), style::Background(Rgb(255, 240, 120)), style::Underline(true)},
         {style::TextColor(kBlue), style::Opacity(0.5f)}});
  textNode& r = textNodeOf(w.e, t);
  r.selectable = true;
  r.anchor = 2, r.caret = 6;
  w.e.setFocus(t);
}

// A link wrapped over two lines with keyboard focus: a ring on each line.
void RichRing(PaintWin& w) {
  White(w);
  cstyle pad = Filled(0, 0, kWhite);
  pad.Padding = testing::All(8);
  w.Restyle(w.e.root, pad);
  cstyle st = MonoText(12);
  st.Width = Px(66);
  const nodeID t = w.Text(w.e.root, "go to this page now", st);
  const nodeID run = w.e.alloc(kInline);
  w.e.insert(t, run, 0);
  w.e.x(run).onClick = [] {};
  Spans(w, t, {6, 15, 19}, {{}, {}, {}});
  textNode& r = textNodeOf(w.e, t);
  r.runs = {0, run, 0};
  r.links = true;
  r.fl = 1;
  w.e.n(t).flags |= kFocusable;
  w.e.setFocus(t, true);
}

TEST(PaintGolden, Trees) {
  const Golden kCases[] = {
      {"paint_card", 150, 90, 1, Card},
      {"paint_card_2x", 150, 90, 2, Card},
      {"paint_clipped", 130, 90, 1.5f, Clipped},
      {"paint_lines", 140, 100, 1, Lines},
      {"paint_corner", 80, 50, 1,
       [](PaintWin& w) {
         w.e.corners = [] { return 12.0f; };
         w.Box(w.e.root, Filled(80, 25, Rgb(60, 120, 220)));
       }},
      {"paint_zorder", 80, 60, 1, Stacked,
       {{30, 25, 220, 30, 30},    // red over green: z 2 above z 0
        {45, 15, 220, 30, 30},    // red over blue: z 2 above z 1
        {60, 42, 40, 70, 220},    // blue over green, although green comes first
        {30, 45, 30, 170, 60}}},  // green alone
      {"paint_sticky", 100, 60, 1, Stuck,
       {{50, 5, 40, 70, 220},      // the first header held at the top
        {50, 25, 200, 200, 200},   // the first body scrolled under it
        {50, 55, 30, 170, 60}}},   // the second header in its place (100 - 50)
      {"paint_sticky_2x", 100, 60, 2, Stuck, {{100, 10, 40, 70, 220}, {100, 110, 30, 170, 60}}},
      {"paint_pose", 100, 80, 1, Turned,
       {{50, 40, 250, 150, 40},   // the centre stays
        {33, 23, 255, 255, 255},  // the unturned corner is empty
        {50, 66, 250, 150, 40},   // the bottom point lies below the unturned box
        {50, 16, 40, 70, 220}}},  // the child follows the turn to the top point
      {"paint_pose_2x", 100, 80, 2, Turned, {{100, 80, 250, 150, 40}, {100, 32, 40, 70, 220}}},
      {"paint_pose_depth", 100, 80, 1, Depth},
      {"rich_spans", 110, 30, 1, RichSpans, {{25, 12, 150, 200, 255}}},  // the selected space
      {"rich_link_ring", 90, 60, 1, RichRing},
  };
  const bool update = std::getenv("VESK_UPDATE_GOLDENS") != nullptr;
  for (const auto& c : kCases) {
    PaintWin w(c.w, c.h);
    w.e.scale = c.scale;
    c.build(w);
    w.Frame();
    const RGBAImage got = Draw(w.Painted());
    for (const Probe& p : c.probes) {
      const size_t i = 4 * (size_t(p.y) * got.w + size_t(p.x));
      EXPECT_NEAR(got.pix[i], p.r, 3) << c.name << " at " << p.x << "," << p.y;
      EXPECT_NEAR(got.pix[i + 1], p.g, 3) << c.name << " at " << p.x << "," << p.y;
      EXPECT_NEAR(got.pix[i + 2], p.b, 3) << c.name << " at " << p.x << "," << p.y;
    }
    const std::string path = std::string("testdata/") + c.name + ".png";
    if (update) {
      std::filesystem::create_directories("testdata");
      ASSERT_TRUE(vesk::testing::WritePNG(path, got)) << path;
      continue;
    }
    RGBAImage want;
    ASSERT_TRUE(vesk::testing::ReadPNG(path, want)) << path << " (run with VESK_UPDATE_GOLDENS=1)";
    ASSERT_EQ(want.w, got.w) << c.name;
    ASSERT_EQ(want.h, got.h) << c.name;
    auto [worst, off] = Compare(got, want, 3);
    EXPECT_EQ(off, 0) << c.name << ": worst channel difference " << worst;

    // Painted again with everything reused, the picture is the same.
    w.e.mark(w.e.root, kDirtyPaint);
    w.Frame();
    auto [worst2, off2] = Compare(Draw(w.Painted()), want, 3);
    EXPECT_EQ(off2, 0) << c.name << " reused: worst channel difference " << worst2;
  }
}

}  // namespace
}  // namespace vesk::ui
