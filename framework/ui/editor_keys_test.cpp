/*
 * Drives the editor's key handling without an engine, by binding a text editor to a signal,
 * placing the selection and sending key events. The large table checks text, caret, anchor and the
 * handled result after a sequence of keys, with a string standing in for the clipboard. Two
 * smaller tests cover what the table leaves out: which modifiers make Enter submit in each mode,
 * and the page keys that act only through the second, unclaimed call. Editors are built anew for
 * each row, so undo history and clipboard contents do not carry over between cases.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/internal/reactive/reactive.h"
#include "framework/ui/editor.h"

namespace vesk::ui {
namespace {

// These repeat the private codes in the key table and have to change together with them. kTab has
// no entry there, which is what the "tab" row relies on.
constexpr int kEnter = 1, kBackspace = 3, kTab = 4, kDelete = 6, kHome = 8, kEnd = 9, kPageUp = 10,
              kPageDown = 11, kLeft = 12, kRight = 13, kUp = 14, kDown = 15;
constexpr uint32_t S = 1, C = 2, A = 4;
// Must give the same numbers as the editor's own letter(): key('c') is 52.
constexpr int key(char c) { return 50 + (c - 'a'); }

// One key event. Leaving out mods means no modifier, so {kLeft} is a plain Left.
struct press {
  int key;
  uint32_t mods = 0;
};

// Rows with several presses build up state, such as cut, undo, redo. For example, "ctrl shift z"
// cuts "ab" from "abc", undoes to "abc", then redoes to "c" with the caret at 0.
TEST(EditorKeys, Table) {
  // An "e" followed by a combining accent: two characters in three bytes, but one grapheme. Right
  // therefore crosses both at once, while Backspace removes the accent alone.
  const std::string acute = "e\xCC\x81";
  struct tc {
    const char* name;
    std::string text;
    // With password set, word motion has no word boundaries to stop at: Ctrl+Backspace from 5 in
    // "one two" deletes back to 0 and leaves "wo".
    bool multi, password;
    // Offsets count characters, not bytes, so the end of "a" plus the accented letter is 3
    // although the string has 4 bytes.
    int64_t caret, anchor;
    std::vector<press> keys;
    std::string wantText;
    int64_t wantCaret, wantAnchor;
    bool handled;  // of the last key
  } cases[] = {
      {"left", "abc", false, false, 2, 2, {{kLeft}}, "abc", 1, 1, true},
      {"shift left extends", "abc", false, false, 2, 2, {{kLeft, S}, {kLeft, S}}, "abc", 0, 2, true},
      {"left collapses a selection", "abcd", false, false, 3, 1, {{kLeft}}, "abcd", 1, 1, true},
      {"right collapses a selection", "abcd", false, false, 1, 3, {{kRight}}, "abcd", 3, 3, true},
      {"right over a combining mark", "a" + acute, false, false, 1, 1, {{kRight}}, "a" + acute, 3, 3, true},
      {"right over CR LF", "ab\r\ncd", true, false, 2, 2, {{kRight}}, "ab\r\ncd", 4, 4, true},
      {"left at 0 is consumed", "ab", false, false, 0, 0, {{kLeft}}, "ab", 0, 0, true},
      {"alt left is not handled", "ab", false, false, 1, 1, {{kLeft, A}}, "ab", 1, 1, false},
      {"ctrl right by word", "one two", false, false, 0, 0, {{kRight, C}}, "one two", 3, 3, true},
      {"ctrl shift left by word", "one two", false, false, 7, 7, {{kLeft, C | S}}, "one two", 4, 7, true},
      {"home", "ab\ncd", true, false, 4, 4, {{kHome}}, "ab\ncd", 3, 3, true},
      {"shift end", "ab\ncd", true, false, 3, 3, {{kEnd, S}}, "ab\ncd", 5, 3, true},
      {"ctrl home", "ab\ncd", true, false, 4, 4, {{kHome, C}}, "ab\ncd", 0, 0, true},
      {"ctrl end", "ab\ncd", true, false, 0, 0, {{kEnd, C}}, "ab\ncd", 5, 5, true},
      {"up in single-line", "ab", false, false, 1, 1, {{kUp}}, "ab", 1, 1, false},
      {"ctrl down to the next paragraph", "ab\ncd\nef", true, false, 1, 1, {{kDown, C}}, "ab\ncd\nef", 3, 3, true},
      {"ctrl up to the paragraph start", "ab\ncd", true, false, 4, 4, {{kUp, C}}, "ab\ncd", 3, 3, true},
      {"ctrl up from a paragraph start", "ab\ncd", true, false, 3, 3, {{kUp, C}}, "ab\ncd", 0, 0, true},
      {"ctrl up collapses to the selection start", "ab\ncd", true, false, 5, 4, {{kUp, C}}, "ab\ncd", 3, 3, true},
      {"page down in single-line", "ab", false, false, 0, 0, {{kPageDown}}, "ab", 0, 0, false},
      {"ctrl page down claimed by nobody else", "ab", false, false, 0, 0, {{kPageDown, C}}, "ab", 0, 0, false},
      {"backspace", "abc", false, false, 2, 2, {{kBackspace}}, "ac", 1, 1, true},
      {"backspace takes the accent first", "a" + acute, false, false, 3, 3, {{kBackspace}}, "ae", 2, 2, true},
      {"then the letter", "a" + acute, false, false, 3, 3, {{kBackspace}, {kBackspace}}, "a", 1, 1, true},
      {"backspace at 0 is consumed", "ab", false, false, 0, 0, {{kBackspace}}, "ab", 0, 0, true},
      {"backspace deletes the selection", "abcd", false, false, 1, 3, {{kBackspace}}, "ad", 1, 1, true},
      {"ctrl backspace by word", "one two", false, false, 7, 7, {{kBackspace, C}}, "one ", 4, 4, true},
      {"ctrl backspace in a password field", "one two", false, true, 5, 5, {{kBackspace, C}}, "wo", 0, 0, true},
      {"ctrl delete in a password field", "one two", false, true, 2, 2, {{kDelete, C}}, "on", 2, 2, true},
      {"delete", "abc", false, false, 1, 1, {{kDelete}}, "ac", 1, 1, true},
      {"delete CR LF together", "ab\r\ncd", true, false, 2, 2, {{kDelete}}, "abcd", 2, 2, true},
      {"ctrl delete by word", "one two", false, false, 3, 3, {{kDelete, C}}, "one", 3, 3, true},
      {"ctrl a", "abc", false, false, 1, 1, {{key('a'), C}}, "abc", 3, 0, true},
      {"ctrl a in an empty field is consumed", "", false, false, 0, 0, {{key('a'), C}}, "", 0, 0, true},
      {"ctrl shift a", "abc", false, false, 1, 1, {{key('a'), C | S}}, "abc", 1, 1, false},
      {"ctrl alt c", "abc", false, false, 0, 2, {{key('c'), C | A}}, "abc", 0, 2, false},
      {"ctrl x", "abc", false, false, 0, 2, {{key('x'), C}}, "c", 0, 0, true},
      {"ctrl z", "abc", false, false, 0, 2, {{key('x'), C}, {key('z'), C}}, "abc", 0, 2, true},
      {"ctrl shift z", "abc", false, false, 0, 2, {{key('x'), C}, {key('z'), C}, {key('z'), C | S}}, "c", 0, 0, true},
      {"ctrl y", "abc", false, false, 0, 2, {{key('x'), C}, {key('z'), C}, {key('y'), C}}, "c", 0, 0, true},
      {"ctrl shift y", "abc", false, false, 0, 2, {{key('x'), C}, {key('z'), C}, {key('y'), C | S}}, "abc", 0, 2, false},
      {"undo with no history is consumed", "abc", false, false, 3, 3, {{key('z'), C}}, "abc", 3, 3, true},
      {"enter in multi-line", "ab", true, false, 1, 1, {{kEnter}}, "a\nb", 2, 2, true},
      {"shift enter in multi-line", "ab", true, false, 1, 1, {{kEnter, S}}, "a\nb", 2, 2, true},
      {"enter without submit", "ab", false, false, 1, 1, {{kEnter}}, "ab", 1, 1, false},
      {"ctrl enter in single-line", "ab", false, false, 1, 1, {{kEnter, C}}, "ab", 1, 1, false},
      {"tab", "ab", false, false, 1, 1, {{kTab}}, "ab", 1, 1, false},
  };
  // c.name is streamed into the expectations because a failure inside the loop would not otherwise
  // tell which row it came from.
  for (const auto& c : cases) {
    auto v = reactive::NewSignal(c.text);
    std::string clip;
    editHost h;
    h.readClipboard = [&clip] { return clip; };
    h.writeClipboard = [&clip](const std::string& s) { clip = s; };
    textEdit ed(h, &v, nullptr, c.multi);
    ed.password = c.password;
    // select takes the anchor first, the reverse of the field order in the table. Swapping them
    // would still pass for rows with a collapsed caret.
    ed.select(c.anchor, c.caret);
    bool handled = false;
    // Overwritten on each press, so only the last key's result is compared; earlier presses are
    // checked through the state they leave.
    for (const auto& p : c.keys) handled = ed.editKey({.Key = p.key, .Mods = p.mods});
    EXPECT_EQ(ed.string(), c.wantText) << c.name;
    EXPECT_EQ(ed.caretAt(), c.wantCaret) << c.name;
    EXPECT_EQ(ed.anchorAt(), c.wantAnchor) << c.name;
    EXPECT_EQ(handled, c.handled) << c.name;
  }
}

// Enter submits a single-line field with or without Shift, and a multi-line one only with Ctrl.
// Plain Enter in multi-line mode inserts a line break, so the count stays at 0.
TEST(EditorKeys, EnterSubmitsByMode) {
  struct tc {
    bool multi;
    uint32_t mods;
    bool submits;
  } cases[] = {
      {false, 0, true}, {false, S, true}, {false, C, false}, {true, 0, false}, {true, C, true}, {true, C | S, true},
  };
  for (const auto& c : cases) {
    auto v = reactive::NewSignal(std::string("ab"));
    // An empty host is enough, as Enter never touches the clipboard.
    textEdit ed(editHost{}, &v, nullptr, c.multi);
    int submitted = 0;
    ed.submit = [&submitted] { ++submitted; };
    ed.editKey({.Key = kEnter, .Mods = c.mods});
    EXPECT_EQ(submitted, c.submits ? 1 : 0) << c.multi << " " << c.mods;
  }
}

// The steps share one editor and depend on their order: the caret starts at 1, is extended to 0,
// then moves to 3.
TEST(EditorKeys, PageKeysWithModifiersOnlyAsUnclaimed) {
  auto v = reactive::NewSignal(std::string("abc"));
  textEdit ed(editHost{}, &v, nullptr, false);
  ed.select(1, 1);
  // Shift alone is not a modifier that the second pass accepts, so the caret stays at 1 for the
  // next step.
  EXPECT_FALSE(ed.unclaimedKey({.Key = kPageUp, .Mods = S}));
  EXPECT_TRUE(ed.unclaimedKey({.Key = kPageUp, .Mods = C | S}));
  // Page Up in a single line goes to 0. Shift kept the anchor at 1, so the selection is 0 to 1.
  EXPECT_EQ(ed.sel(), (std::pair<int64_t, int64_t>{0, 1}));
  EXPECT_TRUE(ed.unclaimedKey({.Key = kPageDown, .Mods = C}));
  EXPECT_EQ(ed.caretAt(), 3);
  // Left is refused here although editKey would handle it: the second pass is for page keys only.
  EXPECT_FALSE(ed.unclaimedKey({.Key = kLeft, .Mods = C}));
  // Set last, because a read-only editor refuses even the combinations that worked above.
  ed.readOnly = true;
  EXPECT_FALSE(ed.unclaimedKey({.Key = kPageUp, .Mods = C}));
}

}  // namespace
}  // namespace vesk::ui
