// Decorations of individual rich-text spans: spans without an explicit
// decoration style get plain lines over their characters; the others are drawn
// from the text engine's per-glyph decoration strokes as plain, wavy or dotted
// lines.
#include <algorithm>

#include "framework/internal/text/system.h"
#include "framework/ui/engine.h"

namespace vesk::ui {

namespace {

constexpr int kUWavy = 109, kUDotted = 110;

}  // namespace

// Lays a span's own decoration settings over those of its surroundings. Naming either wavy or
// dotted replaces both flags, so a dotted span inside a wavy base is dotted only. A thickness of 0
// or less and an offset of 0 count as not given and keep the base value.
lineDeco spanLines(const cstyle& span, const lineDeco& base) {
  lineDeco d = base;
  if (span.WavyUnderline || span.DottedUnderline) {
    d.wavy = span.WavyUnderline;
    d.dotted = span.DottedUnderline;
  } else {
    // Both flags are false here, so a property that is set was set to false: the span switches off
    // what it would take over from the base.
    if (span.IsSet(kUWavy)) d.wavy = false;
    if (span.IsSet(kUDotted)) d.dotted = false;
  }
  if (span.DecorationColor.IsSet()) d.color = span.DecorationColor;
  if (span.DecorationThickness > 0) d.thick = span.DecorationThickness;
  if (span.UnderlineOffset != 0) d.offset = span.UnderlineOffset;
  // The shift is the span's own even when it is 0; the base's shift is not kept.
  d.shift = span.BaselineShift;
  return d;
}

namespace {

bool padded(const style::Edges& e) { return e.Top > 0 || e.Right > 0 || e.Bottom > 0 || e.Left > 0; }

// Consecutive glyphs of one span on a line form a run: (span, first, end, min
// x, max x).
template <typename F>
void glyphRuns(const text::Line& ln, const std::function<int(int64_t)>& spanAt, F&& fn) {
  const int32_t n = static_cast<int32_t>(ln.Glyphs.size());
  for (int32_t i = 0; i < n;) {
    const int r = spanAt(ln.Glyphs[i].Cluster);
    // The largest float and its negative, so the first glyph replaces both. Taking min and max
    // over the run makes the extent independent of the order in which the glyphs are stored.
    float lo = 3.4028235e38f, hi = -3.4028235e38f;
    int32_t j = i;
    // Starts at i itself, so the run holds at least one glyph and the outer loop moves on.
    for (; j < n && spanAt(ln.Glyphs[j].Cluster) == r; j++) {
      lo = std::min(lo, ln.Glyphs[j].X);
      hi = std::max(hi, ln.Glyphs[j].X + ln.Glyphs[j].Advance);
    }
    fn(r, i, j, lo, hi);
    i = j;
  }
}

}  // namespace

// Works in two passes. Square backgrounds without padding are filled from the selection rectangles
// of the span's text range. Rounded or padded ones need a box around the glyphs, so they wait for
// a second pass over the lines, which is skipped when no span asked for it; they land on top of
// the first pass.
void paintSpanBackgrounds(Painter& p, const text::Layout& l, std::span<const spanBackdrop> spans,
                          const std::function<int(int64_t)>& spanAt, float x, float y) {
  bool deferred = false;
  int64_t start = 0;
  std::vector<text::Rect> rects;
  auto fillRange = [&](int64_t a, int64_t b, style::Color c) {
    rects.clear();
    rects = l.AppendSelection(std::move(rects), a, b, false);
    for (const text::Rect& r : rects) p.Fill(x + r.X, y + r.Y, r.W, r.H, 0, c);
  };
  for (const spanBackdrop& sp : spans) {
    // Spans lie end to end, each starting where the one before ended. start therefore moves on
    // before the skip below, as a skipped span still takes up its range.
    const int64_t a = start;
    start = sp.end;
    if (!sp.kept || !sp.style) continue;
    const cstyle& S = *sp.style;
    if (S.TextBackground.IsSet()) fillRange(a, sp.end, S.TextBackground);
    if (!S.Background.IsSet()) continue;
    if (S.Radius > 0 || padded(S.Padding)) {
      deferred = true;
    } else {
      fillRange(a, sp.end, S.Background);
    }
  }
  if (!deferred) return;
  for (size_t li = 0; li < l.Lines.size(); li++) {
    const text::Line& ln = l.Lines[li];
    glyphRuns(ln, spanAt, [&](int r, int32_t i, int32_t, float lo, float hi) {
      // spanAt may answer with an index that has no entry in spans; such a run gets no box.
      if (r < 0 || static_cast<size_t>(r) >= spans.size()) return;
      const spanBackdrop& sp = spans[r];
      if (!sp.kept || !sp.style) return;
      const cstyle& S = *sp.style;
      // The same test as in the first pass, turned round, so a background is painted by one pass
      // and not by both.
      if (!S.Background.IsSet() || !(S.Radius > 0 || padded(S.Padding))) return;
      const float size = ln.Glyphs[i].Size;
      float left, right, top = 0, bottom = 0;
      if (!padded(S.Padding)) {
        // Rounding without padding widens the sides a little so that the corners stay off the
        // text: radius 8 at size 20 gives min(8, 4.4) = 4.4 on each side, and nothing above or
        // below.
        left = right = std::min(S.Radius, 0.22f * size);
      } else {
        const float L = std::max(S.Padding.Left, 0.0f), R = std::max(S.Padding.Right, 0.0f);
        const bool ltr = !ln.Glyphs[i].RTL;
        left = ltr ? std::max(L, R) : std::min(L, R);
        right = ltr ? std::min(L, R) : std::max(L, R);
        top = std::max(S.Padding.Top, 0.0f);
        bottom = std::max(S.Padding.Bottom, 0.0f);
      }
      // The box hangs on the baseline and the size of the run's first glyph, not on the line
      // height. At size 20 without padding it starts 19.6 above the baseline and is 26.4 high, so
      // it ends 6.8 below. A positive baseline shift moves it up.
      p.Fill(x + lo - left, y + ln.Baseline - S.BaselineShift - 0.98f * size - top,
             hi - lo + left + right, 1.32f * size + top + bottom, S.Radius, S.Background);
    });
  }
}

void Painter::decoLines(const text::Layout& l, std::vector<spanDeco>& spans, std::span<const int64_t> ends,
                        const std::function<int(int64_t)>& spanAt, float x, float y) {
  std::vector<decoPiece> pieces;
  const float top = clip.Y, bottom = clip.Y + clip.H;
  for (size_t li = 0; li < l.Lines.size(); li++) {
    const text::Line& ln = l.Lines[li];
    // Lines wholly above or below the clip yield no pieces. This culling concerns the fancy spans
    // only; plain ones are passed on below as whole text ranges.
    if (ln.Glyphs.empty() || ln.Y + y > bottom || ln.Y + ln.Height + y < top) continue;
    // Consecutive glyphs of one span form a run.
    const int32_t n = static_cast<int32_t>(ln.Glyphs.size());
    for (int32_t i = 0; i < n;) {
      const int r = spanAt(ln.Glyphs[i].Cluster);
      int32_t j = i + 1;
      while (j < n && spanAt(ln.Glyphs[j].Cluster) == r) j++;
      if (r >= 0 && static_cast<size_t>(r) < spans.size() && spans[r].on && spans[r].fancy) {
        pieces.push_back({r, static_cast<int64_t>(li), i, j});
      }
      i = j;
    }
  }
  // Groups the pieces by span, so the loop below can walk both lists with one cursor. Being
  // stable, the sort keeps a span's pieces in line and glyph order.
  std::stable_sort(pieces.begin(), pieces.end(),
                   [](const decoPiece& a, const decoPiece& b) { return a.r < b.r; });
  size_t next = 0;
  for (size_t r = 0; r < spans.size(); r++) {
    const spanDeco& d = spans[r];
    // next can stay where it is, because pieces were collected only for spans that are on.
    if (!d.on) continue;
    size_t till = next;
    while (till < pieces.size() && pieces[till].r == static_cast<int>(r)) till++;
    if (!d.fancy) {
      // The span's own end: the next entry may be off (painted with another
      // part), and the text may go on past the last span.
      const int64_t end = r < ends.size() ? ends[r] : d.start;
      decorateAs(&l, d.start, end, d.under, d.strike, nullptr, x, y, d.c);
    } else {
      decoPieces(l, d, std::span<const decoPiece>(pieces.data() + next, till - next), x, y);
    }
    next = till;
  }
}

void Painter::decoPieces(const text::Layout& l, const spanDeco& d,
                         std::span<const decoPiece> pieces, float x, float y) {
  // A wavy or dotted style draws an underline even when under itself is false.
  const bool underLike = d.under || d.d.wavy || d.d.dotted;
  if (pieces.empty() || (!underLike && !d.strike)) return;
  const style::Color c = resolve(d.d.color.IsSet() ? d.d.color : d.c);
  if (c.A == 0) return;
  // An offset of 0 stands for none given, so Decorate is told separately whether to use it.
  const bool hasOffset = d.d.offset != 0;
  text::System& sys = textSys();
  const uint16_t wid = wide(c);
  for (const decoPiece& p : pieces) {
    // Kind 0 is the underline and kind 1 the strike-through.
    for (int kind = 0; kind < 2; kind++) {
      if (kind == 0 && !underLike) continue;
      if (kind == 1 && !d.strike) continue;
      const auto strokes = sys.Decorate(&l, p.li, p.i, p.j, static_cast<text::Decoration>(kind),
                                        hasOffset, x, y, scale, d.d.thick, d.d.offset);
      for (const text::Stroke& st : strokes) {
        // Written as negated comparisons so that a stroke with a NaN edge is dropped along with
        // the empty ones.
        if (!(st.X0 < st.X1) || !(st.Top < st.Bottom)) continue;
        // Only underlines become waves or dots; a strike-through of the same span falls through to
        // the plain bar. The wave runs along the middle of the stroke and is at least 1 thick.
        if (kind == 0 && d.d.wavy) {
          wave(st.X0, st.X1, (st.Top + st.Bottom) / 2, std::max(st.Bottom - st.Top, 1.0f), c);
        } else if (kind == 0 && d.d.dotted) {
          dots(st.X0, st.X1, st.Bottom, st.Bottom - st.Top, c);
        } else {
          scene::Op op;
          op.Kind = scene::kOpFill;
          op.Rect = {st.X0, st.Top, st.X1 - st.X0, st.Bottom - st.Top};
          op.Color = {c.R, c.G, c.B, c.A};
          op.Wide = wid;
          add(op);
        }
      }
    }
  }
}

}  // namespace vesk::ui
