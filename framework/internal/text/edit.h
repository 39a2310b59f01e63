// Boundaries that editing, caret placement and line breaking share: grapheme
// cluster starts, word steps, combining marks, line-break opportunities and the
// rule that keeps Korean words whole.
//
// THREAD-SAFETY: a Boundaries (and a segmenter) is used by one thread at a time.
#ifndef FRAMEWORK_INTERNAL_TEXT_EDIT_H_
#define FRAMEWORK_INTERNAL_TEXT_EDIT_H_

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <unicode/utext.h>
#include <unicode/uversion.h>

#include "framework/internal/text/layout.h"

U_NAMESPACE_BEGIN
class BreakIterator;
U_NAMESPACE_END

namespace vesk::text {

// Unicode's extended grapheme clusters and line-break opportunities over runes,
// with its iterators and buffers kept from call to call.
class segmenter {
 public:
  segmenter();
  ~segmenter();
  segmenter(const segmenter&) = delete;
  segmenter& operator=(const segmenter&) = delete;

  // Fills |starts| with the first rune of every grapheme cluster.
  void graphemeStarts(std::span<const int32_t> runes, std::vector<int64_t>& starts);
  // Whether |runes| form exactly one grapheme cluster.
  bool oneGrapheme(std::span<const int32_t> runes);
  // Calls |at| with the rune index ending every line-break segment.
  template <typename F>
  void eachLineBreak(std::span<const int32_t> runes, F&& at) {
    if (!setText(runes, /*lines=*/true)) return;
    for (int32_t p = nextBreak(true, true); p >= 0; p = nextBreak(true, false))
      at(index_[static_cast<size_t>(p)]);
  }

 private:
  bool setText(std::span<const int32_t> runes, bool lines);
  // The next boundary after the first, in code units, or -1 when done.
  int32_t nextBreak(bool lines, bool first);

  std::unique_ptr<icu::BreakIterator> chars_;
  std::unique_ptr<icu::BreakIterator> lines_;
  UText* text_ = nullptr;
  std::u16string units_;
  std::vector<int64_t> index_;
  std::vector<int64_t> outer_;

  friend class Boundaries;
};

class Boundaries {
 public:
  // Fills graphemes for |r|, which must outlive this use (it is not copied).
  void Reset(std::span<const int32_t> r);
  // The end of the next word at or after |i|.
  int64_t NextWord(int64_t i) const;
  // The start of the word before |i|.
  int64_t PrevWord(int64_t i) const;
  // The word, or run of other runes, around |i|; never crosses a line feed.
  std::pair<int64_t, int64_t> WordAt(int64_t i) const;

  segmenter seg;
  std::span<const int32_t> runes;
  // First rune of every cluster (0 first), then the rune count.
  std::vector<int64_t> graphemes;
};

bool IsCombiningMark(int32_t r);
bool oneGrapheme(segmenter& seg, std::span<const int32_t> runes);
// Entry i: a line may break before rune i; |dst| is reused.
std::vector<bool>& lineBreaks(segmenter& seg, std::vector<bool>& dst,
                              std::span<const int32_t> runes);
// Korean keeps words whole.
bool keepsWords(std::string_view lang);
bool keepsAnyWords(std::string_view base, std::span<const Span> spans);
// Clears the opportunities inside words of languages that keep words whole;
// reports whether it cleared any. Only true entries change.
bool keepWordsWhole(std::vector<bool>& breaks, std::span<const int32_t> runes,
                    std::string_view base, std::span<const Span> spans);

}  // namespace vesk::text

#endif  // FRAMEWORK_INTERNAL_TEXT_EDIT_H_
