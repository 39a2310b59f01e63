// Glyph images from the Linux engine through the atlases, and a label drawn
// by the CPU renderer compared with HarfBuzz's own hb-view.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "framework/base/paths.h"
#include "framework/base/testing/png_testutil.h"
#include "framework/base/testing/temp_dir.h"
#include "framework/internal/raster/raster.h"
#include "framework/internal/text/freetype_linux.h"
#include "framework/internal/text/system.h"
#include "framework/internal/text/testing/fonts.h"

namespace vesk::text {
namespace {

Params label(const std::string& text, const Style& st) {
  Params p;
  p.Text = text;
  p.Style = st;
  return p;
}

std::unique_ptr<System> linuxSystem() {
  return std::make_unique<System>([]() -> std::unique_ptr<engine> {
    auto e = ftEngine::make();
    if (!e) return nullptr;
    return std::move(*e);
  });
}

// The box fixture's A spans 0.4 × 0.7 em, so at 40 px its image is 16 × 28;
// requests at ever new scales fill the mask atlas with such boxes.
TEST(LinuxGlyphs, BoxGlyphsFillAndRefillTheMaskAtlas) {
  auto sys = linuxSystem();
  Style st;
  st.Family = "Vesk Box";
  st.Size = 40;
  auto l = sys->Layout(label("A", st));
  ASSERT_EQ(l->Lines.size(), 1u);
  ASSERT_EQ(l->Lines[0].Glyphs.size(), 1u);
  const Glyph& a = l->Lines[0].Glyphs[0];
  auto font = l->fonts.at(0);
  sys->BeginFrame();
  const GlyphImage one = sys->glyph(font, a.ID, 0, false, true, 0, 0, nullptr, 1, 0);
  ASSERT_TRUE(one.OK);
  EXPECT_EQ(one.W, 16);
  EXPECT_EQ(one.H, 28);
  EXPECT_EQ(one.Top, -28);

  std::vector<GlyphImage> imgs;
  float scale = 1;
  while (!sys->Full() && imgs.size() < 1000) {
    scale += 1.0f / 256;
    const GlyphImage g = sys->glyph(font, a.ID, 0, false, true, 0, 0, nullptr, scale, 0);
    if (g.OK) imgs.push_back(g);
  }
  ASSERT_TRUE(sys->Full());
  EXPECT_TRUE(sys->GlyphsLeftOut());
  EXPECT_GT(imgs.size(), 60u);
  sys->MakeRoom();
  EXPECT_EQ(sys->MaskAtlas()->W(), 512);
  // Everything drawn so far is still cached, now at its new place, and
  // nothing overlaps.
  std::vector<GlyphImage> again;
  scale = 1;
  for (size_t i = 0; i <= imgs.size(); ++i) {
    again.push_back(sys->glyph(font, a.ID, 0, false, true, 0, 0, nullptr, scale, 0));
    scale += 1.0f / 256;
  }
  EXPECT_FALSE(sys->Full());
  for (size_t i = 0; i < again.size(); ++i) {
    ASSERT_TRUE(again[i].OK);
    for (size_t j = 0; j < i; ++j)
      ASSERT_FALSE(again[i].X < again[j].X + again[j].W && again[j].X < again[i].X + again[i].W &&
                   again[i].Y < again[j].Y + again[j].H && again[j].Y < again[i].Y + again[i].H);
  }
  sys->EndFrame();
}

struct inkBox {
  int64_t x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
  double total = 0;
};

// Alpha at byte |alpha| of each 4-byte pixel.
inkBox inkOf(const std::vector<uint8_t>& pix, int64_t w, int64_t h, int alpha) {
  inkBox b;
  for (int64_t y = 0; y < h; ++y)
    for (int64_t x = 0; x < w; ++x) {
      const uint8_t v = pix[static_cast<size_t>((y * w + x) * 4 + alpha)];
      b.total += v;
      // Faint edge pixels are where two antialiasers differ most.
      if (v < 64) continue;
      b.x0 = std::min(b.x0, x);
      b.y0 = std::min(b.y0, y);
      b.x1 = std::max(b.x1, x + 1);
      b.y1 = std::max(b.y1, y + 1);
    }
  return b;
}

TEST(LinuxGlyphs, ALabelMatchesHbView) {
  const std::string font = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  const std::string text = "Avatar: The Way of Water";
  constexpr int kSize = 16;
  vesk::testing::TempDir dir;
  const std::string png = JoinPath(dir.path(), "hb.png");
  const std::string cmd = "hb-view --font-size=" + std::to_string(kSize) +
                          " --margin=0 --background=#00000000 --foreground=#000000 -O png -o '" +
                          png + "' '" + font + "' '" + text + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  vesk::testing::RGBAImage ref;
  ASSERT_TRUE(vesk::testing::ReadPNG(png, ref));
  const inkBox want = inkOf(ref.pix, ref.w, ref.h, 3);
  ASSERT_GT(want.total, 0);

  auto sys = linuxSystem();
  Style st;
  st.Family = "DejaVu Sans";
  st.Size = kSize;
  auto l = sys->Layout(label(text, st));
  ASSERT_EQ(l->Lines.size(), 1u);
  scene::Scene s;
  s.Reset(ref.w + 40, ref.h + 40, scene::Color{});
  sys->BeginFrame();
  s.Text = sys->TextParams();
  scene::Op op;
  op.Kind = scene::kOpGlyphs;
  op.Start = 0;
  // The pen at x 0 of the reference plus the margin of 20 pixels; the
  // reference puts the line's top at its top edge.
  sys->AppendGlyphs(s.Glyphs, *l, 0, false, true, 0, 20, 20, 1, 0, 0, -1e9f, 1e9f, 0xFF000000u);
  ASSERT_FALSE(sys->Full());
  op.End = static_cast<int32_t>(s.Glyphs.size());
  s.Ops.push_back(op);
  s.MaskAtlas = sys->MaskAtlas();
  s.ColorAtlas = sys->ColorAtlas();
  raster::Image img;
  img.Resize(s.Width, s.Height);
  raster::Render(img, s);
  sys->EndFrame();
  const inkBox got = inkOf(img.RGBA(), img.W, img.H, 3);

  EXPECT_NEAR(got.x0 - 20, want.x0, 1);
  EXPECT_NEAR(got.x1 - 20, want.x1, 1);
  EXPECT_NEAR(got.y1 - got.y0, want.y1 - want.y0, 1);
  EXPECT_NEAR(got.total, want.total, want.total * 0.05);
  EXPECT_NEAR(got.y0 - 20, want.y0, 1);
}

// Colour and subpixel glyphs live in the colour atlas and reach the renderer
// through the quads' flags.
TEST(LinuxGlyphs, ColourAndSubpixelGlyphsDraw) {
  struct Case {
    const char* name;
    const char* rendering;
    const char* text;
    bool colored, subpixel;
  };
  const Case kCases[] = {
      {"emoji", "gray", "A\U0001F600", true, false},
      {"subpixel", "rgb", "AV", false, true},
  };
  for (const auto& c : kCases) {
    auto sys = linuxSystem();
    sys->SetFontRendering(c.rendering, "", "");
    Style st;
    st.Family = "DejaVu Sans";
    st.Size = 20;
    auto l = sys->Layout(label(c.text, st));
    scene::Scene s;
    s.Reset(80, 40, scene::Color{255, 255, 255, 255});
    sys->BeginFrame();
    s.Text = sys->TextParams();
    sys->AppendGlyphs(s.Glyphs, *l, 0, true, true, 0, 4, 4, 1, 0, 0, -1e9f, 1e9f, 0xFF000000u);
    ASSERT_FALSE(sys->Full()) << c.name;
    ASSERT_EQ(s.Glyphs.size(), 2u) << c.name;
    const scene::Glyph& g = s.Glyphs[1];
    EXPECT_EQ(g.Colored, c.colored) << c.name;
    EXPECT_EQ(g.Subpixel, c.subpixel) << c.name;
    EXPECT_FALSE(s.Glyphs[0].Colored) << c.name;
    scene::Op op;
    op.Kind = scene::kOpGlyphs;
    op.End = 2;
    s.Ops.push_back(op);
    s.MaskAtlas = sys->MaskAtlas();
    s.ColorAtlas = sys->ColorAtlas();
    raster::Image img;
    img.Resize(80, 40);
    raster::Render(img, s);
    sys->EndFrame();
    const std::vector<uint8_t> px = img.RGBA();
    // Within the second glyph's quad: some pixel whose channels differ
    // (colour, or colour fringes), and ink.
    int tinted = 0, inked = 0;
    for (int64_t y = static_cast<int64_t>(g.Y); y < static_cast<int64_t>(g.Y + g.H); ++y)
      for (int64_t x = static_cast<int64_t>(g.X); x < static_cast<int64_t>(g.X + g.W); ++x) {
        if (x < 0 || y < 0 || x >= 80 || y >= 40) continue;
        const uint8_t* p = &px[static_cast<size_t>((y * 80 + x) * 4)];
        if (p[0] < 128 || p[1] < 128 || p[2] < 128) inked++;
        if (std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]}) > 40) tinted++;
      }
    EXPECT_GT(inked, 10) << c.name;
    EXPECT_GT(tinted, 3) << c.name;
  }
}

}  // namespace
}  // namespace vesk::text
