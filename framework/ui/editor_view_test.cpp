// The editor on a node of a real engine (headless host, virtual clock) and on
// the real text engine with the hermetic fonts: bidirectional motion, wrapped
// lines, drag auto-scroll and painting.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "framework/internal/reactive/reactive.h"
#include "framework/internal/text/stub.h"
#include "framework/internal/text/system.h"
#include "framework/ui/editor.h"
#include "framework/ui/editor_node.h"
#include "framework/ui/input_testing.h"
#include "framework/ui/menu_model.h"
#include "framework/ui/menu_trigger.h"
#include "framework/ui/theme.h"

namespace vesk::ui {
namespace {

using namespace std::chrono_literals;
using testing::Ev;
using testing::InputWin;
namespace ek = platform::event_kind;

constexpr int kLeft = 12, kRight = 13, kHome = 8, kEnd = 9, kDown = 15;
constexpr uint32_t S = 1, C = 2;

// "אבג" and "דהו": right-to-left letters.
const std::string kAlef = "\xD7\x90\xD7\x91\xD7\x92";
const std::string kDalet = "\xD7\x93\xD7\x94\xD7\x95";

struct Model {
  reactive::Signal<std::string> v;
  textEdit ed;
  Model(const std::string& s, bool multi) : v(reactive::NewSignal(s)), ed(editHost{}, &v, nullptr, multi) {}
  bool Key(int k, uint32_t mods = 0) { return ed.editKey({.Key = k, .Mods = mods}); }
};

TEST(EditorBidi, ShiftRightAcrossADirectionChangeSelectsTwoRangesAndTypingReplacesBoth) {
  const std::string doc = "abc " + kAlef;
  Model m(doc, false);
  m.ed.select(2, 2);
  std::vector<text::Range> rs;
  for (int i = 0; i < 8 && rs.size() < 2; i++) {
    m.Key(kRight, S);
    rs = m.ed.ranges();
  }
  ASSERT_EQ(rs.size(), 2u) << "the visual selection covers two logical ranges";
  EXPECT_EQ(m.ed.anchorAt(), 2);
  std::string want;
  for (int64_t r = 0; r < m.ed.n(); r++) {
    bool inside = false;
    for (const auto& x : rs) inside = inside || (r >= x.Start && r < x.End);
    if (r == rs[0].Start) want += "x";
    if (!inside) want += m.ed.slice(r, r + 1);
  }
  m.ed.insert("x", false, 0, 0);
  EXPECT_EQ(m.ed.string(), want);
  EXPECT_EQ(m.ed.caretAt(), rs[0].Start + 1);
  EXPECT_EQ(m.v.Peek(), want);
  m.ed.Command("undo", true);
  EXPECT_EQ(m.ed.string(), doc) << "one undo step";
}

// The input method replaces a two-range visual selection as typing does: the
// characters between the ranges were never selected and must stay.
TEST(EditorBidi, InputMethodReplacesBothRangesOfAVisualSelection) {
  struct tc {
    const char* name;
    std::function<void(textEdit&)> type;
  } cases[] = {
      {"marked text, then committed",
       [](textEdit& ed) {
         ed.SetMarkedText(std::nullopt, "x", {1, 1});
         ed.ReplaceText(std::nullopt, "x");
       }},
      {"marked text, then unmarked",
       [](textEdit& ed) {
         ed.SetMarkedText(std::nullopt, "x", {1, 1});
         ed.UnmarkText();
       }},
      {"composition event, then text event",
       [](textEdit& ed) {
         ed.compose("x", 1, false, 0, 0);
         ed.insert("x", false, 0, 0);
       }},
      {"committed text without marking", [](textEdit& ed) { ed.ReplaceText(std::nullopt, "x"); }},
  };
  const std::string doc = "abc " + kAlef;
  for (const auto& c : cases) {
    Model m(doc, false);
    m.ed.select(2, 2);
    std::vector<text::Range> rs;
    for (int i = 0; i < 8 && rs.size() < 2; i++) {
      m.Key(kRight, S);
      rs = m.ed.ranges();
    }
    ASSERT_EQ(rs.size(), 2u) << c.name;
    std::string want;
    for (int64_t r = 0; r < m.ed.n(); r++) {
      bool inside = false;
      for (const auto& x : rs) inside = inside || (r >= x.Start && r < x.End);
      if (r == rs[0].Start) want += "x";
      if (!inside) want += m.ed.slice(r, r + 1);
    }
    c.type(m.ed);
    EXPECT_EQ(m.ed.string(), want) << c.name;
    m.ed.Command("undo", true);
    EXPECT_EQ(m.ed.string(), doc) << c.name << ": one undo step";
  }
}

// A full field with a length limit: the room of every selected range is free
// for the replacement, not only that of the first.
TEST(EditorBidi, PastingOverTwoRangesAtTheLimitUsesTheRoomOfBoth) {
  Model m("abc " + kAlef, false);
  m.ed.maxLen = m.ed.n();
  m.ed.select(2, 2);
  std::vector<text::Range> rs;
  for (int i = 0; i < 8 && rs.size() < 2; i++) {
    m.Key(kRight, S);
    rs = m.ed.ranges();
  }
  ASSERT_EQ(rs.size(), 2u);
  const int64_t freed = (rs[0].End - rs[0].Start) + (rs[1].End - rs[1].Start);
  ASSERT_GT(rs[1].End - rs[1].Start, 0);
  m.ed.editSelection(std::string(static_cast<size_t>(freed) + 1, 'x'), editKind::plain);
  EXPECT_EQ(m.ed.n(), m.ed.maxLen);
  EXPECT_EQ(m.ed.slice(rs[0].Start, rs[0].Start + freed), std::string(static_cast<size_t>(freed), 'x'));
}

TEST(EditorBidi, UndoPutsTheVisualSelectionBack) {
  Model m("abc " + kAlef, false);
  m.ed.select(2, 2);
  for (int i = 0; i < 8 && m.ed.ranges().size() < 2; i++) m.Key(kRight, S);
  const std::vector<text::Range> before = m.ed.ranges();
  ASSERT_EQ(before.size(), 2u);
  const int64_t caret = m.ed.caretAt();
  m.ed.insert("x", false, 0, 0);
  m.ed.Command("undo", true);
  EXPECT_EQ(m.ed.caretAt(), caret);
  EXPECT_EQ(m.ed.anchorAt(), 2);
  EXPECT_EQ(m.ed.ranges(), before) << "both ranges, not the plain span between the ends";
  m.ed.insert("y", false, 0, 0);
  EXPECT_EQ(m.ed.caretAt(), before[0].Start + 1) << "the restored selection is edited as two ranges";
}

// The input method sets a logical range; a visual selection with the same ends
// covers other characters, so committed text would replace the wrong ones, and
// a vertical move would still follow the column it had before.
TEST(EditorClient, SetTextSelectionSelectsThePlainRangeItNames) {
  Model m("abc " + kAlef, false);
  m.ed.select(2, 2);
  for (int i = 0; i < 8 && m.ed.ranges().size() < 2; i++) m.Key(kRight, S);
  ASSERT_EQ(m.ed.ranges().size(), 2u);
  const int64_t a = m.ed.anchorAt(), c = m.ed.caretAt();
  m.ed.SetTextSelection({a, c});
  EXPECT_EQ(m.ed.ranges(), (std::vector<text::Range>{{a, c}}));
  const std::string want = m.ed.slice(0, a) + "x" + m.ed.slice(c, m.ed.n());
  m.ed.ReplaceText(std::nullopt, "x");
  EXPECT_EQ(m.ed.string(), want);

  Model v("abcdefgh\nabcdefgh", true);
  v.ed.select(7, 7);
  v.Key(kDown);
  ASSERT_EQ(v.ed.caretAt(), 16);
  v.ed.SetTextSelection({1, 1});
  v.Key(kDown);
  EXPECT_EQ(v.ed.caretAt(), 10) << "down from the new caret, not from the old column";
}

// A visual selection the text has since changed under no longer counts, and a
// rebuilt input must not bring it back: it takes over the selection as it is.
TEST(EditorBidi, RebuiltInputTakesOverOnlyAVisualSelectionStillInForce) {
  Model m("abc " + kAlef, false);
  m.ed.select(2, 2);
  for (int i = 0; i < 8 && m.ed.ranges().size() < 2; i++) m.Key(kRight, S);
  ASSERT_EQ(m.ed.ranges().size(), 2u);
  // Changed from outside to left-to-right text of the same length; caret and
  // anchor stay, the selection is now the plain range between them.
  m.ed.valueChanged("abc xyz");
  const std::vector<text::Range> now = m.ed.ranges();
  ASSERT_EQ(now.size(), 1u);
  m.v.Set("abc xyz");
  textEdit again(editHost{}, &m.v, nullptr, false);
  ASSERT_TRUE(again.carry(&m.ed));
  const std::vector<text::Range> got = again.ranges();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].Start, now[0].Start);
  EXPECT_EQ(got[0].End, now[0].End);
  EXPECT_EQ(again.selected(), m.ed.selected());
}

// A CR and the LF after it are one line break: no key leaves the caret
// between them, where typed text would strand the CR inside the line.
TEST(EditorMotion, KeysNeverStopInsideACrLfLineBreak) {
  struct tc {
    const char* name;
    bool multi;
    int64_t from;
    int key;
    uint32_t mods;
    int64_t want;
  } cases[] = {
      {"left into the paragraph above", true, 4, kLeft, 0, 2},
      {"end of a paragraph", true, 0, kEnd, 0, 2},
      {"shift end of a paragraph", true, 1, kEnd, S, 2},
      {"right over the break", true, 2, kRight, 0, 4},
      {"end of the last paragraph", true, 5, kEnd, 0, 6},
      {"single-line right over the break", false, 2, kRight, 0, 4},
      {"single-line left over the break", false, 4, kLeft, 0, 2},
  };
  for (const auto& c : cases) {
    Model m("ab\r\ncd", c.multi);
    m.ed.select(c.from, c.from);
    m.Key(c.key, c.mods);
    EXPECT_EQ(m.ed.caretAt(), c.want) << c.name;
  }
  Model m("ab\r\ncd", true);
  m.ed.select(0, 0);
  m.Key(kEnd);
  m.ed.insert("x", false, 0, 0);
  EXPECT_EQ(m.ed.string(), "abx\r\ncd");
}

TEST(EditorBidi, KeysInRightToLeftText) {
  struct tc {
    const char* name;
    std::string text;
    bool multi;
    int64_t anchor, caret;
    int key;
    uint32_t mods;
    int64_t wantCaret, wantAnchor;
  } cases[] = {
      // Inside a right-to-left run the logically later end lies further left.
      {"left collapses to the smaller x", kAlef, false, 0, 2, kLeft, 0, 2, 2},
      {"right collapses to the larger x", kAlef, false, 0, 2, kRight, 0, 0, 0},
      {"left collapses inside mixed text", "ab " + kAlef, false, 3, 5, kLeft, 0, 5, 5},
      {"right steps back in logical order", kAlef, false, 2, 2, kRight, 0, 1, 1},
      {"right at the right edge: end of the previous paragraph", "ab\n" + kAlef, true, 3, 3, kRight, 0, 2, 2},
      {"left at the left edge: start of the next paragraph", kAlef + "\nab", true, 3, 3, kLeft, 0, 4, 4},
      {"ctrl left moves forward by word", kAlef + " " + kDalet, false, 0, 0, kLeft, C, 3, 3},
      {"ctrl right moves back by word", kAlef + " " + kDalet, false, 7, 7, kRight, C, 4, 4},
  };
  for (const auto& c : cases) {
    Model m(c.text, c.multi);
    m.ed.select(c.anchor, c.caret);
    EXPECT_TRUE(m.Key(c.key, c.mods)) << c.name;
    EXPECT_EQ(m.ed.caretAt(), c.wantCaret) << c.name;
    EXPECT_EQ(m.ed.anchorAt(), c.wantAnchor) << c.name;
  }
}

TEST(EditorWrap, WrappedLinesForHomeEndAndHits) {
  Model m("aaaa bbbb", true);
  const float one = m.ed.layoutOf(0).Width;
  m.ed.setWidth(one * 0.7f);  // room for "aaaa " only
  ASSERT_EQ(m.ed.layoutOf(0).Lines.size(), 2u);
  EXPECT_EQ(m.ed.lineEdges(2), (std::pair<int64_t, int64_t>{0, 4})) << "the wrap's space is left out";
  EXPECT_EQ(m.ed.lineEdges(7), (std::pair<int64_t, int64_t>{5, 9}));
  struct tc {
    int64_t caret;
    int key;
    int64_t want;
  } keys[] = {{2, kEnd, 4}, {7, kHome, 5}, {7, kEnd, 9}, {1, kHome, 0}};
  for (const auto& k : keys) {
    m.ed.select(k.caret, k.caret);
    m.Key(k.key);
    EXPECT_EQ(m.ed.caretAt(), k.want) << k.caret << " " << k.key;
  }
  // A click right of the first line stays on it, before the space.
  const float y = m.ed.layoutOf(0).Lines[0].Height / 2;
  EXPECT_EQ(m.ed.indexAt(one, y), 4);
  EXPECT_EQ(m.ed.indexAt(one, y + m.ed.layoutOf(0).Lines[0].Height), 9);
}

TEST(EditorWrap, InvalidBytesCountOneCharacterInTheLayoutToo) {
  const std::string bad[] = {"a\x80z", "a\xE2\x82z", "a\xF0\x9F\x98z", "a\xC0\xAFz", "a\xED\xA0\x80z", "a\xF5\xFFz"};
  for (const auto& s : bad) {
    Model m(s, false);
    const text::Layout& L = m.ed.layoutOf(0);
    EXPECT_EQ(static_cast<int64_t>(L.Runes.size()), m.ed.n()) << s.size();
    float last = -1;
    for (int64_t r = 0; r <= m.ed.n(); r++) {
      const float x = std::get<0>(m.ed.caretXY(r));
      EXPECT_GT(x, last) << "offset " << r << " of " << s.size() << " bytes";
      EXPECT_EQ(m.ed.indexAt(x, 1), r);
      last = x;
    }
  }
}

// An editor on a node of a headless window.
struct EdWin : InputWin {
  reactive::Signal<std::string> v;
  nodeID node = 0;
  textEdit* ed = nullptr;
  EdWin(const std::string& s, bool multi, float h = 30, text::System* sys = nullptr)
      : InputWin(400, 300), v(reactive::NewSignal(s)) {
    e.textSystem = sys;
    node = At(e.root, 10, 10, 200, h);
    ed = newTextEdit(e, node, &v, nullptr, multi);
    Lay();
  }
  void Frame() { e.frame(host.now()); }
  void After(std::chrono::milliseconds d) {
    host.advance(d);
    host.fireDue();
  }
  platform::SurfaceEvent Role(platform::SurfaceEventKind kind, const char* name) {
    platform::SurfaceEvent ev = Ev(kind);
    ev.Text = name;
    return ev;
  }
};

TEST(EditorNode, BindsToItsNode) {
  EdWin w("abc", false);
  EXPECT_EQ(w.ed->caretAt(), 3);
  EXPECT_EQ(editorOf(w.e, w.node), w.ed);
  EXPECT_EQ(w.e.n(w.node).flags & (kFocusable | kPointerTarget | kTextEdit), kFocusable | kPointerTarget | kTextEdit);
  EXPECT_NE(dynamic_cast<textEditor*>(w.e.x(w.node).widget.get()), nullptr);
  w.e.setFocus(w.node);
  EXPECT_TRUE(w.Send(testing::KeyDown(platform::key::kLeft)));
  EXPECT_EQ(w.ed->caretAt(), 2);
  // Edit roles from the platform reach the focused editor.
  EXPECT_FALSE(w.Send(w.Role(ek::kEditCommandEnabled, "copy"))) << "nothing selected";
  EXPECT_TRUE(w.Send(w.Role(ek::kEditCommand, "selectAll")));
  EXPECT_EQ(w.ed->sel(), (std::pair<int64_t, int64_t>{0, 3}));
  EXPECT_TRUE(w.Send(w.Role(ek::kEditCommandEnabled, "copy")));
  EXPECT_TRUE(w.Send(w.Role(ek::kEditCommand, "cut")));
  EXPECT_EQ(w.v.Peek(), "");
  EXPECT_EQ(w.host.clipText, "abc");
  EXPECT_FALSE(w.Send(w.Role(ek::kEditCommand, "bogus")));
}

// A paste waits for the clipboard, and on some desktops the window's loop runs
// meanwhile: the input may be removed and its node recycled before the text
// arrives. Nothing may touch the freed editor, and the text goes nowhere.
TEST(EditorNode, InputRemovedWhileThePasteWaits) {
  struct Case {
    const char* name;
    platform::SurfaceEvent ev;
    bool used;  // the key is taken even when nothing could be pasted
  };
  auto role = [](platform::SurfaceEventKind kind, const char* name) {
    platform::SurfaceEvent ev = Ev(kind);
    ev.Text = name;
    return ev;
  };
  const Case kCases[] = {
      {"paste from the edit menu", role(ek::kEditCommand, "paste"), false},
      {"paste keeping the style", role(ek::kEditCommand, "pasteAndMatchStyle"), false},
      {"asking whether paste applies", role(ek::kEditCommandEnabled, "paste"), false},
      {"Ctrl+V", testing::KeyDown(platform::key::Letter('v'), platform::modifier::kCtrl), true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EdWin w("abc", false);
    w.e.takeCommands();
    w.e.setFocus(w.node);
    w.host.clipText = "pasted";
    w.host.whileReading = [&w] {
      w.e.remove(w.node);
      w.Frame();
    };
    EXPECT_EQ(w.Send(c.ev), c.used);
    EXPECT_EQ(w.v.Peek(), "abc");
  }
}

TEST(EditorNode, TabIntoTheInputSelectsItsText) {
  EdWin w("hello", false);
  nodeID before = w.Button(w.e.root, 0, 100, 50, 20);
  w.Lay();
  w.e.setFocus(before);
  w.Send(testing::KeyDown(platform::key::kTab));
  ASSERT_EQ(w.e.focused, w.node);
  EXPECT_EQ(w.ed->sel(), (std::pair<int64_t, int64_t>{0, 5}));
}

TEST(EditorNode, TypingRestartsTheBlinkAndOutsideChangesDoNotScroll) {
  EdWin w("abc", false);
  w.e.setFocus(w.node);
  w.ed->insert("d", false, 0, 0);
  EXPECT_EQ(w.e.blink.id, w.node);
  EXPECT_TRUE(w.e.blink.on);
  w.After(530ms);
  EXPECT_FALSE(w.e.blink.on);
  w.ed->insert("e", false, 0, 0);
  EXPECT_TRUE(w.e.blink.on) << "shown at once";
  w.v.Set("xyz");
  EXPECT_EQ(w.ed->string(), "xyz");
  EXPECT_FALSE(w.ed->revealing());
}

TEST(EditorNode, RebuiltInputTakesOverThroughItsWidget) {
  EdWin w("", false);
  w.ed->insert("a", false, 0, 0);
  w.ed->insert("b", false, 0, 0);
  w.ed->select(1, 1);
  nodeID again = w.At(w.e.root, 10, 50, 200, 30);
  textEdit* next = newTextEdit(w.e, again, &w.v, nullptr, false);
  auto* carrier = dynamic_cast<editCarrier*>(w.e.x(again).widget.get());
  ASSERT_NE(carrier, nullptr);
  carrier->carry(w.e.x(w.node).widget);
  EXPECT_EQ(next->caretAt(), 1);
  EXPECT_TRUE(w.ed->history().undo.empty()) << "the history moved";
  next->Command("undo", true);
  EXPECT_EQ(w.v.Peek(), "") << "undo reaches typing done before the rebuild";

  nodeID gone = w.At(w.e.root, 10, 90, 200, 30);
  textEdit* late = newTextEdit(w.e, gone, &w.v, nullptr, false);
  w.e.remove(gone);
  EXPECT_FALSE(late->carry(next)) << "a removed node takes nothing over";
}

TEST(EditorNode, DragBelowAMultiLineEditorScrollsEverySixteenMilliseconds) {
  std::string s;
  for (int i = 0; i < 200; i++) s += i ? "\nline" : "line";
  struct tc {
    float below;
    float step;
  } cases[] = {{200, 32}, {1, 1}};
  for (const auto& c : cases) {
    EdWin w(s, true, 100);
    w.Frame();
    ASSERT_FLOAT_EQ(w.ed->scrollYAt(), 0);
    w.Send(testing::Down(20, 20));
    ASSERT_EQ(w.e.pressed, w.node);
    w.Send(Ev(ek::kPointerMove, 20, 10 + 100 + c.below));
    EXPECT_FLOAT_EQ(w.ed->scrollYAt(), c.step) << c.below;
    EXPECT_TRUE(w.ed->dragPending());
    w.After(16ms);
    EXPECT_FLOAT_EQ(w.ed->scrollYAt(), 2 * c.step) << c.below;
    EXPECT_GT(w.ed->caretAt(), w.ed->anchorAt()) << "the selection follows";
    w.Send(testing::Up(20, 10 + 100 + c.below));
    w.After(16ms);
    w.After(16ms);
    EXPECT_FLOAT_EQ(w.ed->scrollYAt(), 2 * c.step) << "released: no more steps";
  }
}

// A multi-line editor with a row limit scrolls only inside itself, so a caret
// moved by keys to a line that a scrolling ancestor hides must be revealed by
// the window, as an edit is.
TEST(EditorNode, CaretMovesInABoundedEditorRevealItInAScrollingAncestor) {
  struct tc {
    const char* name;
    std::vector<platform::SurfaceEvent> keys;
  } cases[] = {
      {"down", std::vector<platform::SurfaceEvent>(8, testing::KeyDown(platform::key::kDown))},
      {"ctrl end", {testing::KeyDown(platform::key::kEnd, platform::modifier::kCtrl)}},
  };
  for (const auto& c : cases) {
    InputWin w;
    cstyle s{};
    s.Overflow = style::OverflowMode::ScrollY;
    const nodeID sc = w.At(w.e.root, 0, 0, 200, 100, s);
    cstyle es{};
    es.Width = testing::Px(200);
    es.Height = testing::Px(170);
    const nodeID node = w.Box(sc, es);
    auto v = reactive::NewSignal(std::string("l0\nl1\nl2\nl3\nl4\nl5\nl6\nl7\nl8\nl9"));
    textEdit* ed = newTextEdit(w.e, node, &v, nullptr, true);
    ed->maxLines = 10;
    w.Lay();
    w.e.setFocus(node, true);
    ed->select(0, 0);
    w.e.frame(w.host.now());
    ASSERT_EQ(w.e.x(sc).scrollY, 0) << c.name;
    for (const auto& k : c.keys) w.Send(k);
    w.e.frame(w.host.now());
    EXPECT_GT(w.e.x(sc).scrollY, 0) << c.name;
  }
}

// The window reveals the caret where the editor is about to scroll it, not
// where the old scroll left it: a bounded editor shorter than its text that
// scrolls to its last line shows that line at its own bottom, and the
// ancestor needs to bring no more than that bottom into view.
TEST(EditorNode, ABoundedEditorScrolledToItsEndIsRevealedAtItsBottom) {
  platform::SurfaceEvent typed = Ev(ek::kTextInput);
  typed.Text = "\nmore";
  struct tc {
    const char* name;
    std::vector<platform::SurfaceEvent> events;
  } cases[] = {
      {"ctrl end", {testing::KeyDown(platform::key::kEnd, platform::modifier::kCtrl)}},
      {"a line typed at the end", {testing::KeyDown(platform::key::kEnd, platform::modifier::kCtrl), typed}},
  };
  for (const auto& c : cases) {
    InputWin w;
    cstyle s{};
    s.Overflow = style::OverflowMode::ScrollY;
    s.Direction = style::Axis::Column;
    const nodeID sc = w.At(w.e.root, 0, 0, 200, 100, s);
    auto sized = [](float h) {
      cstyle b{};
      b.Width = testing::Px(200);
      b.Height = testing::Px(h);
      return b;
    };
    w.Box(sc, sized(80));
    const nodeID node = w.Box(sc, sized(60));
    w.Box(sc, sized(400));
    auto v = reactive::NewSignal(std::string("l0\nl1\nl2\nl3\nl4\nl5\nl6\nl7\nl8\nl9"));
    textEdit* ed = newTextEdit(w.e, node, &v, nullptr, true);
    ed->maxLines = 10;
    w.Lay();
    w.e.setFocus(node, true);
    ed->select(0, 0);
    w.e.frame(w.host.now());
    w.e.scrollBy(sc, 0, -1000);
    w.e.frame(w.host.now());
    ASSERT_EQ(w.e.x(sc).scrollY, 0) << c.name;
    for (const auto& ev : c.events) w.Send(ev);
    w.e.frame(w.host.now());
    ASSERT_EQ(ed->caretAt(), ed->n()) << c.name;
    ASSERT_GT(ed->scrollYAt(), 0) << c.name << ": the editor scrolled inside itself";
    auto* wid = dynamic_cast<textEditor*>(w.e.x(node).widget.get());
    ASSERT_NE(wid, nullptr);
    const scene::Rect caret = wid->caret();
    EXPECT_GE(caret.Y, 0) << c.name << ": the caret's line is not scrolled out at the top";
    EXPECT_LE(caret.Y + caret.H, 100.5f) << c.name;
    EXPECT_LE(w.e.x(sc).scrollY, 60.5f) << c.name << ": the editor's bottom at 140 needs 40 px";
  }
}

// Text changed from outside neither scrolls a focused bounded editor nor the
// view around it to the caret: the user did not move it.
TEST(EditorNode, OutsideChangeOfABoundedEditorLeavesTheScrollingAncestorAlone) {
  const std::string ten = "l0\nl1\nl2\nl3\nl4\nl5\nl6\nl7\nl8\nl9";
  for (bool onBuffer : {false, true}) {
    InputWin w;
    cstyle s{};
    s.Overflow = style::OverflowMode::ScrollY;
    const nodeID sc = w.At(w.e.root, 0, 0, 200, 100, s);
    cstyle es{};
    es.Width = testing::Px(200);
    es.Height = testing::Px(170);
    const nodeID node = w.Box(sc, es);
    auto v = reactive::NewSignal(ten);
    TextBuffer buf;
    buf.commit(0, rope::New(ten).n);
    textEdit* ed = onBuffer ? newTextEdit(w.e, node, nullptr, &buf, true) : newTextEdit(w.e, node, &v, nullptr, true);
    ed->maxLines = 10;
    w.Lay();
    w.e.setFocus(node, true);
    w.e.frame(w.host.now());
    ASSERT_EQ(ed->caretAt(), ed->n()) << onBuffer;
    w.e.scrollBy(sc, 0, -1000);  // the caret's line below the view
    w.e.frame(w.host.now());
    ASSERT_EQ(w.e.x(sc).scrollY, 0) << onBuffer;
    const std::string other = ten + "!";
    if (onBuffer) buf.commit(buf.Snapshot().version(), rope::New(other).n);
    else v.Set(other);
    w.e.frame(w.host.now());
    ASSERT_EQ(ed->string(), other) << onBuffer;
    EXPECT_EQ(w.e.x(sc).scrollY, 0) << onBuffer;
  }
}

TEST(EditorNode, PendingDragStepOfARemovedNodeDoesNothing) {
  std::string s;
  for (int i = 0; i < 100; i++) s += i ? "\nline" : "line";
  EdWin w(s, true, 100);
  w.Frame();
  w.Send(testing::Down(20, 20));
  w.Send(Ev(ek::kPointerMove, 20, 400));
  ASSERT_TRUE(w.ed->dragPending());
  w.e.remove(w.node);
  w.After(16ms);
  w.After(16ms);
  SUCCEED();
}

// Fills of the caret's width in the painted scene, as (x, w).
std::vector<std::pair<float, float>> Carets(const scene::Scene& s, float h) {
  std::vector<std::pair<float, float>> out;
  for (const auto& op : s.Ops)
    if (op.Rect.W <= 1.01f && op.Rect.H >= h - 0.5f) out.push_back({op.Rect.X, op.Rect.W});
  return out;
}

TEST(EditorPaint, CaretShowsOnlyWhenFocusedAndCollapsedOrComposing) {
  EdWin w("abc", false);
  const float h = std::get<2>(w.ed->caretXY(0));
  w.Frame();
  EXPECT_TRUE(Carets(w.e.prev, h).empty()) << "not focused";
  w.e.setFocus(w.node);
  w.Frame();
  auto got = Carets(w.e.prev, h);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_FLOAT_EQ(got[0].first, std::floor(got[0].first)) << "snapped to a device pixel";
  w.ed->select(0, 2);
  w.Frame();
  EXPECT_TRUE(Carets(w.e.prev, h).empty()) << "a selected range hides the caret";
  w.ed->select(3, 3);
  w.ed->SetMarkedText(std::nullopt, "xy", {2, 2});
  w.Frame();
  EXPECT_EQ(Carets(w.e.prev, h).size(), 1u) << "a composition shows it";
  bool underline = false;
  for (const auto& op : w.e.prev.Ops) underline = underline || (op.Rect.H == 1 && op.Rect.W > 1);
  EXPECT_TRUE(underline) << "the composition is underlined";
}

// An input method may end a composition by committing no text at all: the
// marked text goes, and the field must be painted without it.
TEST(EditorPaint, EmptyCommitOverMarkedTextRepaintsWithoutIt) {
  EdWin w("abc", false);
  w.e.setFocus(w.node);
  w.ed->select(3, 3);
  w.ed->SetMarkedText(std::nullopt, "xy", {2, 2});
  w.Frame();
  auto underlined = [&w] {
    for (const auto& op : w.e.prev.Ops)
      if (op.Rect.H == 1 && op.Rect.W > 1) return true;
    return false;
  };
  ASSERT_TRUE(underlined());
  w.ed->ReplaceText(std::nullopt, "");
  EXPECT_EQ(w.ed->composition(), "");
  EXPECT_EQ(w.ed->string(), "abc");
  w.Frame();
  EXPECT_FALSE(underlined()) << "the dropped marked text is still painted";
}

// Fills the size of the selection box of [a, b) in the first paragraph, give
// or take the snapping to device pixels.
int SelectionFills(const scene::Scene& s, textEdit& ed, int64_t a, int64_t b) {
  const auto boxes = ed.layoutOf(0).AppendSelection({}, a, b, false);
  int n = 0;
  for (const auto& q : boxes)
    for (const auto& op : s.Ops)
      if (std::abs(op.Rect.W - q.W) < 1 && std::abs(op.Rect.H - q.H) < 1) n++;
  return n;
}

// An input's selection shows as long as the window says it is active: while a
// context menu opened from the input holds the focus, and not while the window
// lacks the keyboard focus.
TEST(EditorPaint, SelectionShowsWhileItsContextMenuIsOpen) {
  EdWin w("abcdef", false);
  w.e.theme = LightTheme();
  auto t = menuTriggerWith(Element(&w.e, w.node), [](Menu& m) { m.Item("Copy"); }, true, false);
  w.e.setFocus(w.node);
  w.ed->select(0, 2);
  w.Frame();
  EXPECT_EQ(SelectionFills(w.e.prev, *w.ed, 0, 2), 1) << "focused";
  w.Send(Ev(ek::kFocusLost));
  w.Frame();
  EXPECT_EQ(SelectionFills(w.e.prev, *w.ed, 0, 2), 0) << "the window lost the keyboard focus";
  w.Send(Ev(ek::kFocusGained));
  w.e.contextMenu(w.node, true, 20, 20);
  w.Frame();
  ASSERT_TRUE(t->open.Peek());
  ASSERT_NE(w.e.focused, w.node) << "the drawn menu holds the focus";
  EXPECT_EQ(SelectionFills(w.e.prev, *w.ed, 0, 2), 1) << "its context menu is open";
}

text::System& Stub() {
  static text::System s([] { return std::make_unique<text::stubEngine>(); });
  return s;
}

TEST(EditorClient, BoundsForRange) {
  EdWin w("ab e\xCC\x81x", false, 30, &Stub());
  const float lh = std::get<2>(w.ed->caretXY(0));
  const float top = std::get<0>(w.ed->BoundsForRange({0, 0})).Y;  // the line centred in the node
  struct tc {
    const char* name;
    platform::TextRange in;
    scene::Rect box;
    int64_t from, to;
  } cases[] = {
      {"empty: the caret", {1, 1}, {7, top, 1, lh}, 1, 1},
      {"a range: its first character only", {0, 2}, {0, top, 7, lh}, 0, 1},
      {"reversed", {2, 0}, {0, top, 7, lh}, 0, 1},
      {"negative", {-3, 1}, {0, top, 7, lh}, 0, 1},
      {"a letter and its accent together", {3, 6}, {21, top, 14, lh}, 3, 5},
      {"past the end", {40, 50}, {42, top, 1, lh}, 6, 6},
  };
  for (const auto& c : cases) {
    auto [box, range, visible] = w.ed->BoundsForRange(c.in);
    EXPECT_FLOAT_EQ(box.X, c.box.X) << c.name;
    EXPECT_FLOAT_EQ(box.Y, c.box.Y) << c.name;
    EXPECT_FLOAT_EQ(box.W, c.box.W) << c.name;
    EXPECT_FLOAT_EQ(box.H, c.box.H) << c.name;
    EXPECT_EQ(range.Start, c.from) << c.name;
    EXPECT_EQ(range.End, c.to) << c.name;
    EXPECT_TRUE(visible) << c.name;
  }
  // The marked text counts inside the virtual text.
  w.ed->select(1, 1);
  w.ed->SetMarkedText(std::nullopt, "xy", {2, 2});
  auto [box, range, visible] = w.ed->BoundsForRange({4, 4});  // after the marked text and "b"
  EXPECT_FLOAT_EQ(box.X, 4 * 7);
  EXPECT_EQ(range.Start, 4);
  EXPECT_EQ(w.ed->IndexForPoint({4 * 7 + 1, 5}).first, 4);
}

TEST(EditorClient, AdapterAnswersInWindowSpaceOnlyWhileLive) {
  EdWin w("ab", false, 30, &Stub());
  auto* wid = dynamic_cast<editorWidget*>(w.e.x(w.node).widget.get());
  ASSERT_NE(wid, nullptr);
  std::shared_ptr<clientEditor> cl = wid->client();  // as the platform keeps it
  EXPECT_EQ(cl, wid->client()) << "made once";
  EXPECT_EQ(cl->client(), nullptr) << "not focused";
  EXPECT_EQ(std::get<0>(cl->BoundsForRange({0, 0})).H, 0);
  cl->ReplaceText(std::nullopt, "zz");
  EXPECT_EQ(w.v.Peek(), "ab") << "a stale adapter changes nothing";

  w.e.setFocus(w.node);
  auto [own, r0, v0] = w.ed->BoundsForRange({1, 1});
  auto [win, r1, v1] = cl->BoundsForRange({1, 1});
  EXPECT_DOUBLE_EQ(win.X, own.X + 10);
  EXPECT_DOUBLE_EQ(win.Y, own.Y + 10);
  EXPECT_EQ(r1.Start, 1);
  w.e.zoom = std::make_unique<zoomState>();
  w.e.zoom->z = 1.25f;
  auto [zoomed, r2, v2] = cl->BoundsForRange({1, 1});
  EXPECT_DOUBLE_EQ(zoomed.X, win.X * 1.25);
  EXPECT_DOUBLE_EQ(zoomed.H, win.H * 1.25);
  w.e.zoom.reset();

  cl->SetMarkedText(std::nullopt, "x", {1, 1});
  EXPECT_EQ(cl->MarkedRange().first.Start, 2);
  EXPECT_EQ(cl->TextForRange({5, -1}).first, "abx");
  cl->ReplaceText(std::nullopt, "Q");
  EXPECT_EQ(w.v.Peek(), "abQ");
  cl->SetTextSelection({3, 0});
  EXPECT_EQ(w.ed->sel(), (std::pair<int64_t, int64_t>{0, 3}));

  w.e.remove(w.node);
  EXPECT_EQ(cl->client(), nullptr) << "the node is gone";
  EXPECT_EQ(cl->TextForRange({0, 3}).first, "");
}

TEST(EditorClient, PrimaryPasteAtAPoint) {
  EdWin w("abcd", false, 30, &Stub());
  w.ed->pastePrimary("XY", 2 * 7 + 1, 5);
  EXPECT_EQ(w.v.Peek(), "abXYcd");
  EXPECT_EQ(w.ed->caretAt(), 4);
  w.ed->pastePrimary("", 0, 5);
  EXPECT_EQ(w.v.Peek(), "abXYcd");
  w.ed->readOnly = true;
  EXPECT_FALSE(w.ed->canPastePrimary());
  w.ed->pastePrimary("Z", 0, 5);
  EXPECT_EQ(w.v.Peek(), "abXYcd");
}

}  // namespace
}  // namespace vesk::ui
