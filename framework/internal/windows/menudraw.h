// The look of owner-drawn menu items: the palette per theme, the lengths at a
// DPI, font heights, item metrics and the learning of the width Windows adds,
// and the pixel work of painting an item (blending, coverage of the rounded
// highlight, the glass composition) over plain arrays of 0xAARRGGBB pixels.
// menudraw_win.cpp puts GDI around it. Also the decisions of the menu windows:
// whether glass is allowed, what a hooked menu window is dressed with.
//
// THREAD-SAFETY: pure functions and plain values.
#ifndef FRAMEWORK_INTERNAL_WINDOWS_MENUDRAW_H_
#define FRAMEWORK_INTERNAL_WINDOWS_MENUDRAW_H_

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "framework/internal/windows/menu.h"

namespace vesk::windows {

struct tint {
  uint32_t color = 0;  // COLORREF
  double alpha = 0;
  friend bool operator==(const tint&, const tint&) = default;
};

// COLORREF values (0x00BBGGRR).
struct palette {
  uint32_t back = 0, hot = 0, text = 0, hotText = 0, accelText = 0, disabledText = 0, separator = 0, border = 0;
  tint hotTint, lineTint, veil;
  friend bool operator==(const palette&, const palette&) = default;
};

// The system colours the high-contrast palette takes, as COLORREF.
struct systemColors {
  uint32_t menu = 0, highlight = 0, menuText = 0, highlightText = 0, grayText = 0;
};
palette menuPalette(bool high_contrast, bool dark, const systemColors& sys);

// n device-independent pixels at |dpi|: (dpi × n + 48) / 96.
inline int64_t scaled(int64_t dpi, int64_t n) { return (dpi * n + 48) / 96; }

// Heights of the three menu fonts from the menu font's height |h| (negative).
struct fontHeights {
  int64_t text = 0, accel = 0, glyphs = 0;
  friend bool operator==(const fontHeights&, const fontHeights&) = default;
};
fontHeights menuFontHeights(int64_t h, int64_t dpi);
// round(h × num / 12), halves away from zero.
int64_t roundScaled(int64_t h, int64_t num);

// Widths of the pieces of one item, measured with its fonts.
struct itemTexts {
  int64_t label = 0, accel = 0;
  bool hasAccel = false;
};
int64_t itemWidth(const menuLook& look, int64_t dpi, const itemTexts& t);

struct itemSize {
  int64_t width = 0, height = 0;
  friend bool operator==(const itemSize&, const itemSize&) = default;
};
// Sets the look's width and dpi as a measure does. |extra| is the width the
// DPI's items are known to get added, 0 when none is known.
itemSize measureLook(menuLook& look, int64_t dpi, int64_t measured_width, std::optional<int32_t> extra);

// Learns the extra width from an item of |menu| drawn |drawn_width| wide: the
// DPI's extra width when the menu's looks were all measured at |dpi|.
void learnExtra(std::map<int64_t, int32_t>& extra, const std::map<uintptr_t, menuLook>& looks, menuHandle menu,
                int64_t dpi, int64_t drawn_width);

// Pixels.
uint32_t rgbOf(uint32_t colorref);
uint32_t blend(uint32_t fg, uint32_t bg, double t);
uint32_t unblend(uint32_t over_black, uint32_t over_white);
double roundedCoverage(double left, double top, double right, double bottom, double x, double y, double r);
void washRect(std::span<uint32_t> px, int64_t stride, int64_t left, int64_t top, int64_t right, int64_t bottom,
              uint32_t colorref, double alpha);

struct rect32 {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  friend bool operator==(const rect32&, const rect32&) = default;
};

struct itemPaint {
  uint32_t base = 0;       // COLORREF
  uint32_t highlight = 0;  // COLORREF
  double highlightAlpha = 1;
  bool glass = false;
  uint32_t glassColor = 0;  // COLORREF
  double glassAlpha = 0;
  double radius = 0;
  std::optional<rect32> hot;  // in item coordinates
};

// One layer of the composition: every pixel the fill colour, then the rounded
// highlight over it.
void fillLayer(std::span<uint32_t> px, int64_t w, int64_t h, const itemPaint& s, uint32_t colorref, bool opaque);

// The off-screen bitmaps of one item, each w × h pixels; GDI draws into them
// between the steps.
class itemCanvas {
 public:
  virtual ~itemCanvas() = default;
  // A new bitmap's pixels, or an empty span when it cannot be made.
  virtual std::span<uint32_t> make(int slot) = 0;
  virtual void flush() = 0;
  // The content painter over one bitmap.
  virtual void content(int slot) = 0;
  // Copies the slot's pixels to the item's place.
  virtual void copyOut(int slot) = 0;
  virtual void free(int slot) = 0;
};
// The composition of paintItem; nothing for an empty item.
void paintItemPixels(itemCanvas& c, int64_t w, int64_t h, const itemPaint& s);

// The premultiplied pixel of a veil.
uint32_t tintPixel(uint32_t colorref, double alpha);

// Item colours of the content painter.
struct itemColors {
  uint32_t label = 0, accel = 0;
  friend bool operator==(const itemColors&, const itemColors&) = default;
};
itemColors contentColors(const palette& p, bool selected, bool disabled, bool high_contrast);

// Whether glass is allowed for menu windows.
struct glassInputs {
  uint32_t build = 0;
  bool highContrast = false;
  std::optional<uint32_t> transparency;  // "EnableTransparency", none when missing
  bool energySaver = false;
  bool remote = false;
  bool softwareAdapter = false;
};
bool glassAllowed(const glassInputs& in);
// The adapter counts as software only when ForceEffectMode is not 2 and the
// primary adapter is Microsoft's (0x1414) or flagged software.
bool softwareAdapter(std::optional<uint32_t> force_effect_mode, std::optional<std::pair<uint32_t, uint32_t>> vendor_flags);

}  // namespace vesk::windows

#endif  // FRAMEWORK_INTERNAL_WINDOWS_MENUDRAW_H_
