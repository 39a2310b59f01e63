// The paragraph pass: splits a text into paragraphs, has the engine shape and
// wrap each, assembles Lines with their metrics and glyphs, applies the line
// limit and aligns every line.
#include <unicode/uchar.h>
#include <unicode/uscript.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "framework/internal/text/system.h"

namespace vesk::text {

namespace {

bool isLetter(int32_t r) { return (U_GET_GC_MASK(r) & U_GC_L_MASK) != 0; }

bool isTrailingSpace(int32_t r) { return r != 0xA0 && u_isUWhiteSpace(r); }

// Where a line's visible content ends: trailing white space (but a no-break
// space) does not show unless spaces are kept.
int64_t visibleEnd(std::span<const int32_t> runes, int64_t a, int64_t b, bool keep_spaces) {
  if (keep_spaces) return b;
  int64_t v = std::min<int64_t>(b, static_cast<int64_t>(runes.size()));
  while (v > a && isTrailingSpace(runes[static_cast<size_t>(v - 1)])) v--;
  return v < b ? v : b;
}

float boxLength(float v) { return v > 0 && std::isfinite(v) ? v : 0; }

// A height, depth or shift as decoded from the span bytes: one that is not
// finite would make the line endless or its baseline NaN, so it counts as 0.
float boxOffset(float v) { return std::isfinite(v) ? v : 0; }

bool holdsSoftHyphen(std::span<const int32_t> runes, int64_t i) {
  return i >= 0 && i < static_cast<int64_t>(runes.size()) && runes[static_cast<size_t>(i)] == 0xAD;
}

// Explicit embeddings, overrides and isolates, whose reach bidi measures by
// their pairs rather than by the next strong rune.
bool explicitDirection(int32_t r) {
  switch (u_charDirection(r)) {
    case U_LEFT_TO_RIGHT_EMBEDDING:
    case U_LEFT_TO_RIGHT_OVERRIDE:
    case U_RIGHT_TO_LEFT_EMBEDDING:
    case U_RIGHT_TO_LEFT_OVERRIDE:
    case U_POP_DIRECTIONAL_FORMAT:
    case U_LEFT_TO_RIGHT_ISOLATE:
    case U_RIGHT_TO_LEFT_ISOLATE:
    case U_FIRST_STRONG_ISOLATE:
    case U_POP_DIRECTIONAL_ISOLATE:
      return true;
    default:
      return false;
  }
}

// Whether no rune's direction hangs on the text after it. Bidi resolves
// neutrals and brackets against the next strong rune, which may lie any
// distance further on, so only a text without runes of the other direction,
// numbers that read right to left or explicit embeddings orders the same in
// any piece of it that starts where it does.
bool settledDirections(std::span<const int32_t> runes, bool rtl) {
  for (int32_t r : runes) {
    switch (u_charDirection(r)) {
      case U_LEFT_TO_RIGHT:
        if (rtl) return false;
        break;
      case U_RIGHT_TO_LEFT:
      case U_RIGHT_TO_LEFT_ARABIC:
      case U_ARABIC_NUMBER:
        if (!rtl) return false;
        break;
      default:
        if (explicitDirection(r)) return false;
        break;
    }
  }
  return true;
}

// How far the runes of a piece of a text, cut from its start, take the
// directions they take in the whole text. Bidi resolves a neutral against the
// next strong letter and a bracket against its partner, however far on either
// lies; nothing after a strong letter changes a rune before it but the
// partner of a bracket still open there. Explicit embeddings and isolates
// reach further, and bidi pairs brackets within each paragraph separator's
// stretch alone, so a text that holds any of these is not cut before them.
class bidiReach {
 public:
  explicit bidiReach(std::span<const int32_t> runes) : runes_(runes) {
    const auto n = static_cast<int64_t>(runes.size());
    for (int64_t i = 0; i < n; ++i) {
      const int32_t r = runes[static_cast<size_t>(i)];
      if (uncuttable(r)) lastControl_ = i;
      if (bracketType(r) == U_BPT_CLOSE) {
        const int32_t c = canonical(r);
        auto it = std::find_if(lastCloser_.begin(), lastCloser_.end(),
                               [c](const auto& e) { return e.first == c; });
        if (it == lastCloser_.end()) {
          lastCloser_.emplace_back(c, i);
        } else {
          it->second = i;
        }
      }
    }
  }

  // Whether the text from |u| on may be cut at all.
  bool cuttable(int64_t u) const { return lastControl_ < u; }

  // The end of the runes of [u, stop) that keep the directions the text from
  // |u| to its end gives them (|u| when none is sure to).
  int64_t settledEnd(int64_t u, int64_t stop) {
    // Brackets pair as the bidi algorithm pairs them, from |u| on: a closer
    // takes the nearest waiting opening of its kind and drops those above it,
    // and past 63 waiting openings no bracket pairs any more.
    constexpr size_t kMaxOpenings = 63;
    open_.clear();
    bool full = false;
    bool lettered = false;  // A rune of a script of its own: the scripts of
                            // the runes before it are settled too.
    for (int64_t i = u; i < stop; ++i) {
      const int32_t r = runes_[static_cast<size_t>(i)];
      lettered = lettered || ownScript(r);
      if (full) continue;
      const int type = bracketType(r);
      if (type == U_BPT_OPEN) {
        if (open_.size() >= kMaxOpenings) {
          full = true;  // The waiting openings never pair now.
          continue;
        }
        open_.emplace_back(canonical(u_getBidiPairedBracket(r)), i);
      } else if (type == U_BPT_CLOSE) {
        const int32_t c = canonical(r);
        for (size_t k = open_.size(); k-- > 0;) {
          if (open_[k].first == c) {
            open_.resize(k);
            break;
          }
        }
      }
    }
    if (!lettered) return u;
    // An opening still waiting may find its partner later: its direction,
    // and that of the neutrals before it, is not known yet.
    int64_t limit = stop;
    if (!full) {
      for (const auto& [closer, at] : open_) {
        auto it = std::find_if(lastCloser_.begin(), lastCloser_.end(),
                               [c = closer](const auto& e) { return e.first == c; });
        if (it != lastCloser_.end() && it->second >= stop) {
          limit = at;
          break;
        }
      }
    }
    for (int64_t i = limit; i-- > u;) {
      switch (u_charDirection(runes_[static_cast<size_t>(i)])) {
        case U_LEFT_TO_RIGHT:
        case U_RIGHT_TO_LEFT:
        case U_RIGHT_TO_LEFT_ARABIC:
          return i + 1;
        default:
          break;
      }
    }
    return u;
  }

 private:
  static bool uncuttable(int32_t r) { return u_charDirection(r) == U_BLOCK_SEPARATOR || explicitDirection(r); }
  static int bracketType(int32_t r) {
    if (r < 0 || r > 0xFFFF || u_charDirection(r) != U_OTHER_NEUTRAL) return U_BPT_NONE;
    return u_getIntPropertyValue(r, UCHAR_BIDI_PAIRED_BRACKET_TYPE);
  }
  // U+2329 and U+232A pair as their canonical equivalents U+3008 and U+3009.
  static int32_t canonical(int32_t c) { return c == 0x2329 ? 0x3008 : c == 0x232A ? 0x3009 : c; }
  // Runes of no script of their own (common or inherited) take the script of
  // the run before them, or at a text's start of the first one after.
  static bool ownScript(int32_t r) {
    UErrorCode err = U_ZERO_ERROR;
    const UScriptCode s = uscript_getScript(r < 0 ? 0xFFFD : r, &err);
    return U_SUCCESS(err) && s != USCRIPT_COMMON && s != USCRIPT_INHERITED;
  }

  std::span<const int32_t> runes_;
  int64_t lastControl_ = -1;
  std::vector<std::pair<int32_t, int64_t>> lastCloser_;  // Per closing bracket: its last place.
  std::vector<std::pair<int32_t, int64_t>> open_;        // Waiting openings: closer, place.
};

// Runes that an engine may lay out by a quicker path of its own when a text
// holds nothing else, whose positions agree with its full path's only to a
// thousandth.
bool plainLatin(int32_t r) { return (r >= 0x20 && r <= 0x7E) || (r >= 0xC0 && r <= 0xFF); }

}  // namespace

bool padded(std::span<const Span> spans) {
  for (const Span& s : spans)
    if (s.PaddingX > 0 || s.PaddingStart > 0 || s.MarginLeft > 0 || s.MarginRight > 0)
      return true;
  return false;
}

float boxStartEdge(const Span& s) { return boxLength(s.PaddingX) + boxLength(s.PaddingStart); }
float boxEndEdge(const Span& s) { return boxLength(s.PaddingX); }

void rebase(shapedLine& l, int64_t u) {
  l.start += u;
  l.end += u;
  for (shapedRun& r : l.runs) {
    r.start += u;
    r.end += u;
    for (Glyph& g : r.glyphs)
      if (g.Cluster >= 0) g.Cluster += u;
  }
}

int lineWords(std::span<const int32_t> runes, const shapedLine& l) {
  int words = 0;
  bool inside = false;
  const int64_t end = std::min<int64_t>(l.end, static_cast<int64_t>(runes.size()));
  for (int64_t i = std::max<int64_t>(l.start, 0); i < end; ++i) {
    const bool space = isTrailingSpace(runes[static_cast<size_t>(i)]);
    if (!space && !inside && ++words >= 2) return 2;
    inside = !space;
  }
  return words;
}

std::pair<size_t, size_t> boxRunes(std::span<const Span> spans, size_t i) {
  auto joined = [&](size_t a) {  // Spans a and a + 1 are pieces of one box.
    return spans[a].Slice && spans[a + 1].Slice && spans[a].OpenEnd && spans[a + 1].OpenStart;
  };
  size_t first = i, last = i;
  while (first > 0 && joined(first - 1)) first--;
  while (last + 1 < spans.size() && joined(last)) last++;
  return {first, last};
}

std::pair<bool, float> lineBox::edge(int64_t i, bool left, bool glyph_rtl) const {
  if (i < 0 || i >= static_cast<int64_t>(spans.size())) return {true, 0};
  const Span& s = spans[static_cast<size_t>(i)];
  if (!s.Slice) return {true, left != glyph_rtl ? boxStartEdge(s) : boxEndEdge(s)};
  // A sliced box shows an edge only on the line holding the rune it closes.
  const auto [a, b] = boxRunes(spans, static_cast<size_t>(i));
  if (left != rtl) {
    const int64_t first = a > 0 ? spans[a - 1].End : 0;
    if (spans[a].OpenStart || first < start || first >= end) return {false, 0};
    return {true, boxStartEdge(spans[a])};
  }
  const int64_t last = spans[b].End - 1;
  if (spans[b].OpenEnd || last < start || last >= end) return {false, 0};
  return {true, boxEndEdge(spans[b])};
}

float lineBox::between(int64_t left, int64_t right, bool left_rtl, bool right_rtl) const {
  const auto n = static_cast<int64_t>(spans.size());
  auto valid = [n](int64_t i) { return i >= 0 && i < n; };
  if (valid(left) && valid(right) && (left - right == 1 || right - left == 1)) {
    const Span& lo = spans[static_cast<size_t>(std::min(left, right))];
    const Span& hi = spans[static_cast<size_t>(std::max(left, right))];
    if (lo.Slice && hi.Slice && lo.OpenEnd && hi.OpenStart) return 0;
  }
  float w = edge(left, false, left_rtl).second + edge(right, true, right_rtl).second;
  if (left < 0) return w;  // No margin at the line's start.
  if (valid(left)) {
    const Span& s = spans[static_cast<size_t>(left)];
    w += boxLength(s.MarginLogical && rtl ? s.MarginLeft : s.MarginRight);
  }
  if (valid(right)) {
    const Span& s = spans[static_cast<size_t>(right)];
    w += boxLength(s.MarginLogical && rtl ? s.MarginRight : s.MarginLeft);
  }
  return w;
}

std::pair<float, float> linePaddedWidth(const shapedLine& l, std::span<const int32_t> runes,
                                        std::span<const Span> spans, bool keep_spaces) {
  const int64_t vis = visibleEnd(runes, l.start, l.end, keep_spaces);
  const lineBox box{spans, l.start, l.end, false};
  float advance = 0, padding = 0;
  int64_t cur = -1;
  bool cur_rtl = false;
  for (const shapedRun& r : l.runs) {
    for (const Glyph& g : r.glyphs) {
      if (g.Cluster >= vis && g.Cluster < l.end) continue;
      advance += g.Advance;
      if (g.Cluster < 0) continue;
      const auto k = static_cast<int64_t>(spanIndex(spans, g.Cluster));
      if (k != cur) {
        padding += box.between(cur, k, cur_rtl, g.RTL);
        cur = k;
        cur_rtl = g.RTL;
      }
    }
  }
  padding += box.edge(cur, false, cur_rtl).second;
  return {advance, padding};
}

void padLine(Line& l, std::span<const Span> spans, int64_t para_start) {
  const lineBox box{spans, l.Start - para_start, l.End - para_start, l.RTL};
  // The pass owns the glyph block until the layout is handed out.
  auto* g = const_cast<Glyph*>(l.Glyphs.data());
  float offset = 0;
  int64_t cur = -1;
  bool cur_rtl = false;
  for (size_t k = 0; k < l.Glyphs.size(); ++k) {
    if (g[k].Runes > 0) {
      const auto s = static_cast<int64_t>(spanIndex(spans, g[k].Cluster - para_start));
      if (s != cur) {
        offset += box.between(cur, s, cur_rtl, g[k].RTL);
        cur = s;
        cur_rtl = g[k].RTL;
      }
    }
    g[k].X += offset;
  }
  offset += box.edge(cur, false, cur_rtl).second;
  l.Width += offset;
  l.padding = offset;
}

std::pair<bool, float> Line::BoxEdge(std::span<const Span> spans, size_t i, bool left) const {
  if (i >= Glyphs.size()) return {false, 0};
  const Glyph& g = Glyphs[i];
  const auto k = static_cast<int64_t>(spanIndex(spans, g.Cluster));
  return lineBox{spans, Start, End, RTL}.edge(k, left, g.RTL);
}

bool softHyphens::holds(std::span<const int32_t> runes, int64_t pos) const {
  if (!holdsSoftHyphen(runes, pos)) return false;
  const size_t k = spanIndex(spans, pos);
  return k >= spans.size() || !(spans[k].ObjectWidth > 0);
}

const std::vector<Glyph>& softHyphens::at(int64_t pos) const {
  const size_t k = spanIndex(spans, pos);
  if (auto it = glyphs_.find(k); it != glyphs_.end()) return it->second;
  const Style st = k < spans.size() ? spans[k].style(style) : style;
  static constexpr int32_t kHyphen[] = {'-'};
  std::vector<Glyph> out;
  for (const shapedLine& l : e->shape(kHyphen, st, {}, 0, false, false)) {
    for (const shapedRun& r : l.runs) {
      out.insert(out.end(), r.glyphs.begin(), r.glyphs.end());
      if (r.font && std::find(fonts_.begin(), fonts_.end(), r.font) == fonts_.end())
        fonts_.push_back(r.font);
    }
  }
  return glyphs_.emplace(k, std::move(out)).first->second;
}

float softHyphens::advance(int64_t pos) const {
  float w = 0;
  for (const Glyph& g : at(pos)) w += g.Advance;
  return w;
}

bool softHyphens::opportunity(std::span<const int32_t> runes, int64_t pos) const {
  if (!oppsMade_) {
    lineBreaks(*seg, opps_, runes);
    oppsMade_ = true;
  }
  return pos >= 0 && pos < static_cast<int64_t>(opps_.size()) && opps_[static_cast<size_t>(pos)];
}

std::vector<Glyph> softHyphens::glyphsAt(int64_t pos, bool rtl, float x) const {
  std::vector<Glyph> out = at(pos);
  for (Glyph& g : out) {
    g.X += x;
    g.Cluster = pos;
    g.RTL = rtl;
  }
  return out;
}

void inVisualOrder(std::vector<std::vector<Glyph>>& runs, int64_t cluster) {
  std::vector<Glyph> moved;
  for (auto& r : runs) {
    for (const Glyph& g : r)
      if (g.Cluster == cluster) moved.push_back(g);
    std::erase_if(r, [cluster](const Glyph& g) { return g.Cluster == cluster; });
  }
  if (moved.empty()) return;
  float m = moved[0].X;
  for (const Glyph& g : moved) m = std::min(m, g.X);
  for (auto& r : runs) {
    for (size_t k = 0; k < r.size(); ++k) {
      if (r[k].X > m) {
        r.insert(r.begin() + static_cast<ptrdiff_t>(k), moved.begin(), moved.end());
        return;
      }
    }
  }
  if (!runs.empty()) runs.back().insert(runs.back().end(), moved.begin(), moved.end());
}

bool isRTL(std::span<const int32_t> runes, bool fallback) {
  for (int32_t r : runes) {
    if (!isLetter(r)) continue;
    if (r < 0x590) return false;
    UErrorCode err = U_ZERO_ERROR;
    switch (uscript_getScript(r, &err)) {
      case USCRIPT_HEBREW:
      case USCRIPT_ARABIC:
      case USCRIPT_SYRIAC:
      case USCRIPT_THAANA:
      case USCRIPT_NKO:
      case USCRIPT_SAMARITAN:
      case USCRIPT_MANDAIC:
      case USCRIPT_ADLAM:
        return true;
      default:
        return false;
    }
  }
  return fallback;
}

void clampSpanEnds(std::vector<Span>& spans, int64_t n) {
  int64_t prev = 0;
  for (Span& s : spans) {
    s.End = std::clamp(s.End, prev, n);
    prev = s.End;
  }
}

size_t spanIndex(std::span<const Span> spans, int64_t i) {
  auto it = std::upper_bound(spans.begin(), spans.end(), i,
                             [](int64_t v, const Span& s) { return v < s.End; });
  return static_cast<size_t>(it - spans.begin());
}

const Span* spanAt(std::span<const Span> spans, int64_t i) {
  const size_t k = spanIndex(spans, i);
  if (k >= spans.size()) return nullptr;
  const Span& s = spans[k];
  return s.ObjectWidth > 0 || s.BaselineShift != 0 ? &s : nullptr;
}

void clipSpans(std::span<const Span> spans, int64_t from, int64_t to, std::vector<Span>& out) {
  // Assigned in place so that the strings of earlier clips keep their storage.
  size_t k = 0;
  int64_t prev = 0;
  for (const Span& s : spans) {
    if (prev >= to) break;
    if (s.End > from) {
      if (k < out.size()) {
        out[k] = s;
      } else {
        out.push_back(s);
      }
      out[k].End = std::min(s.End, to) - from;
      k++;
    }
    prev = s.End;
  }
  out.resize(k);
}

void System::populateLayoutLocked(text::Layout& l, const SharedBuf<int32_t>& runes,
                                  std::shared_ptr<std::vector<Glyph>>* glyph_buf,
                                  const Params& p) {
  made_++;
  engineLocked().resetScratch();
  // Like the engine's scratch, storage one huge text grew is given back.
  if (glyphStore_.capacity() > 4096) {
    glyphStore_.drop();
    runStore_.drop();
  } else {
    glyphStore_.clear();
    runStore_.clear();
  }
  // The caret queries keep their grapheme list here; made now, under the lock,
  // so that no reader ever has to create it.
  if (!l.extra) l.extra = std::make_shared<layoutExtra>();
  // The base font is resolved with the request's own language, before the
  // System's default fills an empty one in.
  auto base_font = fontLocked(p.Style);
  const metrics base = metricsOf(base_font.get(), p.Style);
  const auto n = static_cast<int64_t>(runes.size());
  DecodeSpansInto(p.Spans, spans_);
  clampSpanEnds(spans_, n);

  passState st;
  st.p = &p;
  st.l = &l;
  st.runes = runes.span();
  st.spans = spans_;
  st.style = p.Style;
  if (st.style.Lang.empty()) st.style.Lang = lang_;
  if (st.style.TabSize > 0 && tabs_ &&
      std::find(st.runes.begin(), st.runes.end(), '\t') != st.runes.end())
    st.style.tabStop = tabs_(*this, st.style);
  afterRunes_.clear();
  if (!p.After.empty() && p.MaxLines < 1 && !p.Balance && !p.Pretty)
    DecodeRunes(p.After, afterRunes_);
  st.after = afterRunes_;
  st.glyphBuf = glyph_buf;
  std::vector<Line>& lines = l.Lines.Fresh();
  lines.clear();
  st.lines = &lines;
  l.blocks.clear();
  l.fonts.clear();
  l.Truncated = false;

  bool after_used = false;
  for (int64_t first = 0;;) {
    const auto nl = std::find(st.runes.begin() + first, st.runes.end(), '\n');
    const int64_t end = nl - st.runes.begin();
    st.budget = p.MaxLines >= 1 ? p.MaxLines - static_cast<int64_t>(lines.size()) : -1;
    st.more = end < n;
    const paraResult res = paragraphLocked(first, end, base, st, !st.more && !st.after.empty());
    after_used = after_used || res.afterUsed;
    if (res.truncated) {
      l.Truncated = true;
      break;
    }
    if (end >= n) break;
    first = end + 1;
  }

  const float indent = p.Indent > 0 ? p.Indent : 0;
  l.Width = 0;
  for (size_t i = 0; i < lines.size(); ++i)
    l.Width = std::max(l.Width, lines[i].Width + (i == 0 ? indent : 0));
  l.Height = st.y;
  alignLocked(st, indent, after_used);
}

System::paraResult System::paragraphLocked(int64_t first, int64_t end, const metrics& base,
                                           passState& st, bool with_after) {
  const Params& p = *st.p;
  const int64_t n = end - first;
  const auto para = st.runes.subspan(static_cast<size_t>(first), static_cast<size_t>(n));
  // A carriage return before the line feed is not shaped but stays in the line.
  const int64_t ns = n > 0 && para.back() == '\r' ? n - 1 : n;
  const auto shaped = para.first(static_cast<size_t>(ns));
  const bool rtl = isRTL(shaped, p.RTL);
  clipSpans(st.spans, first, end, clipped_);
  auto makeHyphens = [&](std::optional<softHyphens>& h, std::span<const int32_t> runes,
                         std::span<const Span> spans) -> const softHyphens* {
    h.reset();
    if (std::find(runes.begin(), runes.end(), 0xAD) == runes.end()) return nullptr;
    h.emplace();
    h->e = &engineLocked();
    h->style = st.style;
    h->spans.assign(spans.begin(), spans.end());
    h->seg = &seg_;
    return &*h;
  };
  const softHyphens* hyphens = makeHyphens(hyphens_, shaped, clipped_);
  const float indent = first == 0 && p.Indent > 0 ? p.Indent : 0;
  const float wrap = p.NoWrap ? 0 : (p.Width > 0 ? p.Width : 0);

  paraResult res;
  plines_.clear();
  if (with_after && n > 0 && wrap > 0) {
    // Break with the following text as context, so that the last word of this
    // paragraph wraps as it will once the rest of the document follows it.
    combined_.assign(shaped.begin(), shaped.end());
    combined_.insert(combined_.end(), st.after.begin(), st.after.end());
    clipSpans(st.spans, first, first + static_cast<int64_t>(combined_.size()), combinedSpans_);
    const softHyphens* both = makeHyphens(afterHyphens_, combined_, combinedSpans_);
    breakLinesLocked(combined_, combinedSpans_, rtl, p.NoBreakWords, wrap, indent, st.style,
                     p.BreakAll, both, plines_);
    size_t k = 0;
    while (k < plines_.size() && plines_[k].start < ns) k++;
    if (k >= 1 && plines_[k - 1].end == ns) {
      plines_.resize(k);
      res.afterUsed = true;
    } else {
      plines_.clear();
    }
  }
  if (!res.afterUsed) {
    if (ns > 0)
      breakLinesLocked(shaped, clipped_, rtl, p.NoBreakWords, wrap, indent, st.style,
                       p.BreakAll, hyphens, plines_);
    if (plines_.size() >= 2 && wrap > 0 &&
        (st.budget < 0 || static_cast<int64_t>(plines_.size()) <= st.budget)) {
      const paragraphInput in{shaped, clipped_, rtl, hyphens, wrap, indent, &st.style,
                              p.NoBreakWords, p.BreakAll};
      if (p.Balance) {
        balance(*this, in, plines_);
      } else if (p.Pretty && pretty_) {
        pretty_(*this, in, plines_);
      }
    }
  }

  if (plines_.empty()) plines_.push_back(shapedLine{0, n, {}, 0});
  if (n > 0 && para.back() == 0x2028 && plines_.back().start < n && !res.afterUsed)
    plines_.push_back(shapedLine{n, n, {}, 0});

  if (st.budget >= 1) {
    const int64_t m = st.budget;
    const auto k = static_cast<int64_t>(plines_.size());
    if (k > m || (k == m && st.more)) {
      res.truncated = true;
    } else if (k == m && p.Width > 0 && !p.NoWrap) {
      const shapedLine& lm = plines_[static_cast<size_t>(m - 1)];
      const float allowed = lm.start == 0 ? p.Width - indent : p.Width;
      const auto [adv, pad] = linePaddedWidth(lm, shaped, clipped_, p.KeepSpaces);
      const float w = adv + pad;
      res.truncated = w > 0 && w > allowed + 0.001f;
    }
    if (res.truncated) {
      shapedLine& lm = plines_[static_cast<size_t>(m - 1)];
      const float room = lm.start == 0 && p.Width > 0 ? p.Width - indent : p.Width;
      if (p.Width > 0 && room <= 0) {
        lm = shapedLine{lm.start, lm.start, {}, lm.start};
      } else {
        lm = ellipsizeLocked(shaped, clipped_, lm.start, rtl, room, st);
      }
      plines_.resize(static_cast<size_t>(m));
    }
  }

  if (hyphens) {
    for (size_t i = 0; i < plines_.size(); ++i) {
      const shapedLine& sl = plines_[i];
      const bool cut = res.truncated && i + 1 == plines_.size();
      const bool shown = !cut && sl.end > sl.start && sl.end < ns &&
                         hyphens->holds(shaped, sl.end - 1);
      plines_[i] = placeHyphensLocked(sl, shown, rtl, shaped, *hyphens);
    }
  }

  size_t count = 0;
  for (const shapedLine& sl : plines_)
    for (const shapedRun& r : sl.runs) count += r.glyphs.size();
  std::span<Glyph> block = takeGlyphsLocked(st, count);
  std::vector<Line>& lines = *st.lines;
  const size_t para_start = lines.size();
  for (const shapedLine& sl : plines_)
    lines.push_back(lineLocked(sl, first, clipped_, base, rtl, st, block));
  if (padded(clipped_))
    for (size_t i = para_start; i < lines.size(); ++i) padLine(lines[i], clipped_, first);
  if (hyphens) {
    // Hyphen glyphs may come from a font no run of the line holds.
    auto& fonts = st.l->fonts;
    for (const auto& f : hyphens->fonts())
      if (std::find(fonts.begin(), fonts.end(), f) == fonts.end()) fonts.push_back(f);
  }

  for (size_t i = para_start; i + 1 < lines.size(); ++i)
    lines[i].End = std::max(lines[i].End, lines[i + 1].Start);
  if (!res.truncated) lines.back().End = end;
  return res;
}

std::span<Glyph> System::takeGlyphsLocked(passState& st, size_t count) {
  if (count == 0) return {};
  auto& blocks = st.l->blocks;
  if (!st.glyphBuf) {
    auto b = std::make_shared<std::vector<Glyph>>(count);
    blocks.push_back(b);
    return *b;
  }
  auto& buf = *st.glyphBuf;
  if (buf && buf->capacity() - buf->size() >= count) {
    if (blocks.empty() || blocks.back() != buf) blocks.push_back(buf);
    const size_t at = buf->size();
    buf->resize(at + count);  // Within capacity: earlier lines' glyphs stay put.
    return {buf->data() + at, count};
  }
  // The new block becomes the buffer, with room to spare, so that laying the
  // same text out again in place fits in one block and allocates nothing.
  auto b = std::make_shared<std::vector<Glyph>>();
  b->reserve(std::max(count, buf ? buf->capacity() * 2 : count));
  b->resize(count);
  blocks.push_back(b);
  buf = b;
  return *b;
}

void System::breakLinesLocked(std::span<const int32_t> runes, std::span<const Span> spans,
                              bool rtl, bool no_break_words, float wrap, float indent,
                              const Style& style, bool break_all, const softHyphens* hyphens,
                              std::vector<shapedLine>& out) {
  out.clear();
  engine& e = engineLocked();
  if (!(wrap > 0)) {
    auto got = e.shape(runes, style, spans, 0, rtl, no_break_words);
    out.assign(got.begin(), got.end());
    return;
  }
  if (break_all && breakAll_) {
    const paragraphInput in{runes, spans, rtl, hyphens, wrap, indent, &style, no_break_words,
                            break_all};
    breakAll_(*this, in, out);
    return;
  }
  if (!(indent > 0) && !hyphens && !padded(spans)) {
    auto got = e.shape(runes, style, spans, wrap, rtl, no_break_words);
    out.assign(got.begin(), got.end());
    return;
  }
  // Batches: the first line gets the indented width, the rest the full one.
  // A batch ends at the first re-broken line, so a long paragraph is shaped
  // in windows: shaping all the rest for every batch would cost its length
  // times the number of re-breaks. Only lines ending well before a window's
  // end are taken, as they stand whatever text follows; a window that holds
  // none grows. Where a rune's direction may hang on text past the window,
  // lines are taken only as far as the directions are settled within it, and
  // where it may hang on text before the batch, the batch keeps its start.
  constexpr int64_t kWindow = 256;
  constexpr int64_t kWindowMargin = 64;
  const auto n = static_cast<int64_t>(runes.size());
  const bool settled = settledDirections(runes, rtl);
  std::optional<bidiReach> reach;
  if (!settled) reach.emplace(runes);
  // The rest holds runes of the other direction, which the engine shapes on
  // its full path; a window of plain Latin text alone might take a quicker
  // one, so each window reaches the next rune that is not plain Latin.
  const bool plain_path = !settled && !rtl && spans.empty();
  int64_t foreign = 0;
  const bool is_padded = padded(spans);
  for (int64_t u = 0; u < n;) {
    const bool first_only = u == 0 && indent > 0;
    const float width = first_only ? std::max(wrap - indent, 1.0f) : wrap;
    int64_t first_window = kWindow;
    if (reach && !reach->cuttable(u)) {
      first_window = n;
    } else if (plain_path) {
      foreign = std::max(foreign, u);
      while (foreign < n && plainLatin(runes[static_cast<size_t>(foreign)])) foreign++;
      first_window = foreign == n ? n : std::max(kWindow, foreign - u + 1);
    }
    // Lines of text whose directions hang on what follows keep the batch's
    // start: a window that ends before a re-broken line grows, shaped again
    // from there, and its lines already taken are passed over.
    const size_t mark = out.size();
    size_t done = 0;
    int64_t last = u;
    for (int64_t window = first_window, stop = u; stop < n; window *= 2) {
      stop = n - u > window ? u + window : n;
      clipSpans(spans, u, stop, batchSpans_);
      std::span<shapedLine> got =
          e.shape(runes.subspan(static_cast<size_t>(u), static_cast<size_t>(stop - u)), style,
                  batchSpans_, width, rtl, no_break_words);
      size_t usable = got.size();
      if (stop < n) {
        const int64_t keep = reach ? reach->settledEnd(u, stop) : stop;
        while (usable > 0 &&
               (usable == got.size() || got[usable - 1].end > keep - u - kWindowMargin))
          usable--;
        if (usable <= done) continue;
      }
      if (done > 0 && (got.size() < done || got[done - 1].end != last - u)) {
        out.resize(mark);  // Not the lines taken before: take this window's.
        done = 0;
        last = u;
      }
      bool cut = false;
      for (shapedLine& l : got.subspan(done, usable - done)) {
        rebase(l, u);
        cut = hyphens && hyphenRebreakLocked(runes, spans, rtl, no_break_words, width, style,
                                             *hyphens, is_padded, l);
        if (!cut && is_padded) {
          cut = padRebreakLocked(runes, spans, rtl, no_break_words, width, style, l);
          // The shorter line may end at a soft hyphen it has no room to show.
          if (cut && hyphens)
            hyphenRebreakLocked(runes, spans, rtl, no_break_words, width, style, *hyphens,
                                is_padded, l);
        }
        out.push_back(l);
        last = l.end;
        if (cut || first_only) break;
      }
      // Settled text starts the next batch at any line.
      if (cut || first_only || !reach) break;
      done = usable;
    }
    if (last <= u) break;
    u = last;
  }
}

bool System::hyphenRebreakLocked(std::span<const int32_t> runes, std::span<const Span> spans,
                                 bool rtl, bool no_break_words, float width, const Style& style,
                                 const softHyphens& h, bool is_padded, shapedLine& l) {
  const auto n = static_cast<int64_t>(runes.size());
  if (l.end <= l.start || l.end >= n || !h.holds(runes, l.end - 1)) return false;
  const float hyphen = h.advance(l.end - 1);
  float w = hyphen;
  for (const shapedRun& r : l.runs)
    for (const Glyph& g : r.glyphs)
      if (!h.holds(runes, g.Cluster)) w += g.Advance;
  // The line's boxes widen it too: the hyphen has to fit beside their
  // padding, which the padding check alone measures without the hyphen.
  const float pad = is_padded ? linePaddedWidth(l, runes, spans, false).second : 0;
  w += pad;
  if (!(w > width + 0.001f)) return false;
  clipSpans(spans, l.start, l.end, rebreakSpans_);
  const int64_t len = l.end - l.start;
  auto got = engineLocked().shape(runes.subspan(static_cast<size_t>(l.start), static_cast<size_t>(len)),
                                  style, rebreakSpans_, std::max(width - hyphen - pad, 1.0f),
                                  rtl, no_break_words);
  // Only onto a real break position; an empty first line would lose the text.
  if (got.empty() || got[0].end <= 0 || got[0].end >= len ||
      !h.opportunity(runes, l.start + got[0].end))
    return false;
  shapedLine nl = got[0];
  rebase(nl, l.start);
  l = nl;
  return true;
}

bool System::padRebreakLocked(std::span<const int32_t> runes, std::span<const Span> spans,
                              bool rtl, bool no_break_words, float width, const Style& style,
                              shapedLine& l) {
  const auto [adv, pad] = linePaddedWidth(l, runes, spans, false);
  if (!(adv + pad > width + 0.001f)) return false;
  clipSpans(spans, l.start, l.end, rebreakSpans_);
  const int64_t len = l.end - l.start;
  auto got = engineLocked().shape(runes.subspan(static_cast<size_t>(l.start), static_cast<size_t>(len)),
                                  style, rebreakSpans_, std::max(width - pad, 1.0f), rtl,
                                  no_break_words);
  if (got.empty() || got[0].end <= 0 || got[0].end == len) return false;
  shapedLine nl = got[0];
  rebase(nl, l.start);
  l = nl;
  return true;
}

shapedLine System::placeHyphensLocked(const shapedLine& sl, bool shown, bool rtl,
                                      std::span<const int32_t> runes, const softHyphens& h) {
  auto& work = placing_;
  work.resize(sl.runs.size());
  for (size_t i = 0; i < sl.runs.size(); ++i)
    work[i].assign(sl.runs[i].glyphs.begin(), sl.runs[i].glyphs.end());
  bool placed = false;
  for (size_t ri = 0; ri < work.size(); ++ri) {
    for (size_t k = 0; k < work[ri].size();) {
      auto& gs = work[ri];
      if (!h.holds(runes, gs[k].Cluster)) {
        ++k;
        continue;
      }
      size_t k2 = k + 1;
      while (k2 < gs.size() && gs[k2].Cluster == gs[k].Cluster) ++k2;
      float c = gs[k].X, old = 0;
      for (size_t j = k; j < k2; ++j) {
        c = std::min(c, gs[j].X);
        old += gs[j].Advance;
      }
      const Glyph first = gs[k];
      std::vector<Glyph> repl;
      float adv = 0;
      if (shown && sl.end == first.Cluster + 1) {
        repl = h.glyphsAt(first.Cluster, first.RTL, c);
        adv = h.advance(first.Cluster);
        placed = true;
      } else {
        Glyph none;
        none.X = c;
        none.Cluster = first.Cluster;
        none.RTL = first.RTL;
        repl.push_back(none);
      }
      const float delta = adv - old;
      if (delta != 0) {
        for (size_t rj = 0; rj < work.size(); ++rj)
          for (size_t j = 0; j < work[rj].size(); ++j)
            if ((rj != ri || j < k || j >= k2) && work[rj][j].X >= c + old / 2)
              work[rj][j].X += delta;
      }
      gs.erase(gs.begin() + static_cast<ptrdiff_t>(k), gs.begin() + static_cast<ptrdiff_t>(k2));
      gs.insert(gs.begin() + static_cast<ptrdiff_t>(k), repl.begin(), repl.end());
      k += repl.size();
    }
  }
  if (shown && !placed && !work.empty()) {
    // The engine dropped the soft hyphen's glyph: the hyphen goes at the
    // line's outer edge.
    float lo = std::numeric_limits<float>::infinity(), hi = -lo;
    bool any = false;
    for (const auto& gs : work) {
      for (const Glyph& g : gs) {
        lo = std::min(lo, g.X);
        hi = std::max(hi, g.X + g.Advance);
        any = true;
      }
    }
    const int64_t pos = sl.end - 1;
    const float x = !any ? 0 : (rtl ? lo - h.advance(pos) : hi);
    size_t target = work.size() - 1;
    for (size_t i = work.size(); i-- > 0;) {
      if (sl.runs[i].start <= pos && pos < sl.runs[i].end) {
        target = i;
        break;
      }
    }
    auto gs = h.glyphsAt(pos, rtl, x);
    work[target].insert(work[target].end(), gs.begin(), gs.end());
    inVisualOrder(work, pos);
  } else if (placed) {
    inVisualOrder(work, sl.end - 1);
  }
  shapedLine out = sl;
  out.runs = runStore_.take(sl.runs.size());
  for (size_t i = 0; i < work.size(); ++i) {
    out.runs[i] = sl.runs[i];
    out.runs[i].glyphs = glyphStore_.take(work[i].size());
    std::copy(work[i].begin(), work[i].end(), out.runs[i].glyphs.begin());
  }
  return out;
}

Line System::lineLocked(const shapedLine& sl, int64_t t, std::span<const Span> spans,
                        const metrics& base, bool rtl, passState& st, std::span<Glyph>& block) {
  const Params& p = *st.p;
  const Style& style = st.style;
  Line ln;
  ln.Start = sl.start + t;
  ln.End = sl.end + t;
  ln.RTL = rtl;
  ln.Y = st.y;
  const int64_t vis =
      visibleEnd(st.runes.subspan(static_cast<size_t>(t)), sl.start, sl.end, p.KeepSpaces);

  ln.Ascent = base.ascent;
  ln.Descent = base.descent;
  const bool exact = style.ExactLineHeight && style.LineHeight > 0;
  const float adjust = std::min((base.lineHeight - base.ascent - base.descent) / 2, 0.0f);
  const float a0 = base.ascent + adjust;
  const float d0 = base.descent + adjust;
  float ca = a0;  // Content extents of exact mode.
  float cd = d0;
  const float def_size = style.FontSize();

  float min_x = std::numeric_limits<float>::infinity();
  float width = 0;
  size_t used = 0;
  if (spans.empty()) return plainLineLocked(sl, t, vis, base, st, block, ln);
  for (const shapedRun& run : sl.runs) {
    const Font* f = run.font.get();
    if (f) {
      if (!exact) {
        ln.Ascent = std::max(ln.Ascent, f->Ascent);
        ln.Descent = std::max(ln.Descent, f->Descent);
      }
      auto& fonts = st.l->fonts;
      if (std::find(fonts.begin(), fonts.end(), run.font) == fonts.end())
        fonts.push_back(run.font);
    }
    const float gsize = f && f->Size > 0 ? f->Size : def_size;
    bool rising = true;
    for (size_t k = 0; k < run.glyphs.size() && rising; ++k)
      rising = run.glyphs[k].Cluster >= 0 &&
               (k == 0 || run.glyphs[k].Cluster > run.glyphs[k - 1].Cluster);
    if (!rising) {
      starts_.clear();
      for (const Glyph& g : run.glyphs) starts_.push_back(g.Cluster < 0 ? sl.mark : g.Cluster);
      std::sort(starts_.begin(), starts_.end());
      starts_.erase(std::unique(starts_.begin(), starts_.end()), starts_.end());
    }
    for (size_t k = 0; k < run.glyphs.size(); ++k) {
      Glyph g = run.glyphs[k];
      if (g.Cluster < 0) {
        g.Cluster = sl.mark + t;
      } else {
        if (g.Cluster >= vis && g.Cluster < sl.end) continue;
        int64_t next = run.end;
        if (rising) {
          if (k + 1 < run.glyphs.size()) next = run.glyphs[k + 1].Cluster;
        } else if (auto it = std::upper_bound(starts_.begin(), starts_.end(), g.Cluster);
                   it != starts_.end()) {
          next = *it;
        }
        g.Runes = std::max<int64_t>(next - g.Cluster, 1);
        if (const Span* sp = spanAt(spans, g.Cluster)) {
          const float shift = boxOffset(sp->BaselineShift);
          if (sp->ObjectWidth > 0) {
            g.Object = true;
            // As wide as the engine shaped it: a width that cannot be
            // placed takes no room.
            g.Advance = boxLength(sp->ObjectWidth);
            g.ID = 0;
            const float height = boxOffset(sp->ObjectHeight);
            const float descent = boxOffset(sp->ObjectDescent);
            ln.Ascent = std::max(ln.Ascent, height + shift);
            ln.Descent = std::max(ln.Descent, descent - shift);
            ca = std::max(ca, height + shift);
            cd = std::max(cd, descent - shift);
          } else if (exact) {
            ln.Ascent = std::max(ln.Ascent, base.ascent + shift);
            ln.Descent = std::max(ln.Descent, base.descent - shift);
            ca = std::max(ca, a0 + shift);
            cd = std::max(cd, d0 - shift);
          } else if (g.Font) {
            ln.Ascent = std::max(ln.Ascent, g.Font->Ascent + shift);
            ln.Descent = std::max(ln.Descent, g.Font->Descent - shift);
          }
          g.Y -= shift;
        }
        g.Cluster += t;
      }
      g.Size = gsize;
      min_x = std::min(min_x, g.X);
      width += g.Advance;
      block[used++] = g;
    }
  }

  ln.Width = std::max(width, 0.0f);
  if (!exact) {
    ln.Height = std::max(base.lineHeight, ln.Ascent + ln.Descent);
    ln.Baseline = st.y + ln.Ascent + (ln.Height - ln.Ascent - ln.Descent) / 2;
  } else {
    ln.Height = base.lineHeight + std::max((ca - a0) + (cd - d0), 0.0f);
    ln.Baseline = st.y + ca + (ln.Height - ca - cd) / 2;
  }
  if (used == 0) min_x = 0;
  for (size_t k = 0; k < used; ++k) {
    block[k].X -= min_x;
    block[k].Y += ln.Baseline;
  }
  ln.Glyphs = block.first(used);
  block = block.subspan(used);
  st.y += ln.Height;
  return ln;
}

// A line of a paragraph without spans: no glyph moves its line's extents, so
// the line box is known before the glyphs and each is written once, in place.
Line System::plainLineLocked(const shapedLine& sl, int64_t t, int64_t vis, const metrics& base,
                             passState& st, std::span<Glyph>& block, Line& ln) {
  const Style& style = st.style;
  const bool exact = style.ExactLineHeight && style.LineHeight > 0;
  const float adjust = std::min((base.lineHeight - base.ascent - base.descent) / 2, 0.0f);
  const float a0 = base.ascent + adjust;
  const float d0 = base.descent + adjust;
  const float def_size = style.FontSize();
  auto shown = [&](const Glyph& g) { return g.Cluster < 0 || g.Cluster < vis || g.Cluster >= sl.end; };

  float min_x = std::numeric_limits<float>::infinity();
  bool any = false;
  for (const shapedRun& run : sl.runs) {
    if (const Font* f = run.font.get()) {
      if (!exact) {
        ln.Ascent = std::max(ln.Ascent, f->Ascent);
        ln.Descent = std::max(ln.Descent, f->Descent);
      }
      auto& fonts = st.l->fonts;
      if (std::find(fonts.begin(), fonts.end(), run.font) == fonts.end())
        fonts.push_back(run.font);
    }
    for (const Glyph& g : run.glyphs) {
      if (!shown(g)) continue;
      min_x = std::min(min_x, g.X);
      any = true;
    }
  }
  if (!any) min_x = 0;
  if (!exact) {
    ln.Height = std::max(base.lineHeight, ln.Ascent + ln.Descent);
    ln.Baseline = st.y + ln.Ascent + (ln.Height - ln.Ascent - ln.Descent) / 2;
  } else {
    ln.Height = base.lineHeight;
    ln.Baseline = st.y + a0 + (ln.Height - a0 - d0) / 2;
  }

  float width = 0;
  size_t used = 0;
  for (const shapedRun& run : sl.runs) {
    const Font* f = run.font.get();
    const float gsize = f && f->Size > 0 ? f->Size : def_size;
    bool rising = true;
    for (size_t k = 0; k < run.glyphs.size() && rising; ++k)
      rising = run.glyphs[k].Cluster >= 0 &&
               (k == 0 || run.glyphs[k].Cluster > run.glyphs[k - 1].Cluster);
    if (!rising) {
      starts_.clear();
      for (const Glyph& g : run.glyphs) starts_.push_back(g.Cluster < 0 ? sl.mark : g.Cluster);
      std::sort(starts_.begin(), starts_.end());
      starts_.erase(std::unique(starts_.begin(), starts_.end()), starts_.end());
    }
    for (size_t k = 0; k < run.glyphs.size(); ++k) {
      Glyph g = run.glyphs[k];
      if (g.Cluster < 0) {
        g.Cluster = sl.mark + t;
      } else {
        if (g.Cluster >= vis && g.Cluster < sl.end) continue;
        int64_t next = run.end;
        if (rising) {
          if (k + 1 < run.glyphs.size()) next = run.glyphs[k + 1].Cluster;
        } else if (auto it = std::upper_bound(starts_.begin(), starts_.end(), g.Cluster);
                   it != starts_.end()) {
          next = *it;
        }
        g.Runes = std::max<int64_t>(next - g.Cluster, 1);
        g.Cluster += t;
      }
      g.Size = gsize;
      width += g.Advance;
      g.X -= min_x;
      g.Y += ln.Baseline;
      block[used++] = g;
    }
  }
  ln.Width = std::max(width, 0.0f);
  ln.Glyphs = block.first(used);
  block = block.subspan(used);
  st.y += ln.Height;
  return ln;
}

void System::alignLocked(passState& st, float indent, bool after_used) {
  const Params& p = *st.p;
  text::Layout& l = *st.l;
  std::vector<Line>& lines = *st.lines;
  const float w = p.Width > 0 ? p.Width : l.Width;
  const auto n = static_cast<int64_t>(st.runes.size());
  bool justified = false;
  for (size_t i = 0; i < lines.size(); ++i) {
    Line& line = lines[i];
    float start = 0;
    float limit = w;
    if (i == 0) {
      if (line.RTL) {
        limit = w - indent;
      } else {
        start = indent;
      }
    }
    Align a = lineAlign(p.Align, line.RTL);
    if (p.Justify && p.Width > 0 && !p.NoWrap && justify_) {
      const bool last = (line.End == n && !after_used) ||
                        (line.End >= 0 && line.End < n && st.runes[line.End] == '\n') ||
                        (l.Truncated && i + 1 == lines.size());
      float offset = 0;
      if (!last && justify_(line, st.runes, limit - start, &offset)) {
        a = kAlignLeft;
        start -= offset;
        justified = true;
      }
    }
    if (a == kAlignCenter) {
      start += (limit - start - line.Width) / 2;
    } else if (a == kAlignEnd || a == kAlignRight) {
      start = limit - line.Width;
    }
    if (start != 0) {
      line.X += start;
      // The pass owns the block until the layout is handed out.
      auto* g = const_cast<Glyph*>(line.Glyphs.data());
      for (size_t k = 0; k < line.Glyphs.size(); ++k) g[k].X += start;
    }
  }
  if (justified)
    for (size_t i = 0; i < lines.size(); ++i)
      l.Width = std::max(l.Width, lines[i].Width + (i == 0 ? indent : 0));
}

float System::tabStopLocked(const Style& s) {
  markKey key{s, "", false, true};
  key.style.TabSize = 0;
  key.style.tabStop = 0;
  float w = 0;
  if (auto it = marks_.find(key); it != marks_.end()) {
    w = it->second;
  } else {
    static constexpr int32_t kSpace[] = {0x20};
    for (const shapedLine& l : engineLocked().shape(kSpace, key.style, {}, 0, false, false)) {
      float lw = 0;
      for (const shapedRun& r : l.runs)
        for (const Glyph& g : r.glyphs) lw += g.Advance;
      w += std::max(lw, 0.0f);
    }
    if (marks_.size() >= 256) marks_.clear();
    marks_.emplace(std::move(key), w);
  }
  return w > 0 ? w * s.TabSize : 0.25f * s.FontSize() * s.TabSize;
}

void balance(System& s, const paragraphInput& in, std::vector<shapedLine>& lines) {
  if (lines.size() < 2 || !(in.wrap > 0) || !std::isfinite(in.wrap)) return;
  double total = 0;
  for (const shapedLine& l : lines)
    for (const shapedRun& r : l.runs)
      for (const Glyph& g : r.glyphs) total += g.Advance;
  const auto average = static_cast<float>(total / static_cast<double>(lines.size()));
  float lo = std::min(average / 2, in.wrap);
  float hi = in.wrap;
  auto& tried = s.tryLines_;
  auto& best = s.bestLines_;
  best = lines;
  while (hi - lo > 0.25f) {
    const float mid = (lo + hi) / 2;
    if (!(mid > lo && mid < hi)) break;  // Huge widths: no float between them.
    s.breakLinesLocked(in.runes, in.spans, in.rtl, in.noBreakWords, mid, in.indent, *in.style,
                       in.breakAll, in.hyphens, tried);
    if (tried.size() > lines.size()) {
      lo = mid;
    } else {
      hi = mid;
      best = tried;
    }
  }
  lines = best;
}

void prettyLines(System& s, const paragraphInput& in, std::vector<shapedLine>& lines) {
  if (lines.size() < 2 || lineWords(in.runes, lines.back()) > 1) return;
  if (!(in.wrap > 0) || !std::isfinite(in.wrap)) return;
  const int64_t g = lines[lines.size() - 2].start;
  const auto n = static_cast<int64_t>(in.runes.size());
  if (g < 0 || g >= n) return;
  const auto taken = in.runes.subspan(static_cast<size_t>(g));
  clipSpans(in.spans, g, n, s.prettySpans_);
  std::optional<softHyphens> hyphens;
  if (in.hyphens) {
    hyphens.emplace();
    hyphens->e = in.hyphens->e;
    hyphens->style = in.hyphens->style;
    hyphens->spans = s.prettySpans_;
    hyphens->seg = in.hyphens->seg;
  }
  const float indent = lines.size() < 3 ? in.indent : 0;
  auto& tried = s.tryLines_;
  auto& best = s.bestLines_;
  best.clear();
  float lo = 1, hi = in.wrap;
  while (hi - lo > 0.25f) {
    const float mid = (lo + hi) / 2;
    if (!(mid > lo && mid < hi)) break;
    s.breakLinesLocked(taken, s.prettySpans_, in.rtl, in.noBreakWords, mid, indent, *in.style,
                       in.breakAll, hyphens ? &*hyphens : nullptr, tried);
    if (tried.empty()) break;
    if (tried.size() > 2 || lineWords(taken, tried.back()) > 1) {
      best = tried;
      lo = mid;
    } else {
      hi = mid;
    }
  }
  // Only a break at a real space: a no-break space holds its words together.
  if (best.size() != 2) return;
  const int64_t b = best[1].start;
  if (b < 1 || b > static_cast<int64_t>(taken.size()) ||
      !isTrailingSpace(taken[static_cast<size_t>(b - 1)]))
    return;
  rebase(best[0], g);
  rebase(best[1], g);
  lines[lines.size() - 2] = best[0];
  lines[lines.size() - 1] = best[1];
}

}  // namespace vesk::text
