// Helpers of the paragraph pass that need no System: paragraph direction and
// span lookup. The pass itself runs inside System (paragraph.cpp).
#ifndef FRAMEWORK_INTERNAL_TEXT_PARAGRAPH_H_
#define FRAMEWORK_INTERNAL_TEXT_PARAGRAPH_H_

#include <cstdint>
#include <span>
#include <vector>

#include "framework/internal/text/layout.h"

namespace vesk::text {

// The soft-hyphen record of a paragraph that holds U+00AD.
struct softHyphens;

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
