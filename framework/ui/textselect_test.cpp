// Selection scopes on a real engine with the headless host: membership, order
// and parts, copying across paragraphs, pointer gestures by unit, the per-frame
// check, edge auto-scroll on the virtual clock, primary selection publishing
// and what shows the selection. Paragraphs are 10 px "Vesk Mono" (letters
// 5 px wide), one line each, stacked in a column.
#include "framework/ui/textselect.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "framework/ui/input_testing.h"
#include "framework/ui/paint_testing.h"

namespace vesk::ui {
namespace {

using namespace std::chrono_literals;
using testing::MonoText;
namespace ek = platform::event_kind;

// Test window of 320 by 240 px holding one box that carries the scope under test. The helpers turn
// a paragraph and character index into pointer events, and read the selection back through the
// copy command.
struct ScopeWin : testing::InputWin {
  nodeID box = 0;
  std::shared_ptr<selScope> sc;
  std::vector<nodeID> p;

  // Paragraphs are added before the scope is attached and the first frame runs, so list() starts
  // out with them laid out. Text that a test adds later needs another Frame() to join.
  explicit ScopeWin(std::vector<std::string> paras, cstyle boxStyle = {}) : InputWin(320, 240) {
    boxStyle.Width = testing::Px(300);
    box = Box(e.root, boxStyle);
    for (auto& t : paras) p.push_back(Para(box, t));
    sc = Attach(box);
    Frame();
  }
  nodeID Para(nodeID parent, const std::string& t) {
    cstyle s = MonoText(10);
    s.Width = testing::Px(200);
    return Text(parent, t, s);
  }
  std::shared_ptr<selScope> Attach(nodeID at) {
    auto s = std::make_shared<selScope>();
    s->e = &e, s->id = at, s->el = Element(&e, at), s->made = true, s->listed = -1;
    e.x(at).scope = s;
    return s;
  }
  void Frame() {
    // The virtual clock must move on before the frame. Calling list() straight after rebuilds the
    // member list now, so later changes in a test meet a list that is already kept.
    host.advance(16ms);
    e.frame(host.now());
    sc->list();
  }
  scene::Rect At(nodeID n) { return e.absRect(n); }
  // A point just after the caret stop before character |i| of paragraph |n|.
  std::pair<float, float> Char(nodeID n, int i) {
    const scene::Rect r = At(n);
    const auto [cx, cy, ch] = e.shape(n, r.W).Caret(i);
    // Letters are 5 px wide, so 1 px past the stop lies in the left half of the letter and hits
    // offset i rather than i + 1. Character 6 is aimed at x = 31 within the paragraph.
    return {r.X + cx + 1, r.Y + cy + ch / 2};
  }
  void Press(nodeID n, int i, int clicks = 1, platform::Modifiers m = 0) {
    auto [x, y] = Char(n, i);
    auto d = testing::Down(x, y, 0, clicks);
    d.Mods = m;
    e.event(d);
  }
  void MoveTo(nodeID n, int i) {
    auto [x, y] = Char(n, i);
    e.event(testing::Ev(ek::kPointerMove, x, y));
  }
  // Lets go where the pointer last was, so the release itself does not move the caret.
  void Release() { e.event(testing::Up(e.pointer.X, e.pointer.Y)); }
  std::string Copied() {
    // Cleared first so that text from an earlier copy cannot pass for a new one. "(none)" stands
    // for the command being refused, which differs from copying an empty string.
    host.clipText.clear();
    if (!sc->Command("copy", true)) return "(none)";
    return host.clipText;
  }
};

// Adds one text of each kind beside the paragraph. Only the one in a plain box joins; focusable,
// nested scope, hidden, separately selectable and opted-out texts stay out.
TEST(SelScope, Membership) {
  ScopeWin w({"alpha"});
  const nodeID button = w.Box(w.box);
  w.e.n(button).flags |= kFocusable;
  w.Para(button, "in a button");
  const nodeID nested = w.Box(w.box);
  w.Attach(nested);
  w.Para(nested, "in a nested scope");
  const nodeID hidden = w.Box(w.box);
  w.e.n(hidden).flags |= kHidden;
  w.Para(hidden, "hidden");
  textNodeOf(w.e, w.Para(w.box, "selectable by itself")).selectable = true;
  textNodeOf(w.e, w.Para(w.box, "opted out")).unselectable = true;
  const nodeID plain = w.Box(w.box);
  const nodeID deep = w.Para(plain, "deep inside a plain box");
  // Copied by value, because list() returns a reference to a vector that the next frame rebuilds.
  const std::vector<nodeID> before = w.sc->list();
  EXPECT_EQ(before, (std::vector<nodeID>{w.p[0]})) << "the list is kept for the frame it was made in";
  w.Frame();
  EXPECT_EQ(w.sc->list(), (std::vector<nodeID>{w.p[0], deep}));
  EXPECT_EQ(selScopeAround(w.e, w.e.n(button).first), nullptr) << "a text in a button never joins";
  EXPECT_EQ(scopeOfText(w.e, deep), w.sc.get());
  w.sc->off = true;
  EXPECT_EQ(selScopeAround(w.e, deep), nullptr) << "a scope switched off hides the outer ones too";
}

// Sets the two ends directly, without pointer events, to test ordering, clamping and joining
// alone. In the first case the anchor comes after the caret, yet the text is copied in document
// order.
TEST(SelScope, CopyAcrossParagraphs) {
  ScopeWin w({"first line", "second", "third one"});
  selScope& s = *w.sc;
  struct Case {
    const char* name;
    textPoint anchor, caret;
    std::string want;
  };
  const Case kCases[] = {
      {"three paragraphs, backwards", {w.p[2], 3}, {w.p[0], 2}, "rst line\nsecond\nthi"},
      {"inside one paragraph", {w.p[1], 1}, {w.p[1], 4}, "eco"},
      {"offsets past the end are clamped", {w.p[1], 2}, {w.p[2], 99}, "cond\nthird one"},
      {"an empty selection copies nothing", {w.p[1], 2}, {w.p[1], 2}, "(none)"},
      {"an end outside the scope", {w.p[1], 2}, {999, 2}, "(none)"},
  };
  for (const auto& c : kCases) {
    s.anchor = c.anchor, s.caret = c.caret;
    EXPECT_EQ(w.Copied(), c.want) << c.name;
  }
  EXPECT_TRUE(s.Command("selectAll", true));
  EXPECT_EQ(w.Copied(), "first line\nsecond\nthird one");
  EXPECT_FALSE(s.Command("paste", false));

  // With no character to select, selectAll must be reported as unavailable.
  ScopeWin empty({""});
  EXPECT_FALSE(empty.sc->Command("selectAll", false)) << "one empty text";
}

TEST(SelScope, PointerGestures) {
  struct Case {
    const char* name;
    std::function<void(ScopeWin&)> act;
    std::string want;
  };
  const Case kCases[] = {
      {"press and drag to the next paragraph",
       [](ScopeWin& w) {
         w.Press(w.p[0], 6);
         // From offset 6 of "first line" to offset 3 of "second" gives "line" and "sec".
         w.MoveTo(w.p[1], 3);
         w.Release();
       },
       "line\nsec"},
      {"a double click then a drag backwards keeps the first word",
       [](ScopeWin& w) {
         // A single click comes before the press with count 2, as in a real double click.
         w.Press(w.p[1], 2), w.Release();
         w.Press(w.p[1], 2, 2);
         // Offset 7 lies inside "line", so the word unit widens the caret end back to 6, while the
         // word first clicked stays whole.
         w.MoveTo(w.p[0], 7);
         w.Release();
       },
       "line\nsecond"},
      {"a triple click takes the paragraph",
       [](ScopeWin& w) {
         w.Press(w.p[2], 1), w.Release(), w.Press(w.p[2], 1, 2), w.Release(), w.Press(w.p[2], 1, 3), w.Release();
       },
       "third one"},
      {"shift extends from the anchor",
       [](ScopeWin& w) {
         w.Press(w.p[0], 1), w.Release();
         w.Press(w.p[2], 2, 1, platform::modifier::kShift), w.Release();
       },
       "irst line\nsecond\nth"},
      {"shift with the anchor's paragraph gone starts afresh",
       [](ScopeWin& w) {
         w.Press(w.p[0], 1), w.Release();
         w.e.remove(w.p[0]);
         // The frame drops the removed paragraph from the list, so the shift press has no anchor
         // to extend. It starts at 2 and the drag to 5 gives "ird".
         w.Frame();
         w.Press(w.p[2], 2, 1, platform::modifier::kShift);
         w.MoveTo(w.p[2], 5);
         w.Release();
       },
       "ird"},
  };
  for (const auto& c : kCases) {
    ScopeWin w({"first line", "second", "third one"});
    c.act(w);
    EXPECT_FALSE(w.sc->dragging) << c.name;
    EXPECT_EQ(w.Copied(), c.want) << c.name;
  }
  ScopeWin w({"first line", "second"});
  // This part looks at the state in the middle of a drag: the node's range, the active look and
  // the primary selection must all be current before the button is released.
  w.Press(w.p[1], 1);
  EXPECT_EQ(w.e.focused, w.p[1]) << "the press focuses the text";
  w.MoveTo(w.p[1], 4);
  const textNode* t = richOf(w.e, w.p[1]);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->scope, w.box);
  EXPECT_EQ(t->sa, 1);
  EXPECT_EQ(t->sb, 4);
  EXPECT_TRUE(showsScope(w.e, w.box));
  EXPECT_EQ(w.host.primaryPublished.back(), "eco") << "published as the primary selection";
  w.Release();
  EXPECT_TRUE(w.e.command("copy", false)) << "the focused text's commands go to its scope";
}

// Calls textAt with points that touch no letter. The 20 px gap makes room for a point between the
// paragraphs.
TEST(SelScope, PointsOffTheText) {
  cstyle gap{};
  gap.Gap = 20;
  ScopeWin w({"first line", "second"}, gap);
  const scene::Rect a = w.At(w.p[0]), b = w.At(w.p[1]);
  struct Case {
    const char* name;
    float x, y;
    nodeID n;
    int64_t at;
  };
  // Above the first paragraph x is ignored: 20 px would be offset 4, but the start is wanted. The
  // gap point likewise gives the end, 10, rather than offset 2. The last point lies beyond the 200
  // px paragraph but still in the 300 px box.
  const Case kCases[] = {
      {"above the first paragraph", a.X + 20, a.Y - 30, w.p[0], 0},
      {"below the last paragraph", b.X + 2, b.Y + b.H + 40, w.p[1], 6},
      {"just under the first, in the gap: its end", a.X + 11, a.Y + a.H + 2, w.p[0], 10},
      {"right of the text on its line", a.X + 250, a.Y + 2, w.p[0], 10},
  };
  for (const auto& c : kCases) {
    auto [n, at] = w.sc->textAt(c.x, c.y);
    EXPECT_EQ(n, c.n) << c.name;
    EXPECT_EQ(at, c.at) << c.name;
  }
}

TEST(SelScope, TheFrameCheckKeepsOnlyGrowingText) {
  struct Case {
    const char* name;
    std::function<void(ScopeWin&)> change;
    std::string after;
  };
  // "second and more" still begins with the old text, so the offsets keep their meaning. "SECOND"
  // has the same length but other letters, so length alone cannot decide.
  const Case kCases[] = {
      {"appended text keeps the selection", [](ScopeWin& w) { w.e.setText(w.p[1], "second and more"); },
       "line\nsec"},
      {"an edit drops it", [](ScopeWin& w) { w.e.setText(w.p[1], "SECOND"); }, "(none)"},
      {"a removed member drops it", [](ScopeWin& w) { w.e.remove(w.p[1]); }, "(none)"},
      {"a hidden member drops it", [](ScopeWin& w) { w.e.n(w.p[1]).flags |= kHidden; }, "(none)"},
  };
  for (const auto& c : kCases) {
    ScopeWin w({"first line", "second"});
    w.sc->anchor = {w.p[0], 6}, w.sc->caret = {w.p[1], 3};
    // The ends were set by hand, so sync() is called to hand the ranges to the text nodes before
    // the change.
    w.sc->sync();
    c.change(w);
    w.Frame();
    EXPECT_EQ(w.Copied(), c.after) << c.name;
    if (c.after == "(none)") {
      EXPECT_TRUE(w.sc->shown.empty()) << c.name;
      const textNode* t = richOf(w.e, w.p[0]);
      // The first paragraph was not changed, but its highlight has to go with the rest of the
      // selection.
      EXPECT_EQ(t ? t->sb : 0, 0) << c.name << ": the text nodes show nothing";
    }
  }
}

// Between frames the member list is kept, but a member that goes in the
// meantime leaves it at once: neither its text nor that of a node that takes
// its id is copied.
TEST(SelScope, AMemberRemovedBeforeTheNextFrame) {
  struct Case {
    const char* name;
    std::function<void(ScopeWin&, nodeID outside)> change;
  };
  const Case kCases[] = {
      {"the middle paragraph removed", [](ScopeWin& w, nodeID) { w.e.remove(w.p[1]); }},
      {"its id taken by a text outside the scope",
       [](ScopeWin& w, nodeID outside) {
         w.e.remove(w.p[1]);
         w.e.recycle();
         // ASSERT_EQ leaves only this lambda when it fails; the loop goes on with the checks
         // below.
         ASSERT_EQ(w.Para(outside, "elsewhere"), w.p[1]) << "the fixture reuses the id";
       }},
  };
  for (const auto& c : kCases) {
    ScopeWin w({"first line", "second", "third one"});
    // A sibling of the scope's box, so a text placed here is no member even when it gets a
    // member's old id.
    const nodeID outside = w.Box(w.e.root);
    w.Frame();
    w.sc->anchor = {w.p[0], 6}, w.sc->caret = {w.p[2], 3};
    w.sc->sync();
    c.change(w, outside);
    // Copied with no frame in between: both ends still stand, and only the middle paragraph is
    // left out.
    EXPECT_EQ(w.Copied(), "line\nthi") << c.name;
    w.Frame();
    EXPECT_EQ(w.Copied(), "(none)") << c.name << ": the next frame drops the selection";
  }
}

// A drag held past the bottom of a scrolling column: steps of 16 ms, each by
// half the distance past the edge zone (at most 32 px), until the end.
TEST(SelScope, EdgeAutoScroll) {
  cstyle col{};
  col.Height = testing::Px(100);
  col.Overflow = style::OverflowMode(3);
  col.MarkSet(52);
  std::vector<std::string> paras;
  for (int i = 0; i < 20; i++) paras.push_back("line " + std::to_string(i));
  ScopeWin w(paras, col);
  const scene::Rect box = w.At(w.box);
  const float maxY = w.e.x(w.box).contentH - box.H;
  // The steps below reach 20 and then 52, so the end has to lie further off or it would cut them
  // short.
  ASSERT_GT(maxY, 100);
  w.Press(w.p[0], 1);
  // 10 px past the zone's start (zone 32 px): 5 px a step.
  w.e.event(testing::Ev(ek::kPointerMove, box.X + 20, box.Y + box.H - 22));
  // The move itself takes the first step, so 5 is recorded before the clock advances; the three
  // timer steps add 10, 15 and 20.
  std::vector<float> offsets{w.e.x(w.box).scrollY};
  for (int i = 0; i < 3; i++) {
    w.host.advance(16ms);
    w.host.fireDue();
    offsets.push_back(w.e.x(w.box).scrollY);
  }
  EXPECT_EQ(offsets, (std::vector<float>{5, 10, 15, 20}));
  // Far past the edge: the speed stops growing at 32 px.
  w.e.event(testing::Ev(ek::kPointerMove, box.X + 20, box.Y + box.H + 500));
  w.host.advance(16ms);
  w.host.fireDue();
  // The pointer is 532 px past the zone's start; half of that, 266, is capped at 32. The offset
  // goes from 20 to 52, so the move adds no step of its own while one is pending.
  EXPECT_EQ(w.e.x(w.box).scrollY - offsets.back(), 32);
  // The bound of 100 makes a timer that fails to stop show up as a failed check instead of a hang.
  for (int i = 0; i < 100 && w.sc->edge.timer; i++) {
    w.host.advance(16ms);
    w.host.fireDue();
  }
  EXPECT_FLOAT_EQ(w.e.x(w.box).scrollY, maxY) << "stops at the end";
  EXPECT_FALSE(w.sc->edge.timer) << "and schedules no further step";
  // The pointer has not moved since the last event, so the scroll steps themselves must have
  // carried the caret to the last paragraph.
  const textPoint c = w.sc->caret;
  EXPECT_EQ(c.id, w.p.back()) << "the selection followed into the content that moved in";
  w.Release();
  EXPECT_FALSE(w.sc->dragging);
}

}  // namespace
}  // namespace vesk::ui
