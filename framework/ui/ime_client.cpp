// The editor as the input method sees it: the document with the marked text
// inserted at the caret, counted in UTF-16 units. The marked text never enters
// the document until it is committed.
#include <algorithm>
#include <limits>

#include "framework/base/utf8.h"
#include "framework/internal/text/caret.h"
#include "framework/ui/editor.h"
#include "framework/ui/engine.h"

namespace vesk::ui {

namespace {

int unitsOfRune(int cp) { return cp >= 0x10000 ? 2 : 1; }

// The UTF-16 units of the first |k| characters of |s|.
int64_t unitsOfFirst(std::string_view s, int64_t k) {
  int64_t u = 0;
  for (size_t i = 0; k > 0 && i < s.size(); --k) {
    int w = 1;
    u += unitsOfRune(DecodeUTF8(s, i, &w));
    i += static_cast<size_t>(w);
  }
  return u;
}

int64_t unitLength(std::string_view s) { return unitsOfFirst(s, std::numeric_limits<int64_t>::max()); }

// The whole characters of |s| within its first |units| units; a count inside
// a surrogate pair rounds down.
int64_t charsInUnits(std::string_view s, int64_t units) {
  int64_t c = 0;
  for (size_t i = 0; i < s.size(); ++c) {
    int w = 1;
    const int du = unitsOfRune(DecodeUTF8(s, i, &w));
    if (units < du) break;
    units -= du;
    i += static_cast<size_t>(w);
  }
  return c;
}

// Characters [from, to) of |s|.
std::string_view charSlice(std::string_view s, int64_t from, int64_t to) {
  size_t i = 0, a = 0;
  for (int64_t c = 0; i < s.size() && c < to; ++c) {
    if (c == from) a = i;
    int w = 1;
    DecodeUTF8(s, i, &w);
    i += static_cast<size_t>(w);
  }
  return from < to ? s.substr(a, i - a) : std::string_view();
}

std::pair<int64_t, int64_t> ordered(platform::TextRange r) {
  int64_t a = std::max<int64_t>(r.Start, 0), b = std::max<int64_t>(r.End, 0);
  if (a > b) std::swap(a, b);
  return {a, b};
}

}  // namespace

int64_t textEdit::unitsOf(int64_t r) const { return doc.UTF16(byteOf(std::clamp<int64_t>(r, 0, n()))); }

int64_t textEdit::virtualRune(int64_t u) const {
  u = std::max<int64_t>(u, 0);
  const int64_t uc = unitsOf(caret);
  auto docRune = [this](int64_t units) { return std::min(rope::RuneOfUnit(doc.n, units), n()); };
  if (composing.empty() || u <= uc) return docRune(u);
  const int64_t m = unitLength(composing);
  if (u > uc + m) return docRune(u - m) + rope::CountRunes(composing);
  return caret + charsInUnits(composing, u - uc);
}

int64_t textEdit::virtualUnits(int64_t r) const {
  if (composing.empty() || r <= caret) return unitsOf(r);
  const int64_t k = rope::CountRunes(composing);
  if (r > caret + k) return unitsOf(r - k) + unitLength(composing);
  return unitsOf(caret) + unitsOfFirst(composing, r - caret);
}

std::pair<std::string, platform::TextRange> textEdit::TextForRange(platform::TextRange range) const {
  auto [ua, ub] = ordered(range);
  const int64_t k = rope::CountRunes(composing);
  int64_t hi = std::min(virtualRune(ub), n() + k);
  int64_t lo = std::min(virtualRune(ua), hi);
  std::string out;
  if (composing.empty()) {
    out = slice(lo, hi);
  } else {
    const int64_t c = caret;
    if (lo < c) out += slice(lo, std::min(c, hi));
    if (lo < c + k && c < hi) {
      const int64_t from = std::max<int64_t>(lo - c, 0), to = std::min(hi - c, k);
      out += charSlice(composing, from, to);
    }
    if (c + k < hi) out += slice(std::max(lo - k, c), hi - k);
  }
  // Invalid bytes must never reach the input method.
  return {RepairUTF8(out), {virtualUnits(lo), virtualUnits(hi)}};
}

platform::TextSelection textEdit::Selection() const {
  if (!composing.empty()) {
    const int64_t uc = unitsOf(caret);
    return {{composeSel.Start + uc, composeSel.End + uc}, false};
  }
  auto [a, b] = sel();
  return {{unitsOf(a), unitsOf(b)}, a < b && caret == a};
}

std::pair<platform::TextRange, bool> textEdit::MarkedRange() const {
  if (composing.empty()) return {{0, 0}, false};
  const int64_t uc = unitsOf(caret);
  return {{uc, uc + unitLength(composing)}, true};
}

void textEdit::commitComposition() {
  if (composing.empty()) return;
  const std::string s = composing;
  setComposing("");
  edit(caret, caret, s, editKind::ime);
}

void textEdit::ReplaceText(std::optional<platform::TextRange> range, const std::string& raw) {
  if (readOnly) return;
  const std::string t = clean(raw);
  if (!range) {
    if (!composing.empty()) {
      // The committed text takes the marked text's place in the same step.
      setComposing("");
      edit(caret, caret, t, editKind::ime);
      // Nothing committed changes no text, but the marked text is gone from
      // the screen all the same.
      if (t.empty()) changed();
    } else {
      auto [a, b] = sel();
      editKind kind = editKind::plain;
      if (tx) kind = editKind::ime;
      else if (a == b && rope::CountRunes(t) == 1) kind = editKind::typed;
      // A visual selection may be two ranges with unselected text between.
      editSelection(t, kind);
    }
  } else {
    const bool wasTx = tx;
    commitComposition();
    auto [ua, ub] = ordered(*range);
    const int64_t a = virtualRune(ua), b = virtualRune(ub);
    if (a < b || !t.empty()) edit(a, b, t, wasTx ? editKind::ime : editKind::plain);
    else changed();
  }
  tx = txStep = false;
  goal = false;
}

void textEdit::SetMarkedText(std::optional<platform::TextRange> range, const std::string& raw,
                             platform::TextRange selected) {
  if (readOnly) return;
  const std::string t = clean(raw);
  if (t.empty() && !range && composing.empty()) return;
  if (composing.empty() || range) {
    int64_t a, b;
    if (range) {
      commitComposition();
      auto [ua, ub] = ordered(*range);
      a = virtualRune(ua);
      b = virtualRune(ub);
    } else {
      std::tie(a, b) = sel();
    }
    if (!tx) beginTransaction();
    if (a == b) caret = anchor = a;
    else if (range) edit(a, b, "", editKind::ime);
    else editSelection("", editKind::ime);
  }
  const int64_t len = unitLength(t);
  auto [sa, sb] = ordered(selected);
  sa = std::min(sa, len);
  sb = std::min(sb, len);
  const int64_t ca = charsInUnits(t, sa), cb = charsInUnits(t, sb);
  composeSel = {unitsOfFirst(t, ca), unitsOfFirst(t, cb)};
  composeAt = cb;
  composing = t;
  // Marked text taken back to nothing cancels the composition; when it never
  // edited the document, what is typed next starts a step of its own.
  if (composing.empty() && !txStep) tx = false;
  if (!paras.empty()) paras[static_cast<size_t>(paraOf(caret))].ok = false;
  goal = false;
  changed();
}

void textEdit::UnmarkText() {
  const bool wasTx = tx;
  commitComposition();
  tx = wasTx;  // a following ReplaceText still belongs to this step
  changed();
}

void textEdit::SetTextSelection(platform::TextRange range) {
  commitComposition();
  tx = txStep = false;
  auto [ua, ub] = ordered(range);
  anchor = virtualRune(ua);
  caret = virtualRune(ub);
  // The input method names a logical range: a visual selection that happens
  // to have the same ends covers other characters, and an old goal column
  // would steer the next vertical move.
  vis.clear();
  goal = false;
  moved();
}

void textEdit::compose(const std::string& text, int64_t at, bool replaceRange, int64_t a, int64_t b) {
  if (readOnly) return;
  if (!tx) beginTransaction();
  if (replaceRange && !password) {
    edit(imeBase + a, imeBase + b, "", editKind::ime);
  } else if (auto [s, e] = sel(); s < e) {
    editSelection("", editKind::ime);
  }
  setComposing(clean(text));
  // An empty composition that never edited anything leaves no trace.
  if (composing.empty() && !txStep) tx = false;
  const int64_t k = rope::CountRunes(composing);
  composeAt = std::clamp<int64_t>(at, 0, k);
  const int64_t u = unitsOfFirst(composing, composeAt);
  composeSel = {u, u};
  changed();
}

void textEdit::blur() {
  tx = txStep = false;
  if (!composing.empty()) {
    setComposing("");
    changed();
  }
}

std::tuple<scene::Rect, platform::TextRange, bool> textEdit::BoundsForRange(platform::TextRange range) {
  setWidth(width);
  // Asked between a typed event and its paint: measured from the scroll that
  // paint will use, not from the one before the edit.
  settleView();
  auto [lo, hi] = ordered(range);
  const int64_t k = rope::CountRunes(composing);
  const bool marked = !composing.empty();
  const int64_t c0 = std::min(virtualRune(lo), n() + k);
  const int64_t at = !marked || c0 <= caret ? c0 : c0 > caret + k ? c0 - k : caret;
  const int64_t p = paraOf(at);
  const text::Layout& L = layoutOf(p);
  const int64_t count = static_cast<int64_t>(L.Runes.size());
  int64_t pos = c0 - start(p);
  if (marked && paraOf(caret) < p) pos -= k;
  pos = std::clamp<int64_t>(pos, 0, count);
  auto [x, y, h] = L.Caret(pos);
  if (h == 0) h = paras[static_cast<size_t>(p)].h;
  const edges4 d = insetNow();
  const float ox = d.l - scrollX, oy = paraTop(p) + d.t - scrollY;
  scene::Rect box{ox + x, oy + y, 1, h};
  platform::TextRange actual{virtualUnits(c0), virtualUnits(c0)};
  if (lo < hi && pos < count) {
    int64_t end = count;
    for (int64_t g : text::graphemeStarts(L)) {
      if (g > pos) {
        end = g;
        break;
      }
    }
    end = std::min(end, pos + std::max<int64_t>(virtualRune(hi) - c0, 1));
    const auto rects = L.AppendSelection({}, pos, end, false);
    if (!rects.empty()) {
      box = {ox + rects[0].X, oy + rects[0].Y, rects[0].W, rects[0].H};
      actual.End = virtualUnits(c0 + end - pos);
    }
  }
  float nw = place.nodeW, nh = place.nodeH;
  if (place.e && alive()) {
    nw = place.e->n(place.id).w;
    nh = place.e->n(place.id).h;
  }
  const bool visible = box.Y + box.H > 0 && box.Y < nh && box.X + box.W > 0 && box.X < nw;
  return {box, actual, visible};
}

std::pair<int64_t, bool> textEdit::IndexForPoint(scene::PointF pt) {
  setWidth(width);
  const edges4 d = insetNow();
  const float x = pt.X - d.l + scrollX;
  const float y = multi ? pt.Y - d.t + scrollY : 1;
  const int64_t p = paraAt(y);
  const text::Layout& L = layoutOf(p);
  int64_t i = start(p) + L.PositionAt(x, y - paraTop(p)).Index;
  if (!composing.empty() && paraOf(caret) < p) i += rope::CountRunes(composing);
  return {virtualUnits(i), true};
}

}  // namespace vesk::ui
