// The editor on screen: caret motion and selection in visual order, vertical
// moves, scrolling (what is visible, keeping the caret in view, the wheel,
// automatic scrolling of a drag selection), the own scroll bars and painting.
#include <algorithm>
#include <chrono>
#include <cmath>

#include "framework/internal/text/system.h"
#include "framework/ui/editor.h"
#include "framework/ui/engine.h"
#include "framework/ui/painter.h"
#include "framework/ui/scrolling.h"
#include "framework/ui/theme.h"

namespace vesk::ui {

namespace {

// Keeps caret, selection and scroll state in step and paints from it. Motion ends in movePosition,
// which stores the caret, the side of a direction change it belongs to and the visual ranges,
// while visual() decides whether that record still counts. Scrolling is anchored to a paragraph
// (top) plus an offset (topOff), and scrollY is derived from them, because paragraph heights can
// change once they are laid out. Moves and edits only raise reveal and mark the node; placeView,
// run from draw, then does the scrolling. draw therefore sets sizes and wrap width first, places
// the view next and paints last.
enum : int { kPageUp = 10, kPageDown = 11, kUp = 14, kDown = 15 };
constexpr std::chrono::milliseconds kDragStep{16};

// Distance of one scroll step for a pointer outside [lo, hi]: half the overshoot, which is capped
// at 64, and at least 1. 200 px past the end gives 32 per step, 1 px gives 1 instead of 0.5;
// inside the range the result is 0.
float dragSpeed(float at, float lo, float hi) {
  if (at < lo) return -std::max(1.0f, std::min(lo - at, 64.0f) * 0.5f);
  if (at > hi) return std::max(1.0f, std::min(at - hi, 64.0f) * 0.5f);
  return 0;
}

}  // namespace

// --- notification ---

bool textEdit::alive() const {
  // An editor without an engine has no node to lose and counts as alive. Otherwise the generation
  // must match too, since a removed node's slot can be taken by another one.
  if (!place.e) return true;
  const engine& e = *place.e;
  return place.id < e.nodes.size() && e.nodes[place.id].gen == place.gen && !(e.nodes[place.id].flags & kRetired);
}

void textEdit::markNode(uint32_t bits) {
  if (place.e && alive()) place.e->mark(place.id, bits);
}

void textEdit::restartBlink() {
  if (place.e && !readOnly && alive()) place.e->restartBlink(place.id);
}

void textEdit::change() {
  reveal = true;
  // The single-line editor leaves out bit 1 unless a baseline or line height measured earlier has
  // changed, as with a taller fallback line. The multi-line one sets it on every change, since its
  // text can gain or lose lines.
  uint32_t bits = multi ? 13 : 12;
  if (!multi && place.e) {
    if (baselineRead) {
      // Copied before the call, so the comparison holds even if firstBaseline() stores a new value
      // in the field.
      const float old = baseline;
      if (firstBaseline().second != old) bits |= 1;
    }
    if (lineMeasured > 0 && !(bits & 1)) {
      const float old = lineMeasured;
      if (lineHeight(sys().Metrics(styleNow().ts).lineHeight) != old) bits |= 1;
    }
  }
  markNode(bits);
  restartBlink();
}

void textEdit::revealInWindow() {
  // A bounded multi-line editor scrolls only inside itself; the caret may
  // still sit where a scrolling ancestor hides it.
  if (place.e && multi && maxLines > 0 && focusedNow()) {
    place.e->revealFocus = true;
    place.e->wake();
  }
}

// For changes that should also bring the caret into view in the window; change() alone reveals it
// inside the editor only.
void textEdit::changed() {
  change();
  revealInWindow();
}

void textEdit::moved() {
  reveal = true;
  revealInWindow();
  hist.last = editKind::plain;
  markNode(12);
  restartBlink();
}

// --- visual selection ---

const visualSel* textEdit::visual() const {
  if (!vis.set || vis.root.n.get() != doc.n.get() || vis.caret != caret || vis.anchor != anchor ||
      !composing.empty())
    return nullptr;
  // Ranges made while a composition was shown count its runes too; once it is
  // gone they can reach past the text.
  const int64_t len = n();
  for (const text::Range& r : vis.ranges) {
    if (r.Start < 0 || r.End > len) return nullptr;
  }
  return &vis;
}

uint8_t textEdit::caretAff() const { return visual() ? vis.caretAff : 0; }

// What is selected, in ascending order: several ranges if a visual selection crosses a change of
// direction, otherwise the plain span between anchor and caret, and an empty list when both are
// equal.
std::vector<text::Range> textEdit::ranges() const {
  if (const visualSel* v = visual(); v && !v->ranges.empty()) return v->ranges;
  if (caret != anchor) return {{std::min(caret, anchor), std::max(caret, anchor)}};
  return {};
}

// Translates a document offset into what layout calls need: the paragraph's layout, the index
// inside it, the affinity, and the paragraph's start to add back to a result.
std::tuple<const text::Layout*, int64_t, uint8_t, int64_t> textEdit::position(int64_t r, uint8_t aff) {
  const int64_t p = paraOf(r);
  const text::Layout& L = layoutOf(p);
  return {&L, display(p, r), aff, start(p)};
}

std::pair<int64_t, uint8_t> textEdit::visualNext(int dir) {
  auto [L, i, aff, s] = position(caret, caretAff());
  const text::CaretPosition to = L->MoveCaret({i, aff}, dir);
  // A change of affinity alone is a real step: at a direction boundary one index has two places on
  // screen. Only when both stay the same has the caret reached the edge.
  if (to.Index != i || to.Affinity != aff) return {s + to.Index, to.Affinity};
  if (multi) {
    // At the visual edge of its paragraph the caret crosses into the next
    // one in reading order.
    if (!L->Lines.empty() && L->Lines[0].RTL) dir = -dir;
    const int64_t q = paraOf(caret) + dir;
    if (q >= 0 && q < count()) {
      // Moving back enters at the paragraph's last stop, not at its raw end, so the caret does not
      // land between a CR and its LF.
      if (dir < 0) return {lastStop(q), text::kUpstream};
      return {start(q), text::kDownstream};
    }
  }
  return {caret, aff};
}

// Picks the end of the selection at which a plain left or right key drops the caret. Within one
// paragraph the smaller x is left, so in right-to-left text with anchor 0 and caret 2 the left key
// gives 2. Across paragraphs x says nothing about order, and the offsets are compared instead.
std::pair<int64_t, uint8_t> textEdit::collapseVisual(int dir) {
  const uint8_t ca = caretAff(), aa = visual() ? vis.anchorAff : 0;
  if (paraOf(caret) == paraOf(anchor)) {
    const auto pa = position(anchor, aa);
    const auto pc = position(caret, ca);
    const text::Layout* L = std::get<0>(pa);
    const float xa = std::get<0>(L->CaretAt({std::get<1>(pa), aa}));
    const float xc = std::get<0>(L->CaretAt({std::get<1>(pc), ca}));
    const bool anchorLeft = xa < xc;
    if (dir < 0) return anchorLeft ? std::pair{anchor, aa} : std::pair{caret, ca};
    return anchorLeft ? std::pair{caret, ca} : std::pair{anchor, aa};
  }
  const bool caretFirst = caret < anchor;
  if (dir < 0) return caretFirst ? std::pair{caret, ca} : std::pair{anchor, aa};
  return caretFirst ? std::pair{anchor, aa} : std::pair{caret, ca};
}

void textEdit::movePosition(int64_t r, uint8_t aff, bool extend) {
  // Read before caret changes, because visual() rejects the record as soon as the caret differs
  // from it.
  uint8_t aa = visual() ? vis.anchorAff : 0;
  caret = std::clamp<int64_t>(r, 0, n());
  if (!extend) {
    anchor = caret;
    aa = aff;
  }
  // Stored with empty ranges first: visualRanges() reads both affinities from vis.
  vis = visualSel{aff, aa, {}, doc, caret, anchor, true};
  if (extend) vis.ranges = visualRanges();
  // A sideways move ends the remembered column, so the next vertical move takes a new one from the
  // caret.
  goal = false;
  moved();
}

std::vector<text::Range> textEdit::visualRanges() {
  const int64_t pa = paraOf(anchor), pc = paraOf(caret);
  int64_t a = anchor, c = caret;
  uint8_t aa = vis.anchorAff, ca = vis.caretAff;
  // Ends are swapped only when they lie in different paragraphs, so that the walk runs downwards.
  // Inside one paragraph they stay as anchor and caret, and the layout works out what lies between
  // them on screen.
  if (pc < pa) std::swap(a, c), std::swap(aa, ca);
  const int64_t first = std::min(pa, pc), last = std::max(pa, pc);
  std::vector<text::Range> got;
  for (int64_t p = first; p <= last; ++p) {
    const text::Layout& L = layoutOf(p);
    auto [s, e] = edges(p);
    const text::CaretPosition from = p == first ? text::CaretPosition{a - s, aa} : text::CaretPosition{0, 0};
    const text::CaretPosition to = p == last ? text::CaretPosition{c - s, ca}
                                             : text::CaretPosition{static_cast<int64_t>(L.Runes.size()), 1};
    for (const text::Range& r : L.SelectionRanges(from, to)) got.push_back({r.Start + s, r.End + s});
    // The break after each paragraph but the last belongs to the selection as well. It also joins
    // the neighbours: [0,3), [3,4) and [4,7) merge below into [0,7).
    if (p < last) got.push_back({e, e + 1});
  }
  // Layout ranges can come in visual order. After sorting and merging they are ascending, disjoint
  // and not touching, which editSelection needs in order to delete them from the back.
  std::sort(got.begin(), got.end(), [](const text::Range& x, const text::Range& y) { return x.Start < y.Start; });
  std::vector<text::Range> out;
  for (const text::Range& r : got) {
    if (r.Start >= r.End) continue;
    if (!out.empty() && r.Start <= out.back().End) out.back().End = std::max(out.back().End, r.End);
    else out.push_back(r);
  }
  return out;
}

// Replaces the whole selection with t. With two or more ranges the text goes in at the first and
// the others are deleted, while characters between them stay.
void textEdit::editSelection(std::string t, editKind kind) {
  std::vector<text::Range> rs = ranges();
  if (rs.size() < 2) {
    auto [a, b] = sel();
    edit(a, b, std::move(t), kind);
    return;
  }
  if (readOnly) return;
  // Taken once before the first replacement, so that a single undo brings all ranges back.
  historyStep(kind);
  // From the last range back, so earlier offsets stay valid.
  for (size_t i = rs.size() - 1; i >= 1; --i) replace(rs[i].Start, rs[i].End, "");
  // Fitted once the later ranges are gone, so their room counts too.
  if (maxLen > 0 && !t.empty()) {
    t = fit(rs[0].Start, rs[0].End, t);
    if (t.empty()) changed();
  }
  // The caret's place is kept in bytes, which the text before it does not alter, and turned into a
  // character offset only after the insertion. Inserted bytes may combine with their neighbours,
  // so adding a character count could miss.
  const int64_t end = byteOf(rs[0].Start) + static_cast<int64_t>(t.size());
  replace(rs[0].Start, rs[0].End, t);
  edited(std::min(runeOfByte(end), n()), kind);
}

int64_t textEdit::vertical(int key) {
  auto [x, y, h] = caretXY(caret);
  // The column is remembered on the first vertical move and reused for the following ones, so
  // passing through a short line does not pull the caret left for good.
  if (!goal) {
    goalX = x;
    goal = true;
  }
  // A page is the view less one line, but never less than one line: a view of 100 with lines of 20
  // gives 80.
  const float page = std::max(viewH - h, h);
  float ty = 0;
  switch (key) {
    case kUp: ty = y - 1; break;
    case kDown: ty = y + h + 1; break;
    case kPageUp: ty = y - page; break;
    case kPageDown: ty = y + h + page; break;
    default: return caret;
  }
  // Beyond the first or last line the caret goes to the very start or end of the text.
  if (ty < 0) return 0;
  if (ty >= paraTop(count())) return n();
  return indexAt(goalX, ty);
}

// --- scrolling ---

void textEdit::setScroll(float y) {
  top = paraAt(y);
  topOff = y - paraTop(top);
  scrollY = y;
}

void textEdit::layVisible(float vh) {
  const int64_t c = count();
  // The text may have lost paragraphs since top was set.
  top = std::clamp<int64_t>(top, 0, c - 1);
  float run = topOff;
  // Paragraphs above top still show in the top padding, so they are laid out until that strip is
  // covered.
  for (int64_t p = top - 1; p >= 0 && run < padT; --p) {
    layoutOf(p);
    run += paras[static_cast<size_t>(p)].h;
  }
  run = -topOff;
  for (int64_t p = top; p < c && run <= padB + vh; ++p) {
    layoutOf(p);
    run += paras[static_cast<size_t>(p)].h;
  }
  // Layout may have corrected heights above top. Deriving scrollY again keeps the same paragraph
  // at the same place on screen.
  scrollY = paraTop(top) + topOff;
}

std::pair<float, float> textEdit::extentX(float w) {
  float lo = 0, hi = 0;
  bool any = false;
  for (const editPara& p : paras) {
    lo = any ? std::min(lo, p.x0) : p.x0;
    hi = any ? std::max(hi, p.x1) : p.x1;
    any = true;
  }
  // Always contains 0 and the view's width. The left end can be negative, and the caret's width is
  // added so that a caret after the last character fits.
  return {std::min(0.0f, lo), std::max(w, hi + caretWidth())};
}

bool textEdit::scrollXY(float dx, float dy) {
  if (!multi) return false;
  bool moved = false;
  if (noWrap) {
    auto [x0, x1] = extentX(viewW);
    const float nx = std::max(x0, std::min(scrollX + dx, x1 - viewW));
    if (nx != scrollX) scrollX = nx, moved = true;
  }
  const float total = paraTop(count());
  const float ny = std::max(0.0f, std::min(scrollY + dy, total - viewH));
  // The result tells whether anything moved; at the end of the text it is false, which also stops
  // dragStep().
  if (ny != scrollY) setScroll(ny), moved = true;
  if (moved) markNode(4);
  return moved;
}

bool textEdit::scrollBy(float dx, float dy, bool shift) {
  if (noWrap && shift && dx == 0 && dy != 0) dx = dy, dy = 0;
  return scrollXY(dx, dy);
}

void textEdit::dragStep() {
  // A pending timer blocks a second one, and a released button ends the chain.
  if (!multi || drag || !place.e || place.e->pressed != place.id) return;
  // dragAt is in the node's frame already.
  const edges4 d = insetNow();
  const float x = dragAt.X - d.l, y = dragAt.Y - d.t;
  const float dx = noWrap ? dragSpeed(x, 0, viewW) : 0;
  const float dy = dragSpeed(y, 0, viewH);
  if ((dx == 0 && dy == 0) || !scrollBy(dx, dy, false)) return;
  engine* e = place.e;
  const nodeID id = place.id;
  const uint32_t gen = place.gen;
  drag = e->schedule(kDragStep, [this, e, id, gen] {
    drag = nullptr;
    if (!e->alive(id, gen)) return;
    dragStep();
  });
  // The pointer may be resting, so a move to the same spot is replayed to extend the selection
  // over the newly scrolled text. drag is already set here, so a nested call of dragStep() returns
  // at once.
  PointerEvent ev;
  ev.Kind = 2;
  ev.X = dragAt.X;
  ev.Y = dragAt.Y;
  pointer(ev);
}

void textEdit::placeView(float vw, float vh, float cw) {
  viewW = vw;
  viewH = vh;
  if (multi) {
    // Kept in a local because reveal is cleared before the horizontal part asks for it.
    const bool wanted = reveal;
    layVisible(vh);
    if (wanted) {
      auto [x, y, h] = caretXY(caret);
      if (y < scrollY) {
        setScroll(y);
        layVisible(vh);
      } else if (y + h > scrollY + vh) {
        // Heights above the caret must be known before scrolling to it.
        float run = 0;
        for (int64_t p = paraOf(caret); p >= 0 && run < vh; --p) {
          layoutOf(p);
          run += paras[static_cast<size_t>(p)].h;
        }
        std::tie(x, y, h) = caretXY(caret);
        setScroll(y + h - vh);
        layVisible(vh);
      }
      reveal = false;
    }
    // Clamping can lay out other paragraphs, which changes the total height and so the limit. A
    // few rounds let it settle, and the count bounds the work.
    for (int i = 0; i < 3; ++i) {
      const float d = std::max(0.0f, std::min(scrollY, paraTop(count()) - vh));
      if (d == scrollY) break;
      setScroll(d);
      layVisible(vh);
    }
    if (noWrap) {
      if (wanted) {
        const float x = std::get<0>(caretXY(caret));
        if (x < scrollX) scrollX = x;
        else if (x + cw > scrollX + vw) scrollX = x + cw - vw;
      }
      auto [x0, x1] = extentX(vw);
      scrollX = std::max(x0, std::min(scrollX, x1 - vw));
    } else {
      scrollX = 0;
    }
    return;
  }
  const float cx = std::get<0>(caretXY(caret));
  const text::Layout& L = layoutOf(0);
  const float d = L.Width + cw;
  if (vw - d >= 0) {
    // Text that fits is aligned by a negative scroll: a view of 200 and a width of 60 give -70
    // when centred and -140 at the end.
    if (align == text::kAlignCenter) scrollX = -(vw - d) / 2;
    else if (align == text::kAlignEnd || align == text::kAlignRight) scrollX = -(vw - d);
    else scrollX = 0;
  } else if (focusedNow()) {
    // Bounded first, then moved just far enough to show the caret, so the text does not jump while
    // the caret stays inside the view.
    scrollX = std::max(0.0f, std::min(scrollX, d - vw));
    if (cx - scrollX > vw - cw) scrollX = cx + cw - vw;
    else if (cx < scrollX) scrollX = cx;
  } else {
    // The start of right-to-left text is at its right end.
    scrollX = rtl ? d - vw : 0;
  }
  // Centres the line: a height of 20 in a view of 30 gives -5. A line taller than the view stays
  // at its top.
  scrollY = std::min(0.0f, (L.Height - vh) / 2);
  reveal = false;
}

// Brings the scroll position up to date between paints, for code that needs the caret's coming
// place. reveal is put back so that the next draw still acts on it.
void textEdit::settleView() {
  if (viewW <= 0 && viewH <= 0) return;  // never drawn: nothing scrolled yet
  const bool wanted = reveal;
  placeView(viewW, viewH, caretWidth());
  reveal = wanted;
}

scrollGeometry textEdit::ownBarGeometry(float X, float Y, float W, float H) {
  scrollGeometry g;
  g.style.Flush = true;
  if (!multi) return g;
  const edges4 d = insetNow();
  const float iw = std::max(0.0f, W - d.l - d.r), ih = std::max(0.0f, H - d.t - d.b);
  const float ch = paraTop(count());
  if (ch > ih + 0.5f && ih > 0) {
    g.vertical = true;
    g.vTrack = {X + W - 10, Y + d.t, 10, ih};
    // Thumb length is the visible share of the track, at least 24 but never longer than the track.
    // With 100 of 400 visible it is 25, and a scroll of 150 out of 300 puts it at 37.5.
    const float t = std::min(ih, std::max(24.0f, ih * ih / ch));
    const float off = std::clamp(scrollY * (ih - t) / (ch - ih), 0.0f, ih - t);
    g.v = {X + W - 8, Y + d.t + off, 6, t};
    g.viewH = ih;
    g.contentH = ch;
    g.offY = scrollY;
  }
  if (noWrap) {
    auto [x0, x1] = extentX(iw);
    const float cw = x1 - x0;
    if (cw > iw + 0.5f && iw > 0) {
      g.horizontal = true;
      g.hTrack = {X + d.l, Y + H - 10, iw, 10};
      const float t = std::min(iw, std::max(24.0f, iw * iw / cw));
      const float off = std::clamp((scrollX - x0) * (iw - t) / (cw - iw), 0.0f, iw - t);
      g.h = {X + d.l + off, Y + H - 8, t, 6};
      g.viewW = iw;
      g.contentW = cw;
      // Counted from x0, since the content's left end may be negative while bar offsets start at
      // 0.
      g.offX = scrollX - x0;
    }
  }
  return g;
}

// --- painting ---

void textEdit::draw(Painter& pt, float X, float Y, float W, float H) {
  const edges4 d = insetNow();
  const float bw = place.e ? place.e->style(place.id).BorderWidth : place.border;
  viewW = std::max(0.0f, W - d.l - d.r);
  viewH = std::max(0.0f, H - d.t - d.b);
  padT = std::max(0.0f, d.t - bw);
  padB = std::max(0.0f, d.b - bw);
  const float c = caretWidth();
  // Lines wrap one caret width early, leaving room for a caret at the end of a full line.
  setWidth(viewW > c ? viewW - c : viewW);
  placeView(viewW, viewH, c);

  engine* e = place.e;
  const bool focused = focusedNow();
  const bool keyboard = !e || !e->unfocused;
  const bool blinkOff = e && e->blink.id == place.id && !e->blink.on;
  const bool caretShows = focused && keyboard && !blinkOff && !readOnly;
  // The selection stays shown while a context menu opened from the input has
  // the focus, so the menu's Cut and Copy visibly act on it.
  const bool selShows = e ? e->showsSelection(place.id) : focused;

  const textStyle look = styleNow();
  const Theme* th = e && e->theme ? e->theme.get() : nullptr;
  auto resolve = [th](style::Color col) { return th ? th->resolve(col) : col; };
  const style::Color selC = resolve(look.selection.set ? look.selection : th ? th->Selection : style::Color{});
  const style::Color textC = resolve(look.color);
  const style::Color caretC = resolve(look.caret.set ? look.caret : th ? th->Text : look.color);
  const style::Color phC = resolve(look.placeholder.set ? look.placeholder : th ? th->TextMuted : look.color);

  int64_t lastShown = top;
  const float radius = std::max(0.0f, (e ? e->style(place.id).Radius : 0) - bw);
  pt.Clip(X + bw, Y + bw, std::max(0.0f, W - 2 * bw), std::max(0.0f, H - 2 * bw), radius, [&] {
    const float ox = X + d.l - scrollX, oy = Y + d.t - scrollY;
    if (n() == 0 && composing.empty() && !placeholder.empty()) {
      text::Params pp = params(placeholder);
      if (!multi) {
        pp.Width = std::max(viewW > c ? viewW - c : viewW, 1.0f);
        pp.NoWrap = true;
        pp.Align = align;
        auto L = sys().Layout(pp);
        // Drawn from the inset, not from ox: the layout already aligns the text, and scrollX holds
        // an alignment shift of its own.
        pt.glyphs(L.get(), nullptr, X + d.l, Y + d.t + std::max(0.0f, (viewH - L->Height) / 2), phC);
      } else {
        auto L = sys().Layout(pp);
        pt.glyphs(L.get(), nullptr, ox, oy, phC);
      }
    }
    const std::vector<text::Range> rs = ranges();
    const bool some = !rs.empty();
    int64_t first = 0;
    // Starts above top when an earlier paragraph reaches into the top padding.
    if (multi) first = std::clamp<int64_t>(std::min(top, paraAt(scrollY - padT)), 0, count() - 1);
    for (int64_t i = first; i < count() && paraTop(i) <= scrollY + viewH + padB; ++i) {
      lastShown = i;
      const text::Layout& L = layoutOf(i);
      auto [s, en] = edges(i);
      const float y = paraTop(i) + oy;
      const rangeSpansOf ranged = rangeSpans(s, en, true);
      if (ranged.paint) ranged.paint->boxes(pt, L, ox, y);
      // Painted before the glyphs, so the text stays readable on top of the selection.
      if (selShows && some) {
        for (const text::Range& r : rs) {
          if (r.End < s || r.Start > en) continue;
          // Cut to this paragraph and made relative to it. The last argument below says that the
          // range runs on past the paragraph's end.
          const int64_t a = std::max<int64_t>(r.Start - s, 0), b = std::min(en, r.End) - s;
          for (const text::Rect& q : L.AppendSelection({}, a, b, r.End > en))
            pt.Fill(ox + q.X, y + q.Y, q.W, q.H, 0, selC);
        }
      }
      if (ranged.paint) {
        const rangePaint& rp = *ranged.paint;
        const glyphColorFn byRange = [&rp](int64_t c, const text::Glyph&, float, float, float) { return rp.color(c); };
        pt.glyphs(&L, &byRange, ox, y, textC);
      } else {
        pt.glyphs(&L, nullptr, ox, y, textC);
      }
      if (!composing.empty() && i == paraOf(caret)) {
        // The layout holds the composition at the caret, so its underline covers that many
        // characters from there.
        const int64_t a = caret - s, k = rope::CountRunes(composing);
        for (const text::Rect& q : L.AppendSelection({}, a, a + k, false))
          pt.Fill(ox + q.X, y + q.Y + q.H - 1.5f, q.W, 1, 0, textC);
      }
    }
    if (caretShows && c > 0 && (caret == anchor || !composing.empty())) {
      auto [x, y, h] = caretXY(caret);
      const float k = pt.scale > 0 ? pt.scale : 1;
      // Snapped to whole device pixels for a sharp edge, and at least one wide. At scale 1.25,
      // 10.3 becomes 13 device pixels, which is 10.4.
      const float left = std::floor((x + ox) * k + 0.5f) / k;
      const float w = std::max(1.0f, std::floor(c * k + 0.5f)) / k;
      pt.Fill(left, y + oy, w, std::max(h, 1.0f), 0, caretC);
    }
  });
  if (multi) {
    forget(top, lastShown);
    // Computed after placeView() has settled the scroll, and painted after the clipped block so
    // that the bars lie over the text.
    const scrollGeometry g = ownBarGeometry(X, Y, W, H);
    const style::Color barC = resolve(th ? th->Scrollbar : style::Color{});
    if (g.vertical) pt.Fill(g.v.X, g.v.Y, g.v.W, g.v.H, 3, barC);
    if (g.horizontal) pt.Fill(g.h.X, g.h.Y, g.h.W, g.h.H, 3, barC);
  }
}

}  // namespace vesk::ui
