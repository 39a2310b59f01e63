/*
 * Works out how an owner-drawn menu item looks and is sized, and paints it into plain pixel
 * arrays. Measuring stores a width and DPI in each look, and learnExtra later compares those with
 * the width an item was really drawn at, so that the next measure can ask for less. Painting is
 * driven by paintItemPixels, which stacks layers from fillLayer on a canvas and calls the canvas
 * back for text and lines. Colours arrive as COLORREF and pass through rgbOf before any pixel
 * arithmetic.
 */
#include "framework/internal/windows/menudraw.h"

#include <algorithm>
#include <cmath>

namespace vesk::windows {

// High contrast is tested first and so wins over dark. Its palette leaves both tints and the veil
// at zero.
palette menuPalette(bool high_contrast, bool dark, const systemColors& sys) {
  palette p;
  if (high_contrast) {
    p.back = sys.menu;
    p.hot = sys.highlight;
    p.text = sys.menuText;
    p.hotText = sys.highlightText;
    p.accelText = sys.menuText;
    p.disabledText = sys.grayText;
    p.separator = sys.menuText;
    p.border = 0xFFFFFFFF;
    return p;
  }
  if (dark) {
    // The values follow the field order of palette. All of them are greys, equal in either byte
    // order; a coloured value would have to be written as 0x00BBGGRR.
    p = {0x2C2C2C, 0x383838, 0xFFFFFF, 0xFFFFFF, 0xCFCFCF, 0x787878, 0x3D3D3D, 0x414141,
         {0xFFFFFF, 15.0 / 255}, {0xFFFFFF, 21.0 / 255}, {0x2C2C2C, 0.85}};
  } else {
    p = {0xF9F9F9, 0xF0F0F0, 0x1A1A1A, 0x1A1A1A, 0x5F5F5F, 0x9F9F9F, 0xEAEAEA, 0xE0E0E0,
         {0x000000, 9.0 / 255}, {0x000000, 15.0 / 255}, {0xF9F9F9, 0.85}};
  }
  return p;
}

int64_t roundScaled(int64_t h, int64_t num) {
  return static_cast<int64_t>(std::round(static_cast<double>(h) * static_cast<double>(num) / 12.0));
}

// The glyph height comes from the DPI alone, while the other two follow |h|. With h = -12 at 96
// DPI the result is -14, -12 and -12.
fontHeights menuFontHeights(int64_t h, int64_t dpi) { return {roundScaled(h, 14), roundScaled(h, 12), -scaled(dpi, 12)}; }

// The same lengths reappear as offsets in drawItem (15 for a margin, 28 for each of the two
// columns), so a change here needs one there. A bare 40 pixel label at 96 DPI gives 2 × 15 + 40 =
// 70.
int64_t itemWidth(const menuLook& look, int64_t dpi, const itemTexts& t) {
  int64_t w = 2 * scaled(dpi, 15) + t.label;
  if (look.column) w += scaled(dpi, 28);
  if (look.icons) w += scaled(dpi, 28);
  if (t.hasAccel) w += t.accel + scaled(dpi, 24);
  if (look.submenu) w += scaled(dpi, 36);
  return w;
}

itemSize measureLook(menuLook& look, int64_t dpi, int64_t measured_width, std::optional<int32_t> extra) {
  const int64_t pad = scaled(dpi, 2);
  const int64_t pads = (look.first ? pad : 0) + (look.last ? pad : 0);
  // Set before the separator returns: learnExtra gives up on a menu as soon as one of its looks
  // carries another DPI, separators included.
  look.dpi = dpi;
  if (look.separator) {
    look.width = 0;
    return {0, scaled(dpi, 9) + pads};
  }
  // Windows adds |extra| back when it lays the menu out, so it is taken off here. A text wider by
  // nothing but that amount ends at 0, not below.
  const int64_t w = std::max<int64_t>(0, measured_width - extra.value_or(0));
  look.width = static_cast<int32_t>(std::min<int64_t>(w, INT32_MAX));
  return {w, scaled(dpi, 32) + pads};
}

// The gap is the drawn width less the widest width asked for: 100 and 80 asked, 120 drawn, gives
// 20. Once 20 is subtracted the menu asks for 80 and is drawn at 100, which gives 20 again, so the
// value settles.
void learnExtra(std::map<int64_t, int32_t>& extra, const std::map<uintptr_t, menuLook>& looks, menuHandle menu,
                int64_t dpi, int64_t drawn_width) {
  int64_t widest = 0;
  bool any = false;
  for (const auto& [id, look] : looks) {
    if (look.menu != menu) continue;
    if (look.dpi != dpi) return;
    widest = std::max<int64_t>(widest, look.width);
    any = true;
  }
  if (!any) return;
  const int64_t g = drawn_width - widest;
  if (g < 0 || g > INT32_MAX) return;
  auto it = extra.find(dpi);
  // Keeps the smallest gap seen, since a menu may be drawn wider than its items need for other
  // reasons.
  if (it == extra.end() || it->second > g) extra[dpi] = static_cast<int32_t>(g);
}

// Swaps the red and blue bytes and drops the top one, so it converts in both directions.
uint32_t rgbOf(uint32_t c) { return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF); }

// Mixes each channel on its own; the top byte of the result is zero whatever the inputs held.
uint32_t blend(uint32_t fg, uint32_t bg, double t) {
  uint32_t out = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    const double f = static_cast<double>((fg >> shift) & 0xFF);
    const double b = static_cast<double>((bg >> shift) & 0xFF);
    const double v = std::clamp(std::round(b + (f - b) * t), 0.0, 255.0);
    out |= static_cast<uint32_t>(v) << shift;
  }
  return out;
}

// Recovers a premultiplied pixel from its look over black and over white. A channel of alpha a
// shows b over black and b + 255 - a over white, so 255 - (w - b) is a. For 0x000000 and 0x7F7F7F
// that is 255 - 127 = 128.
uint32_t unblend(uint32_t over_black, uint32_t over_white) {
  int64_t sum = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    const int64_t b = (over_black >> shift) & 0xFF;
    const int64_t w = (over_white >> shift) & 0xFF;
    sum += 255 - (w - b);
  }
  // Averages the three channels, with the +1 rounding to the nearest whole number.
  const int64_t a = std::clamp<int64_t>((sum + 1) / 3, 0, 255);
  uint32_t out = static_cast<uint32_t>(a) << 24;
  for (int shift = 0; shift <= 16; shift += 8) {
    const int64_t b = (over_black >> shift) & 0xFF;
    // A premultiplied channel may not exceed its alpha, which rounding could otherwise cause.
    out |= static_cast<uint32_t>(std::min(b, a)) << shift;
  }
  return out;
}

// Moves the point to the nearest spot of the rectangle inset by r and turns the distance into a
// ramp one pixel wide. In a 20 × 10 rectangle with r = 4, the point (1.5, 1.5) is 3.54 from (4, 4)
// and gets 4 - 3.54 + 0.5 = 0.96.
double roundedCoverage(double left, double top, double right, double bottom, double x, double y, double r) {
  const double cx = std::min(std::max(x, left + r), right - r);
  const double cy = std::min(std::max(y, top + r), bottom - r);
  const double d = std::hypot(x - cx, y - cy);
  return std::clamp(r - d + 0.5, 0.0, 1.0);
}

// The blended pixels end with a zero alpha byte, which paintItemPixels takes as the mark of
// content on a glass item.
void washRect(std::span<uint32_t> px, int64_t stride, int64_t left, int64_t top, int64_t right, int64_t bottom,
              uint32_t colorref, double alpha) {
  if (stride <= 0) return;
  const int64_t rows = static_cast<int64_t>(px.size()) / stride;
  const uint32_t c = rgbOf(colorref);
  for (int64_t y = std::max<int64_t>(top, 0); y < std::min(bottom, rows); ++y) {
    for (int64_t x = std::max<int64_t>(left, 0); x < std::min(right, stride); ++x) {
      auto& p = px[static_cast<size_t>(y * stride + x)];
      p = blend(c, p & 0xFFFFFF, alpha);
    }
  }
}

void fillLayer(std::span<uint32_t> px, int64_t w, int64_t h, const itemPaint& s, uint32_t colorref, bool opaque) {
  uint32_t fill = rgbOf(colorref);
  if (s.glass) fill = blend(rgbOf(s.glassColor), fill, s.glassAlpha);
  fill |= opaque ? 0xFF000000u : 0;
  std::fill(px.begin(), px.end(), fill);
  if (!s.hot) return;
  const auto& r = *s.hot;
  const uint32_t hi = rgbOf(s.highlight);
  for (int64_t y = std::max<int64_t>(r.top, 0); y < std::min<int64_t>(r.bottom, h); ++y) {
    for (int64_t x = std::max<int64_t>(r.left, 0); x < std::min<int64_t>(r.right, w); ++x) {
      const double cov = roundedCoverage(r.left, r.top, r.right, r.bottom, static_cast<double>(x) + 0.5,
                                         static_cast<double>(y) + 0.5, s.radius);
      // Keeps the alpha byte of the fill, so that in the opaque layer the highlight is not
      // mistaken for content.
      px[static_cast<size_t>(y * w + x)] = blend(hi, fill & 0xFFFFFF, cov * s.highlightAlpha) | (fill & 0xFF000000u);
    }
  }
}

// A plain item needs one layer. Glass needs the background over black and over white to find its
// transparency, then a third, opaque layer on which content can be told apart. Every exit frees
// the slots made so far, and nothing is copied out unless all bitmaps were made.
void paintItemPixels(itemCanvas& c, int64_t w, int64_t h, const itemPaint& s) {
  if (w <= 0 || h <= 0) return;
  if (!s.glass) {
    auto px = c.make(0);
    if (px.empty()) return;
    fillLayer(px, w, h, s, s.base, false);
    c.flush();
    c.content(0);
    c.flush();
    c.copyOut(0);
    c.free(0);
    return;
  }
  auto a = c.make(0);
  if (a.empty()) return;
  fillLayer(a, w, h, s, 0x000000, false);
  auto b = c.make(1);
  if (b.empty()) {
    c.free(0);
    return;
  }
  fillLayer(b, w, h, s, 0xFFFFFF, false);
  c.flush();
  for (size_t i = 0; i < a.size(); ++i) a[i] = unblend(a[i], b[i]);
  c.free(1);
  auto content = c.make(2);
  if (content.empty()) {
    c.free(0);
    return;
  }
  // Filling with the glass colour itself leaves text edges smoothed against the colour of the
  // veil.
  fillLayer(content, w, h, s, s.glassColor, true);
  // GDI may queue its calls, so the canvas is flushed whenever the work passes between direct
  // pixel access and GDI.
  c.flush();
  c.content(2);
  c.flush();
  // GDI's text and lines clear the alpha byte: those pixels are the content.
  for (size_t i = 0; i < a.size(); ++i) {
    if ((content[i] >> 24) == 0) a[i] = content[i] | 0xFF000000u;
  }
  c.copyOut(0);
  c.free(0);
  c.free(2);
}

// Each channel is multiplied by the alpha: 0x2C at 0.85 is 44 × 0.85 = 37.4, stored as 0x25, under
// an alpha of 217.
uint32_t tintPixel(uint32_t colorref, double alpha) {
  const double a = std::clamp(alpha, 0.0, 1.0);
  const uint32_t rgb = rgbOf(colorref);
  uint32_t out = static_cast<uint32_t>(std::round(255 * a)) << 24;
  for (int shift = 0; shift <= 16; shift += 8)
    out |= static_cast<uint32_t>(std::round(static_cast<double>((rgb >> shift) & 0xFF) * a)) << shift;
  return out;
}

itemColors contentColors(const palette& p, bool selected, bool disabled, bool high_contrast) {
  itemColors c{p.text, p.accelText};
  if (selected) {
    c.label = p.hotText;
    if (high_contrast) c.accel = p.hotText;
  }
  // Comes last so that a disabled item stays grey even while selected.
  if (disabled) c.label = c.accel = p.disabledText;
  return c;
}

bool glassAllowed(const glassInputs& in) {
  if (in.build < 22000 || in.build < 22621) return false;
  if (in.highContrast) return false;
  // Only a stored 0 forbids glass; a missing value does not.
  if (in.transparency && *in.transparency == 0) return false;
  return !in.energySaver && !in.remote && !in.softwareAdapter;
}

bool softwareAdapter(std::optional<uint32_t> force_effect_mode,
                     std::optional<std::pair<uint32_t, uint32_t>> vendor_flags) {
  if (force_effect_mode == 2u) return false;
  // An adapter that could not be queried counts as hardware.
  if (!vendor_flags) return false;
  return vendor_flags->first == 0x1414 || (vendor_flags->second & 2) != 0;
}

}  // namespace vesk::windows
