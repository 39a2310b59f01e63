// The editor's layout: one text-engine layout per paragraph, made lazily and
// re-wrapped rather than reshaped on width changes; paragraph heights in a
// row-height index; carets and hits in content coordinates.
#include <algorithm>
#include <cmath>

#include "framework/base/utf8.h"
#include "framework/internal/text/system.h"
#include "framework/ui/editor.h"
#include "framework/ui/engine.h"

namespace vesk::ui {

namespace {

// Stands for "no wrapping": params() sets a wrap width only below this value.
constexpr float kWide = 1e30f;
// forget() does nothing until more paragraphs than this are laid out. kKeepAround is the margin it
// then spares on both sides of the given range.
constexpr int64_t kKeepLaid = 512;
constexpr int64_t kKeepAround = 128;

// The byte offset of character |k| of |s|, clamped to its end.
size_t byteOfRuneIn(const std::string& s, int64_t k) {
  // Steps by decoded width, so in "aéb" character 2 is at byte 3. A k past the end gives s.size().
  size_t i = 0;
  for (int64_t c = 0; c < k && i < s.size(); ++c) {
    int w = 1;
    DecodeUTF8(s, i, &w);
    i += static_cast<size_t>(w);
  }
  return i;
}

bool sameFloat(float a, float b) { return a == b; }  // NaN never equals

// The wrap width left after room for the caret at the end of a line.
float caretRoom(float w, float cw) { return w > cw ? w - cw : w; }

}  // namespace

// With an engine attached, its text system, style and focus are used; without one, the values
// stored in place serve, which lets the editor run alone.
text::System& textEdit::sys() const {
  if (place.e) return place.e->textSys();
  return place.sys ? *place.sys : text::System::Shared();
}

textStyle textEdit::styleNow() const { return place.e ? place.e->textStyleOf(place.id) : place.look; }

bool textEdit::dirNow() const {
  engine* e = place.e;
  if (!e) return place.rtl;
  bool right = e->rtl;
  if (e->dirs) {
    // The nearest node with a direction wins, starting at the editor itself; id 0 ends the walk.
    // If none sets one, the engine's own direction stays.
    for (nodeID a = place.id; a && a < e->nodes.size(); a = e->nodes[a].parent) {
      if (const nodeExt* E = e->ext[a].get(); E && E->dir) {
        right = E->dir == 2;
        break;
      }
    }
  }
  return right;
}

edges4 textEdit::insetNow() const { return place.e ? ui::edges(place.e->style(place.id)) : place.inset; }

bool textEdit::focusedNow() const { return place.e ? place.e->focused == place.id : place.focused; }

// Zero means unset and gives 1; a negative value asks for no width at all.
float textEdit::caretWidth() const {
  const float c = styleNow().caretW;
  return c > 0 ? c : c < 0 ? 0 : 1;
}

// Paragraphs not laid out yet count as one line high, at least 1, and known heights are put back
// over that. Positions far down are thus estimates until the paragraphs above them are laid out.
void textEdit::reindex() {
  hs.clear();
  hs.def = std::max<double>(lineH, 1);
  hs.resize(static_cast<int>(paras.size()));
  for (size_t p = 0; p < paras.size(); ++p)
    if (paras[p].h > 0) hs.set(static_cast<int>(p), paras[p].h);
}

void textEdit::setWidth(float w) {
  // A negative width (never laid out) means unbounded.
  if (!multi || w < 0) w = kWide;
  const textStyle t = styleNow();
  const bool right = dirNow();
  uint8_t a;
  switch (t.align) {
    case 2: a = text::kAlignCenter; break;
    case 3: a = right ? text::kAlignLeft : text::kAlignEnd; break;
    default: a = right ? text::kAlignRight : text::kAlignStart; break;
  }
  const bool nw = multi && t.noWrap;
  const bool ba = multi && (place.e ? place.e->breakAll(t.breakAll) : t.breakAll);
  // Everything that affects layout is compared here. A new input to params() must be added to this
  // test, or stale layouts would be kept.
  if (styled && t.ts == ts && sameFloat(w, width) && a == align && right == rtl && nw == noWrap && ba == breakAll)
    return;
  styled = true;
  ts = t.ts;
  width = w;
  align = a;
  rtl = right;
  noWrap = nw;
  breakAll = ba;
  ++geo;
  // Must come before reindex(), which uses lineH as the height of paragraphs that were just reset.
  lineH = sys().Metrics(ts).lineHeight;
  for (auto& p : paras) {
    // Only the ok mark is cleared. The old layout stays in p.l so that layoutOf can re-wrap it
    // without shaping again.
    p.ok = false;
    p.h = p.x0 = p.x1 = 0;
  }
  reindex();
}

text::Params textEdit::params(const std::string& t) const {
  text::Params p;
  p.Text = t;
  p.Style = ts;
  p.KeepSpaces = true;
  p.RTL = rtl;
  if (multi && width < kWide) {
    // A box narrower than its insets and caret could leave 0, so the wrap width is kept at 1 or
    // more.
    p.Width = std::max(width, 1.0f);
    p.Align = align;
    p.NoWrap = noWrap;
    p.BreakAll = breakAll;
  } else {
    p.NoWrap = true;
  }
  return p;
}

// Returns the cached layout of a paragraph or makes it, recording height and horizontal extent on
// the way. p is clamped, so an index out of range gives the nearest paragraph.
const text::Layout& textEdit::layoutOf(int64_t p) {
  if (!styled) setWidth(width);
  p = std::clamp<int64_t>(p, 0, static_cast<int64_t>(paras.size()) - 1);
  // Composed text is not in the document; it is spliced into the caret's paragraph for display
  // only. With "ab", the caret at 1 and "X" composing, "aXb" is laid out.
  const bool composes = !composing.empty() && p == paraOf(caret);
  const std::string& comp = composes ? composing : std::string();
  const int64_t compAt = composes ? caret - start(p) : 0;
  editPara& P = paras[static_cast<size_t>(p)];
  // The composition and its place are part of the cache key, so a paragraph is redone when the
  // caret brings a composition in or takes it away.
  if (P.l && P.ok && P.comp == comp && P.compAt == compAt) return *P.l;
  std::string t = paraText(p);
  if (composes) t.insert(byteOfRuneIn(t, compAt), composing);
  if (password) {
    // One bullet per character keeps layout indices equal to text offsets. This runs after the
    // splice, so composed text is masked too.
    const int64_t k = rope::CountRunes(t);
    t.clear();
    for (int64_t i = 0; i < k; ++i) t += "\u2022";
  }
  text::Params pr = params(t);
  if (rangeStyle && !password) {
    auto [s, en] = edges(p);
    pr.Spans = rangeSpans(s, en, false).enc;
  }
  const bool reusable = P.l && P.l->Params.Text == pr.Text && P.l->Params.Style == pr.Style &&
                        P.l->Params.Spans == pr.Spans;
  // Counts a paragraph once however often it is redone; forget() compares this total with its
  // limit.
  if (!P.laid) {
    P.laid = true;
    ++laid;
  }
  if (!pr.Spans.empty()) {
    // Carets at the edges of padded ranges take in the padding; that is set
    // on the layout itself, so it must be one of our own, not a shared one.
    std::shared_ptr<const text::Layout> own = sys().Shape(pr);
    own->EnablePaddedCarets();
    P.l = std::move(own);
  } else {
    // Same text and style: only the wrapping changes, the shaping is kept.
    P.l = sys().LayoutFrom(reusable ? P.l.get() : nullptr, pr);
  }
  if (place.e) place.e->stats.Shaped++;
  ++geo;
  P.ok = true;
  P.comp = comp;
  P.compAt = compAt;
  const text::Layout& L = *P.l;
  P.h = L.Lines.empty() ? lineH : L.Height;
  float x0 = 0, x1 = 0;
  bool first = true;
  for (const text::Line& ln : L.Lines) {
    x0 = first ? ln.X : std::min(x0, ln.X);
    x1 = first ? ln.X + ln.Width : std::max(x1, ln.X + ln.Width);
    first = false;
  }
  P.x0 = x0;
  P.x1 = std::max(x1, 0.0f);
  hs.set(static_cast<int>(p), P.h);
  return L;
}

// Drops cached layouts far from the given range. For 200 to 210 it keeps 72 to 338, plus the
// caret's paragraph. Heights stay, so scroll positions do not jump. A reference obtained from
// layoutOf should not be held across this call.
void textEdit::forget(int64_t first, int64_t last) {
  if (laid <= kKeepLaid) return;
  const int64_t keep = paraOf(caret);
  for (int64_t p = 0; p < static_cast<int64_t>(paras.size()); ++p) {
    if ((p >= first - kKeepAround && p <= last + kKeepAround) || p == keep) continue;
    editPara& P = paras[static_cast<size_t>(p)];
    // Word and grapheme motion make boundaries without laying a paragraph out.
    P.b.reset();
    if (!P.laid) continue;
    P.l.reset();
    P.ok = false;
    P.laid = false;
    --laid;
  }
}

// p may equal count(), which gives the height of the whole text; measureContent uses that.
float textEdit::paraTop(int64_t p) {
  if (hs.n != static_cast<int>(paras.size())) reindex();
  return static_cast<float>(hs.top(static_cast<int>(std::clamp<int64_t>(p, 0, count())), 0));
}

int64_t textEdit::paraAt(float y) {
  if (hs.n != static_cast<int>(paras.size())) reindex();
  return std::clamp<int64_t>(hs.rowAt(y, 0), 0, count() - 1);
}

std::pair<float, float> textEdit::measureContent(float aw, float ah) {
  const float t = sys().Metrics(styleNow().ts).lineHeight;
  if (!multi) {
    lineMeasured = lineHeight(t);
    return {0, lineMeasured};
  }
  const float cw = caretWidth();
  if (aw < kWide) setWidth(caretRoom(aw, cw));
  // Without a line limit nothing is laid out: the height is one line per paragraph and at least
  // three lines.
  if (maxLines <= 0) return {0, static_cast<float>(std::max<int64_t>(count(), 3)) * t};
  setWidth(caretRoom(aw, cw));
  if (place.e) {
    const cstyle& s = place.e->style(place.id);
    float m = s.MaxHeight.v;
    bool has = true;
    if (m == -1) m = 0;
    else if (m <= -100000 && m > -1000000) m += 100000;
    else if (m <= 0) has = false;
    if (has) {
      const edges4 d = ui::edges(s);
      // The maximum height includes the insets, while ah is for content: 100 with insets of 8 and
      // 8 leaves 84.
      ah = std::min(ah, m - d.t - d.b);
    }
  }
  const float v = static_cast<float>(maxLines) * t;
  const float limit = v > 0 ? std::min(ah, v) : ah;
  float sum = 0;
  // Stops once the limit is passed, since more text could not change the clamped result. With 20
  // high lines, minLines 2 and maxLines 5, one line gives 40 and eight give 100.
  for (int64_t p = 0; p < count() && sum <= limit; ++p) {
    layoutOf(p);
    sum += paras[static_cast<size_t>(p)].h;
  }
  const float total = paraTop(count());
  return {0, std::min(v, std::max(total, static_cast<float>(minLines) * t))};
}

float textEdit::lineHeight(float x) {
  setWidth(kWide);
  float h = std::max(x, layoutOf(0).Height);
  // The placeholder may need a taller line than the text, and the field should not change height
  // when typing replaces it.
  if (!placeholder.empty()) h = std::max(h, sys().Layout(params(placeholder))->Height);
  return h;
}

std::pair<bool, float> textEdit::firstBaseline() {
  const edges4 d = insetNow();
  float b = d.t;
  float nw = place.nodeW, nh = place.nodeH;
  bool laidOut = true;
  if (place.e) {
    const node& N = place.e->n(place.id);
    nw = N.w;
    nh = N.h;
    laidOut = N.laid;
  }
  // Before the node has been laid out its size means nothing, so the current width is kept.
  if (laidOut) setWidth(caretRoom(std::max(0.0f, nw - d.l - d.r), caretWidth()));
  const text::Layout& L = layoutOf(0);
  baselineRead = true;
  if (L.Lines.empty()) {
    baseline = 0;
    return {false, 0};
  }
  // A single line is centred in the content box: height 40, insets 5 and 5 and a 20 high layout
  // add 5. The max stops a box that is too small from pushing the line above its inset.
  if (!multi) b += std::max(0.0f, (nh - d.t - d.b - L.Height) / 2);
  b += L.Lines[0].Baseline;
  baseline = b;
  return {true, b};
}

// Turns a document offset into an index in the laid out text. With the caret at 2 and three
// characters composing, offset 4 becomes 7, while 2 stays 2, before the composition.
int64_t textEdit::display(int64_t p, int64_t r) const {
  int64_t i = r - start(p);
  if (!composing.empty() && p == paraOf(caret) && caret < r) i += rope::CountRunes(composing);
  return i;
}

std::tuple<float, float, float> textEdit::caretXY(int64_t r) {
  const int64_t p = paraOf(r);
  const text::Layout& L = layoutOf(p);
  int64_t i = display(p, r);
  // While composing, the visible caret sits inside the composed text, composeAt characters in.
  if (r == caret && !composing.empty()) i += composeAt;
  auto [x, y, h] = r == caret && visual() ? L.CaretAt({i, vis.caretAff}) : L.Caret(i);
  if (h == 0) h = paras[static_cast<size_t>(p)].h;
  return {x, paraTop(p) + y, h};
}

bool textEdit::caretParagraphRTL() {
  const text::Layout& L = layoutOf(paraOf(caret));
  return !L.Lines.empty() && L.Lines[0].RTL;
}

int64_t textEdit::indexAt(float x, float y) {
  const int64_t p = paraAt(y);
  const text::Layout& L = layoutOf(p);
  auto [s, e] = edges(p);
  y -= paraTop(p);
  int64_t i = L.PositionAt(x, y).Index;
  if (composing.empty() || p != paraOf(caret)) {
    const text::Line* line = nullptr;
    for (const text::Line& ln : L.Lines) {
      line = &ln;
      // Picks the line under y; below the last one, the last line stays chosen.
      if (y < ln.Y + ln.Height) break;
    }
    // A click right of a soft-wrapped line stays on that line, before the
    // space the line broke at.
    if (line && i == line->End && line->End > line->Start && line->End < static_cast<int64_t>(L.Runes.size())) {
      const int32_t c = L.Runes[static_cast<size_t>(i - 1)];
      if (c == ' ' || c == '\t') --i;
    }
  } else {
    // Undoes the splice made by layoutOf. With c = 2 and k = 3, a hit at 7 maps to 4, and hits
    // from 3 to 5 map to 2.
    const int64_t c = caret - s, k = rope::CountRunes(composing);
    // A hit inside the composition lands on the caret.
    if (c + k < i) i -= k;
    else if (c < i) i = c;
  }
  return s + std::clamp<int64_t>(i, 0, e - s);
}

// Keeps the caret from landing between CR and LF: in "ab\r\ncd" the first paragraph ends at 3, but
// its last stop is 2.
int64_t textEdit::lastStop(int64_t p) const {
  auto [s, e] = edges(p);
  if (multi && e > s && e < n() && slice(e - 1, e) == "\r") return e - 1;
  return e;
}

std::pair<int64_t, int64_t> textEdit::lineEdges(int64_t r) {
  r = std::clamp<int64_t>(r, 0, n());
  const int64_t p = paraOf(r);
  auto [s, e] = edges(p);
  const int64_t last = lastStop(p);
  // Layout indices would include the composed text here, so the whole paragraph is used as the
  // line.
  if (!composing.empty()) return {s, last};
  const text::Layout& L = layoutOf(p);
  const auto lines = L.Lines.span();
  if (lines.empty()) return {s, last};
  const int64_t k = r - s;
  size_t pick = lines.size() - 1;
  for (size_t i = 0; i < lines.size(); ++i) {
    const bool last = i + 1 == lines.size();
    // An offset where one line ends and the next begins belongs to the next line, except on the
    // last line or where there is a gap between the two.
    if (k < lines[i].End || (k == lines[i].End && (last || k < lines[i + 1].Start))) {
      pick = i;
      break;
    }
  }
  const text::Line& ln = lines[pick];
  int64_t end = ln.End;
  // On a wrapped line End must stop before the trailing space, or the caret would show on the next
  // line. If a line covers 0 to 6 of "hello world", its end is 5.
  if (end < e - s && end > ln.Start) {
    const int32_t c = L.Runes[static_cast<size_t>(end - 1)];
    if (c == ' ' || c == '\t') --end;
  }
  return {s + ln.Start, std::min(s + end, last)};
}

}  // namespace vesk::ui
