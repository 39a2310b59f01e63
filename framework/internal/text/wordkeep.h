// The engine-neutral steps of keeping words whole when a platform shaper broke
// a paragraph itself: the break opportunities its clusters leave, whether its
// line ends still stand once breaks inside words are removed, and a greedy
// re-breaking over its cluster widths; plus cutting a paragraph's spans to one
// line and moving that line's results back into the paragraph.
#ifndef FRAMEWORK_INTERNAL_TEXT_WORDKEEP_H_
#define FRAMEWORK_INTERNAL_TEXT_WORDKEEP_H_

#include <cstdint>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/internal/text/engine.h"
#include "framework/internal/text/layout.h"

namespace vesk::text {

// One cluster as a shaper measured it; |length| in UTF-16 units.
struct clusterInfo {
  float width = 0;
  uint16_t length = 0;
  bool canWrapAfter = false;
  bool whitespace = false;
  bool newline = false;
};

// The UTF-16 start of every cluster, then the text length; no start passes it.
std::vector<int64_t> clusterStarts(std::span<const clusterInfo> clusters, int64_t text_len);

// Entry r: a line may start at rune r (rune count + 1 entries), from what the
// clusters allow after them. |index| maps UTF-16 positions to runes (text
// length + 1 entries).
std::vector<bool> clusterBreaks(std::span<const clusterInfo> clusters, std::span<const int64_t> starts,
                                std::span<const int64_t> index, size_t rune_count);

// Whether the end of every line but the last (lines given by their UTF-16
// lengths) lies inside the text, outside a surrogate pair, at a break.
bool lineEndsStand(std::span<const uint32_t> line_lengths, std::span<const int64_t> index,
                   const std::vector<bool>& breaks);

// Greedy lines over the clusters: the rune range of each. White space never
// overflows; an overflowing line ends after its last break, else before the
// overflowing cluster, or, with |no_break_words|, at the next break.
std::vector<std::pair<int64_t, int64_t>> breakClusters(std::span<const clusterInfo> clusters,
                                                       std::span<const int64_t> starts,
                                                       std::span<const int64_t> index,
                                                       const std::vector<bool>& breaks, float max_width,
                                                       bool no_break_words);

// The spans over runes [from, to), ending relative to |from|.
std::vector<Span> cutSpans(std::span<const Span> spans, int64_t from, int64_t to);

// Moves shaped lines of a part starting at rune |from| into the paragraph.
void shiftLines(std::span<shapedLine> lines, int64_t from);

// From the boundaries (edit.cpp), declared here too for code that cannot see
// the segmenter's ICU headers: whether the text or a span is in a language
// that keeps words whole, and the clearing of breaks inside such words.
bool keepsAnyWords(std::string_view base, std::span<const Span> spans);
bool keepWordsWhole(std::vector<bool>& breaks, std::span<const int32_t> runes, std::string_view base,
                    std::span<const Span> spans);

}  // namespace vesk::text

#endif  // FRAMEWORK_INTERNAL_TEXT_WORDKEEP_H_
