// The editor's key table: motion, deletion, shortcuts and Enter.
#include <algorithm>

#include "framework/internal/text/edit.h"
#include "framework/ui/editor.h"

namespace vesk::ui {

namespace {

// Letter keys are not listed here because letter() computes their codes. The shortcuts at the end
// of editKey compare against those.
enum : int {
  kEnter = 1,
  kBackspace = 3,
  kDelete = 6,
  kHome = 8,
  kEnd = 9,
  kPageUp = 10,
  kPageDown = 11,
  kLeft = 12,
  kRight = 13,
  kUp = 14,
  kDown = 15,
};
constexpr uint32_t kShift = 1, kCtrl = 2, kAlt = 4, kWin = 8;
// The modifier that shortcuts use here.
constexpr uint32_t kShortcut = kCtrl;

// Holds for lower-case letters only: 'a' gives 50 and 'z' gives 75, clear of the named keys above.
int letter(char c) { return 50 + (c - 'a'); }

}  // namespace

// Clearing goal makes the next vertical move pick a fresh x, and vis is dropped because it
// described the old caret. moved() comes last so that it sees the final caret and anchor.
void textEdit::moveTo(int64_t c, bool extend) {
  caret = std::clamp<int64_t>(c, 0, n());
  if (!extend) anchor = caret;
  vis.clear();
  goal = false;
  moved();
}

// An empty range makes no edit, so Backspace at 0 or Delete at the end changes nothing, yet
// editKey still reports the key as handled.
void textEdit::deleteKey(int64_t a, int64_t b) {
  if (a < b) edit(a, b, "", editKind::deleted);
}

bool textEdit::editKey(const KeyEvent& k) {
  // Picks up a changed style or direction before any motion below asks the layout. It returns
  // early when nothing differs.
  setWidth(width);
  // Vertical moves keep the goal x they set.
  auto moveVertical = [this](int key, bool extend) {
    const int64_t t = vertical(key);
    caret = std::clamp<int64_t>(t, 0, n());
    if (!extend) anchor = caret;
    vis.clear();
    moved();
  };
  const bool shift = k.Mods & kShift;
  // Shift is left out of mods, so Shift alone still counts as none, and Ctrl+Shift counts as ctrl
  // with shift extending the selection.
  const uint32_t mods = k.Mods & (kCtrl | kAlt | kWin);
  const bool none = mods == 0, ctrl = mods == kCtrl;
  auto [a, b] = sel();
  const bool some = a < b;
  switch (k.Key) {
    case kLeft:
    case kRight: {
      const bool left = k.Key == kLeft;
      if (none) {
        // Without Shift a selection collapses to one side instead of moving: in "abcd" with 1 to 3
        // selected, Left ends at 1 and Right at 3.
        auto [r, aff] = some && !shift ? collapseVisual(left ? -1 : 1) : visualNext(left ? -1 : 1);
        movePosition(r, aff, shift);
        return true;
      }
      if (ctrl) {
        // Towards the start of the text in the paragraph's own direction.
        const bool back = left != caretParagraphRTL();
        moveTo(back ? prevWord(caret) : nextWord(caret), shift);
        return true;
      }
      return false;
    }
    case kHome:
    case kEnd:
      if (none) {
        auto [s, e] = lineEdges(caret);
        moveTo(k.Key == kHome ? s : e, shift);
        return true;
      }
      if (ctrl) {
        moveTo(k.Key == kHome ? 0 : n(), shift);
        return true;
      }
      return false;
    case kUp:
    case kDown: {
      if (none && multi) {
        moveVertical(k.Key, shift);
        return true;
      }
      if (!ctrl) return false;
      // In "ab\ncd\nef", Ctrl+Down from 1 goes to 3. Ctrl+Up from 4 goes to its paragraph's start,
      // 3, and from 3 to 0. When a selection collapses, Up stops at the start of the selection's
      // first paragraph, even if the selection begins there.
      int64_t from0 = caret;
      const bool collapsing = some && !shift;
      if (collapsing) from0 = k.Key == kUp ? a : b;
      const int64_t p = paraOf(from0);
      auto [s, e] = edges(p);
      int64_t target;
      if (k.Key == kDown) target = std::min(e + 1, n());
      else if (s < from0 || collapsing) target = s;
      else target = start(std::max<int64_t>(p - 1, 0));
      moveTo(target, shift);
      return true;
    }
    case kPageUp:
    case kPageDown:
      if (none && multi) {
        moveVertical(k.Key, shift);
        return true;
      }
      // Modified page keys are refused on the first pass and act only when unclaimedKey has set
      // the flag.
      if (none || !unclaimed) return false;
      if (multi) moveVertical(k.Key, shift);
      else moveTo(k.Key == kPageUp ? 0 : n(), shift);
      return true;
    case kBackspace:
      if (!none && !ctrl) return false;
      if (some) {
        editSelection("", editKind::deleted);
      } else if (ctrl) {
        deleteKey(prevWord(caret), caret);
      } else if (caret > 0) {
        // caret counts characters while the document wants a byte offset, hence byteOf.
        const auto [cp, width] = doc.RuneBefore(byteOf(caret));
        (void)width;
        // An accent typed after its letter goes first, on its own.
        deleteKey(text::IsCombiningMark(static_cast<int32_t>(cp)) ? caret - 1 : prevGrapheme(caret), caret);
      }
      return true;
    case kDelete:
      if (!none && !ctrl) return false;
      if (some) editSelection("", editKind::deleted);
      else deleteKey(caret, ctrl ? nextWord(caret) : nextGrapheme(caret));
      return true;
    case kEnter:
      if (none && !multi) {
        // Returning false without a handler leaves Enter free for others to use.
        if (!submit) return false;
        submit();
        return true;
      }
      if ((k.Mods & kShortcut) && (mods & ~kShortcut) == 0 && multi) {
        if (!submit) return false;
        submit();
        return true;
      }
      if (none && multi) {
        editSelection("\n", editKind::plain);
        return true;
      }
      return false;
  }
  const bool exactlyShortcut = mods == kShortcut && !shift;
  // The comma drops Command's result: the shortcut is consumed even when there was nothing to
  // select, copy or undo.
  if (exactlyShortcut && k.Key == letter('a')) return Command("selectAll", true), true;
  if (exactlyShortcut && k.Key == letter('c')) return Command("copy", true), true;
  if (exactlyShortcut && k.Key == letter('x')) return Command("cut", true), true;
  if (exactlyShortcut && k.Key == letter('v')) return Command("paste", true), true;
  if (mods == kShortcut && k.Key == letter('z')) return Command(shift ? "redo" : "undo", true), true;
  if (mods == kCtrl && !shift && k.Key == letter('y')) return Command("redo", true), true;
  return false;
}

// Second chance for a page key that editKey refused. The flag is raised only around the nested
// call, so ordinary calls keep refusing.
bool textEdit::unclaimedKey(const KeyEvent& k) {
  if (readOnly || (k.Key != kPageUp && k.Key != kPageDown)) return false;
  if ((k.Mods & (kCtrl | kAlt | kWin)) == 0) return false;  // Shift alone, or nothing
  unclaimed = true;
  const bool r = editKey(k);
  unclaimed = false;
  return r;
}

}  // namespace vesk::ui
