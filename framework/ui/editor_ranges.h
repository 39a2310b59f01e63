// Styled ranges of an editor: per paragraph, the text engine's spans and a
// painter that knows which range each span came from; it draws the range
// boxes under the text and gives the glyphs their range colours.
//
// THREAD-SAFETY: UI thread only.
#ifndef FRAMEWORK_UI_EDITOR_RANGES_H_
#define FRAMEWORK_UI_EDITOR_RANGES_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "framework/internal/text/layout.h"
#include "framework/style/color.h"

namespace vesk::ui {

class Painter;

// One styled range, in characters of the document.
struct TextRange {
  int64_t Start = 0, End = 0;
  style::Color Color;  // alpha 0: the text keeps its colour
  int64_t Weight = 0;
  style::Color Background;  // alpha 0: no box fill
  float Radius = 0;
  float BorderWidth = 0;  // counts only when BorderColor has alpha
  style::Color BorderColor;
  float PaddingX = 0;
  int64_t box = 0;
  bool joined = false;
};

// The range painter of one paragraph: runs[k] styles span styles[k].
struct rangePaint {
  std::vector<TextRange> runs;
  std::vector<text::Span> styles;
  uint8_t paints = 0;

  int64_t at(int64_t i) const;
  std::pair<bool, style::Color> color(int64_t i) const;
  void glyphRuns(const text::Line& ln,
                 const std::function<void(int64_t, size_t, size_t, float, float)>& fn) const;
  void boxes(Painter& p, const text::Layout& l, float ox, float oy) const;
  void box(Painter& p, const text::Line& ln, int64_t k, size_t g0, size_t g1, float ox, float oy, float x0,
           float x1) const;
};

// What an editor's range callback answers for a paragraph: the encoded spans
// and the painter (none without ranges).
struct rangeSpansOf {
  std::string enc;
  std::shared_ptr<const rangePaint> paint;
};
// (editor paragraph start, end, for painting) → the paragraph's ranges.
using rangeStyleFn = std::function<rangeSpansOf(int64_t, int64_t, bool)>;

}  // namespace vesk::ui

#endif  // FRAMEWORK_UI_EDITOR_RANGES_H_
