// Element accessibility properties and the modifiers that set accessibility
// facts on an element.
#include <memory>

#include "framework/base/str_util.h"
#include "framework/base/utf8.h"
#include "framework/ui/access.h"
#include "framework/ui/element.h"

namespace vesk::ui {

namespace p = platform;

// Busy must stand in both masks: forced off, it is in set alone and gives 0, which names no cursor
// and leaves the choice to an ancestor.
int accessProps::cursor() { return (set & on & p::StateBusy) ? 24 : 0; }

// States in set are overridden and the others kept: a node with Focusable and Checked, given
// Checked and Busy in set and Busy in on, ends with Focusable and Busy. A field whose bit is
// missing from has keeps the node's value.
void accessProps::describe(p::AccessNode& n) {
  n.States = (n.States & ~set) | on;
  if (has & kPropValue) n.Value = value;
  if (has & kPropRange) {
    n.Min = min;
    n.Max = max;
    n.Now = now;
  }
  if (has & kPropStep) n.Step = step;
  if (has & kPropLevel) n.Level = level;
  if (has & kPropCurrent) n.Current = current;
  if (has & kPropRoleDescription) n.RoleDescription = roleDescription;
  if (has & kPropPopup) n.HasPopup = popup;
  if (has & kPropKeys) n.KeyShortcuts = keys;
  if (has & kPropRowCount) n.RowCount = grid[0];
  if (has & kPropColCount) n.ColCount = grid[1];
  if (has & kPropRowIndex) n.RowIndex = grid[2];
  if (has & kPropColIndex) n.ColIndex = grid[3];
  // Zero means not given for either half: (0, 5) sets the size and keeps the node's position.
  if (has & kPropPlace) {
    if (place[0] != 0) n.PosInSet = place[0];
    if (place[1] != 0) n.SetSize = place[1];
  }
}

namespace {

// Whether |word| stands in |s| as one of its white-space separated words.
bool hasWord(std::string_view s, std::string_view word) {
  size_t i = 0, start = 0;
  bool in = false;
  // False between words, so a run of white space makes no empty word.
  auto ends = [&](size_t end) { return in && s.substr(start, end - start) == word; };
  while (i < s.size()) {
    // A rune may be several bytes wide; a word before it ends at the offset where it begins.
    size_t at = i;
    int width = 1;
    int c = DecodeUTF8(s, i, &width);
    i += static_cast<size_t>(width);
    // Shortcut words are split at Unicode white space.
    if (IsSpaceRune(c)) {
      if (ends(at)) return true;
      in = false;
    } else if (!in) {
      in = true;
      start = at;
    }
  }
  // The last word has no white space after it to close it in the loop.
  return ends(s.size());
}

}  // namespace

void accessProps::addKeys(std::string_view text) {
  if (text.empty() || hasWord(keys, text)) {
    // A repeated word still sets the bit, as keys may have been filled without it.
    if (!text.empty()) has |= kPropKeys;
    return;
  }
  if (!keys.empty()) keys += ' ';
  keys += text;
  has |= kPropKeys;
}

// Edits the element's record, which is made on first use; a record of another type fails the cast
// and is replaced.
Element Element::prop(const std::function<void(accessProps&)>& edit) const {
  if (!node()) return *this;
  engine& e = *eng();
  nodeExt& x = e.x(id);
  auto* props = dynamic_cast<accessProps*>(x.props.get());
  if (!props) {
    auto made = std::make_shared<accessProps>();
    props = made.get();
    x.props = std::move(made);
  }
  // The record is owned by the extension; keep it across a callback that could
  // replace the extension's pointer.
  std::shared_ptr<propsTeller> keep = x.props;
  edit(*props);
  // The callback may have removed the element, so it is checked again before marking.
  if (node()) e.mark(id, kDirtyAccess);
  return *this;
}

Element Element::KeyShortcuts(std::string_view text) const {
  // Leaves before prop, which would make a record for nothing.
  if (text.empty()) return *this;
  std::string t(text);
  return prop([&t](accessProps& a) { a.addKeys(t); });
}

// Both bits go into set, so a value other than 1 or 2 turns both off, even one in the element's
// own states.
Element Element::Orientation(int orientation) const {
  return prop([orientation](accessProps& a) {
    const uint32_t both = p::StateHorizontal | p::StateVertical;
    a.set |= both;
    a.on &= ~both;
    if (orientation == 1) a.on |= p::StateHorizontal;
    if (orientation == 2) a.on |= p::StateVertical;
  });
}

Element Element::Step(double step) const {
  return prop([step](accessProps& a) {
    a.step = step;
    a.has |= kPropStep;
  });
}

Element Element::control() const {
  if (node()) eng()->x(id).control = true;
  return *this;
}

// Off clears Selected but leaves Selectable, so the element still counts as one that can be
// selected.
void Element::setAccessSelected(bool on) const {
  engine& e = *eng();
  nodeExt& x = e.x(id);
  x.states |= p::StateSelectable;
  x.states = on ? (x.states | p::StateSelected) : (x.states & ~p::StateSelected);
  e.mark(id, kDirtyAccess);
}

void Element::setAccessDisabled(bool on) const {
  engine& e = *eng();
  e.x(id).accessDisabled = on;
  e.mark(id, kDirtyAccess);
  // Descendants inherit it, so the next walk starts from the root.
  e.mark(e.root, kDirtyAccess);
}

void Element::setIgnoreInput(bool on) const {
  engine& e = *eng();
  nodeExt& x = e.x(id);
  if (x.ignore == on) return;
  x.ignore = on;
  e.markTree(id, kDirtyAccess);
  if (on && e.focused && e.within(e.focused, id)) e.setFocus(0, false);
  // The node is read below, so it must still exist after the focus change.
  if (!node()) return;
  if (e.n(id).laid) {
    e.rehover();
  } else {
    e.moved++;
  }
}

}  // namespace vesk::ui
