// Whole-paragraph wrapping and word keeping for the DirectWrite engine: plain
// paragraphs shaped once and broken at spaces for any width, and Korean lines
// re-broken between words where DirectWrite broke inside one.
#include <bit>

#include "framework/internal/text/dwrite_win.h"
#include "framework/internal/text/wordkeep.h"

namespace vesk::text {

uint64_t dwrite::textHash(std::span<const int32_t> runes) const {
  // Runes are hashed as four little-endian bytes each.
  static_assert(std::endian::native == std::endian::little);
  std::string_view bytes(reinterpret_cast<const char*>(runes.data()), runes.size_bytes());
  return hashStr(textSeed_, bytes);
}

// The hash only finds the slot. Two texts can share one, so the runes themselves are compared, and
// a mismatch counts as not found. The pointer leads into wholes_ and must not be used after
// entries are cleared or erased there.
keptWhole* dwrite::keptFor(const formatKey& key, std::span<const int32_t> runes) {
  auto it = wholes_.find({key, textHash(runes)});
  if (it == wholes_.end()) return nullptr;
  if (!std::equal(it->second.text.begin(), it->second.text.end(), runes.begin(), runes.end())) return nullptr;
  return &it->second;
}

std::span<shapedLine> dwrite::wrapWholePath(std::span<const int32_t> runes, const Style& style, float width) {
  // Holds |style| by reference, so it must not outlive this call.
  const fullShaper full = [this, &style](std::span<const int32_t> r, float w) {
    return shapeText(r, style, {}, w, false, false);
  };
  const formatKey key = keyOf(style);
  // Clears only when a new key would be added; a format already present keeps its entry even at
  // the limit. A clear forgets the checked and disagreed state of all fonts.
  if (wrapFonts_.size() >= 256 && !wrapFonts_.count(key)) wrapFonts_.clear();
  // Taken after the clear above, which would leave the reference dangling.
  wrapFont& wf = wrapFonts_[key];
  if (wf.disagreed) return {};
  keptWhole* kept = keptFor(key, runes);
  if (kept == nullptr) {
    if (!wholeWorthShaping(runes, width, key.size)) return {};
    // Frames may never end (a caller that only measures); memory stays bounded.
    if (wholes_.size() >= 1024) wholes_.clear();
    // A new text replaces whatever shared its slot.
    keptWhole& slot = wholes_[{key, textHash(runes)}];
    slot.text.assign(runes.begin(), runes.end());
    // An empty result is stored too, so the next call with this text stops at the test of
    // kept->whole below instead of shaping again.
    slot.whole = shapeWhole(runes, full);
    kept = &slot;
  }
  kept->used = frame_;
  if (!kept->whole) return {};
  return wrapWhole(wf, *kept->whole, scratch_, runes, width, full);
}

// An entry last used in frame 10 survives while the counter is at most 18 and is dropped when it
// reaches 19.
void dwrite::endFrame() {
  ++frame_;
  std::erase_if(wholes_, [&](const auto& e) { return frame_ - e.second.used > 8; });
}

void dwrite::releaseShaping() { wholes_.clear(); }

// Counts lines from an entry that wrapWholePath stored earlier and adds none itself. An empty
// result means no count is available: the text is not kept, or its font has disagreed or has fewer
// than 16 checks.
measured dwrite::measureWrappedLines(std::span<const int32_t> runes, const Style& style, float width, bool rtl,
                                     bool no_break_words) {
  if (!wrapsFromWhole(runes, {}, rtl, no_break_words, width, style) || mayBeASCII(runes, {}, rtl, style)) return {};
  const formatKey key = keyOf(style);
  // Looked up with find, since indexing would add an entry for a font that was merely measured.
  auto wf = wrapFonts_.find(key);
  if (wf == wrapFonts_.end() || wf->second.disagreed || wf->second.checked < 16) return {};
  keptWhole* kept = keptFor(key, runes);
  if (kept == nullptr || !kept->whole) return {};
  kept->used = frame_;
  int64_t count = 0;
  if (!breakWhole(*kept->whole, runes, width, nullptr, nullptr, &count)) return {};
  return {count, kept->whole->font, true};
}

// An empty result covers both failure to read the metrics and the case where nothing has to
// change, because no break was cleared or the present line ends still stand.
std::span<shapedLine> dwrite::keepWords(IDWriteTextLayout* layout, std::span<const int32_t> runes,
                                        std::span<const Span> spans, bool rtl, float max_width, const Style& style,
                                        bool no_break_words, std::span<const DWRITE_LINE_METRICS> lines,
                                        std::span<const int64_t> index) {
  UINT32 count = 0;
  HRESULT hr = layout->GetClusterMetrics(nullptr, 0, &count);
  // The first call only asks for the count, so the error for a buffer that is too small is the
  // expected answer.
  if ((FAILED(hr) && hr != E_NOT_SUFFICIENT_BUFFER) || count == 0) return {};
  std::vector<DWRITE_CLUSTER_METRICS> metrics(count);
  if (FAILED(layout->GetClusterMetrics(metrics.data(), count, &count))) return {};
  metrics.resize(count);
  std::vector<clusterInfo> clusters(metrics.size());
  for (size_t j = 0; j < metrics.size(); ++j) {
    clusters[j].width = metrics[j].width;
    clusters[j].length = metrics[j].length;
    clusters[j].canWrapAfter = metrics[j].canWrapLineAfter != 0;
    clusters[j].whitespace = metrics[j].isWhitespace != 0;
    clusters[j].newline = metrics[j].isNewline != 0;
  }
  const auto text_len = static_cast<int64_t>(index.size()) - 1;
  const std::vector<int64_t> starts = clusterStarts(clusters, text_len);
  std::vector<bool> breaks = clusterBreaks(clusters, starts, index, runes.size());
  // Clears breaks in place, so it has to run before the line ends are tested and the clusters
  // re-broken.
  if (!keepWordsWhole(breaks, runes, style.Lang, spans)) return {};
  std::vector<uint32_t> lengths(lines.size());
  for (size_t i = 0; i < lines.size(); ++i) lengths[i] = lines[i].length;
  if (lineEndsStand(lengths, index, breaks)) return {};

  // Each new line is shaped on its own; the results are gathered, then laid
  // out in one slice of the scratch.
  std::vector<shapedLine> built;
  for (const auto& [a, c] : breakClusters(clusters, starts, index, breaks, max_width, no_break_words)) {
    const std::vector<Span> part = cutSpans(spans, a, c);
    std::span<shapedLine> got =
        shape(runes.subspan(static_cast<size_t>(a), static_cast<size_t>(c - a)), style, part, 0, rtl, false);
    // The part was shaped as if it began at rune 0: a line over runes 4 to 7 comes back as 0 to 3.
    // The shift must come before the copy into |built|, which takes the line's start and end by
    // value.
    shiftLines(got, a);
    built.insert(built.end(), got.begin(), got.end());
  }
  std::span<shapedLine> out = scratch_.lines.take(built.size());
  std::copy(built.begin(), built.end(), out.begin());
  return out;
}

}  // namespace vesk::text
