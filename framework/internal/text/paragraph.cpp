// The paragraph pass: splits a text into paragraphs, has the engine shape and
// wrap each, assembles Lines with their metrics and glyphs, applies the line
// limit and aligns every line.
#include <algorithm>
#include <limits>

#include <unicode/uchar.h>
#include <unicode/uscript.h>

#include "framework/internal/text/system.h"

namespace vesk::text {

namespace {

bool isLetter(int32_t r) { return (U_GET_GC_MASK(r) & U_GC_L_MASK) != 0; }

bool isTrailingSpace(int32_t r) { return r != 0xA0 && u_isUWhiteSpace(r); }

bool padded(std::span<const Span> spans) {
  for (const Span& s : spans)
    if (s.PaddingX > 0 || s.PaddingStart > 0 || s.MarginLeft > 0 || s.MarginRight > 0)
      return true;
  return false;
}

// Where a line's visible content ends: trailing white space (but a no-break
// space) does not show unless spaces are kept.
int64_t visibleEnd(std::span<const int32_t> runes, int64_t a, int64_t b, bool keep_spaces) {
  if (keep_spaces) return b;
  int64_t v = std::min<int64_t>(b, static_cast<int64_t>(runes.size()));
  while (v > a && isTrailingSpace(runes[static_cast<size_t>(v - 1)])) v--;
  return v < b ? v : b;
}

// The width a shaped line shows; inline-box padding is added by its own step.
float shapedWidth(const shapedLine& l, std::span<const int32_t> runes, bool keep_spaces) {
  const int64_t vis = visibleEnd(runes, l.start, l.end, keep_spaces);
  float w = 0;
  for (const shapedRun& r : l.runs)
    for (const Glyph& g : r.glyphs)
      if (g.Cluster < 0 || g.Cluster < vis || g.Cluster >= l.end) w += g.Advance;
  return w;
}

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

// Balanced breaking narrows the width without adding a line; it is built with
// the other optional steps and leaves the lines as they are until then.
void balanceLines(System&, const paragraphInput&, std::vector<shapedLine>&) {}

}  // namespace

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

void prettyLines(System&, const paragraphInput&, std::vector<shapedLine>&) {
  // Built with the other optional re-breaking steps; until then the paragraph
  // keeps its lines.
}

void System::populateLayoutLocked(text::Layout& l, const SharedBuf<int32_t>& runes,
                                  std::shared_ptr<std::vector<Glyph>>* glyph_buf,
                                  const Params& p) {
  made_++;
  engineLocked().resetScratch();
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
  // The soft-hyphen record is made by its own step; without it U+00AD is
  // shaped like any other rune.
  const softHyphens* hyphens = nullptr;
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
    breakLinesLocked(combined_, combinedSpans_, rtl, p.NoBreakWords, wrap, indent, st.style,
                     p.BreakAll, hyphens, plines_);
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
        balanceLines(*this, in, plines_);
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
      const float w = shapedWidth(lm, shaped, p.KeepSpaces);
      res.truncated = w > 0 && w > allowed + 0.001f;
    }
    if (res.truncated) {
      shapedLine& lm = plines_[static_cast<size_t>(m - 1)];
      const float room = lm.start == 0 && p.Width > 0 ? p.Width - indent : p.Width;
      if (p.Width > 0 && room <= 0) lm = shapedLine{lm.start, lm.start, {}, lm.start};
      // Otherwise the ellipsis step replaces the line by its truncated form;
      // until it is built, the line stays as shaped and carries no mark.
      plines_.resize(static_cast<size_t>(m));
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
  const auto n = static_cast<int64_t>(runes.size());
  for (int64_t u = 0; u < n;) {
    const bool first_only = u == 0 && indent > 0;
    const float width = first_only ? std::max(wrap - indent, 1.0f) : wrap;
    clipSpans(spans, u, n, batchSpans_);
    auto got = e.shape(runes.subspan(static_cast<size_t>(u)), style, batchSpans_, width, rtl,
                       no_break_words);
    if (got.empty()) break;
    int64_t last = u;
    for (shapedLine& l : got) {
      rebase(l, u);
      // The soft-hyphen and padding checks may cut the batch short here.
      out.push_back(l);
      last = l.end;
      if (first_only) break;
    }
    if (last <= u) break;
    u = last;
  }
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
          const float shift = sp->BaselineShift;
          if (sp->ObjectWidth > 0) {
            g.Object = true;
            g.Advance = sp->ObjectWidth;
            g.ID = 0;
            ln.Ascent = std::max(ln.Ascent, sp->ObjectHeight + shift);
            ln.Descent = std::max(ln.Descent, sp->ObjectDescent - shift);
            ca = std::max(ca, sp->ObjectHeight + shift);
            cd = std::max(cd, sp->ObjectDescent - shift);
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

}  // namespace vesk::text
