/*
 * Produces shaped lines from remembered full-shaper results. For short ASCII, mayBeASCII admits
 * the text and shapeASCII then learns glyphs and pairs on demand and adds up their advances; it
 * indexes its tables by rune minus 32 without a range check, so admission must come first. For
 * paragraphs, shapeWhole records one unwrapped line, breakWhole cuts it at spaces and wrapWhole
 * adds the check. An empty result from shapeASCII or wrapWhole means the caller has to use the
 * full path.
 */
#include "framework/internal/text/fastpath.h"

#include <cmath>

#include "framework/internal/text/edit.h"
#include "framework/internal/text/lang.h"
#include "framework/internal/text/wrap.h"

namespace vesk::text {

namespace {

// The subtraction is done in double so that it adds no rounding of its own. A NaN on either side
// compares false and so counts as a difference.
bool near(float a, float b) {
  return std::fabs(static_cast<double>(a) - static_cast<double>(b)) <= 0.001;
}

// Learns the character with index c (rune minus 32, 0 to 94) by shaping it alone. The entry is
// marked known before shaping, so a character that fails stays unusable and is not tried again.
numberGlyph& glyphOf(asciiFont& f, int c, const fullShaper& full) {
  numberGlyph& g = f.glyphs[static_cast<size_t>(c)];
  if (g.known) return g;
  g.known = true;
  const int32_t rune = c + 32;
  auto lines = full(std::span<const int32_t>(&rune, 1), 0);
  if (lines.size() == 1 && lines[0].runs.size() == 1 && lines[0].runs[0].glyphs.size() == 1) {
    const shapedRun& run = lines[0].runs[0];
    const Glyph& x = run.glyphs[0];
    // The glyph's raw font pointer has to be the run's font, because the run's shared pointer is
    // what the table keeps to hold that font alive.
    if (x.X == 0 && x.Y == 0 && x.Cluster == 0 && x.Font && run.font.get() == x.Font) {
      g.font = run.font;
      g.id = x.ID;
      g.advance = x.Advance;
      g.usable = true;
    }
  }
  return g;
}

// Learns the advance of a when b follows it. The row of 95 pairs for a first character is
// allocated when one of its pairs is first asked for.
numberPair& pairOf(asciiFont& f, int a, int b, const fullShaper& full) {
  auto& table = f.pairs[static_cast<size_t>(a)];
  if (!table) table = std::make_unique<std::array<numberPair, 95>>();
  numberPair& p = (*table)[static_cast<size_t>(b)];
  if (p.known) return p;
  p.known = true;
  // Both references point into a fixed array, so learning b does not invalidate ga.
  const numberGlyph& ga = glyphOf(f, a, full);
  const numberGlyph& gb = glyphOf(f, b, full);
  if (!ga.usable || !gb.usable) return p;
  const int32_t runes[2] = {a + 32, b + 32};
  auto lines = full(runes, 0);
  if (lines.size() == 1 && lines[0].runs.size() == 1 && lines[0].runs[0].glyphs.size() == 2) {
    const auto& gs = lines[0].runs[0].glyphs;
    // A pair is usable only if both glyphs are the ones the characters give alone and the second
    // starts where the first one's advance ends. A ligature fails on the glyph count, a
    // substitution on the ID.
    if (gs[0].ID == ga.id && gs[0].Font == ga.font.get() && gs[1].ID == gb.id &&
        gs[1].Font == gb.font.get() && gs[0].X == 0 && gs[0].Y == 0 && gs[0].Cluster == 0 &&
        gs[1].Y == 0 && gs[1].Cluster == 1 && near(gs[1].X, gs[0].Advance)) {
      p.advance = gs[0].Advance;
      p.usable = true;
    }
  }
  return p;
}

}  // namespace

// The caller counts the current result in lines first. With learning at 32 and no disagreement,
// results 1 to 32 are checked, then 256, 512 and so on.
bool checkDue(uint64_t checked, uint64_t lines, uint64_t learning) {
  return checked < learning || lines % 256 == 0;
}

bool mayBeASCII(std::span<const int32_t> runes, std::span<const Span> spans, bool rtl,
                const Style& style) {
  if (runes.empty() || runes.size() > 64 || rtl || !spans.empty() || style.LetterSpacing != 0 ||
      !style.Features.empty() || style.tabStop > 0)
    return false;
  for (int32_t r : runes) {
    if (r < 0x20 || r > 0x7E) return false;
  }
  return !languageShapes(runes, style.Lang);
}

bool sameNumber(std::span<const shapedLine> a, std::span<const shapedLine> b) {
  if (a.size() != 1 || b.size() != 1 || a[0].runs.size() != 1 || b[0].runs.size() != 1)
    return false;
  const shapedRun& x = a[0].runs[0];
  const shapedRun& y = b[0].runs[0];
  if (x.font != y.font || x.start != y.start || x.end != y.end ||
      x.glyphs.size() != y.glyphs.size())
    return false;
  for (size_t i = 0; i < x.glyphs.size(); ++i) {
    const Glyph& p = x.glyphs[i];
    const Glyph& q = y.glyphs[i];
    if (p.ID != q.ID || p.Font != q.Font || p.Cluster != q.Cluster || p.RTL != q.RTL ||
        p.Y != q.Y || !near(p.X, q.X) || !near(p.Advance, q.Advance))
      return false;
  }
  return true;
}

// Works in two passes: the first learns and measures, the second writes glyphs. Nothing is taken
// from the scratch until the text is known to be servable.
std::span<shapedLine> shapeASCII(asciiFont& f, shapeScratch& s, std::span<const int32_t> runes,
                                 float width, const fullShaper& full) {
  if (f.disagreed || runes.empty()) return {};
  // Measure: every character from one font, each pair known.
  const text::Font* font = nullptr;
  std::shared_ptr<text::Font> shared;
  double sum = 0;
  for (size_t i = 0; i < runes.size(); ++i) {
    const int c = runes[i] - 32;
    const numberGlyph& g = glyphOf(f, c, full);
    // The result is a single run with a single font, so a character from another font declines the
    // whole text.
    if (!g.usable || (font && g.font.get() != font)) return {};
    if (!font) {
      font = g.font.get();
      shared = g.font;
    }
    if (i + 1 < runes.size()) {
      // Each character but the last uses its in-pair advance, which includes kerning; the last
      // uses the advance it has alone.
      const numberPair& p = pairOf(f, c, runes[i + 1] - 32, full);
      if (!p.usable) return {};
      sum += p.advance;
    } else {
      sum += g.advance;
    }
  }
  // The slack is 1/1024: a sum of 50 fits a width of 49.9995 but not 49.998. A width of 0 means no
  // limit.
  if (width > 0 && sum > static_cast<double>(width) + 0.0009765625) return {};

  auto glyphs = s.glyphs.take(runes.size());
  double pen = 0;
  for (size_t i = 0; i < runes.size(); ++i) {
    const int c = runes[i] - 32;
    // The first pass has learned each glyph and pair used here, so the tables are read directly
    // and the pair row cannot be null.
    const numberGlyph& g = f.glyphs[static_cast<size_t>(c)];
    const float adv =
        i + 1 < runes.size() ? (*f.pairs[static_cast<size_t>(c)])[static_cast<size_t>(runes[i + 1] - 32)].advance
                             : g.advance;
    Glyph& out = glyphs[i];
    out = Glyph{};
    out.Font = g.font.get();
    out.Cluster = static_cast<int64_t>(i);
    out.ID = g.id;
    out.X = static_cast<float>(pen);
    out.Advance = adv;
    pen += adv;
  }
  const auto n = static_cast<int64_t>(runes.size());
  auto run = s.runs.take(1);
  run[0] = shapedRun{std::move(shared), 0, n, glyphs};
  auto line = s.lines.take(1);
  line[0] = shapedLine{0, n, run, 0};

  // Counting before the check makes the first result number 1. On agreement the line built from
  // the tables is returned and the reference is dropped.
  ++f.lines;
  if (checkDue(f.checked, f.lines, 32)) {
    auto ref = full(runes, width);
    if (!sameNumber(line, ref)) {
      f.disagreed = true;
      return ref;
    }
    ++f.checked;
  }
  return line;
}

// ---- Whole-paragraph wrapping ------------------------------------------------

bool wrapsFromWhole(std::span<const int32_t> runes, std::span<const Span> spans, bool rtl,
                    bool no_break_words, float width, const Style& style) {
  // Written as a negated comparison so that a NaN width is refused along with 0 and negative ones.
  if (!(width > 0) || !spans.empty() || rtl || no_break_words || style.tabStop > 0 ||
      style.LetterSpacing != 0 || !style.Features.empty() || keepsAnyWords(style.Lang, {}))
    return false;
  for (int32_t r : runes) {
    // The gap from 0x7F to 0xBF leaves out the no-break space and the soft hyphen, among others.
    if (!((r >= 0x20 && r <= 0x7E) || (r >= 0xC0 && r <= 0xFF))) return false;
  }
  return !runes.empty() && !languageShapes(runes, style.Lang);
}

// Succeeds only if glyph i stands for rune i throughout, since breakWhole uses rune positions as
// indexes into ids, advances and pens. A ligature, a second font, a right-to-left glyph or a
// vertical offset gives nullopt.
std::optional<shapedWhole> shapeWhole(std::span<const int32_t> runes, const fullShaper& full) {
  auto lines = full(runes, 0);
  if (lines.size() != 1 || lines[0].runs.empty() || !lines[0].runs[0].font) return std::nullopt;
  shapedWhole w;
  w.font = lines[0].runs[0].font;
  const size_t n = runes.size();
  w.ids.reserve(n);
  w.advances.reserve(n);
  w.pens.reserve(n + 1);
  int64_t next = 0;
  for (const shapedRun& run : lines[0].runs) {
    if (run.font != w.font || run.start != next) return std::nullopt;
    for (const Glyph& g : run.glyphs) {
      if (g.Cluster != next || g.Y != 0 || g.RTL || g.Font != w.font.get()) return std::nullopt;
      w.ids.push_back(g.ID);
      w.advances.push_back(g.Advance);
      // The pen is summed here in double: a float X far along a long
      // paragraph is too coarse for line widths that must agree to 0.001.
      w.pens.push_back(w.pens.empty() ? g.X : w.pens.back() + w.advances[w.advances.size() - 2]);
      ++next;
    }
    if (next != run.end) return std::nullopt;
  }
  if (next != static_cast<int64_t>(n) || n == 0) return std::nullopt;
  // The closing pen makes pens[j] - pens[i] the width of any range: three glyphs of 5 give 0, 5,
  // 10, 15.
  w.pens.push_back(w.pens.back() + w.advances.back());
  return w;
}

bool wholeWorthShaping(std::span<const int32_t> runes, float width, float size) {
  const auto n = static_cast<double>(runes.size());
  // The first word is looked at only when the text is long for the width. At width 20 and size 10,
  // 31 runes give 80 < 310; a first word of 27 runes then counts as 270 wide, and is refused
  // unless plain.
  if (!(4.0 * width < size * n)) return true;
  size_t sp = 0;
  while (sp < runes.size() && runes[sp] != ' ') ++sp;
  if (width <= size * static_cast<double>(sp) && !plainWord(runes.first(sp))) return false;
  return true;
}

// Fills lines greedily, word by word. Both passes make the same decisions, so a refusal comes in
// the first one, before anything is taken from the scratch.
bool breakWhole(const shapedWhole& w, std::span<const int32_t> runes, float width,
                shapeScratch* s, std::span<shapedLine>* out, int64_t* count) {
  const size_t n = runes.size();
  const double limit = static_cast<double>(width) + 0.001;
  // Two passes when building: one to count the lines, one to fill them.
  int64_t lines = 0;
  std::span<shapedLine> dst;
  for (int pass = 0; pass < (s ? 2 : 1); ++pass) {
    if (pass == 1) dst = s->lines.take(static_cast<size_t>(lines));
    int64_t li = 0;
    for (size_t st = 0; st < n;) {
      const double base = w.pens[st];
      size_t e = st;
      int32_t last = -1;
      // A word is measured to its last letter and the spaces after it are then added unmeasured,
      // so trailing spaces may hang past the limit.
      while (e < n) {
        size_t j = e;
        while (j < n && runes[j] != ' ') ++j;
        if (w.pens[j] - base > limit) break;
        if (j > e) last = runes[j - 1];
        e = j;
        while (e < n && runes[e] == ' ') ++e;
      }
      // Not even one word fits, so it would have to be cut inside. Returning here also keeps the
      // outer loop from standing still at st.
      if (e == st) return false;
      // A break is about to be made before the word at e. The full path might break inside a word
      // that is not plain, or keep an opening bracket with what follows, so such places are
      // declined.
      if (e < n) {
        size_t j = e;
        while (j < n && runes[j] != ' ') ++j;
        if (!plainWord(runes.subspan(e, j - e))) return false;
        if (last == '(' || last == '[' || last == '{') return false;
        if ((last == '"' || last == '\'') && (runes[e] == '(' || runes[e] == '[' || runes[e] == '{'))
          return false;
      }
      if (pass == 1) {
        size_t t = e;
        while (t > st && runes[t - 1] == ' ') --t;
        // The last line keeps its trailing spaces in its one run, as the full
        // path lays them out.
        if (e == n) t = e;
        // A line is never empty here, so there is at least one run, and two when spaces trail a
        // broken line.
        const size_t nruns = (st < t ? 1 : 0) + (t < e ? 1 : 0);
        auto runs = s->runs.take(nruns);
        auto glyphs = s->glyphs.take(e - st);
        for (size_t k = st; k < e; ++k) {
          Glyph& g = glyphs[k - st];
          g = Glyph{};
          g.Font = w.font.get();
          g.ID = w.ids[k];
          // X restarts at 0 on each line, while Cluster stays an index into the whole paragraph.
          g.X = static_cast<float>(w.pens[k] - base);
          g.Advance = w.advances[k];
          g.Cluster = static_cast<int64_t>(k);
        }
        size_t r = 0;
        if (st < t) runs[r++] = shapedRun{w.font, static_cast<int64_t>(st), static_cast<int64_t>(t), glyphs.first(t - st)};
        if (t < e) runs[r++] = shapedRun{w.font, static_cast<int64_t>(t), static_cast<int64_t>(e), glyphs.subspan(t - st)};
        dst[static_cast<size_t>(li)] = shapedLine{static_cast<int64_t>(st), static_cast<int64_t>(e), runs, 0};
      }
      ++li;
      st = e;
    }
    lines = li;
  }
  if (count) *count = lines;
  if (out) *out = dst;
  return true;
}

// The counters in f are separate from the paragraph, so agreements on one text count for others
// that share f, and one mismatch turns all of them off. A refused break is not counted.
std::span<shapedLine> wrapWhole(wrapFont& f, const shapedWhole& kept, shapeScratch& s,
                                std::span<const int32_t> runes, float width,
                                const fullShaper& full) {
  if (f.disagreed) return {};
  std::span<shapedLine> lines;
  if (!breakWhole(kept, runes, width, &s, &lines, nullptr)) return {};
  ++f.lines;
  if (checkDue(f.checked, f.lines, 16)) {
    auto ref = full(runes, width);
    if (!sameLines(lines, ref)) {
      f.disagreed = true;
      return ref;
    }
    ++f.checked;
  }
  return lines;
}

}  // namespace vesk::text
