#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "framework/internal/reactive/reactive.h"
#include "framework/internal/platform/surface_event.h"
#include "framework/ui/editor.h"
#include "framework/ui/editor_node.h"

namespace vesk::ui {
namespace {

using platform::TextRange;

struct imeFixture {
  explicit imeFixture(std::string v) : value(reactive::NewSignal(std::move(v))) {
    ed = std::make_unique<textEdit>(editHost{}, &value, nullptr, false);
  }
  reactive::Signal<std::string> value;
  std::unique_ptr<textEdit> ed;
};

bool same(TextRange a, TextRange b) { return a.Start == b.Start && a.End == b.End; }

const std::string kSmile = "\xF0\x9F\x98\x80";  // two UTF-16 units

TEST(ImeClient, VirtualTextPutsTheMarkedTextAtTheCaret) {
  imeFixture f("ab");
  f.ed->select(1, 1);
  f.ed->SetMarkedText(std::nullopt, "xy", {2, 2});
  auto [marked, on] = f.ed->MarkedRange();
  EXPECT_TRUE(on);
  EXPECT_TRUE(same(marked, {1, 3}));
  auto [text, actual] = f.ed->TextForRange({0, 4});
  EXPECT_EQ(text, "axyb");
  EXPECT_TRUE(same(actual, {0, 4}));
  EXPECT_TRUE(same(f.ed->Selection().Range, {3, 3}));
  EXPECT_EQ(f.ed->string(), "ab");  // the document is untouched
  struct tc {
    TextRange in;
    std::string text;
    TextRange out;
  } cases[] = {
      {{0, 2}, "ax", {0, 2}}, {{2, 4}, "yb", {2, 4}}, {{3, 9}, "b", {3, 4}},
      {{5, 2}, "yb", {2, 4}}, {{-3, 1}, "a", {0, 1}},
  };
  for (const auto& c : cases) {
    auto [t, r] = f.ed->TextForRange(c.in);
    EXPECT_EQ(t, c.text) << c.in.Start << "," << c.in.End;
    EXPECT_TRUE(same(r, c.out)) << c.in.Start << "," << c.in.End;
  }
}

TEST(ImeClient, AstralCharactersCountTwoUnitsAndRoundDown) {
  imeFixture f(kSmile + "a");
  EXPECT_TRUE(same(f.ed->Selection().Range, {3, 3}));
  auto [text, actual] = f.ed->TextForRange({1, 3});
  EXPECT_EQ(text, kSmile + "a");
  EXPECT_TRUE(same(actual, {0, 3}));
  // The same rules inside the marked text.
  f.ed->select(0, 0);
  f.ed->SetMarkedText(std::nullopt, kSmile + kSmile, {3, 3});
  EXPECT_TRUE(same(f.ed->Selection().Range, {2, 2}));
  EXPECT_EQ(f.ed->compositionCaret(), 1);
  EXPECT_EQ(f.ed->virtualRune(3), 1);
  EXPECT_EQ(f.ed->virtualRune(5), 2);  // past the marked text: the document's smile
  EXPECT_EQ(f.ed->virtualUnits(3), 6);
}

TEST(ImeClient, InvalidBytesReachTheInputMethodAsReplacementCharacters) {
  imeFixture f("a\xE2\x82" "b\xFF");
  auto [text, actual] = f.ed->TextForRange({0, 10});
  EXPECT_EQ(text, "a\xEF\xBF\xBD\xEF\xBF\xBD" "b\xEF\xBF\xBD");
  EXPECT_TRUE(same(actual, {0, 5}));
  EXPECT_EQ(f.ed->string(), "a\xE2\x82" "b\xFF");
}

TEST(ImeClient, ACompositionIsOneUndoStep) {
  imeFixture f("");
  f.ed->SetMarkedText(std::nullopt, "\xE3\x81\x8B", {1, 1});
  f.ed->SetMarkedText(std::nullopt, "\xE3\x81\x8B\xE3\x82\x93", {2, 2});
  EXPECT_EQ(f.ed->string(), "");
  f.ed->ReplaceText(std::nullopt, "\xE6\xBC\xA2\xE5\xAD\x97");
  EXPECT_EQ(f.ed->string(), "\xE6\xBC\xA2\xE5\xAD\x97");
  EXPECT_EQ(f.value.Peek(), "\xE6\xBC\xA2\xE5\xAD\x97");
  EXPECT_EQ(f.ed->caretAt(), 2);
  EXPECT_FALSE(f.ed->inTransaction());
  EXPECT_EQ(f.ed->history().undo.size(), 1u);
  f.ed->Command("undo", true);
  EXPECT_EQ(f.ed->string(), "");
}

TEST(ImeClient, MarkingOverASelectedWordDeletesItAndUndoRestoresIt) {
  imeFixture f("one two");
  f.ed->select(4, 7);
  f.ed->SetMarkedText(std::nullopt, "x", {1, 1});
  EXPECT_EQ(f.ed->string(), "one ");
  f.ed->UnmarkText();
  EXPECT_TRUE(f.ed->inTransaction());
  f.ed->ReplaceText(std::nullopt, "");
  EXPECT_EQ(f.ed->string(), "one x");
  EXPECT_EQ(f.ed->history().undo.size(), 1u);
  f.ed->Command("undo", true);
  EXPECT_EQ(f.ed->string(), "one two");
}

TEST(ImeClient, UndoDuringACompositionEndsItsTransaction) {
  imeFixture f("one two");
  f.ed->select(4, 7);
  f.ed->SetMarkedText(std::nullopt, "x", {1, 1});  // deletes "two": one step
  f.ed->Command("undo", true);
  EXPECT_EQ(f.ed->string(), "one two");
  EXPECT_EQ(f.ed->composition(), "");
  f.ed->select(7, 7);
  f.ed->ReplaceText(std::nullopt, "!");
  EXPECT_EQ(f.ed->string(), "one two!");
  f.ed->Command("undo", true);
  EXPECT_EQ(f.ed->string(), "one two");
}

// Select all, a paste, password mode and a selection set by assistive
// technology cancel a composition like undo does: what is typed after them is a step of its own,
// not part of the cancelled composition's step.
TEST(ImeClient, CancellingACompositionEndsItsTransaction) {
  struct tc {
    const char* name;
    std::function<void(editorWidget&)> cancel;
    const char* typed;  // after "!" goes in where the cancel left the caret
    const char* undone;
  } cases[] = {
      {"select all", [](editorWidget& w) { w.editor().Command("selectAll", true); }, "!", "one "},
      {"paste", [](editorWidget& w) { w.editor().Command("paste", true); }, "one P!", "one P"},
      {"password mode", [](editorWidget& w) { w.editor().setPassword(true); }, "one !", "one "},
      {"assistive selection",
       [](editorWidget& w) {
         platform::SurfaceEvent ev;
         ev.Action = platform::ActSelectText;
         ev.From = ev.To = 0;
         w.accessEdit(ev);
       },
       "!one ", "one "},
  };
  for (const auto& c : cases) {
    auto value = reactive::NewSignal(std::string("one two"));
    editHost h;
    h.readClipboard = [] { return std::string("P"); };
    editorWidget w(std::make_unique<textEdit>(h, &value, nullptr, false));
    textEdit& ed = w.editor();
    ed.select(4, 7);
    ed.SetMarkedText(std::nullopt, "x", {1, 1});  // deletes "two": one step
    c.cancel(w);
    EXPECT_EQ(ed.composition(), "") << c.name;
    EXPECT_FALSE(ed.inTransaction()) << c.name;
    ed.ReplaceText(std::nullopt, "!");
    EXPECT_EQ(ed.string(), c.typed) << c.name;
    ed.Command("undo", true);
    EXPECT_EQ(ed.string(), c.undone) << c.name;
  }
}

TEST(ImeClient, ReplaceTextWithARangeCommitsFirst) {
  imeFixture f("abc");
  f.ed->select(3, 3);
  f.ed->SetMarkedText(std::nullopt, "zz", {2, 2});
  f.ed->ReplaceText(TextRange{5, 0}, "Q");  // reversed: [0, 5) of "abczz"
  EXPECT_EQ(f.ed->string(), "Q");
  EXPECT_EQ(f.ed->composition(), "");
  EXPECT_FALSE(f.ed->inTransaction());
}

TEST(ImeClient, EmptyComposeCancelsWithoutAStep) {
  imeFixture f("ab");
  f.ed->compose("k", 1, false, 0, 0);
  EXPECT_TRUE(f.ed->inTransaction());
  EXPECT_EQ(f.ed->compositionCaret(), 1);
  f.ed->compose("", 0, false, 0, 0);
  EXPECT_FALSE(f.ed->inTransaction());
  EXPECT_EQ(f.ed->string(), "ab");
  EXPECT_TRUE(f.ed->history().undo.empty());
  // A composition that arrives as events and ends in text is one step too.
  f.ed->compose("k", 9, false, 0, 0);
  EXPECT_EQ(f.ed->compositionCaret(), 1);  // clamped into the marked text
  f.ed->insert("K", false, 0, 0);
  EXPECT_EQ(f.ed->string(), "abK");
  f.ed->Command("undo", true);
  EXPECT_EQ(f.ed->string(), "ab");
}

// An input method may cancel by marking nothing instead of sending an empty
// composition; either way a cancel that never edited leaves no transaction, so
// the characters typed next are one undo step like any other typing.
TEST(ImeClient, CancelledCompositionLeavesTypingItsOwnStep) {
  struct tc {
    const char* name;
    std::function<void(textEdit&)> start, cancel;
  } cases[] = {
      {"marked text emptied",
       [](textEdit& ed) { ed.SetMarkedText(std::nullopt, "k", {1, 1}); },
       [](textEdit& ed) { ed.SetMarkedText(std::nullopt, "", {0, 0}); }},
      {"empty composition event",
       [](textEdit& ed) { ed.compose("k", 1, false, 0, 0); },
       [](textEdit& ed) { ed.compose("", 0, false, 0, 0); }},
  };
  for (const auto& c : cases) {
    imeFixture f("ab");
    c.start(*f.ed);
    c.cancel(*f.ed);
    EXPECT_EQ(f.ed->composition(), "") << c.name;
    EXPECT_FALSE(f.ed->inTransaction()) << c.name;
    f.ed->insert("z", false, 0, 0);
    f.ed->insert("w", false, 0, 0);
    EXPECT_EQ(f.ed->string(), "abzw") << c.name;
    EXPECT_EQ(f.ed->history().undo.size(), 1u) << c.name;
    f.ed->Command("undo", true);
    EXPECT_EQ(f.ed->string(), "ab") << c.name;
  }
}

TEST(ImeClient, BlurDropsTheMarkedText) {
  imeFixture f("ab");
  f.ed->SetMarkedText(std::nullopt, "xy", {0, 0});
  f.ed->blur();
  EXPECT_EQ(f.ed->composition(), "");
  EXPECT_EQ(f.ed->string(), "ab");
  EXPECT_FALSE(f.ed->inTransaction());
  EXPECT_FALSE(f.ed->MarkedRange().second);
}

TEST(ImeClient, SetTextSelectionCommitsAndRoundsDown) {
  imeFixture f(kSmile + "ab");
  f.ed->SetTextSelection({4, 1});  // unit 1 is inside the smile
  EXPECT_EQ(f.ed->anchorAt(), 0);
  EXPECT_EQ(f.ed->caretAt(), 3);
  EXPECT_TRUE(same(f.ed->Selection().Range, {0, 4}));
  f.ed->select(3, 1);
  EXPECT_TRUE(f.ed->Selection().Reversed);
}

TEST(ImeClient, ReadOnlyIgnoresChangesButAnswersReads) {
  imeFixture f("ab");
  f.ed->readOnly = true;
  f.ed->SetMarkedText(std::nullopt, "x", {1, 1});
  f.ed->ReplaceText(std::nullopt, "y");
  f.ed->compose("z", 1, false, 0, 0);
  EXPECT_EQ(f.ed->string(), "ab");
  EXPECT_EQ(f.ed->TextForRange({0, 2}).first, "ab");
}

}  // namespace
}  // namespace vesk::ui
