// The caption buttons and top resize strip of windows that draw up to their top
// edge: which buttons show, the title-bar geometry the content leaves room for,
// hit tests, colours and the per-pixel combine of glyph coverage into
// premultiplied pixels.
//
// THREAD-SAFETY: pure functions.
#ifndef FRAMEWORK_INTERNAL_WINDOWS_CAPTION_LOGIC_H_
#define FRAMEWORK_INTERNAL_WINDOWS_CAPTION_LOGIC_H_

#include <cstdint>
#include <vector>

#include "framework/internal/platform/types.h"
#include "framework/internal/platform/window.h"

namespace vesk::windows {

enum class captionButton : uint8_t { minimize = 0, maximize = 1, close = 2 };

inline constexpr int64_t kCaptionButtonWidth = 46;   // DIPs
inline constexpr int64_t kCaptionDefaultHeight = 32;  // DIPs
inline constexpr int64_t kTopEdgeCorner = 16;         // DIPs
inline constexpr int64_t kCaptionGlyphHeight = 10;    // DIPs

// None with hidden buttons; only close without minimise and maximise boxes;
// otherwise all three, left to right.
std::vector<captionButton> shownButtons(bool hide_buttons, bool minimize_box, bool maximize_box);
bool buttonEnabled(captionButton b, bool minimize_box, bool maximize_box, bool closable);

struct captionMetrics {
  int64_t buttonW = 0, buttonH = 0;  // pixels
};
captionMetrics captionSize(int64_t title_bar_height, int64_t dpi);

// In DIPs; all zero without a caption bar, in full screen or with no buttons.
platform::TitleBar titleBarFor(bool has_caption, bool full_screen, int64_t title_bar_height, size_t shown);

// The index of the button under a point in the bar's coordinates, -1 for none.
int64_t buttonAt(int64_t x, int64_t y, const captionMetrics& m, size_t shown);
// The hit-test code of the bar at that point.
int64_t captionHit(int64_t x, int64_t y, const captionMetrics& m, const std::vector<captionButton>& shown,
                   bool minimize_box, bool maximize_box, bool closable);
// The hit-test code of the top strip for a point in the window's client
// coordinates.
int64_t topEdgeHit(int64_t x, int64_t strip_width, int64_t client_width, int64_t dpi);
// The strip height when the system does not say: (DPI × 8 + 48) / 96.
int64_t resizeBorderFallback(int64_t dpi);

// WM_SYSCOMMAND for a click on an enabled button.
uint32_t sysCommandFor(captionButton b, bool maximized);
// The icon-font glyph of a button.
char16_t glyphFor(captionButton b, bool maximized);

struct rgba {
  uint8_t r = 0, g = 0, b = 0, a = 0;
  friend bool operator==(const rgba&, const rgba&) = default;
};
struct buttonColors {
  rgba background, glyph;
  friend bool operator==(const buttonColors&, const buttonColors&) = default;
};
struct buttonState {
  bool enabled = true;
  bool hot = false;      // the hot one, with nothing or itself pressed
  bool pressed = false;  // hot and pressed
  bool active = true;    // the window draws active
};
buttonColors colorsFor(captionButton b, const buttonState& s, bool dark, bool fluent);
// Whether button |i| draws hot given the bar's hot and pressed indexes.
bool drawsHot(int64_t i, int64_t hot, int64_t pressed);

// One output pixel from glyph coverage (0 to 255) over the colours: alpha in
// the top byte, then red, green, blue, premultiplied.
uint32_t combinePixel(uint8_t coverage, const buttonColors& c);

// The hit index and press index after the shown list shrank to |count|: both
// -1 when either points past the end.
std::pair<int64_t, int64_t> clampIndexes(int64_t hot, int64_t pressed, size_t count);

}  // namespace vesk::windows

#endif  // FRAMEWORK_INTERNAL_WINDOWS_CAPTION_LOGIC_H_
