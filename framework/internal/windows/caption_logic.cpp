/*
 * Turns a window's styles, title bar height and DPI into the caption bar's button list, geometry,
 * hit-test codes, system commands and pixel colours. Positions in the shown list tie the functions
 * together: a point becomes an index in buttonAt, and captionHit turns that index into a button
 * and its code. For drawing, drawsHot feeds the state that colorsFor maps to two colours, and
 * combinePixel blends them by glyph coverage. Nothing is kept between calls, so callers hold the
 * hot and pressed indexes and pass them through clampIndexes when the list changes.
 */
#include "framework/internal/windows/caption_logic.h"

#include "framework/internal/windows/dip_space.h"
#include "framework/internal/windows/win_values.h"

namespace vesk::windows {

std::vector<captionButton> shownButtons(bool hide_buttons, bool minimize_box, bool maximize_box) {
  if (hide_buttons) return {};
  // One box is enough to show all three buttons; the one whose box is missing still takes its
  // place and is reported disabled by buttonEnabled.
  if (!minimize_box && !maximize_box) return {captionButton::close};
  return {captionButton::minimize, captionButton::maximize, captionButton::close};
}

bool buttonEnabled(captionButton b, bool minimize_box, bool maximize_box, bool closable) {
  switch (b) {
    case captionButton::minimize:
      return minimize_box;
    case captionButton::maximize:
      return maximize_box;
    case captionButton::close:
      return closable;
  }
  return false;
}

captionMetrics captionSize(int64_t title_bar_height, int64_t dpi) {
  const int64_t h = title_bar_height > 0 ? title_bar_height : kCaptionDefaultHeight;
  return {scaleToDPI(kCaptionButtonWidth, dpi), scaleToDPI(h, dpi)};
}

platform::TitleBar titleBarFor(bool has_caption, bool full_screen, int64_t title_bar_height, size_t shown) {
  // The zero result tells the content to reserve no room at all.
  if (!has_caption || full_screen || shown == 0) return {};
  const int64_t h = title_bar_height > 0 ? title_bar_height : kCaptionDefaultHeight;
  return {h, 0, kCaptionButtonWidth * static_cast<int64_t>(shown), h, 0, 0};
}

int64_t buttonAt(int64_t x, int64_t y, const captionMetrics& m, size_t shown) {
  // Negative x must go before the division, which truncates towards zero: -1 / 46 is 0 and would
  // hit the first button. The width test prevents a division by zero.
  if (x < 0 || y < 0 || y >= m.buttonH || m.buttonW < 1) return -1;
  const int64_t i = x / m.buttonW;
  return i < static_cast<int64_t>(shown) ? i : -1;
}

int64_t captionHit(int64_t x, int64_t y, const captionMetrics& m, const std::vector<captionButton>& shown,
                   bool minimize_box, bool maximize_box, bool closable) {
  const int64_t i = buttonAt(x, y, m, shown.size());
  if (i < 0) return wv::kHtClient;
  const auto b = shown[static_cast<size_t>(i)];
  if (!buttonEnabled(b, minimize_box, maximize_box, closable)) return wv::kHtClient;
  switch (b) {
    case captionButton::minimize:
      return wv::kHtMinButton;
    case captionButton::maximize:
      return wv::kHtMaxButton;
    case captionButton::close:
      return wv::kHtClose;
  }
  return wv::kHtClient;
}

int64_t topEdgeHit(int64_t x, int64_t strip_width, int64_t client_width, int64_t dpi) {
  const int64_t corner = scaleToDPI(kTopEdgeCorner, dpi);
  if (x < corner) return wv::kHtTopLeft;
  // A strip narrower than the client means caption buttons occupy the right corner, so no
  // top-right grip is offered there.
  if (strip_width < client_width || x < client_width - corner) return wv::kHtTop;
  return wv::kHtTopRight;
}

int64_t resizeBorderFallback(int64_t dpi) { return scaleToDPI(8, dpi); }

uint32_t sysCommandFor(captionButton b, bool maximized) {
  switch (b) {
    case captionButton::minimize:
      return wv::kScMinimize;
    case captionButton::maximize:
      return maximized ? wv::kScRestore : wv::kScMaximize;
    case captionButton::close:
      return wv::kScClose;
  }
  return 0;
}

char16_t glyphFor(captionButton b, bool maximized) {
  switch (b) {
    case captionButton::minimize:
      return u'\uE921';
    case captionButton::maximize:
      return maximized ? u'\uE923' : u'\uE922';
    case captionButton::close:
      return u'\uE8BB';
  }
  return 0;
}

bool drawsHot(int64_t i, int64_t hot, int64_t pressed) { return i == hot && (pressed < 0 || pressed == i); }

buttonColors colorsFor(captionButton b, const buttonState& s, bool dark, bool fluent) {
  const uint8_t v = dark ? 255 : 0;
  const uint8_t g = dark ? 255 : 228;
  // Alpha 1 is practically invisible, but a layered window lets the mouse through where alpha is
  // 0, so idle buttons need it to receive hits.
  const rgba kHitTestable{0, 0, 0, 1};
  if (!s.enabled) return {kHitTestable, {v, v, v, 92}};
  if (b == captionButton::close && s.hot) {
    const rgba red = fluent ? rgba{196, 43, 28, 255} : rgba{232, 17, 35, 255};
    rgba bg = red;
    if (s.pressed) bg.a = 204;
    return {bg, {255, 255, 255, 255}};
  }
  if (s.hot) return {{v, v, v, static_cast<uint8_t>(s.pressed ? 51 : 26)}, {v, v, v, g}};
  if (s.active) return {kHitTestable, {v, v, v, g}};
  return {kHitTestable, {v, v, v, 114}};
}

uint32_t combinePixel(uint8_t coverage, const buttonColors& c) {
  const uint32_t a = uint32_t{coverage} * c.glyph.a / 255;
  // The background gets only what the glyph leaves, so a + m stays within 255 and no channel
  // spills into the next. Coverage 128 over opaque red 232 gives a = 128, m = 127 and red (128 ×
  // 255 + 127 × 232) / 255 = 243.
  const uint32_t m = (255 - a) * c.background.a / 255;
  const uint32_t r = (a * c.glyph.r + m * c.background.r) / 255;
  const uint32_t g = (a * c.glyph.g + m * c.background.g) / 255;
  const uint32_t b = (a * c.glyph.b + m * c.background.b) / 255;
  return ((a + m) << 24) | (r << 16) | (g << 8) | b;
}

std::pair<int64_t, int64_t> clampIndexes(int64_t hot, int64_t pressed, size_t count) {
  const auto n = static_cast<int64_t>(count);
  // Both reset together, so a press cannot outlive the hover it began with.
  if (hot >= n || pressed >= n) return {-1, -1};
  return {hot, pressed};
}

}  // namespace vesk::windows
