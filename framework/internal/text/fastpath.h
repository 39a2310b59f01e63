// The two fast shaping paths that spare the full shaper most requests: short
// plain ASCII strings put together from per-character glyphs and per-pair
// advances, and plain Latin paragraphs shaped once unwrapped and broken at
// spaces for any width. Both learn from the engine's full path and check
// themselves against it: every result while learning, one in 256 once
// trusted, and never again for a format after one disagreement.
//
// THREAD-SAFETY: as every engine part, used under the System's mutex.
#ifndef FRAMEWORK_INTERNAL_TEXT_FASTPATH_H_
#define FRAMEWORK_INTERNAL_TEXT_FASTPATH_H_

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "framework/internal/text/engine.h"

namespace vesk::text {

// The engine's full path for one style: no spans, left to right, words
// breakable, wrapped at the width when it is above 0.
using fullShaper =
    std::function<std::span<shapedLine>(std::span<const int32_t> runes, float width)>;

// Whether a fast result is due a check against the full path: every one
// until a format has |learning| agreements, then one in 256.
bool checkDue(uint64_t checked, uint64_t lines, uint64_t learning);

struct numberGlyph {
  std::shared_ptr<text::Font> font;
  uint32_t id = 0;
  float advance = 0;
  bool known = false;
  bool usable = false;
};

struct numberPair {
  float advance = 0;
  bool known = false;
  bool usable = false;
};

// What one format has learned of the printable ASCII characters.
struct asciiFont {
  std::array<numberGlyph, 95> glyphs;
  std::array<std::unique_ptr<std::array<numberPair, 95>>, 95> pairs;
  uint64_t lines = 0;
  uint64_t checked = 0;
  bool disagreed = false;
};

// 1..64 printable ASCII runes, left to right, no spans, spacing, features or
// tab stop, in a language that does not change their shapes.
bool mayBeASCII(std::span<const int32_t> runes, std::span<const Span> spans, bool rtl,
                const Style& style);
// One line of one run each, with the same font, range and glyphs.
bool sameNumber(std::span<const shapedLine> a, std::span<const shapedLine> b);
// The line from the tables, or the full path's lines when the check due
// disagrees; empty when the tables cannot serve the text.
std::span<shapedLine> shapeASCII(asciiFont& f, shapeScratch& s, std::span<const int32_t> runes,
                                 float width, const fullShaper& full);

// A paragraph shaped unwrapped: one font, one glyph per rune.
struct shapedWhole {
  std::shared_ptr<text::Font> font;
  std::vector<uint32_t> ids;
  std::vector<float> advances;
  std::vector<double> pens;  // Before each rune, then after the last.
};

struct keptWhole {
  std::vector<int32_t> text;
  std::optional<shapedWhole> whole;  // None: shaping it this way failed.
  uint64_t used = 0;                 // Frame of the last use.
};

struct wrapFont {
  uint64_t lines = 0;
  uint64_t checked = 0;
  bool disagreed = false;
};

// Wrapped plain Latin text: printable ASCII and U+00C0..U+00FF, left to
// right, no spans, spacing, features, tab stop or word-keeping language.
bool wrapsFromWhole(std::span<const int32_t> runes, std::span<const Span> spans, bool rtl,
                    bool no_break_words, float width, const Style& style);
std::optional<shapedWhole> shapeWhole(std::span<const int32_t> runes, const fullShaper& full);
// Whether to shape |runes| whole at all: a long first word that would need
// cutting and is not a plain word goes to the full path.
bool wholeWorthShaping(std::span<const int32_t> runes, float width, float size);
// Breaks |w| at spaces; false when a break would need the full path's rules.
// With |s| the lines go to the scratch and |out|; else only |count| is set.
bool breakWhole(const shapedWhole& w, std::span<const int32_t> runes, float width,
                shapeScratch* s, std::span<shapedLine>* out, int64_t* count);
// Breaks |kept| and checks the result against the full path when due.
std::span<shapedLine> wrapWhole(wrapFont& f, const shapedWhole& kept, shapeScratch& s,
                                std::span<const int32_t> runes, float width,
                                const fullShaper& full);

}  // namespace vesk::text

#endif  // FRAMEWORK_INTERNAL_TEXT_FASTPATH_H_
