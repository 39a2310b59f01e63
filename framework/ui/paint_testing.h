// Windows for the painting tests: a laid-out tree on the test host, painted by
// the engine's frame, with the painted scene at hand and a way to paint the same
// frame again with reuse off.
#ifndef FRAMEWORK_UI_PAINT_TESTING_H_
#define FRAMEWORK_UI_PAINT_TESTING_H_

#include <string>

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "framework/base/testing/png_testutil.h"
#include "framework/internal/raster/raster.h"
#include "framework/internal/scene/scene.h"
#include "framework/ui/layout_testing.h"

namespace vesk::ui::testing {

inline style::Color Rgb(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) {
  style::Color c;
  c.R = r, c.G = g, c.B = b, c.A = a;
  c.set = true;
  return c;
}

// A fixed-size box filled with a colour.
inline cstyle Filled(float w, float h, style::Color bg) {
  cstyle s = Sized(w, h);
  s.Background = bg;
  return s;
}

// The ops, glyphs, stops and wide colours of a scene, kept after the engine
// reuses its scenes.
inline void CopyScene(const scene::Scene& from, scene::Scene& to) {
  to.Width = from.Width;
  to.Height = from.Height;
  to.Scale = from.Scale;
  to.Clear = from.Clear;
  to.Background = from.Background;
  to.Ops = from.Ops;
  to.Glyphs = from.Glyphs;
  to.Stops = from.Stops;
  to.Wide = from.Wide;
  to.Kept = from.Kept;
  to.MaskAtlas = from.MaskAtlas;
  to.ColorAtlas = from.ColorAtlas;
  to.Text = from.Text;
  to.Frame = from.Frame;
}

struct PaintWin : Win {
  explicit PaintWin(float w = 200, float h = 120) : Win(w, h) {}
  void Frame() { e.frame(host.now()); }
  const scene::Scene& Painted() const { return e.prev; }
  // Paints the current tree again with every node painted afresh.
  void FrameFresh() {
    e.theme0 = nullptr;
    e.mark(e.root, kDirtyPaint);
    Frame();
  }
  nodeExt& X(nodeID id) { return e.x(id); }
};

// Op kinds of a scene, in order.
inline std::string Kinds(const scene::Scene& s) {
  std::string k;
  for (const auto& op : s.Ops) k += static_cast<char>('0' + op.Kind);
  return k;
}

// A scene drawn by the CPU renderer, as straight RGBA (the windows are opaque).
inline vesk::testing::RGBAImage DrawScene(const scene::Scene& s) {
  raster::Image img;
  img.Resize(s.Width, s.Height);
  raster::Render(img, s);
  vesk::testing::RGBAImage out;
  out.w = s.Width;
  out.h = s.Height;
  out.pix.assign(img.Pix, img.Pix + 4 * s.Width * s.Height);
  for (size_t i = 0; i < out.pix.size(); i += 4) std::swap(out.pix[i], out.pix[i + 2]);
  return out;
}
// The largest channel difference, and how many pixels differ by more than the
// tolerance.
inline std::pair<int, int> CompareImages(const vesk::testing::RGBAImage& a, const vesk::testing::RGBAImage& b,
                                         int tolerance) {
  int worst = 0, off = 0;
  for (size_t i = 0; i + 3 < a.pix.size() && i + 3 < b.pix.size(); i += 4) {
    int d = 0;
    for (int c = 0; c < 4; c++) d = std::max(d, std::abs(int(a.pix[i + c]) - int(b.pix[i + c])));
    worst = std::max(worst, d);
    off += d > tolerance;
  }
  return {worst, off};
}

}  // namespace vesk::ui::testing

#endif  // FRAMEWORK_UI_PAINT_TESTING_H_
