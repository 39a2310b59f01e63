/*
 * Turns an element's UTF-8 value into an array of code points and does all range work as
 * arithmetic on offsets into it. Methods that use the text first go through guard(), which
 * refreshes that array and clamps the offsets, because size() and the boundary helpers read the
 * cached array as it stands. Movement, expansion and formatting are built on isBoundary(), next()
 * and prev(), which share one definition of each unit. The element methods at the end are where
 * ranges start: they check for a dead element and leave decoding and clamping to make().
 */
#include "framework/internal/windows/uia_text.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "framework/base/utf8.h"

namespace vesk::windows {

namespace p = platform;

namespace {

// Allocated once and not deleted, so a range released while the process shuts down still finds the
// set.
std::unordered_set<const uiaTextRange*>& liveRanges() {
  static auto* set = new std::unordered_set<const uiaTextRange*>;
  return *set;
}

bool white(char32_t c) { return wordClass(c) == 0; }

// Units above the document count as the document.
int32_t unitOf(int32_t unit) { return unit < 0 || unit > text_unit::kDocument ? text_unit::kDocument : unit; }

// Writes a code point above U+FFFF as a surrogate pair: U+1F600 leaves 0xF600, whose high bits
// give 0xD83D and low ten bits 0xDE00.
void appendUnits(std::u16string& out, char32_t c) {
  if (c >= 0x10000) {
    c -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
  } else {
    out.push_back(static_cast<char16_t>(c));
  }
}

// The first component lands in the lowest byte: {255, 128, 0} gives 255 + 32768 = 33023. The
// fourth is dropped, so callers test it beforehand.
int32_t asColor(const std::array<uint8_t, 4>& c) { return c[0] + c[1] * 256 + c[2] * 65536; }

}  // namespace

std::vector<char32_t> decodeRunes(std::string_view s) {
  std::vector<char32_t> out;
  // A code point takes at least one byte, so the byte count is an upper bound and the vector does
  // not grow in the loop.
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    int w = 1;
    int cp = DecodeUTF8(s, i, &w);
    out.push_back(cp < 0 ? U'\uFFFD' : static_cast<char32_t>(cp));
    i += static_cast<size_t>(w);
  }
  return out;
}

const std::vector<char32_t>& uiaElement::runes() {
  // The flag tells "not decoded yet" from "decoded an empty value", which the string comparison
  // alone can't. The returned reference is to the cache itself, so its contents change when a
  // later call sees a new value.
  if (!runesMade || runesOf != n.Value) {
    textRunes = decodeRunes(n.Value);
    runesOf = n.Value;
    runesMade = true;
  }
  return textRunes;
}

uiaRef<uiaTextRange> uiaTextRange::make(uiaElement* e, int64_t start, int64_t end) {
  // The new object already counts 1, and adopt() below takes over that count instead of adding
  // one. The addRef() on the element is paired with the release() at the end of
  // uiaTextRange::release().
  uiaTextRange* r = e->tree->makeRange();
  r->e = e;
  e->addRef();
  int64_t n = static_cast<int64_t>(e->runes().size());
  r->start = std::clamp<int64_t>(start, 0, n);
  // Start is clamped first and is the floor for end, so reversed offsets collapse: 5 and 2 in a
  // text of 10 become 5..5.
  r->end = std::max(r->start, std::clamp<int64_t>(end, 0, n));
  liveRanges().insert(r);
  return uiaRef<uiaTextRange>::adopt(r);
}

// Looks up the address without reading through it, so the check can come before any access to the
// other range.
bool uiaTextRange::live(const uiaTextRange* r) { return r != nullptr && liveRanges().count(r) != 0; }

void uiaTextRange::release() {
  if (--refs != 0) return;
  liveRanges().erase(this);
  // The element pointer is copied out because the member goes away with the object. The element is
  // released last, since this may be its final reference.
  uiaElement* el = e;
  delete this;
  el->release();
}

// The value can change between two calls on the same range. If "hello world" becomes "hello", a
// range of 6..11 is cut to 5..5 here, before anything indexes the array with it.
hresult uiaTextRange::guard() {
  if (e->dead) return kUIA_E_ELEMENTNOTAVAILABLE;
  int64_t n = static_cast<int64_t>(e->runes().size());
  start = std::clamp<int64_t>(start, 0, n);
  end = std::max(start, std::clamp<int64_t>(end, 0, n));
  return kS_OK;
}

// Tells whether a unit starts at |i|; both ends of the text count for every unit. Units without a
// case, such as page, have no inner boundaries.
bool uiaTextRange::isBoundary(int64_t i, int32_t unit) const {
  const int64_t n = size();
  if (i <= 0 || i >= n) return true;
  const auto& t = e->textRunes;
  char32_t pc = t[static_cast<size_t>(i - 1)], c = t[static_cast<size_t>(i)];
  switch (unit) {
    case text_unit::kCharacter:
      return true;
    case text_unit::kFormat: {
      const auto& runs = e->n.TextRuns;
      // Needs the runs ordered by End. Finds the first run that ends at or after |i|; a position
      // in a gap between runs, touching neither, is not a boundary.
      auto it = std::lower_bound(runs.begin(), runs.end(), i,
                                 [](const p::AccessTextRun& r, int64_t x) { return r.End < x; });
      if (it == runs.end()) return false;
      return i == it->Start || i == it->End;
    }
    case text_unit::kWord:
      // White space belongs to the word before it, except after a line break, where it starts a
      // new one. "ab, cd" has boundaries at 2 and 4, so its words are "ab", ", " and "cd".
      if (white(c)) return pc == U'\n';
      if (white(pc)) return true;
      return wordClass(pc) != wordClass(c);
    case text_unit::kLine:
    case text_unit::kParagraph:
      return pc == U'\n';
    default:
      return false;
  }
}

// First boundary after |a|, or the text length if there is none. Callers rely on it moving forward
// whenever |a| is inside the text.
int64_t uiaTextRange::next(int64_t a, int32_t unit) const {
  const int64_t n = size();
  if (unit == text_unit::kFormat) {
    const auto& runs = e->n.TextRuns;
    auto it = std::upper_bound(runs.begin(), runs.end(), a,
                               [](int64_t x, const p::AccessTextRun& r) { return x < r.End; });
    if (it == runs.end()) return n;
    // A gap without a run is a format unit of its own. With one run 2..5 in a text of 9, stepping
    // from 0 gives 2, 5, 9.
    int64_t to = a < it->Start ? it->Start : it->End;
    return std::min(to, n);
  }
  for (int64_t i = a + 1; i < n; i++) {
    if (isBoundary(i, unit)) return i;
  }
  return n;
}

// Mirror of next(): the last boundary before |a|, or 0. With the same run 2..5, stepping back from
// 9 gives 5, 2, 0.
int64_t uiaTextRange::prev(int64_t a, int32_t unit) const {
  if (unit == text_unit::kFormat) {
    const auto& runs = e->n.TextRuns;
    auto it = std::lower_bound(runs.begin(), runs.end(), a,
                               [](const p::AccessTextRun& r, int64_t x) { return r.Start < x; });
    if (it == runs.begin()) return 0;
    --it;
    int64_t to = it->End < a ? it->End : it->Start;
    return std::max<int64_t>(to, 0);
  }
  for (int64_t i = std::min(a, size()) - 1; i > 0; i--) {
    if (isBoundary(i, unit)) return i;
  }
  return 0;
}

hresult uiaTextRange::clone(uiaRef<uiaTextRange>& out) const {
  out = make(e, start, end);
  return kS_OK;
}

bool uiaTextRange::compare(const uiaTextRange* other) const {
  return live(other) && other->e == e && other->start == start && other->end == end;
}

hresult uiaTextRange::compareEndpoints(int32_t endpoint, const uiaTextRange* other, int32_t other_endpoint,
                                       int32_t& out) const {
  out = 0;
  if (!live(other)) return kE_INVALIDARG;
  if ((endpoint != 0 && endpoint != 1) || (other_endpoint != 0 && other_endpoint != 1)) return kE_INVALIDARG;
  int64_t a = endpoint == 0 ? start : end, b = other_endpoint == 0 ? other->start : other->end;
  // The sign gives the order: negative when this range's endpoint comes first. The 64-bit
  // difference is clamped so that narrowing can't flip it.
  out = static_cast<int32_t>(std::clamp<int64_t>(a - b, INT32_MIN, INT32_MAX));
  return kS_OK;
}

hresult uiaTextRange::expandToEnclosingUnit(int32_t unit) {
  if (hresult h = guard(); h != kS_OK) return h;
  const int64_t n = size();
  // Page, document and unknown units all take the whole text.
  if (unit < 0 || unit > text_unit::kParagraph) {
    start = 0;
    end = n;
    return kS_OK;
  }
  if (n == 0) {
    start = end = 0;
    return kS_OK;
  }
  int64_t x = start;
  // A caret at the end of the text has no unit after it, so it takes the last one. In "ab cd", a
  // start of 5 becomes 4, steps back to the word boundary at 3, and the range ends up as 3..5. The
  // old end plays no part.
  if (x >= n) x = n - 1;
  if (!isBoundary(x, unit)) x = prev(x, unit);
  start = x;
  end = next(x, unit);
  return kS_OK;
}

// Moves one endpoint and returns the signed number of steps really made. In "ab cd", moving start
// from 0 by 3 words goes to 3, then 5, and returns 2. Expects guard() to have run.
int32_t uiaTextRange::moveEndpoint(int32_t endpoint, int32_t unit, int32_t count) {
  unit = unitOf(unit);
  const int64_t n = size();
  int64_t x = endpoint == 0 ? start : end;
  int32_t moved = 0;
  // Each step moves at least one code point, so the text bounds the loops
  // whatever the count.
  while (count > 0 && x < n) {
    x = unit == text_unit::kPage || unit == text_unit::kDocument ? n : next(x, unit);
    moved++;
    count--;
  }
  while (count < 0 && x > 0) {
    x = unit == text_unit::kPage || unit == text_unit::kDocument ? 0 : prev(x, unit);
    moved--;
    count++;
  }
  if (endpoint == 0) {
    start = x;
    // An endpoint that passes the other one drags it along, which keeps start <= end and leaves an
    // empty range.
    end = std::max(end, x);
  } else {
    end = x;
    start = std::min(start, x);
  }
  return moved;
}

hresult uiaTextRange::moveEndpointByUnit(int32_t endpoint, int32_t unit, int32_t count, int32_t& moved) {
  moved = 0;
  if (hresult h = guard(); h != kS_OK) return h;
  if (endpoint != 0 && endpoint != 1) return kE_INVALIDARG;
  moved = moveEndpoint(endpoint, unit, count);
  return kS_OK;
}

hresult uiaTextRange::move(int32_t unit, int32_t count, int32_t& moved) {
  moved = 0;
  if (hresult h = guard(); h != kS_OK) return h;
  if (count == 0) return kS_OK;
  // An empty range moves as a caret and stays empty. After a backward move the old end would lie
  // behind the new start, hence the assignment.
  if (start == end) {
    moved = moveEndpoint(0, unit, count);
    end = start;
    return kS_OK;
  }
  unit = unitOf(unit);
  const int64_t n = size();
  // The text is a single page and a single document, so there is nowhere to move: the range grows
  // to the whole text and |moved| stays 0.
  if (unit == text_unit::kPage || unit == text_unit::kDocument) {
    start = 0;
    end = n;
    return kS_OK;
  }
  int64_t x = start;
  // Aligning to the start of the current unit is not counted in |moved|.
  if (x < n && !isBoundary(x, unit)) x = prev(x, unit);
  if (count > 0) {
    for (int32_t k = 0; k < count; k++) {
      int64_t y = next(x, unit);
      // Stops on the last unit rather than stepping to the end of the text, so the result isn't
      // empty. In "ab cd ef", 5 words forward from 0 goes to 3 and 6, reports 2 and selects 6..8.
      if (y >= n) break;
      x = y;
      moved++;
    }
  } else {
    while (count < 0 && x > 0) {
      x = prev(x, unit);
      moved--;
      count++;
    }
  }
  start = x;
  end = next(x, unit);
  return kS_OK;
}

hresult uiaTextRange::moveEndpointByRange(int32_t endpoint, const uiaTextRange* other, int32_t other_endpoint) {
  if (!live(other)) return kE_INVALIDARG;
  if ((endpoint != 0 && endpoint != 1) || (other_endpoint != 0 && other_endpoint != 1)) return kE_INVALIDARG;
  int64_t x = other_endpoint == 0 ? other->start : other->end;
  if (endpoint == 1) {
    end = x;
    start = std::min(start, x);
  } else {
    start = x;
    end = std::max(end, x);
  }
  return kS_OK;
}

// Reads the run that covers |pos|; in a gap or past the last run it uses a default-constructed
// one, so the fallbacks below apply. An Empty result means there is no value to report, as for a
// colour whose fourth component is 0.
uiaValue uiaTextRange::formatAt(int64_t pos, int32_t attribute) const {
  static const p::AccessTextRun kNone;
  const auto& runs = e->n.TextRuns;
  auto it = std::upper_bound(runs.begin(), runs.end(), pos,
                             [](int64_t x, const p::AccessTextRun& r) { return x < r.End; });
  const p::AccessTextRun& r = it != runs.end() && it->Start <= pos ? *it : kNone;
  switch (attribute) {
    case 40001:
      return r.Background[3] == 0 ? uiaValue{} : uiaValue::ofInt(asColor(r.Background));
    case 40005:
      return uiaValue::ofText(r.Family.empty() || r.Family == "system-ui" ? "Segoe UI" : r.Family);
    case 40006:
      // A size of 16 is reported as 12; an unset size counts as 14 and gives 10.5.
      return uiaValue::ofDouble((r.Size <= 0 ? 14.0 : static_cast<double>(r.Size)) * 0.75);
    case 40007:
      return uiaValue::ofInt(r.Weight <= 0 ? 400 : static_cast<int32_t>(std::min<int64_t>(r.Weight, INT32_MAX)));
    case 40008:
      return r.Color[3] == 0 ? uiaValue{} : uiaValue::ofInt(asColor(r.Color));
    case 40014:
      return uiaValue::ofBool(r.Italic);
    case 40015:
      return uiaValue::ofBool(e->n.States & p::StateReadOnly);
    case 40026:
      return uiaValue::ofInt(r.Strikethrough ? 1 : 0);
    case 40030:
      return uiaValue::ofInt(r.Underline ? 1 : 0);
    case 40034:
      if (r.Heading <= 0) return uiaValue::ofInt(70012);
      // Heading 3 gives 70003, and levels above 9 are reported as 70009.
      return uiaValue::ofInt(static_cast<int32_t>(70000 + std::min<int64_t>(r.Heading, 9)));
    default:
      return {};
  }
}

uiaValue uiaTextRange::formatOver(int64_t from, int64_t to, int32_t attribute) const {
  const int64_t n = size();
  // An empty range at the end of the text takes its format from the last character.
  if (from == to) return formatAt(from == n && n > 0 ? n - 1 : from, attribute);
  uiaValue kept = formatAt(from, attribute);
  // Formatting can change only where a run starts or ends, so one sample per format unit is
  // enough. With runs 0..3 and 3..6, the span 1..5 is sampled at 1 and 3, and the first difference
  // yields Mixed.
  for (int64_t x = next(from, text_unit::kFormat); x < to; x = next(x, text_unit::kFormat)) {
    uiaValue v = formatAt(x, attribute);
    if (!sameValue(kept, v)) {
      uiaValue mixed;
      mixed.kind = uiaValue::Mixed;
      return mixed;
    }
    if (x >= n) break;
  }
  return kept;
}

hresult uiaTextRange::attributeValue(int32_t attribute, uiaValue& out) {
  out = {};
  if (hresult h = guard(); h != kS_OK) return h;
  out = formatOver(start, end, attribute);
  // Inside this file Empty stands for "no value"; the caller is told NotSupported instead. Mixed
  // passes through unchanged.
  if (out.kind == uiaValue::Empty) out.kind = uiaValue::NotSupported;
  return kS_OK;
}

hresult uiaTextRange::findAttribute(int32_t attribute, const uiaValue& value, bool backward,
                                    uiaRef<uiaTextRange>& out) {
  out = {};
  if (hresult h = guard(); h != kS_OK) return h;
  std::vector<std::pair<int64_t, int64_t>> segs;
  for (int64_t a = start; a < end;) {
    // Pieces are cut at format boundaries and clipped to the range, so each has one format
    // throughout.
    int64_t b = std::min(next(a, text_unit::kFormat), end);
    if (b <= a) b = end;
    segs.push_back({a, b});
    a = b;
  }
  // Reversing the pieces makes the first match below the last one in the text. Without a match
  // |out| stays null and the call still succeeds.
  if (backward) std::reverse(segs.begin(), segs.end());
  for (auto [a, b] : segs) {
    uiaValue v = formatOver(a, b, attribute);
    if (v.kind != uiaValue::Empty && v.kind != uiaValue::Mixed && sameValue(v, value)) {
      out = make(e, a, b);
      return kS_OK;
    }
  }
  return kS_OK;
}

hresult uiaTextRange::findText(const std::string& text, bool backward, bool ignore_case,
                               uiaRef<uiaTextRange>& out) {
  out = {};
  if (hresult h = guard(); h != kS_OK) return h;
  std::vector<char32_t> hay(e->textRunes.begin() + start, e->textRunes.begin() + end);
  std::vector<char32_t> needle = decodeRunes(text);
  if (needle.empty() || needle.size() > hay.size()) return kS_OK;
  if (ignore_case) {
    // Lower-casing maps one code point to one, so a position found in the folded copy is still
    // valid in the original text.
    for (auto& c : hay) c = simpleLower(c);
    for (auto& c : needle) c = simpleLower(c);
  }
  auto it = backward ? std::find_end(hay.begin(), hay.end(), needle.begin(), needle.end())
                     : std::search(hay.begin(), hay.end(), needle.begin(), needle.end());
  if (it == hay.end()) return kS_OK;
  int64_t at = start + (it - hay.begin());
  out = make(e, at, at + static_cast<int64_t>(needle.size()));
  return kS_OK;
}

hresult uiaTextRange::boundingRectangles(std::vector<double>& out) {
  out.clear();
  if (hresult h = guard(); h != kS_OK) return h;
  if (start == end) return kS_OK;
  uiaRect r = e->screenRect();
  out = {r.left, r.top, r.width, r.height};
  return kS_OK;
}

hresult uiaTextRange::enclosingElement(uiaRef<uiaElement>& out) const {
  out = uiaRef<uiaElement>(e);
  return kS_OK;
}

hresult uiaTextRange::getText(int32_t max_length, std::u16string& out) {
  out.clear();
  if (hresult h = guard(); h != kS_OK) return h;
  for (int64_t i = start; i < end; i++) appendUnits(out, e->textRunes[static_cast<size_t>(i)]);
  if (max_length >= 0 && static_cast<size_t>(max_length) < out.size()) {
    out.resize(static_cast<size_t>(max_length));
    // The cut can split a surrogate pair. The orphaned high half is replaced, not removed, so the
    // length stays at |max_length|: U+1F600 cut to 1 unit becomes a single U+FFFD.
    if (!out.empty() && out.back() >= 0xD800 && out.back() < 0xDC00) out.back() = u'\uFFFD';
  }
  return kS_OK;
}

hresult uiaTextRange::select() {
  if (hresult h = guard(); h != kS_OK) return h;
  return e->selectText(start, end);
}

hresult uiaTextRange::scrollIntoView() {
  if (hresult h = guard(); h != kS_OK) return h;
  // Scrolls the element as a whole; the offsets are not passed on.
  return e->act(p::ActScrollIntoView);
}

// ---- the text provider of an element ----

hresult uiaElement::textSelection(std::vector<uiaRef<uiaTextRange>>& out) {
  out.clear();
  if (dead) return kUIA_E_ELEMENTNOTAVAILABLE;
  // Gives one range even when nothing is selected; it is then empty and marks the caret.
  out.push_back(uiaTextRange::make(this, n.SelStart, n.SelEnd));
  return kS_OK;
}

hresult uiaElement::visibleRanges(std::vector<uiaRef<uiaTextRange>>& out) {
  out.clear();
  if (dead) return kUIA_E_ELEMENTNOTAVAILABLE;
  // No clipping to the visible part: the whole text is reported.
  out.push_back(uiaTextRange::make(this, 0, static_cast<int64_t>(runes().size())));
  return kS_OK;
}

hresult uiaElement::rangeFromChild(uiaRef<uiaTextRange>& out) {
  out = {};
  if (dead) return kUIA_E_ELEMENTNOTAVAILABLE;
  out = uiaTextRange::make(this, 0, 0);
  return kS_OK;
}

hresult uiaElement::rangeFromPoint(uiaRef<uiaTextRange>& out) {
  out = {};
  if (dead) return kUIA_E_ELEMENTNOTAVAILABLE;
  // No point is taken into account; the result is an empty range at the end of the selection.
  out = uiaTextRange::make(this, n.SelEnd, n.SelEnd);
  return kS_OK;
}

hresult uiaElement::documentRange(uiaRef<uiaTextRange>& out) {
  out = {};
  if (dead) return kUIA_E_ELEMENTNOTAVAILABLE;
  out = uiaTextRange::make(this, 0, static_cast<int64_t>(runes().size()));
  return kS_OK;
}

}  // namespace vesk::windows
