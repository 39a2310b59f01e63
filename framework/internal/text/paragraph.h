// Helpers of the paragraph pass that need no System: paragraph direction,
// span lookup, inline boxes and soft hyphens. The pass itself runs inside
// System (paragraph.cpp).
#ifndef FRAMEWORK_INTERNAL_TEXT_PARAGRAPH_H_
#define FRAMEWORK_INTERNAL_TEXT_PARAGRAPH_H_

#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "framework/internal/text/edit.h"
#include "framework/internal/text/engine.h"
#include "framework/internal/text/layout.h"

namespace vesk::text {

// The soft hyphens of one paragraph that holds U+00AD: the visible hyphen per
// span style, shaped on first use, and the paragraph's break positions.
struct softHyphens {
  engine* e = nullptr;
  Style style;
  std::vector<Span> spans;  // The paragraph's clipped spans.
  segmenter* seg = nullptr;  // For the break positions.

  // Whether |pos| of |runes| (the paragraph's) is a soft hyphen: U+00AD that
  // is not part of an inline object, whose runes are all boxes.
  bool holds(std::span<const int32_t> runes, int64_t pos) const;
  // The hyphen's glyphs in the style of the span at |pos|.
  const std::vector<Glyph>& at(int64_t pos) const;
  // The sum of their advances.
  float advance(int64_t pos) const;
  // Whether a line may break before |pos| of |runes| (the paragraph's).
  bool opportunity(std::span<const int32_t> runes, int64_t pos) const;
  // Copies of the hyphen glyphs for |pos|, moved right by |x|.
  std::vector<Glyph> glyphsAt(int64_t pos, bool rtl, float x) const;
  // The fonts the hyphen glyphs point at, for the layout to keep.
  const std::vector<std::shared_ptr<text::Font>>& fonts() const { return fonts_; }

 private:
  mutable std::map<size_t, std::vector<Glyph>> glyphs_;
  mutable std::vector<std::shared_ptr<text::Font>> fonts_;
  mutable std::vector<bool> opps_;
  mutable bool oppsMade_ = false;
};

// Whether a paragraph is padded: some span has horizontal padding or margins.
bool padded(std::span<const Span> spans);
// The widths of a box's start and end edges; negative, NaN and infinite
// lengths count as 0.
float boxStartEdge(const Span& s);
float boxEndEdge(const Span& s);

// The inline-box context of one line: its spans, its rune range in their
// indices and its direction.
struct lineBox {
  std::span<const Span> spans;
  int64_t start = 0;
  int64_t end = 0;
  bool rtl = false;

  // Whether span |i|'s box has its left-hand (|left|) or right-hand edge on
  // this line, and the edge's width. An index without a span has no box but an
  // edge of width 0.
  std::pair<bool, float> edge(int64_t i, bool left, bool glyph_rtl) const;
  // The width between span |left| and span |right| (-1: the line's start).
  float between(int64_t left, int64_t right, bool left_rtl, bool right_rtl) const;
};

// The first and last span of the sliced box that span |i| belongs to.
std::pair<size_t, size_t> boxRunes(std::span<const Span> spans, size_t i);
// A shaped line's advance width and the padding its boxes add.
std::pair<float, float> linePaddedWidth(const shapedLine& l, std::span<const int32_t> runes,
                                        std::span<const Span> spans, bool keep_spaces);
// Moves a finished line's glyphs apart for its boxes and widens it;
// |para_start| is the paragraph's first index in the text.
void padLine(Line& l, std::span<const Span> spans, int64_t para_start);

// The words of a line, counted up to 2; a no-break space joins words.
int lineWords(std::span<const int32_t> runes, const shapedLine& l);
// Adds |u| to a line's range, its runs' ranges and its glyphs' clusters.
void rebase(shapedLine& l, int64_t u);
// Moves the glyphs of |cluster| to their place by X among a line's runs.
void inVisualOrder(std::vector<std::vector<Glyph>>& runs, int64_t cluster);

// One paragraph as the re-breaking steps see it.
struct paragraphInput {
  std::span<const int32_t> runes;
  std::span<const Span> spans;  // Clipped and rebased to the runes.
  bool rtl = false;
  const softHyphens* hyphens = nullptr;
  float wrap = 0;
  float indent = 0;
  const Style* style = nullptr;
  bool noBreakWords = false;
  bool breakAll = false;
};

// The paragraph direction: its first strongly directed letter decides, else
// |fallback|.
bool isRTL(std::span<const int32_t> runes, bool fallback);

// The alignment a line uses: start and end follow its direction.
inline Align lineAlign(Align a, bool rtl) {
  if (rtl && a == kAlignStart) return kAlignEnd;
  if (rtl && a == kAlignEnd) return kAlignStart;
  return a;
}

// Clamps every span end to [previous end, |n|], so that ends taken as decoded
// (a uvarint may exceed the signed range or run backwards) never reach outside a
// text of |n| runes. The pass clamps its spans once, before anything indexes.
void clampSpanEnds(std::vector<Span>& spans, int64_t n);

// The first span whose end exceeds |i| (the span count when none does).
size_t spanIndex(std::span<const Span> spans, int64_t i);
// The span at |i| when it is an inline object or shifts its baseline.
const Span* spanAt(std::span<const Span> spans, int64_t i);

// Fills |out| with the spans over runes [from, to), rebased to |from|: a span
// that reaches past |from| is kept with its end cut at |to|; the walk stops at
// the first span that begins at or past |to|.
void clipSpans(std::span<const Span> spans, int64_t from, int64_t to, std::vector<Span>& out);

}  // namespace vesk::text

#endif  // FRAMEWORK_INTERNAL_TEXT_PARAGRAPH_H_
