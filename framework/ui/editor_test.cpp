/*
 * Tests the text model behind an input: editing, line breaks, undo history, clipboard commands,
 * caret steps and the binding to a string signal or a TextBuffer. Nearly all tests go through a
 * fixture that owns the value, a clock moved by hand and a clipboard, and compare the editor's
 * text, caret and history after a few calls. Positions count characters, not bytes, so many
 * expected numbers follow from how the bytes of a string decode. Changes made to the value from
 * outside reach an editor only after watch(). Two editors on one buffer show what happens when
 * their commits collide.
 */
#include "framework/ui/editor.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "framework/internal/reactive/reactive.h"

namespace vesk::ui {
namespace {

// An editor on a string signal with a hand-driven clock and an in-memory
// clipboard.
struct fixture {
  // The callbacks capture this, so a fixture must stay where it was built and cannot be copied or
  // moved. Both the signal and these callbacks have to exist before the editor is made.
  explicit fixture(std::string v, bool multi = false) : value(reactive::NewSignal(std::move(v))) {
    editHost h;
    h.now = [this] { return clock; };
    h.readClipboard = [this] { return clip; };
    h.writeClipboard = [this](const std::string& s) { clip = s; };
    h.userChanged = [this] { ++userChanges; };
    ed = std::make_unique<textEdit>(h, &value, nullptr, multi);
  }
  void type(const std::string& s) { ed->insert(s, false, 0, 0); }
  // Removes the selection, or the one character before the caret, and not a whole cluster as
  // prevGrapheme would step. At position 0 the range is empty. The kind editKind::deleted is what
  // lets repeated calls merge into one undo step.
  void backspace() {
    auto [a, b] = ed->sel();
    if (a == b) a = std::max<int64_t>(a - 1, 0);
    ed->edit(a, b, "", editKind::deleted);
  }

  // Declared before ed and so destroyed after it, as the editor points at this signal.
  reactive::Signal<std::string> value;
  int64_t clock = 0;
  std::string clip;
  int userChanges = 0;
  std::unique_ptr<textEdit> ed;
};

constexpr int64_t kSecond = 1'000'000'000;

TEST(TextEdit, NewEditorPutsTheCaretAtTheEnd) {
  fixture f("abc");
  EXPECT_EQ(f.ed->caretAt(), 3);
  EXPECT_EQ(f.ed->anchorAt(), 3);
  EXPECT_EQ(f.ed->count(), 1);
}

TEST(TextEdit, CleanTurnsLineBreaksByMode) {
  struct tc {
    bool multi;
    std::string in, out;
  } cases[] = {
      {false, "a\r\nb", "a b"},    {true, "a\r\nb", "a\nb"},     {true, "a\rb", "a\nb"},
      {true, "a\r\r\nb", "a\n\nb"}, {false, "a\nb\n", "a b "},   {true, "plain", "plain"},
  };
  for (const auto& c : cases) {
    fixture f("", c.multi);
    // A CR LF pair is one break and so is a lone CR: in "a\r\r\nb" the first CR stands alone and
    // the rest is a pair, giving two line feeds. Single-line mode puts one space for each break.
    EXPECT_EQ(f.ed->clean(c.in), c.out) << c.in;
  }
}

TEST(TextEdit, InsertedLineBreaksMakeParagraphsOnlyInMultiLine) {
  fixture one(""), multi("", true);
  one.type("a\r\nb");
  multi.type("a\r\nb");
  EXPECT_EQ(one.ed->string(), "a b");
  EXPECT_EQ(one.ed->count(), 1);
  EXPECT_EQ(multi.ed->string(), "a\nb");
  EXPECT_EQ(multi.ed->count(), 2);
  EXPECT_EQ(multi.ed->paragraphs().size(), 2u);
  EXPECT_EQ(multi.value.Peek(), "a\nb");
}

TEST(TextEdit, ParagraphEdgesAndCrLf) {
  fixture f("ab\r\ncd\n\nx", true);
  struct tc {
    int64_t p, start, end;
  } cases[] = {{0, 0, 3}, {1, 4, 6}, {2, 7, 7}, {3, 8, 9}};
  ASSERT_EQ(f.ed->count(), 4);
  for (const auto& c : cases) {
    // An edge leaves out the line feed but keeps a CR. In "ab\r\ncd\n\nx" the CR is character 2
    // and its LF 3, so the first paragraph is 0..3 and the second starts at 4. The blank one is
    // the empty range 7..7.
    EXPECT_EQ(f.ed->edges(c.p), (std::pair<int64_t, int64_t>{c.start, c.end})) << c.p;
    EXPECT_EQ(f.ed->paraOf(c.start), c.p);
  }
  // A position past the end falls to the last paragraph.
  EXPECT_EQ(f.ed->paraOf(100), 3);
  EXPECT_EQ(f.ed->paraText(0), "ab\r");
}

TEST(TextEdit, EditInsideAParagraphKeepsItsHeightAsAnEstimate) {
  fixture f("ab\ncd\nef", true);
  f.ed->markLaid(0, 20);
  f.ed->markLaid(1, 30);
  f.ed->markLaid(2, 40);
  f.ed->edit(1, 1, "x", editKind::plain);
  ASSERT_EQ(f.ed->count(), 3);
  // The old height stays as a guess for the changed paragraph while laid turns false; the other
  // two keep their layout, hence a count of 2.
  EXPECT_FLOAT_EQ(f.ed->paragraphs()[0].h, 20);
  EXPECT_FALSE(f.ed->paragraphs()[0].laid);
  EXPECT_TRUE(f.ed->paragraphs()[1].laid);
  EXPECT_EQ(f.ed->laidCount(), 2);
  // Joining two paragraphs changes the count: the heights are unknown again.
  f.ed->edit(3, 4, "", editKind::plain);
  // The inserted "x" moved the first line feed to 3, so removing 3..4 joined "axb" and "cd". Only
  // "ef" is still laid.
  ASSERT_EQ(f.ed->count(), 2);
  EXPECT_FLOAT_EQ(f.ed->paragraphs()[0].h, 0);
  EXPECT_EQ(f.ed->laidCount(), 1);
}

TEST(TextEdit, OutsideValueReplacesOnlyTheChangedPart) {
  struct tc {
    std::string from, to;
  } cases[] = {
      {"one\ntwo\nthree", "one\ntwo\nthreX"},
      {"one\ntwo\nh\xC3\xA9", "one\ntwo\nh\xC3\xA8"},  // shares the lead byte of the last character
      {"one\ntwo\nx\xE2\x82\xAC", "one\ntwo\nx\xE2\x82\xAD"},
  };
  for (const auto& c : cases) {
    fixture f(c.from, true);
    // Subscribes the editor to the signal, so that the Set below reaches its text at once.
    f.ed->watch();
    for (int p = 0; p < 3; ++p) f.ed->markLaid(p, 10);
    f.value.Set(c.to);
    EXPECT_EQ(f.ed->string(), c.to);
    // Only the last paragraph may lose its layout. In the second row the old and new text also
    // share the byte C3, so a comparison by bytes alone would split the last character; the change
    // has to start at the character's beginning.
    EXPECT_EQ(f.ed->laidCount(), 2) << c.to;
    EXPECT_EQ(f.ed->n(), rope::CountRunes(c.to));
  }
}

TEST(TextEdit, FitCountsUtf16UnitsAgainstTheLimit) {
  fixture f("abcd");
  f.ed->maxLen = 5;
  // Four units are used and the limit is 5, so one letter fits. Replacing 0..2 frees two units,
  // and 2 + 3 = 5 lets all of "xyz" in.
  EXPECT_EQ(f.ed->fit(4, 4, "xyz"), "x");
  EXPECT_EQ(f.ed->fit(0, 2, "xyz"), "xyz");
  f.type("\xF0\x9F\x98\x80");  // two units: refused entirely
  EXPECT_EQ(f.ed->string(), "abcd");
  // An insert cut down to nothing must not leave an undo step that would undo nothing.
  EXPECT_TRUE(f.ed->history().undo.empty());
  f.type("x");
  EXPECT_EQ(f.ed->string(), "abcdx");
  f.type("y");
  EXPECT_EQ(f.ed->string(), "abcdx");
}

TEST(TextEdit, InvalidBytesStayAndCountOneCharacterEach) {
  struct tc {
    const char* name;
    std::string bytes;
    // Each byte that cannot be decoded counts as one character, so "\xE2\x82" is 2 even though it
    // looks like the start of a three-byte one.
    int64_t chars;
  } cases[] = {
      {"lone continuation", "\x80", 1},    {"truncated three", "\xE2\x82", 2},
      {"truncated four", "\xF0\x9F\x98", 3}, {"overlong", "\xC0\xAF", 2},
      {"surrogate", "\xED\xA0\x80", 3},     {"F5", "\xF5", 1},
      {"FF", "\xFF", 1},
  };
  for (const auto& c : cases) {
    fixture f("ab");
    f.ed->select(1, 1);
    f.ed->insert(c.bytes, false, 0, 0);
    EXPECT_EQ(f.ed->string(), "a" + c.bytes + "b") << c.name;
    EXPECT_EQ(f.ed->caretAt(), 1 + c.chars) << c.name;
    EXPECT_EQ(f.ed->n(), 2 + c.chars) << c.name;
    // Selecting by that count has to give back the same bytes, which checks the way from
    // characters to bytes as well.
    f.ed->select(1, 1 + c.chars);
    EXPECT_EQ(f.ed->selected(), c.bytes) << c.name;
    f.ed->Command("undo", true);
    EXPECT_EQ(f.ed->string(), "ab") << c.name;
  }
}

TEST(TextEdit, CaretStaysInsideWhenInsertedBytesJoinTheirNeighbours) {
  // A lone lead byte and the continuation bytes typed after it decode as one
  // character once they meet: the caret must count the joined text.
  struct tc {
    const char* name;
    std::string before, typed;
    // at is where the bytes go in; caret and n are counted on the joined text. Alone, "\x82\xAC"
    // is two characters, so adding its own count to position 1 would give 3. Joined with the E2
    // before it the text is one character, and the caret must be 1.
    int64_t at, caret, n;
  } cases[] = {
      {"lead byte before", "\xE2", "\x82\xAC", 1, 1, 1},
      {"lead byte before, text after", "\xE2" "b", "\x82\xAC", 1, 1, 2},
      {"continuations after", "\x82\xAC", "\xE2", 0, 1, 1},
  };
  for (const auto& c : cases) {
    fixture f(c.before);
    f.ed->select(c.at, c.at);
    f.ed->insert(c.typed, false, 0, 0);
    EXPECT_EQ(f.ed->string().size(), c.before.size() + c.typed.size()) << c.name;
    EXPECT_EQ(f.ed->n(), c.n) << c.name;
    EXPECT_EQ(f.ed->caretAt(), c.caret) << c.name;
  }
}

TEST(TextEdit, HugePastesLandWhole) {
  // 8 MiB of lines into a single-line field, 1 MiB without a break into a
  // multi-line one; the keystroke after each is one small edit.
  std::string lines;
  while (lines.size() < (8u << 20)) lines += "abcdefghij\xE4\xB8\xADklmnopqrstuvwxyz0123456789\r\n";
  std::string flat(1u << 20, 'x');
  struct tc {
    bool multi;
    const std::string* clip;
    int64_t paragraphs;
  } cases[] = {{false, &lines, 1}, {true, &flat, 1}};
  for (const auto& c : cases) {
    fixture f("", c.multi);
    f.clip = *c.clip;
    ASSERT_TRUE(f.ed->Command("paste", true));
    const std::string want = f.ed->clean(*c.clip);
    EXPECT_EQ(f.ed->n(), rope::CountRunes(want));
    EXPECT_EQ(f.ed->count(), c.paragraphs);
    EXPECT_EQ(f.ed->caretAt(), f.ed->n());
    EXPECT_EQ(f.value.Peek().size(), want.size());
    f.type("!");
    EXPECT_EQ(f.ed->n(), rope::CountRunes(want) + 1);
    // Compares just the last two characters of the large text. Its last byte is a whole character
    // in both rows: the space made from the final line break, or an "x".
    EXPECT_EQ(f.ed->slice(f.ed->n() - 2, f.ed->n()), want.substr(want.size() - 1) + "!");
    // Takes back only the "!", as typing does not merge into the paste before it.
    f.ed->Command("undo", true);
    EXPECT_EQ(f.ed->n(), rope::CountRunes(want));
  }
}

TEST(TextEdit, TypingRunsMergeOnTheHostClock) {
  struct step {
    char op;  // t type, b backspace, w wait, l left, r right
    std::string s;
    int64_t wait;
  };
  // afterUndo is the text after a single undo, so it shows where the last merged run began. A
  // pause of one nanosecond less than kSecond still merges, and one of exactly kSecond starts a
  // new step. A paste is modelled as an insert of two characters at once.
  struct tc {
    const char* name;
    std::vector<step> steps;
    std::string afterUndo;
  } cases[] = {
      {"quick run", {{'t', "a", 0}, {'w', "", kSecond - 1}, {'t', "b", 0}, {'t', "c", 0}}, ""},
      {"a push at exactly the limit", {{'t', "a", 0}, {'t', "b", 0}, {'w', "", kSecond}, {'t', "c", 0}}, "ab"},
      {"a caret move ends the run",
       {{'t', "a", 0}, {'t', "b", 0}, {'l', "", 0}, {'r', "", 0}, {'t', "c", 0}},
       "ab"},
      {"backspace is a new step", {{'t', "a", 0}, {'t', "b", 0}, {'b', "", 0}}, "ab"},
      {"backspaces merge", {{'t', "abcd", 0}, {'b', "", 0}, {'b', "", 0}, {'b', "", 0}}, "abcd"},
      {"a paste never merges", {{'t', "a", 0}, {'t', "bc", 0}}, "a"},
  };
  for (const auto& c : cases) {
    fixture f("");
    for (const auto& s : c.steps) {
      switch (s.op) {
        case 't': f.type(s.s); break;
        case 'b': f.backspace(); break;
        case 'w': f.clock += s.wait; break;
        // Moving left and then right brings the caret back to where it was, and the run is still
        // broken.
        case 'l': f.ed->select(f.ed->caretAt() - 1, f.ed->caretAt() - 1); break;
        case 'r': f.ed->select(f.ed->caretAt() + 1, f.ed->caretAt() + 1); break;
      }
    }
    EXPECT_TRUE(f.ed->Command("undo", true)) << c.name;
    EXPECT_EQ(f.ed->string(), c.afterUndo) << c.name;
  }
}

TEST(TextEdit, UndoAndRedoRestoreTextCaretAndValue) {
  fixture f("");
  f.type("a");
  f.type("b");
  f.type("c");
  EXPECT_TRUE(f.ed->Command("undo", true));
  // The clock did not move between the three letters, so they are one step and one undo removes
  // them all.
  EXPECT_EQ(f.ed->string(), "");
  EXPECT_EQ(f.value.Peek(), "");
  // With false, Command only tells whether it would apply and changes nothing; here the undo list
  // is already empty.
  EXPECT_FALSE(f.ed->Command("undo", false));
  EXPECT_TRUE(f.ed->Command("redo", true));
  EXPECT_EQ(f.ed->string(), "abc");
  EXPECT_EQ(f.value.Peek(), "abc");
  EXPECT_EQ(f.ed->caretAt(), 3);
  // Any edit clears the redo list.
  f.ed->Command("undo", true);
  f.type("x");
  EXPECT_FALSE(f.ed->Command("redo", false));
  EXPECT_EQ(f.ed->string(), "x");
}

TEST(TextEdit, HistoryKeepsTheNewest200Steps) {
  fixture f("");
  // Plain edits of two characters do not merge, so this makes 201 steps. The oldest is dropped at
  // 200, which is why the first "xy" is still there after every undo.
  for (int i = 0; i < 201; ++i) f.ed->edit(f.ed->n(), f.ed->n(), "xy", editKind::plain);
  EXPECT_EQ(f.ed->history().undo.size(), 200u);
  int undone = 0;
  while (f.ed->Command("undo", true)) ++undone;
  EXPECT_EQ(undone, 200);
  EXPECT_EQ(f.ed->string(), "xy");
}

TEST(TextEdit, OutsideValueClearsRedoButKeepsUndo) {
  fixture f("");
  f.ed->watch();
  f.type("ab");
  f.type("cd");
  // Two inserts of two letters each are two steps. This takes back "cd", which leaves one step on
  // each list for the outside value to act on.
  f.ed->Command("undo", true);
  EXPECT_TRUE(f.ed->Command("redo", false));
  const int before = f.userChanges;
  f.value.Set("zz");
  EXPECT_EQ(f.ed->string(), "zz");
  EXPECT_EQ(f.ed->caretAt(), 2);
  EXPECT_EQ(f.userChanges, before);  // not a user change
  EXPECT_FALSE(f.ed->Command("redo", false));
  // The step left is the one from before "ab", so undo replaces the outside "zz" with the empty
  // text and writes that to the value too.
  EXPECT_TRUE(f.ed->Command("undo", true));
  EXPECT_EQ(f.ed->string(), "");
  EXPECT_EQ(f.value.Peek(), "");
}

// Random edits, undos, redos and outside values against a plain string with
// a plain list of earlier states: the text, its paragraphs, the bound value and
// the caret must agree with the model after every step.
TEST(TextEdit, RandomEditsAndHistoryMatchAPlainModel) {
  // Characters of one to four bytes, a combining accent, CR LF and a joined emoji. All are valid
  // UTF-8, which byteOfRune relies on.
  const std::vector<std::string> pieces = {"a",  "Z",  "\n", "\xC3\xA9", "\xE4\xB8\xAD", "\xF0\x9F\x98\x80",
                                           "e\xCC\x81", "\r\n", "word ", "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7"};
  auto runes = [](const std::string& s) { return rope::CountRunes(s); };
  // Finds the byte where character r starts by counting the bytes that are not continuation bytes.
  // A position at or past the end gives the size, so the result can go straight to substr.
  auto byteOfRune = [&](const std::string& s, int64_t r) -> size_t {
    if (r <= 0) return 0;
    int64_t seen = 0;
    for (size_t i = 0; i < s.size(); ++i) {
      if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
        if (seen == r) return i;
        ++seen;
      }
    }
    return s.size();
  };
  // The text and caret as they were before a step, which is what undo has to bring back.
  struct state {
    std::string text;
    int64_t caret;
  };
  // On a string value (single- and multi-line) and on a buffer.
  for (int mode : {0, 1, 2}) {
    const bool multi = mode > 0, onBuffer = mode == 2;
    // The seeds are fixed, so a failure can be repeated from the mode, seed and step in its
    // message.
    for (uint32_t seed = 1; seed <= 40; ++seed) {
      std::mt19937 rng(seed);
      auto pick = [&](int64_t n) { return static_cast<int64_t>(rng() % static_cast<uint32_t>(n)); };
      fixture f("", multi);
      TextBuffer buf;
      if (onBuffer) f.ed = std::make_unique<textEdit>(editHost{}, nullptr, &buf, true);
      f.ed->watch();
      auto bound = [&] { return onBuffer ? buf.String() : f.value.Peek(); };
      std::string model;
      int64_t caret = 0;
      std::vector<state> undo, redo;
      for (int step = 0; step < 150; ++step) {
        // Two seconds lie beyond the merge limit, so the steps stay separate as they are in the
        // model.
        f.clock += 2 * kSecond;
        const int64_t len = runes(model);
        const int op = static_cast<int>(pick(10));
        std::string what;
        if (op < 6) {
          int64_t a = pick(len + 1), b = pick(len + 1);
          if (a > b) std::swap(a, b);
          std::string t;
          for (int64_t k = pick(4); k > 0; --k) t += pieces[static_cast<size_t>(pick(pieces.size()))];
          if (op == 5 && pick(8) == 0) t = std::string(70000, 'q') + "\xE4\xB8\xAD";
          what = fmt::format("edit {}..{} +{}", a, b, t.size());
          // An edit that removes and inserts nothing is no step: it records nothing and keeps the
          // redo list.
          if (a < b || !t.empty()) {
            undo.push_back({model, caret});
            if (undo.size() > textEdit::kMaxUndo) undo.erase(undo.begin());
            redo.clear();
            const size_t ba = byteOfRune(model, a), bb = byteOfRune(model, b);
            model = model.substr(0, ba) + t + model.substr(bb);
            caret = a + runes(t);
          }
          f.ed->edit(a, b, t, editKind::plain);
        } else if (op == 6 || op == 7) {
          const bool isRedo = op == 7;
          what = isRedo ? "redo" : "undo";
          auto& src = isRedo ? redo : undo;
          auto& dst = isRedo ? undo : redo;
          EXPECT_EQ(f.ed->Command(what, true), !src.empty()) << what;
          if (!src.empty()) {
            // The current state goes to the other list before the saved one replaces it, so an
            // undo can be redone and the other way round.
            dst.push_back({model, caret});
            model = src.back().text;
            caret = src.back().caret;
            src.pop_back();
          }
        } else if (op == 8) {
          // Changed from outside at one spot.
          const int64_t a = pick(len + 1), b = std::min(len, a + pick(3));
          const std::string t = pieces[static_cast<size_t>(pick(pieces.size()))];
          what = fmt::format("outside {}..{} {}", a, b, t);
          const std::string next = model.substr(0, byteOfRune(model, a)) + t + model.substr(byteOfRune(model, b));
          model = next;
          // The caret keeps its character position through an outside change and is only cut back
          // to the new length.
          caret = std::min(caret, runes(model));
          if (onBuffer) {
            // Another writer's commit: every step was taken from an older root.
            undo.clear();
            redo.clear();
            // Committed against the buffer's current version, so it is accepted and the editor
            // sees it as a newer text. On a signal the undo list survives such a change; on a
            // buffer both lists are emptied.
            buf.commit(buf.Snapshot().version(), rope::Build(model));
          } else {
            // The same text again is no change at all.
            if (f.value.Peek() != model) redo.clear();
            f.value.Set(model);
          }
        } else {
          const int64_t a = pick(len + 1);
          what = fmt::format("select {}", a);
          f.ed->select(a, a);
          caret = a;
        }
        const std::string where = fmt::format("mode {} seed {} step {} ({})", mode, seed, step, what);
        ASSERT_EQ(f.ed->string(), model) << where;
        ASSERT_EQ(bound(), model) << where;
        ASSERT_EQ(f.ed->n(), runes(model)) << where;
        ASSERT_EQ(f.ed->caretAt(), caret) << where;
        // In single-line mode the text is one paragraph, even when it contains line feeds.
        const int64_t paras = multi ? std::count(model.begin(), model.end(), '\n') + 1 : 1;
        ASSERT_EQ(f.ed->count(), paras) << where;
        ASSERT_EQ(static_cast<int64_t>(f.ed->paragraphs().size()), paras) << where;
        if (multi) {
          size_t from = 0;
          for (int64_t p = 0; p < paras; ++p) {
            // The last paragraph has no line feed, so find gives npos and the minimum turns that
            // into the end of the text. A CR before the line feed stays part of the paragraph.
            const size_t nl = std::min(model.find('\n', from), model.size());
            ASSERT_EQ(f.ed->paraText(p), model.substr(from, nl - from)) << where << " paragraph " << p;
            from = nl + 1;
          }
        }
      }
    }
  }
}

TEST(TextEdit, OneUndoStepPerComposition) {
  fixture f("x");
  f.ed->beginTransaction();
  f.ed->setComposing("ni");
  f.ed->edit(1, 1, "n", editKind::ime);
  f.ed->edit(2, 2, "i", editKind::ime);
  // Inserting the final text ends the open transaction, so the two composing edits and this insert
  // become one step. The edits "n" and "i" were made as real text here, so they stay in front of
  // the new character.
  f.ed->insert("\xE4\xBD\xA0", false, 0, 0);  // the committed text
  EXPECT_FALSE(f.ed->inTransaction());
  EXPECT_EQ(f.ed->string(), "xni\xE4\xBD\xA0");
  EXPECT_EQ(f.ed->history().undo.size(), 1u);
  f.ed->Command("undo", true);
  EXPECT_EQ(f.ed->string(), "x");
}

TEST(TextEdit, CommandsApplyByStateAndField) {
  // A password field refuses copy and cut but allows delete. A read-only field allows copy and
  // refuses what would change the text. The row that deletes from 3 to 1 has its caret before its
  // anchor.
  struct tc {
    const char* name;
    std::string cmd;
    bool password, readOnly;
    int64_t a, c;
    bool applies;
    std::string text, clip;
  } cases[] = {
      {"copy", "copy", false, false, 0, 2, true, "abcd", "ab"},
      {"copy without selection", "copy", false, false, 2, 2, false, "abcd", "old"},
      {"copy in a password field", "copy", true, false, 0, 2, false, "abcd", "old"},
      {"copy when read-only", "copy", false, true, 0, 2, true, "abcd", "ab"},
      {"cut", "cut", false, false, 1, 3, true, "ad", "bc"},
      {"cut in a password field", "cut", true, false, 1, 3, false, "abcd", "old"},
      {"cut when read-only", "cut", false, true, 1, 3, false, "abcd", "old"},
      {"delete in a password field", "delete", true, false, 3, 1, true, "ad", "old"},
      {"paste over the selection", "paste", false, false, 1, 3, true, "aoldd", "old"},
      {"paste when read-only", "paste", false, true, 1, 3, false, "abcd", "old"},
      {"select all", "selectAll", false, false, 2, 2, true, "abcd", "old"},
      {"unknown", "frobnicate", false, false, 0, 4, false, "abcd", "old"},
  };
  for (const auto& c : cases) {
    fixture f("abcd");
    // A known value on the clipboard shows that a refused copy or cut leaves it alone, and gives
    // paste something to insert.
    f.clip = "old";
    f.ed->password = c.password;
    f.ed->readOnly = c.readOnly;
    f.ed->select(c.a, c.c);
    EXPECT_EQ(f.ed->Command(c.cmd, false), c.applies) << c.name;
    EXPECT_EQ(f.ed->string(), "abcd") << c.name;  // asking changes nothing
    EXPECT_EQ(f.ed->Command(c.cmd, true), c.applies) << c.name;
    EXPECT_EQ(f.ed->string(), c.text) << c.name;
    EXPECT_EQ(f.clip, c.clip) << c.name;
  }
}

TEST(TextEdit, PasteCleansLineBreaksAndHookMayTakeIt) {
  fixture f("");
  f.clip = "one\r\ntwo";
  EXPECT_TRUE(f.ed->Command("paste", true));
  EXPECT_EQ(f.ed->string(), "one two");
  std::string seen;
  // The hook gets the clipboard text as it is, before its line breaks are cleaned. Returning true
  // means it has dealt with the paste, so the editor inserts nothing.
  f.ed->onPaste = [&](const std::string& s) {
    seen = s;
    return true;
  };
  f.ed->Command("paste", true);
  EXPECT_EQ(seen, "one\r\ntwo");
  EXPECT_EQ(f.ed->string(), "one two");
  f.clip = "";
  f.ed->onPaste = nullptr;
  // With an empty clipboard paste does not apply, even though the field can be edited.
  EXPECT_FALSE(f.ed->Command("paste", false));
  f.ed->Command("selectAll", true);
  EXPECT_EQ(f.ed->sel(), (std::pair<int64_t, int64_t>{0, 7}));
}

TEST(TextEdit, ReadOnlyIgnoresEditsButSelects) {
  fixture f("abc");
  f.ed->readOnly = true;
  f.type("x");
  // edit has to respect readOnly by itself, as it can be called without going through insert.
  f.ed->edit(0, 3, "", editKind::plain);
  EXPECT_EQ(f.ed->string(), "abc");
  f.ed->select(0, 3);
  EXPECT_EQ(f.ed->selected(), "abc");
}

TEST(TextEdit, GraphemeStepsOverClustersAndCrLf) {
  const std::string acute = "e\xCC\x81";                             // e + combining acute
  const std::string family = "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA6";  // woman ZWJ boy
  struct tc {
    const char* name;
    std::string text;
    bool multi;
    // prev and next are the stops on either side of from. In "a", "e" with its accent, "b" the
    // letters start at 0, 1 and 3, so from 1 the next stop is 3 and not 2, between letter and
    // accent. Undecodable bytes are a stop each, so 1 goes to 2.
    int64_t from, prev, next;
  } cases[] = {
      {"combining mark", "a" + acute + "b", false, 1, 0, 3},
      {"after the mark", "a" + acute + "b", false, 3, 1, 4},
      {"emoji sequence", "x" + family + "y", false, 1, 0, 4},
      {"before CR LF", "ab\r\ncd", true, 2, 1, 4},
      {"after CR LF", "ab\r\ncd", true, 4, 2, 5},
      {"bare LF", "ab\ncd", true, 3, 2, 4},
      {"at the end", "ab", false, 2, 1, 2},
      {"invalid bytes", "a\xE2\x82" "b", false, 1, 0, 2},
  };
  for (const auto& c : cases) {
    fixture f(c.text, c.multi);
    EXPECT_EQ(f.ed->prevGrapheme(c.from), c.prev) << c.name;
    EXPECT_EQ(f.ed->nextGrapheme(c.from), c.next) << c.name;
  }
}

// Stepping a caret through a whole text stops only at cluster starts, both
// ways, and Backspace and Delete remove whole clusters (an accent after its
// letter goes first on its own).
TEST(TextEdit, CaretStopsOnlyBetweenClusters) {
  struct tc {
    const char* name;
    std::vector<std::string> clusters;
    bool multi;
  } cases[] = {
      {"family", {"a", "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7", "b"}, false},
      {"skin tones", {"\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD", "\xF0\x9F\x91\xA9\xF0\x9F\x8F\xBD\xE2\x80\x8D\xF0\x9F\x92\xBB", "!"}, false},
      {"flags", {"\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7", "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA", "x"}, false},
      {"hangul jamo", {"\xE1\x84\x92\xE1\x85\xA1\xE1\x86\xAB", "\xEA\xB8\x80", "a"}, false},
      {"joiner between letters", {"a\xE2\x80\x8D", "b"}, false},
      {"crlf single-line", {"a", "\r\n", "b"}, false},
      {"crlf multi-line", {"a", "\r\n", "b", "\n", "\r\n", "c"}, true},
      {"emoji then emoji", {"\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7", "\xF0\x9F\x91\x8D", "\xE2\x9D\xA4\xEF\xB8\x8F"}, false},
  };
  for (const auto& c : cases) {
    std::string text;
    // The allowed stops, in characters: the running sum of the cluster lengths. The family row has
    // clusters of 1, 5 and 1 characters and so gives 0, 1, 6, 7.
    std::vector<int64_t> stops = {0};
    for (const auto& k : c.clusters) {
      text += k;
      stops.push_back(stops.back() + rope::CountRunes(k));
    }
    fixture f(text, c.multi);
    // Steps from each stop to its neighbour in both directions, so one stop inside a cluster or
    // one skipped fails the row.
    for (size_t i = 0; i + 1 < stops.size(); ++i) {
      EXPECT_EQ(f.ed->nextGrapheme(stops[i]), stops[i + 1]) << c.name << " from " << stops[i];
      EXPECT_EQ(f.ed->prevGrapheme(stops[i + 1]), stops[i]) << c.name << " from " << stops[i + 1];
    }
  }
}

TEST(TextEdit, WordStepsPassBlankParagraphs) {
  struct tc {
    const char* name;
    std::string text;
    bool multi, password;
    // Backward goes to a word's start and forward to a word's end. In "one\n\n  \ntwo" the word
    // "two" is 8..11: from 8 back, the line of spaces and the empty line are both passed and the
    // stop is 0; from 3 forward it is 11.
    int64_t from, prev, next;
  } cases[] = {
      {"inside a word", "one two", false, false, 5, 4, 7},
      {"between words", "one two", false, false, 3, 0, 7},
      {"back over blank paragraphs", "one\n\n  \ntwo", true, false, 8, 0, 11},
      {"forward over blank paragraphs", "one\n\n  \ntwo", true, false, 3, 0, 11},
      {"inside the last paragraph", "one\n\n  \ntwo", true, false, 9, 8, 11},
      {"password goes to the line edges", "one two", false, true, 5, 0, 7},
  };
  for (const auto& c : cases) {
    fixture f(c.text, c.multi);
    f.ed->password = c.password;
    EXPECT_EQ(f.ed->prevWord(c.from), c.prev) << c.name;
    EXPECT_EQ(f.ed->nextWord(c.from), c.next) << c.name;
  }
}

TEST(TextEdit, UnitsForPointerSelection) {
  fixture f("one two\nthree", true);
  EXPECT_EQ(f.ed->unitAt(5, 1), (std::pair<int64_t, int64_t>{5, 5}));
  EXPECT_EQ(f.ed->unitAt(5, 2), (std::pair<int64_t, int64_t>{4, 7}));
  EXPECT_EQ(f.ed->unitAt(7, 2), (std::pair<int64_t, int64_t>{4, 7}));  // at the line end: the last word
  EXPECT_EQ(f.ed->unitAt(1, 3), (std::pair<int64_t, int64_t>{0, 8}));   // with its line feed
  EXPECT_EQ(f.ed->unitAt(9, 3), (std::pair<int64_t, int64_t>{8, 13}));
  f.ed->password = true;
  // In a password field two clicks act like three and take the whole line with its line feed, as
  // no word edges are used there.
  EXPECT_EQ(f.ed->unitAt(5, 2), (std::pair<int64_t, int64_t>{0, 8}));
  fixture empty("a\n\nb", true);
  // A blank paragraph has no word, so the unit is empty and does not reach into a neighbouring
  // line.
  EXPECT_EQ(empty.ed->unitAt(2, 2), (std::pair<int64_t, int64_t>{2, 2}));
}

// A double click at the end of a line that ends in CR LF takes the line's last
// word, as it does before a bare LF, not the CR alone, which would leave the
// selection's end between the CR and its LF.
TEST(TextEdit, WordUnitAtTheEndOfACrLfLine) {
  struct tc {
    const char* text;
    int64_t at;
    std::pair<int64_t, int64_t> want;
  } cases[] = {
      {"one two\r\nthree", 7, {4, 7}},
      {"one two\r\nthree", 8, {4, 7}},
      {"one two\r\nthree", 5, {4, 7}},
      {"one two\nthree", 7, {4, 7}},
      {"a\r\n\r\nb", 3, {3, 3}},
      {"one two\r\nthree", 10, {9, 14}},
  };
  // In the first text the CR is 7 and the LF 8, and a click at either gives "two", 4..7. On the
  // blank line of "a\r\n\r\nb" the unit at 3 is empty and leaves the CR out.
  for (const auto& c : cases) {
    fixture f(c.text, true);
    EXPECT_EQ(f.ed->unitAt(c.at, 2), c.want) << c.text << " at " << c.at;
  }
}

// Two editors on one buffer, as two views of one document would be.
struct bufferFixture {
  bufferFixture() {
    // The text is committed before the editors are built, so both load "base" and start from the
    // same version.
    buf.commit(0, rope::Build("base"));
    editHost h;
    h.now = [this] { return clock; };
    a = std::make_unique<textEdit>(h, nullptr, &buf, true);
    b = std::make_unique<textEdit>(h, nullptr, &buf, true);
  }
  // Declared before the editors and so destroyed after them, since both hold its address.
  TextBuffer buf;
  int64_t clock = 0;
  std::unique_ptr<textEdit> a, b;
};

TEST(TextEditBuffer, LostRaceReloadsAndClearsTheHistory) {
  bufferFixture f;
  f.a->insert("A", false, 0, 0);
  ASSERT_EQ(f.buf.String(), "baseA");
  ASSERT_FALSE(f.a->history().undo.empty());
  // b has not seen a's commit yet; its edit loses the race.
  f.b->insert("B", false, 0, 0);
  EXPECT_EQ(f.buf.String(), "baseA");
  // Neither editor watches the buffer, so b still worked from the old version. Its commit is
  // refused, the "B" is dropped and b takes over the buffer's text.
  EXPECT_EQ(f.b->string(), "baseA");
  EXPECT_EQ(f.b->caretAt(), 5);  // where the dropped edit left it, within the reloaded text
  EXPECT_TRUE(f.b->history().undo.empty());
  // The kind of the last edit is reset along with the steps, so that the next typed letter does
  // not try to merge into a run that is gone.
  EXPECT_EQ(f.b->history().last, editKind::plain);
  // An undo would otherwise commit "base" and wipe a's change.
  EXPECT_FALSE(f.b->Command("undo", true));
  EXPECT_EQ(f.buf.String(), "baseA");
  // Now in step, b's edits commit.
  f.b->insert("B", false, 0, 0);
  EXPECT_EQ(f.buf.String(), "baseAB");
}

TEST(TextEditBuffer, OutsideVersionClearsTheHistoryOwnCommitDoesNot) {
  bufferFixture f;
  f.a->watch();
  f.b->watch();
  f.a->insert("A", false, 0, 0);
  EXPECT_FALSE(f.a->history().undo.empty());
  EXPECT_EQ(f.b->string(), "baseA");
  // For b the commit made by a is an outside version, so b's text follows and it has no steps,
  // while a keeps the step for its own commit.
  EXPECT_TRUE(f.b->history().undo.empty());
  f.b->insert("B", false, 0, 0);
  // The caret of b stayed at 4 when "A" arrived behind it, so "B" lands between "base" and "A".
  EXPECT_EQ(f.buf.String(), "baseBA");
  EXPECT_EQ(f.a->string(), "baseBA");
  EXPECT_TRUE(f.a->history().undo.empty());
  EXPECT_TRUE(f.b->Command("undo", true));
  // Undo in b is itself a commit to the buffer. It removes only the "B", because b had already
  // taken in the "A" before it typed, and a follows through its watch.
  EXPECT_EQ(f.buf.String(), "baseA");
  EXPECT_EQ(f.a->string(), "baseA");
}

}  // namespace
}  // namespace vesk::ui
