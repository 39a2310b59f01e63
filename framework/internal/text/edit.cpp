#include "framework/internal/text/edit.h"

#include <algorithm>

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>

#include "framework/base/str_util.h"
#include "framework/internal/text/engine.h"
#include "framework/internal/text/word.h"

namespace vesk::text {

segmenter::segmenter() = default;

segmenter::~segmenter() {
  if (text_) utext_close(text_);
}

bool segmenter::setText(std::span<const int32_t> runes, bool lines) {
  UErrorCode err = U_ZERO_ERROR;
  auto& it = lines ? lines_ : chars_;
  if (!it) {
    it.reset(lines ? icu::BreakIterator::createLineInstance(icu::Locale::getRoot(), err)
                   : icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), err));
    if (U_FAILURE(err)) {
      it.reset();
      return false;
    }
  }
  utf16Text(runes, units_, index_);
  // Shallow: the iterator reads units_ in place, so the buffer is reused.
  text_ = utext_openUChars(text_, units_.data(), static_cast<int64_t>(units_.size()), &err);
  if (U_FAILURE(err)) return false;
  it->setText(text_, err);
  return U_SUCCESS(err);
}

int32_t segmenter::nextBreak(bool lines, bool first) {
  auto& it = lines ? lines_ : chars_;
  if (first) it->first();
  const int32_t p = it->next();
  return p == icu::BreakIterator::DONE ? -1 : p;
}

void segmenter::graphemeStarts(std::span<const int32_t> runes, std::vector<int64_t>& starts) {
  starts.clear();
  // Printable ASCII and the unified CJK ideographs have no rule joining them
  // to a neighbour, so text of nothing else starts a grapheme at every rune;
  // labels and titles mostly are such text, and the iterator costs more than
  // the rest of their shaping.
  if (!runes.empty() && std::all_of(runes.begin(), runes.end(), [](int32_t r) {
        return (r >= 0x20 && r <= 0x7E) || (r >= 0x4E00 && r <= 0x9FFF);
      })) {
    for (size_t i = 0; i < runes.size(); ++i) starts.push_back(static_cast<int64_t>(i));
    return;
  }
  if (runes.empty() || !setText(runes, /*lines=*/false)) return;
  starts.push_back(0);
  for (int32_t p = nextBreak(false, true); p >= 0; p = nextBreak(false, false)) {
    const int64_t r = index_[static_cast<size_t>(p)];
    if (r < static_cast<int64_t>(runes.size())) starts.push_back(r);
  }
}

bool segmenter::oneGrapheme(std::span<const int32_t> runes) {
  if (runes.empty() || !setText(runes, /*lines=*/false)) return false;
  const int32_t first = nextBreak(false, true);
  return first >= 0 && nextBreak(false, false) < 0;
}

bool oneGrapheme(segmenter& seg, std::span<const int32_t> runes) {
  return seg.oneGrapheme(runes);
}

void Boundaries::Reset(std::span<const int32_t> r) {
  runes = r;
  graphemes.clear();
  std::vector<int64_t>& starts = seg.outer_;
  seg.graphemeStarts(r, starts);
  int64_t a = 0;
  for (const int64_t s : starts) {
    // Where the segmenter splits right after a joiner, keep the joined
    // sequence one cluster when it forms one on its own.
    if (s >= 1 && r[static_cast<size_t>(s - 1)] == 0x200D &&
        seg.oneGrapheme(r.subspan(static_cast<size_t>(a), static_cast<size_t>(s - a + 1))))
      continue;
    graphemes.push_back(s);
    a = s;
  }
  graphemes.push_back(static_cast<int64_t>(r.size()));
}

namespace {

// A mark belongs with the rune it is set on: word steps and word selection
// never part a letter from its accent, vowel sign or virama, so a mark takes
// the side of the rune before it rather than being a unit of its own.
bool onRuneBefore(int32_t r) { return (U_GET_GC_MASK(r) & U_GC_M_MASK) != 0; }

// The last rune before |k| that is not such a mark, or -1.
int64_t baseBefore(std::span<const int32_t> runes, int64_t k) {
  int64_t b = k - 1;
  while (b >= 0 && onRuneBefore(runes[static_cast<size_t>(b)])) b--;
  return b;
}

}  // namespace

int64_t Boundaries::NextWord(int64_t i) const {
  const auto n = static_cast<int64_t>(runes.size());
  int64_t j = std::max<int64_t>(i, 0);
  while (j < n && !IsWordRune(runes[static_cast<size_t>(j)])) j++;
  if (j >= n) return i >= n ? i : n;
  int64_t base = j;
  int64_t k = j + 1;
  for (; k < n; ++k) {
    const int32_t r = runes[static_cast<size_t>(k)];
    if (onRuneBefore(r)) continue;
    if (WordBoundary(runes[static_cast<size_t>(base)], r)) break;
    base = k;
  }
  return k;
}

int64_t Boundaries::PrevWord(int64_t i) const {
  const auto n = static_cast<int64_t>(runes.size());
  if (i > n) i = n;
  while (i > 0 && !IsWordRune(runes[static_cast<size_t>(i - 1)])) i--;
  if (i <= 0) return i;
  int64_t k = i - 1;
  for (;;) {
    const int64_t b = baseBefore(runes, k);
    if (b < 0 || WordBoundary(runes[static_cast<size_t>(b)], runes[static_cast<size_t>(k)])) break;
    k = b;
  }
  return k;
}

std::pair<int64_t, int64_t> Boundaries::WordAt(int64_t i) const {
  const auto n = static_cast<int64_t>(runes.size());
  if (n == 0) return {0, 0};
  i = std::clamp<int64_t>(i, 0, n - 1);
  auto at = [this](int64_t k) { return runes[static_cast<size_t>(k)]; };
  // A mark counts as the rune it is set on.
  while (i > 0 && onRuneBefore(at(i)) && at(i - 1) != '\n') i--;
  int64_t start = i;
  for (;;) {
    const int64_t b = baseBefore(runes, start);
    if (b < 0 || at(b) == '\n' || WordBoundary(at(b), at(start))) break;
    start = b;
  }
  if (at(i) == '\n') return {start, i};
  int64_t base = i;
  int64_t end = i + 1;
  for (; end < n && at(end) != '\n'; ++end) {
    if (onRuneBefore(at(end))) continue;
    if (WordBoundary(at(base), at(end))) break;
    base = end;
  }
  return {start, end};
}

bool IsCombiningMark(int32_t r) {
  if (u_hasBinaryProperty(r, UCHAR_VARIATION_SELECTOR)) return false;
  const int8_t t = u_charType(r);
  return t == U_NON_SPACING_MARK || t == U_COMBINING_SPACING_MARK || r == 0x0E33 ||
         r == 0x0EB3;
}

std::vector<bool>& lineBreaks(segmenter& seg, std::vector<bool>& dst,
                              std::span<const int32_t> runes) {
  dst.assign(runes.size() + 1, false);
  seg.eachLineBreak(runes, [&dst](int64_t at) { dst[static_cast<size_t>(at)] = true; });
  return dst;
}

bool keepsWords(std::string_view lang) {
  lang = lang.substr(0, lang.find('-'));
  lang = lang.substr(0, lang.find('_'));
  return EqualFoldAscii(lang, "ko");
}

bool keepsAnyWords(std::string_view base, std::span<const Span> spans) {
  if (keepsWords(base)) return true;
  for (const Span& s : spans)
    if (!s.Lang.empty() && keepsWords(s.Lang)) return true;
  return false;
}

namespace {

// Letters and numbers of scripts that put spaces between words.
bool wordInside(int32_t r) {
  if ((U_GET_GC_MASK(r) & (U_GC_L_MASK | U_GC_N_MASK)) == 0) return false;
  if (r < 0x0E00) return true;
  if (r <= 0x0EFF) return false;
  const std::pair<int32_t, int32_t> without_spaces[] = {
      {0x1000, 0x109F}, {0x1780, 0x17FF}, {0x1950, 0x1AAF},
      {0xA9E0, 0xA9FF}, {0xAA60, 0xAADF}, {0x11700, 0x1174F},
  };
  for (const auto& [lo, hi] : without_spaces)
    if (r >= lo && r <= hi) return false;
  return true;
}

bool isMark(int32_t r) { return (U_GET_GC_MASK(r) & U_GC_M_MASK) != 0; }

// The language in force at increasing indices.
class langCursor {
 public:
  langCursor(std::string_view base, std::span<const Span> spans) : base_(base), spans_(spans) {}

  std::string_view at(int64_t i) {
    if (i < last_) k_ = 0, reach_ = 0;  // Stepping back over marks: start over.
    last_ = i;
    while (k_ < spans_.size() && std::max(spans_[k_].End, reach_) <= i) {
      reach_ = std::max(spans_[k_].End, reach_);
      k_++;
    }
    if (k_ < spans_.size() && !spans_[k_].Lang.empty()) return spans_[k_].Lang;
    return base_;
  }

 private:
  std::string_view base_;
  std::span<const Span> spans_;
  size_t k_ = 0;
  int64_t reach_ = 0;
  int64_t last_ = 0;
};

}  // namespace

bool keepWordsWhole(std::vector<bool>& breaks, std::span<const int32_t> runes,
                    std::string_view base, std::span<const Span> spans) {
  langCursor lang(base, spans);
  bool cleared = false;
  for (size_t i = 1; i < runes.size() && i < breaks.size(); ++i) {
    if (!breaks[i] || !wordInside(runes[i])) continue;
    size_t j = i - 1;
    while (j > 0 && isMark(runes[j])) j--;
    if (!wordInside(runes[j])) continue;
    if (keepsWords(lang.at(static_cast<int64_t>(j))) &&
        keepsWords(lang.at(static_cast<int64_t>(i)))) {
      breaks[i] = false;
      cleared = true;
    }
  }
  return cleared;
}

}  // namespace vesk::text
