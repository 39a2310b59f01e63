// Truncation: the last allowed line of a layout cut at a grapheme boundary so
// that the kept text and the ellipsis mark fit the width.
#include <algorithm>

#include <unicode/uchar.h>

#include "framework/internal/text/system.h"

namespace vesk::text {

namespace {

bool isSpace(int32_t r) { return r >= 0 && u_isUWhiteSpace(r); }

// Runes the engines always end a line after, wherever they stand.
bool endsLine(int32_t r) {
  return r == 0x0A || r == 0x0B || r == 0x0C || r == 0x0D || r == 0x85 || r == 0x2028 ||
         r == 0x2029;
}

int64_t backOverSpaces(std::span<const int32_t> runes, int64_t cut) {
  while (cut > 0 && isSpace(runes[static_cast<size_t>(cut - 1)])) cut--;
  return cut;
}

}  // namespace

shapedLine System::ellipsizeLocked(std::span<const int32_t> runes, std::span<const Span> spans,
                                   int64_t start, bool rtl, float x, const passState& st) {
  const Params& p = *st.p;
  const shapedLine none{start, start, {}, start};
  if (p.Ellipsis.empty()) {
    markRunes_.assign(1, 0x2026);
  } else {
    DecodeRunes(p.Ellipsis, markRunes_);
  }
  float mark = 0;
  if (x > 0) {
    mark = markWidthLocked(markRunes_, rtl, st);
    if (mark > x) return none;
  }
  if ((p.TruncateMiddle || p.TruncateStart) && inside_ && x > 0) {
    auto [line, handled] = inside_(*this, runes, spans, start, p, x, rtl);
    if (handled) return line;
  }
  const auto n = static_cast<int64_t>(runes.size());
  start = std::clamp<int64_t>(start, 0, n);
  // A line break inside the paragraph ends the line there: the text after it
  // would be shaped as lines of its own and drawn over this one.
  const int64_t stop =
      std::find_if(runes.begin() + start, runes.end(), endsLine) - runes.begin();
  clipSpans(spans, start, stop, restSpans_);
  const auto rest = runes.subspan(static_cast<size_t>(start), static_cast<size_t>(stop - start));
  const auto len = static_cast<int64_t>(rest.size());

  // An estimate from one shaping of the rest: whole grapheme clusters while
  // they, the open box's closing padding and the mark fit.
  keptStarts_.clear();
  int64_t cut = len;
  if (x > 0) {
    const std::vector<float>& adv = clusterAdvancesLocked(rest, restSpans_, rtl, st);
    bounds_.Reset(rest);
    const std::vector<int64_t>& graphemes = bounds_.graphemes;
    const bool pad = padded(restSpans_);
    const auto ns = static_cast<int64_t>(restSpans_.size());
    auto valid = [ns](int64_t k) { return k >= 0 && k < ns; };
    int64_t cur = -1;
    float total = 0;
    size_t gi = 0;
    int64_t pos = 0;
    while (pos < len) {
      while (gi < graphemes.size() && graphemes[gi] <= pos) gi++;
      const int64_t end = gi < graphemes.size() ? std::min(graphemes[gi], len) : len;
      float w = 0;
      for (int64_t k = pos; k < end; ++k) w += adv[static_cast<size_t>(k)];
      if (pad) {
        const auto k = static_cast<int64_t>(spanIndex(restSpans_, pos));
        if (k != cur) {
          if (valid(cur)) w += boxEndEdge(restSpans_[static_cast<size_t>(cur)]);
          if (valid(k)) w += boxStartEdge(restSpans_[static_cast<size_t>(k)]);
          cur = k;
        }
      }
      total += w;
      const float closing = pad && valid(cur) ? boxEndEdge(restSpans_[static_cast<size_t>(cur)]) : 0;
      if (closing + total + mark > x) break;
      keptStarts_.push_back(pos);
      pos = end;
    }
    cut = pos;
  }
  cut = backOverSpaces(rest, cut);
  shapedLine line = candidateLocked(rest, cut, start, rtl, st);
  if (!(x > 0)) return line;

  // The exact check shapes the candidate; each miss drops one more cluster.
  // Clusters the estimate gives no width (zero-width spaces, bidi marks)
  // within the span the mark would take its style from go together with the
  // cluster before them: dropping them leaves the candidate as wide as the
  // one that missed, and a run of thousands would cost a shaping each.
  const std::vector<float>& adv = advances_;
  auto weightless = [&](int64_t from, int64_t to, size_t mark_span) {
    if (from < 1 || spanIndex(restSpans_, from - 1) != mark_span) return false;
    for (int64_t k = from; k < to; ++k)
      if (adv[static_cast<size_t>(k)] != 0) return false;
    return true;
  };
  for (;;) {
    const auto [w, padding] = linePaddedWidth(line, runes, spans, p.KeepSpaces);
    if (w + padding <= x + 0.001f) return line;
    if (cut == 0) return none;
    while (!keptStarts_.empty() && keptStarts_.back() >= cut) keptStarts_.pop_back();
    const size_t mark_span = spanIndex(restSpans_, cut - 1);
    for (int64_t upto = cut;;) {
      cut = 0;
      if (!keptStarts_.empty()) {
        cut = keptStarts_.back();
        keptStarts_.pop_back();
      }
      cut = backOverSpaces(rest, cut);
      if (!weightless(cut, upto, mark_span)) break;
      upto = cut;
    }
    line = candidateLocked(rest, cut, start, rtl, st);
  }
}

shapedLine System::candidateLocked(std::span<const int32_t> rest, int64_t cut, int64_t start,
                                   bool rtl, const passState& st) {
  ellipsized_.assign(rest.begin(), rest.begin() + cut);
  ellipsized_.insert(ellipsized_.end(), markRunes_.begin(), markRunes_.end());
  const auto mark_len = static_cast<int64_t>(markRunes_.size());
  clipSpans(restSpans_, 0, cut, candSpans_);
  if (!candSpans_.empty() && candSpans_.back().End == cut) {
    if (candSpans_.back().ObjectWidth != 0) {
      // A mark after an inline object takes the text style before it, never
      // the object's size.
      Span m;
      for (size_t k = candSpans_.size() - 1; k-- > 0;) {
        if (candSpans_[k].ObjectWidth == 0) {
          m = candSpans_[k];
          m.ObjectHeight = m.ObjectDescent = 0;
          break;
        }
      }
      m.End = cut + mark_len;
      candSpans_.push_back(std::move(m));
    } else {
      candSpans_.back().End += mark_len;
    }
  }
  auto got = engineLocked().shape(ellipsized_, st.style, candSpans_, 0, rtl, false);
  size_t count = 0;
  for (const shapedLine& l : got) count += l.runs.size();
  std::span<shapedRun> runs = runStore_.take(count);
  size_t o = 0;
  for (const shapedLine& l : got) {
    for (const shapedRun& r : l.runs) {
      shapedRun& out = runs[o++];
      out = r;
      out.start = start + std::min(r.start, cut);
      out.end = start + std::min(r.end, cut);
      for (Glyph& g : out.glyphs) g.Cluster = g.Cluster >= 0 && g.Cluster < cut ? start + g.Cluster : -1;
    }
  }
  return shapedLine{start, start + cut, runs, start + cut};
}

float System::markWidthLocked(std::span<const int32_t> mark, bool rtl, const passState& st) {
  markKey key{st.style, st.p->Ellipsis, rtl, false};
  if (auto it = marks_.find(key); it != marks_.end()) return it->second;
  float w = 0;
  for (const shapedLine& l : engineLocked().shape(mark, st.style, {}, 0, rtl, false)) {
    float lw = 0;
    for (const shapedRun& r : l.runs)
      for (const Glyph& g : r.glyphs) lw += g.Advance;
    w = std::max(w, lw);
  }
  if (marks_.size() >= 256) marks_.clear();
  marks_.emplace(std::move(key), w);
  return w;
}

const std::vector<float>& System::clusterAdvancesLocked(std::span<const int32_t> runes,
                                                        std::span<const Span> spans, bool rtl,
                                                        const passState& st) {
  const auto n = static_cast<int64_t>(runes.size());
  advances_.assign(runes.size(), 0);
  for (const shapedLine& l : engineLocked().shape(runes, st.style, spans, 0, rtl, false))
    for (const shapedRun& r : l.runs)
      for (const Glyph& g : r.glyphs)
        if (g.Cluster >= 0 && g.Cluster < n) advances_[static_cast<size_t>(g.Cluster)] += g.Advance;
  return advances_;
}

}  // namespace vesk::text
