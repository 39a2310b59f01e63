/*
 * Applies edits to a rope-held text and keeps the paragraph list, caret, undo history and bound
 * string or buffer matched to it. A user edit runs from insert or Command into edit, which
 * snapshots through historyStep, swaps the text through replaceBytes and splice, then places the
 * caret and publishes through edited and commit. Changes from outside arrive in valueChanged or
 * bufferChanged, which drop the composition, take over the text and clamp the offsets. Both
 * directions meet in the effect set up by watch, so text, bver and committing exist to recognise
 * the editor's own commits coming back.
 */
#include "framework/ui/editor.h"

#include <algorithm>

#include "framework/internal/platform/input.h"
#include "framework/internal/text/word.h"

namespace vesk::ui {

namespace {

// True for bytes of the form 10xxxxxx, which UTF-8 uses only inside a character: 0xA9 masks to
// 0x80, while 'a' (0x61) masks to 0x40.
bool continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

// A non-null value wins over the buffer, so buf is non-null only when the buffer is really the
// binding; later code tests buf alone. With both null the editor starts empty and unbound.
textEdit::textEdit(editHost h, const reactive::Signal<std::string>* v, TextBuffer* b, bool m)
    : host(std::move(h)), value(v), buf(v ? nullptr : b), multi(m) {
  if (buf) {
    const TextSnapshot s = buf->Snapshot();
    load(rope::Text(s.root()));
    bver = s.version();
  } else {
    text = value ? value->Peek() : std::string();
    load(rope::New(text));
  }
  caret = anchor = n();
}

// The first run changes nothing if the source still holds what the constructor loaded:
// valueChanged then finds equal text, bufferChanged an equal version.
void textEdit::watch() {
  if (buf) {
    watcher = reactive::NewEffect([this] {
      buf->Version();
      bufferChanged();
    });
  } else if (value) {
    watcher = reactive::NewEffect([this] { valueChanged(value->Get()); });
  }
}

// The effect's body captures this, so it is stopped while all members still exist.
textEdit::~textEdit() { watcher.Dispose(); }

// A single-line editor treats its whole document as one paragraph, even if a bound value brought
// line feeds in.
int64_t textEdit::count() const { return multi ? doc.LineCount() : 1; }

// Replaces the document and forgets every layout and height. Caret, anchor and the held press
// range are left alone, so a caller must set or clamp them afterwards.
void textEdit::load(rope::Text root) {
  doc = std::move(root);
  const size_t c = static_cast<size_t>(count());
  // The old allocation is reused only if it fits without being far too large: for 10 paragraphs a
  // capacity of up to 84 is kept, and 85 is given back.
  if (paras.capacity() >= c && paras.capacity() <= 2 * c + 64) {
    paras.assign(c, editPara{});
  } else {
    std::vector<editPara> fresh(c);
    paras.swap(fresh);
  }
  laid = 0;
  top = 0;
  topOff = 0;
  reindex();
  ++geo;
}

// Replaces only the bytes that differ, so paragraphs outside the change keep their layouts. From
// "abcd" to "abXd", i is 2 and j is 1, and bytes 2 to 3 become "X". It neither commits nor moves
// the caret.
void textEdit::setText(const std::string& s) {
  const std::string old = std::exchange(text, s);
  if (buf || static_cast<size_t>(doc.Len()) != old.size()) {
    // The document no longer mirrors the last known text, so there is nothing
    // to diff against.
    load(rope::New(s));
    return;
  }
  size_t i = 0;
  const size_t lim = std::min(old.size(), s.size());
  while (i < lim && old[i] == s[i]) ++i;
  // Stopping at lim - i keeps the common tail from overlapping the common head: "aa" to "aaa"
  // gives i = 2 and j = 0, an insertion of one "a" at byte 2.
  size_t j = 0;
  while (j < lim - i && old[old.size() - 1 - j] == s[s.size() - 1 - j]) ++j;
  // Both cuts must fall on character boundaries of the new text, or the
  // replacement would split a character in two.
  while (i > 0 && i < s.size() && continuation(s[i])) --i;
  while (j > 0 && continuation(s[s.size() - j])) --j;
  if (i == old.size() - j && i == s.size() - j) return;
  replaceBytes(static_cast<int64_t>(i), static_cast<int64_t>(old.size() - j),
               std::string_view(s).substr(i, s.size() - j - i));
}

int64_t textEdit::start(int64_t p) const {
  if (!multi || p <= 0) return 0;
  return runeOfByte(doc.LineStart(p));
}

// The end lies before the paragraph's line feed, but a CR in front of that line feed still counts
// as paragraph text.
std::pair<int64_t, int64_t> textEdit::edges(int64_t p) const {
  if (!multi) return {0, n()};
  p = std::clamp<int64_t>(p, 0, count() - 1);
  return {start(p), runeOfByte(doc.LineEnd(p))};
}

int64_t textEdit::paraOf(int64_t r) const {
  if (!multi) return 0;
  return std::min(doc.LineOf(byteOf(r)), count() - 1);
}

std::string textEdit::paraText(int64_t p) const {
  if (!multi) return doc.String();
  auto [s, e] = edges(p);
  return slice(s, e);
}

int64_t textEdit::byteOf(int64_t r) const { return rope::ByteOfRune(doc.n, r); }

int64_t textEdit::runeOfByte(int64_t b) const { return rope::Prefix(doc.n, b).Runes; }

std::string textEdit::slice(int64_t a, int64_t b) const {
  if (a >= b) return {};
  return doc.Slice(byteOf(a), byteOf(b));
}

void textEdit::replace(int64_t a, int64_t b, std::string_view s) { replaceBytes(byteOf(a), byteOf(b), s); }

// Leaves history, caret and binding to the caller. Replacing from paragraph 2 into paragraph 4
// with "x\ny" gives p0 = 2, p1 = 4 and k = 2, so three paragraph entries become two.
void textEdit::replaceBytes(int64_t from, int64_t to, std::string_view s) {
  int64_t p0 = 0, p1 = 0;
  // The paragraph numbers must be read from the old document, before the replacement shifts its
  // lines.
  if (multi) {
    p0 = doc.LineOf(from);
    p1 = doc.LineOf(to);
  }
  doc = doc.Replace(from, to, s);
  const int64_t k = multi ? std::count(s.begin(), s.end(), '\n') + 1 : 1;
  splice(p0, p1 + 1, k);
}

// Swaps entries a up to but not including b for k blank ones, which discards their layouts and
// cached boundaries. It expects doc to be replaced already, since the last clamp uses the new
// count.
void textEdit::splice(int64_t a, int64_t b, int64_t k) {
  const int64_t total = static_cast<int64_t>(paras.size());
  a = std::clamp<int64_t>(a, 0, total);
  b = std::clamp<int64_t>(b, a, total);
  const int64_t d = b - a;
  std::vector<editPara> fresh(static_cast<size_t>(k));
  for (int64_t i = a; i < b; ++i) {
    if (paras[i].laid) --laid;
    // An edit inside paragraphs keeps their heights as estimates.
    if (k == d) fresh[i - a].h = paras[i].h;
  }
  paras.erase(paras.begin() + a, paras.begin() + b);
  paras.insert(paras.begin() + a, fresh.begin(), fresh.end());
  ++geo;
  if (paras.capacity() > 2 * paras.size() + 64) paras.shrink_to_fit();
  // Heights are indexed by paragraph number, so a changed count shifts every later entry and the
  // index has to be rebuilt.
  if (k != d) reindex();
  // A top paragraph below the edit keeps its place: when one paragraph becomes three, top 10 turns
  // into 12. One removed from under the view falls back to the first replaced paragraph, at offset
  // 0.
  if (top >= b) {
    top += k - d;
  } else if (a < top) {
    top = a;
    topOff = 0;
  }
  top = std::clamp<int64_t>(top, 0, std::max<int64_t>(count() - 1, 0));
}

void textEdit::markLaid(int64_t p, float h) {
  if (p < 0 || p >= static_cast<int64_t>(paras.size())) return;
  // Counts a paragraph once, however often it is laid out again; splice takes it off the count
  // when the entry goes.
  if (!paras[p].laid) ++laid;
  paras[p].laid = true;
  paras[p].ok = true;
  paras[p].h = h;
  hs.set(static_cast<int>(p), h);
}

// Turns CR LF and lone CR into one line feed each: "a\r\nb\rc" becomes "a\nb\nc", or "a b c" in a
// single-line editor.
std::string textEdit::clean(std::string s) const {
  if (s.find('\r') != std::string::npos) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
      if (s[i] == '\r') {
        out += '\n';
        if (i + 1 < s.size() && s[i + 1] == '\n') ++i;
      } else {
        out += s[i];
      }
    }
    s.swap(out);
  }
  if (!multi) std::replace(s.begin(), s.end(), '\n', ' ');
  return s;
}

// Cuts s to the UTF-16 units left once the range a to b is gone. With a limit of 10, 9 units in
// the document and 2 of them replaced, 10 - (9 - 2) leaves room for 3.
std::string textEdit::fit(int64_t a, int64_t b, const std::string& s) const {
  const int64_t whole = rope::Sum(doc.n).Units;
  const int64_t inside = doc.UTF16(byteOf(b)) - doc.UTF16(byteOf(a));
  const int64_t allowed = maxLen - (whole - inside);
  if (allowed < 1) return {};
  return s.substr(0, platform::UTF16ByteOffset(s, allowed));
}

// Decoded once per paragraph entry and then reused. Do not hold the reference across an edit,
// since splice and load drop the entry that owns it.
const paraBounds& textEdit::bounds(int64_t p) {
  p = std::clamp<int64_t>(p, 0, count() - 1);
  auto& slot = paras[static_cast<size_t>(p)].b;
  if (!slot) {
    slot = std::make_shared<paraBounds>();
    text::DecodeRunes(paraText(p), slot->runes);
    slot->b.Reset(slot->runes);
  }
  return *slot;
}

int64_t textEdit::prevGrapheme(int64_t r) {
  r = std::clamp<int64_t>(r, 0, n());
  const int64_t p = paraOf(r), s = start(p);
  if (r > s) {
    const auto& g = bounds(p).b.graphemes;
    int64_t best = 0;
    for (int64_t x : g)
      if (x < r - s) best = std::max(best, x);
    return s + best;
  }
  // A CR LF pair is one step.
  if (p > 0 && r > 1 && slice(r - 2, r - 1) == "\r") return r - 2;
  return std::max<int64_t>(r - 1, 0);
}

int64_t textEdit::nextGrapheme(int64_t r) {
  r = std::clamp<int64_t>(r, 0, n());
  auto [s, e] = edges(paraOf(r));
  if (r >= e) return std::min(r + 1, n());
  const auto& g = bounds(paraOf(r)).b.graphemes;
  int64_t next = e - s;
  // Breaking at the first larger boundary relies on the list being in ascending order.
  for (int64_t x : g) {
    if (x > r - s) {
      next = std::min(next, x);
      break;
    }
  }
  next += s;
  // Never stops between CR and LF: in "a\r\nb" a step from 1 reaches the paragraph end at 2, finds
  // the CR before it and answers 3.
  if (next == e && e < n() && e > 0 && slice(e - 1, e) == "\r") return e + 1;
  return next;
}

bool textEdit::wordIn(int64_t a, int64_t b) const {
  std::vector<int32_t> runes;
  text::DecodeRunes(slice(a, b), runes);
  for (int32_t c : runes)
    if (text::IsWordRune(c)) return true;
  return false;
}

int64_t textEdit::prevWord(int64_t r) {
  r = std::clamp<int64_t>(r, 0, n());
  // Word steps would show where the words of a masked text lie, so a password field jumps to the
  // line's edge instead.
  if (password) return lineEdges(r).first;
  // In "ab\n\ncd" a step back from 4 finds nothing in its own paragraph, goes on to 3 and then 2,
  // the ends of the paragraphs above, and stops at 0. Each pass moves up one paragraph, so the
  // loop ends.
  for (;;) {
    const int64_t p = paraOf(r), s = start(p);
    const int64_t w = s + bounds(p).b.PrevWord(r - s);
    // Word motion passes over empty and blank paragraphs.
    if (w > s || p == 0 || wordIn(s, r)) return w;
    r = edges(p - 1).second;
  }
}

int64_t textEdit::nextWord(int64_t r) {
  r = std::clamp<int64_t>(r, 0, n());
  if (password) return lineEdges(r).second;
  for (;;) {
    const int64_t p = paraOf(r);
    auto [s, e] = edges(p);
    const int64_t w = s + bounds(p).b.NextWord(r - s);
    if (w < e || p == count() - 1 || wordIn(r, e)) return w;
    r = start(p + 1);
  }
}

std::pair<int64_t, int64_t> textEdit::unitAt(int64_t r, int unit) {
  if (unit == 2 && password) unit = 3;
  const int64_t p = paraOf(r);
  auto [s, e] = edges(p);
  if (unit == 2) {
    // The CR of a CR LF break is no word of the line: the last one before it
    // is, and a selection must not end between the CR and its LF.
    const int64_t last = lastStop(p);
    if (last == s) return {r, r};
    // At the line's end there is no character to look up, so the last one before the stop is used:
    // in "abc" offset 3 looks up character 2.
    auto [a, b] = bounds(p).b.WordAt(std::min(r - s, last - s - 1));
    return {s + a, s + b};
  }
  if (unit == 3) return {s, e < n() ? e + 1 : e};
  return {r, r};
}

// For a visual selection this is the outer span, which can include text between its ranges that is
// not selected; selected() joins just the ranges.
std::pair<int64_t, int64_t> textEdit::sel() const {
  if (const visualSel* v = visual(); v && !v->ranges.empty()) return {v->ranges.front().Start, v->ranges.back().End};
  return {std::min(caret, anchor), std::max(caret, anchor)};
}

std::string textEdit::selected() const {
  std::string out;
  for (const text::Range& r : ranges()) out += slice(r.Start, r.End);
  return out;
}

void textEdit::select(int64_t a, int64_t c) {
  anchor = std::clamp<int64_t>(a, 0, n());
  caret = std::clamp<int64_t>(c, 0, n());
  vis.clear();
  goal = false;
  moved();
}

textSnapshot textEdit::snapshot() const {
  textSnapshot s{doc, caret, anchor, nullptr};
  if (visual()) s.vis = std::make_shared<visualSel>(vis);
  return s;
}

void textEdit::clampOffsets() {
  const int64_t len = n();
  caret = std::clamp<int64_t>(caret, 0, len);
  anchor = std::clamp<int64_t>(anchor, 0, len);
  from = std::clamp<int64_t>(from, 0, len);
  to = std::clamp<int64_t>(to, 0, len);
}

// Offsets may come in either order or out of range. The text is taken as it is, so callers run
// clean on it first; a maxLen of 0 means no limit.
void textEdit::edit(int64_t a, int64_t b, std::string s, editKind kind) {
  if (readOnly) return;
  const int64_t len = n();
  a = std::clamp<int64_t>(a, 0, len);
  b = std::clamp<int64_t>(b, 0, len);
  if (a > b) std::swap(a, b);
  bool refused = false;
  if (maxLen > 0 && !s.empty()) {
    s = fit(a, b, s);
    refused = s.empty();
  }
  if (a < b || !s.empty()) {
    // The snapshot has to be taken while doc, caret and anchor still hold the state to return to.
    historyStep(kind);
    const int64_t end = byteOf(a) + static_cast<int64_t>(s.size());
    replace(a, b, s);
    // Counted on the new document: invalid bytes on either side of the cut
    // may have joined the inserted ones into fewer characters than the parts.
    edited(std::min(runeOfByte(end), n()), kind);
  } else if (refused) {
    changed();
  }
}

void textEdit::edited(int64_t offset, editKind kind) {
  caret = anchor = offset;
  // A press still held drags from the unit it took; the edit may have cut it.
  clampOffsets();
  goal = false;
  // On failure commit has already reloaded the buffer and reset the history, so the offset and
  // edit kind no longer apply.
  if (!commit()) return;
  changed();
  hist.last = kind;
  hist.at = caret;
  hist.when = clock();
}

bool textEdit::commit() {
  if (!buf) {
    // text must be updated before Set, because valueChanged recognises the echo by comparing the
    // incoming value with it.
    text = doc.String();
    if (!value) return true;
    // Read before Set overwrites the old value; the host hears only of real changes.
    const bool differs = value->Peek() != text;
    value->Set(text);
    if (differs && host.userChanged) host.userChanged();
    return true;
  }
  // The buffer announces the new version before it returns; that is our own
  // commit, not an outside change.
  committing = true;
  auto [version, ok] = buf->commit(bver, doc.n);
  committing = false;
  if (ok) {
    bver = version;
    if (host.userChanged) host.userChanged();
    return true;
  }
  // Another writer got in first: its text wins, and the history goes with
  // ours, since every step in it was taken from a root older than that
  // writer's commit and would wipe it out when undone.
  const TextSnapshot s = buf->Snapshot();
  composing.clear();
  tx = txStep = false;
  load(rope::Text(s.root()));
  bver = s.version();
  hist = textHistory{};
  clampOffsets();
  changed();
  return false;
}

// An open transaction takes one snapshot for all its edits. Otherwise a typed character or
// deletion joins the previous step if it is of the same kind, at the caret that step left, and
// under a second later; each edit restarts that second.
void textEdit::historyStep(editKind kind) {
  if (kind == editKind::ime && tx) {
    if (!txStep) {
      pushHistory();
      txStep = true;
    }
  } else {
    const bool merge = (kind == editKind::typed || kind == editKind::deleted) && kind == hist.last &&
                       caret == hist.at && caret == anchor && clock() - hist.when < kMergeWindow;
    if (!merge) pushHistory();
  }
  // Needed for merged edits too, which do not pass through pushHistory: after any new edit the
  // undone states no longer follow from the text.
  hist.redo.clear();
}

void textEdit::pushHistory() {
  hist.undo.push_back(snapshot());
  if (hist.undo.size() > kMaxUndo) hist.undo.erase(hist.undo.begin());
  hist.redo.clear();
}

void textEdit::takeBack(bool redo) {
  auto& source = redo ? hist.redo : hist.undo;
  auto& target = redo ? hist.undo : hist.redo;
  if (source.empty() || readOnly) return;
  const textSnapshot s = std::move(source.back());
  source.pop_back();
  // The present state goes onto the opposite stack before anything is changed, so the step can be
  // reversed.
  target.push_back(snapshot());
  setComposing("");
  // The composition is cancelled, and with it its transaction: an edit after
  // the undo must start a step of its own, or the next undo would skip the
  // state the undo just restored.
  tx = txStep = false;
  restore(s);
  // Keeps the next typed character from merging into the run before the undo.
  hist.last = editKind::plain;
}

void textEdit::restore(const textSnapshot& s) {
  if (buf) {
    load(s.doc);
  } else {
    setText(s.doc.String());
    // setText builds its own rope by diffing, to spare the layouts; the snapshot's root is then
    // put back so the state is shared, not duplicated.
    doc = s.doc;
  }
  caret = s.caret;
  anchor = s.anchor;
  if (!commit()) return;
  clampOffsets();
  vis.clear();
  // The visual selection is valid only for the exact caret and anchor it was made with, so it is
  // dropped if clamping moved either.
  if (s.vis && s.vis->caret == caret && s.vis->anchor == anchor) {
    vis = *s.vis;
    vis.root = doc;
    vis.set = true;
  }
  goal = false;
  changed();
}

void textEdit::setComposing(const std::string& s) {
  composing = s;
  if (s.empty()) {
    composeAt = 0;
    composeSel = {};
  }
  // Composed text is laid out in the caret's paragraph, so that one needs a new layout. Call this
  // before moving the caret or replacing the document, or the wrong paragraph is marked.
  if (!paras.empty()) paras[static_cast<size_t>(paraOf(caret))].ok = false;
}

// Explicit offsets count from imeBase. A password field ignores them and replaces the selection.
void textEdit::insert(const std::string& s, bool replaceRange, int64_t a, int64_t b) {
  setComposing("");
  if (replaceRange && !password) {
    a += imeBase;
    b += imeBase;
  } else {
    std::tie(a, b) = sel();
  }
  editKind kind = editKind::plain;
  if (tx) {
    kind = editKind::ime;
  } else if (!(replaceRange && !password) && a == b && rope::CountRunes(s) == 1) {
    kind = editKind::typed;
  }
  const bool ranged = replaceRange && !password;
  if (!s.empty() || a != b) {
    // A selection in several pieces goes through editSelection, because edit(a, b) would also
    // replace the unselected text between them.
    if (!ranged && ranges().size() >= 2) editSelection(clean(s), kind);
    else edit(a, b, clean(s), kind);
  } else {
    changed();
  }
  // Closed only after the edit, since historyStep reads tx to group it with the composition.
  tx = txStep = false;
}

// With run false nothing is edited and the result says whether the command is available. Asking
// about paste still reads the clipboard.
bool textEdit::Command(std::string_view name, bool run) {
  auto [a, b] = sel();
  const bool some = a < b;
  if (name == "copy") {
    if (!some || password) return false;
    if (run && host.writeClipboard) host.writeClipboard(selected());
    return true;
  }
  if (name == "cut") {
    if (!some || readOnly || password) return false;
    if (run) {
      if (host.writeClipboard) host.writeClipboard(selected());
      editSelection("", editKind::plain);
    }
    return true;
  }
  if (name == "delete") {
    if (!some || readOnly) return false;
    if (run) editSelection("", editKind::plain);
    return true;
  }
  if (name == "paste" || name == "pasteAndMatchStyle") {
    if (readOnly || !host.readClipboard) return false;
    const std::string t = host.readClipboard();
    // The read may run the window's loop, which can remove the input meanwhile.
    if (!alive()) return false;
    if (t.empty() && !onPaste) return false;
    if (!run) return true;
    // The handler sees the raw text, and by returning true it takes the paste over.
    if (onPaste && onPaste(t)) return true;
    if (!t.empty()) {
      cancelComposition();
      editSelection(clean(t), editKind::plain);
    }
    return true;
  }
  if (name == "undo" || name == "redo") {
    const bool redo = name == "redo";
    if (readOnly || (redo ? hist.redo : hist.undo).empty()) return false;
    if (run) takeBack(redo);
    return true;
  }
  if (name == "selectAll") {
    if (n() == 0) return false;
    if (run) {
      cancelComposition();
      anchor = 0;
      caret = n();
      vis.clear();
      goal = false;
      moved();
    }
    return true;
  }
  return false;
}

void textEdit::valueChanged(const std::string& v) {
  if (host.valueSeen) host.valueSeen(v);
  if (v == text) return;  // the echo of our own commit
  setComposing("");
  tx = txStep = false;
  setText(v);
  // Undo steps survive an outside value, as each holds a whole document; bufferChanged drops both
  // stacks.
  hist.redo.clear();
  hist.last = editKind::plain;
  clampOffsets();
  change();
  reveal = false;  // an outside change does not scroll, here or around
}

std::string textEdit::primarySelectionText() const {
  if (password || !composing.empty()) return {};
  return selected();
}

void textEdit::setPassword(bool on) {
  if (on == password) return;
  password = on;
  cancelComposition();
  // cancelComposition marks only the caret's paragraph, but masking changes the look of every one.
  for (editPara& p : paras) p.ok = false;
  changed();
}

void textEdit::bufferChanged() {
  if (committing) return;
  const TextSnapshot s = buf->Snapshot();
  if (s.version() == bver) return;  // our own commit
  setComposing("");
  tx = txStep = false;
  load(rope::Text(s.root()));
  bver = s.version();
  hist = textHistory{};
  clampOffsets();
  change();
  reveal = false;  // as for an outside value
}

}  // namespace vesk::ui
