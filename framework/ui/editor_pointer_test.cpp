/*
 * Checks how a textEdit turns presses, drags, context-menu clicks and a rebuild into an anchor and
 * a caret, driving it with character positions and no window. Most tests put the text in a
 * reactive signal, build an editor on it with on(), call pressAt and then dragTo, and read the
 * selection back. anchorAt and caretAt keep its direction, while sel gives the lower end first. A
 * drag continues the press before it, with that press's unit and origin, so the press has to come
 * first.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <fmt/format.h>

#include "framework/internal/reactive/reactive.h"
#include "framework/ui/editor.h"

namespace vesk::ui {
namespace {

// The editor is handed the address of v, so the signal has to outlive it: declare it before the
// editor. The empty editHost leaves the clock and clipboard callbacks unset.
std::unique_ptr<textEdit> on(reactive::Signal<std::string>& v, bool multi = false) {
  return std::make_unique<textEdit>(editHost{}, &v, nullptr, multi);
}

using range = std::pair<int64_t, int64_t>;

TEST(EditorPointer, PressesAndDragsSelectByUnit) {
  struct tc {
    const char* name;
    std::string text;
    bool password;
    int clicks;
    int64_t press, drag;  // drag < 0: no drag
    int64_t anchor, caret;
  } cases[] = {
      {"single click places the caret", "one two three", false, 1, 5, -1, 5, 5},
      {"single click drag", "one two three", false, 1, 5, 9, 5, 9},
      {"double click selects the word", "one two three", false, 2, 5, -1, 4, 7},
      {"drag right extends by words", "one two three", false, 2, 5, 10, 4, 13},
      {"drag left keeps the first word", "one two three", false, 2, 5, 1, 7, 0},
      {"drag inside the first word", "one two three", false, 2, 5, 6, 4, 7},
      {"triple click takes the line feed", "one two\nthree", false, 3, 2, -1, 0, 8},
      {"four clicks are three", "one two\nthree", false, 4, 10, -1, 8, 13},
      {"double click in a password field", "one two", true, 2, 1, -1, 0, 7},
  };
  for (const auto& c : cases) {
    auto v = reactive::NewSignal(c.text);
    // Multi-line, because the triple-click rows need the line feed to end a paragraph: "one two"
    // and its line feed are 0..8.
    auto ed = on(v, true);
    ed->password = c.password;
    // Two clicks at 5 take the word 4..7. A drag right to 10 keeps the anchor at 4 and moves the
    // caret to 13; a drag left to 1 flips the anchor to 7 and the caret to 0, so the first word
    // stays selected both ways.
    ed->pressAt(c.press, c.clicks, false);
    if (c.drag >= 0) ed->dragTo(c.drag);
    EXPECT_EQ(ed->anchorAt(), c.anchor) << c.name;
    EXPECT_EQ(ed->caretAt(), c.caret) << c.name;
  }
}

TEST(EditorPointer, ShiftClickExtendsFromTheAnchorByCharacter) {
  auto v = reactive::NewSignal(std::string("one two three"));
  auto ed = on(v);
  ed->pressAt(5, 2, false);  // "two": anchor 4
  // Shift keeps the anchor at 4 and moves only the caret, to 10 itself and not to an edge of
  // "three".
  ed->pressAt(10, 1, true);
  EXPECT_EQ(ed->sel(), (range{4, 10}));
  ed->dragTo(2);
  EXPECT_EQ(ed->sel(), (range{2, 4}));
  // A double click with Shift selects its word like one without.
  ed->pressAt(10, 2, true);
  EXPECT_EQ(ed->sel(), (range{8, 13}));
}

// The button stays down while the keyboard or the input method shortens the
// text; the drag that follows must not select past its end.
TEST(EditorPointer, ADragAfterTheTextShrankStaysInsideIt) {
  struct tc {
    const char* name;
    void (*shrink)(textEdit&);
  } cases[] = {
      {"everything deleted", [](textEdit& ed) { ed.Command("selectAll", true), ed.Command("delete", true); }},
      {"typed over", [](textEdit& ed) { ed.select(0, 13), ed.insert("x", false, 0, 0); }},
      {"a composition over the selection", [](textEdit& ed) { ed.select(2, 13), ed.compose("", 1, false, 0, 0); }},
      {"Backspace at the end", [](textEdit& ed) { ed.select(13, 13), ed.edit(12, 13, "", editKind::deleted); }},
  };
  for (const auto& c : cases) {
    for (int clicks : {1, 2}) {
      // 0 lies before the pressed word and 20 past the original 13 characters, so the drag is
      // tried in both directions.
      for (int64_t drag : {0, 20}) {
        auto v = reactive::NewSignal(std::string("one two three"));
        auto ed = on(v);
        ed->pressAt(10, clicks, false);  // in "three"
        c.shrink(*ed);
        ed->dragTo(drag);
        const std::string where = fmt::format("{}, {} clicks, drag to {}", c.name, clicks, drag);
        // Only the bounds are checked, as the selection differs by row. After "typed over" the
        // text has one character, so an anchor kept from the press at 10 would fail here.
        EXPECT_LE(ed->anchorAt(), ed->n()) << where;
        EXPECT_LE(ed->caretAt(), ed->n()) << where;
      }
    }
  }
}

TEST(EditorPointer, PressCommitsTheComposition) {
  auto v = reactive::NewSignal(std::string("ab"));
  auto ed = on(v);
  ed->SetMarkedText(std::nullopt, "xy", {2, 2});
  // The press first puts "xy" into the text at 2, where it was being composed, and then sets the
  // caret to 0.
  ed->pressAt(0, 1, false);
  EXPECT_EQ(ed->string(), "abxy");
  EXPECT_EQ(ed->composition(), "");
  EXPECT_EQ(ed->caretAt(), 0);
}

TEST(EditorPointer, ContextMenuCaret) {
  struct tc {
    const char* name;
    bool keyboard;
    int64_t at;
    range sel;
  } cases[] = {
      {"inside the selection", false, 5, {4, 7}},
      {"at the selection end", false, 7, {4, 7}},
      {"outside the selection", false, 10, {10, 10}},
      {"menu key", true, 10, {4, 7}},
  };
  for (const auto& c : cases) {
    auto v = reactive::NewSignal(std::string("one two three"));
    auto ed = on(v);
    ed->select(4, 7);
    // A click within 4..7, its end included, keeps the selection; one at 10 collapses it there.
    // The menu key keeps it whatever the position.
    ed->menuAt(c.keyboard, c.at);
    EXPECT_EQ(ed->sel(), c.sel) << c.name;
  }
}

TEST(EditorPointer, CarryOverTakesCaretAndHistoryOnlyWhenInStep) {
  auto v = reactive::NewSignal(std::string("user"));
  auto old = on(v);
  old->insert("x", false, 0, 0);
  old->select(1, 3);
  // The rebuilt input sees the same value.
  auto fresh = on(v);
  ASSERT_TRUE(fresh->carry(old.get()));
  EXPECT_EQ(fresh->sel(), (range{1, 3}));
  // The steps move to the new editor instead of being copied.
  EXPECT_TRUE(old->history().undo.empty());
  EXPECT_TRUE(fresh->Command("undo", true));
  EXPECT_EQ(fresh->string(), "user");

  struct tc {
    const char* name;
    bool otherSignal, multi, composing, changedText;
  } refused[] = {
      {"another value", true, false, false, false},
      {"another mode", false, true, false, false},
      {"text being composed", false, false, true, false},
      {"the text changed during the rebuild", false, false, false, true},
  };
  for (const auto& c : refused) {
    auto value = reactive::NewSignal(std::string("abc"));
    auto other = reactive::NewSignal(std::string("abc"));
    auto prev = on(value);
    prev->insert("d", false, 0, 0);
    prev->select(0, 1);
    if (c.composing) prev->SetMarkedText(std::nullopt, "k", {1, 1});
    if (c.changedText) value.Set("zzzz");
    auto next = on(c.otherSignal ? other : value, c.multi);
    EXPECT_FALSE(next->carry(prev.get())) << c.name;
    // A refused carry leaves the new editor as built, with the caret at the end, and leaves the
    // old one its steps.
    EXPECT_EQ(next->caretAt(), next->n()) << c.name;
    EXPECT_TRUE(next->history().undo.empty()) << c.name;
    EXPECT_FALSE(prev->history().undo.empty()) << c.name;
  }
}

}  // namespace
}  // namespace vesk::ui
