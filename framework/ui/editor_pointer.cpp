// Selecting with the primary button by character, word or paragraph, the
// context-menu caret, and handing editing state to a rebuilt editor.
#include <algorithm>

#include "framework/ui/editor.h"

namespace vesk::ui {

void textEdit::commitAsTyped() {
  if (composing.empty()) return;
  // insert drops the composition before it reads its text.
  const std::string s = composing;
  insert(s, false, 0, 0);
}

void textEdit::pressAt(int64_t i, int clicks, bool shift) {
  // A press commits what is being composed, as if it had been typed.
  commitAsTyped();
  i = std::clamp<int64_t>(i, 0, n());
  goal = false;
  unit = std::clamp(clicks, 1, 3);
  if (shift && unit == 1) {
    caret = i;
    from = to = anchor;
  } else {
    auto [s, e] = unitAt(i, unit);
    from = s;
    to = e;
    anchor = s;
    caret = e;
  }
  moved();
}

void textEdit::dragTo(int64_t i) {
  commitAsTyped();
  i = std::clamp<int64_t>(i, 0, n());
  goal = false;
  auto [s, e] = unitAt(i, unit);
  // The unit under the press stays selected whichever way the drag goes.
  if (s < from) {
    anchor = to;
    caret = s;
  } else {
    anchor = from;
    caret = std::max(e, to);
  }
  moved();
}

void textEdit::menuAt(bool byKeyboard, int64_t i) {
  if (byKeyboard) return;
  i = std::clamp<int64_t>(i, 0, n());
  auto [a, b] = sel();
  // Inside a selection (ends included) the menu acts on it.
  if (a < b && i >= a && i <= b) return;
  setComposing("");
  tx = txStep = false;
  caret = anchor = i;
  moved();
}

bool textEdit::carry(textEdit* prev) {
  if (prev == nullptr || prev == this) return false;
  if (prev->multi != multi || prev->buf != buf) return false;
  const bool sameValue = (value == nullptr && prev->value == nullptr) ||
                         (value != nullptr && prev->value != nullptr && *value == *prev->value);
  if (!sameValue || !prev->composing.empty()) return false;
  if (buf ? prev->bver != bver : prev->text != text) return false;
  caret = std::min(prev->caret, n());
  anchor = std::min(prev->anchor, n());
  goal = false;
  moved();
  hist = std::move(prev->hist);
  prev->hist = textHistory{};
  return true;
}

}  // namespace vesk::ui
