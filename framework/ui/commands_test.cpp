/*
 * Drives command routing, modifier counting and an element's scroll handler on small windows built
 * by hand. A recording editor goes into a box's extension, the box is focused by writing the field
 * directly, and the answer and the recorded names are checked against a table. The platform test
 * goes the longer way: takeCommands fills the event map, and event passes the command name along
 * in Text. A new window per table row keeps focus and handlers from carrying over.
 */
#include <gtest/gtest.h>

#include "framework/ui/element.h"
#include "framework/ui/input_testing.h"
#include "framework/ui/layout_testing.h"

namespace vesk::ui {
namespace {

using testing::Win;

// A plain editor that knows only the commands it is given; records what ran.
struct editorWidget : Widget, commander {
  std::vector<std::string> knows;
  std::vector<std::string> ran;
  int asked = 0;
  // Asking leaves ran untouched. Returning false for an unknown name matters: it is what makes
  // engine::command retry a match-style paste as a plain one.
  bool Command(const std::string& name, bool run) override {
    bool known = std::find(knows.begin(), knows.end(), name) != knows.end();
    if (!run) {
      asked++;
      return known;
    }
    if (known) ran.push_back(name);
    return known;
  }
};
// Not derived from commander, so the dynamic_cast in commanderOf yields null and the command is
// refused.
struct plainWidget : Widget {};

TEST(CommandsTest, EditCommandsGoToTheFocusedCommander) {
  struct Case {
    const char* name;
    bool focus;          // the editor is focused
    bool commanderKind;  // the widget takes commands
    std::vector<std::string> knows;
    std::string command;
    bool run;
    bool want;
    std::vector<std::string> ran;
  };
  // With knows = {"paste"}, "pasteAndMatchStyle" is first refused and leaves no record, then
  // "paste" runs, so ran holds one name. An editor that knows both accepts the first call and the
  // fallback is not reached.
  const Case cases[] = {
      {"copy runs", true, true, {"copy"}, "copy", true, true, {"copy"}},
      {"asking changes nothing", true, true, {"copy"}, "copy", false, true, {}},
      {"unknown command is not handled", true, true, {"copy"}, "undo", true, false, {}},
      {"match-style paste falls back to paste", true, true, {"paste"}, "pasteAndMatchStyle", true, true, {"paste"}},
      {"asking about match-style paste asks paste", true, true, {"paste"}, "pasteAndMatchStyle", false, true, {}},
      {"a commander that knows it keeps it", true, true, {"pasteAndMatchStyle", "paste"}, "pasteAndMatchStyle",
       true, true, {"pasteAndMatchStyle"}},
      {"nothing focused", false, true, {"copy"}, "copy", true, false, {}},
      {"a widget that is no commander", true, false, {}, "copy", true, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Win w;
    nodeID box = w.Box(w.e.root);
    auto ed = std::make_shared<editorWidget>();
    ed->knows = c.knows;
    if (c.commanderKind) {
      w.e.x(box).widget = ed;
    } else {
      w.e.x(box).widget = std::make_shared<plainWidget>();
    }
    if (c.focus) w.e.focused = box;
    EXPECT_EQ(w.e.command(c.command, c.run), c.want);
    EXPECT_EQ(ed->ran, c.ran);
  }
}

TEST(CommandsTest, CommanderOfNeedsAnExtension) {
  Win w;
  nodeID box = w.Box(w.e.root);
  EXPECT_EQ(w.e.commanderOf(0), nullptr);
  EXPECT_EQ(w.e.commanderOf(box), nullptr);
  // The size is tested first because ext may be shorter than the node's id.
  EXPECT_TRUE(w.e.ext.size() <= box || !w.e.ext[box]);  // asking made no extension
}

TEST(CommandsTest, SameModifiersTwiceCountOnce) {
  Win w;
  w.e.modsSig = reactive::NewSignal(0);
  w.e.setMods(2);
  // Equal bits return before the signal is touched, so it stays at 1; the later 3 takes it to 2.
  w.e.setMods(2);
  EXPECT_EQ(w.e.mods, 2);
  EXPECT_EQ(w.e.modsSig->Peek(), 1);
  w.e.setMods(3);
  EXPECT_EQ(w.e.modsSig->Peek(), 2);
}

TEST(CommandsTest, PlatformEditRolesReachTheFocusedCommander) {
  namespace ek = platform::event_kind;
  struct Case {
    const char* name;
    platform::SurfaceEventKind kind;
    std::string command;
    bool want;
    std::vector<std::string> ran;
  };
  const Case cases[] = {
      {"run a known role", ek::kEditCommand, "copy", true, {"copy"}},
      {"ask about a known role", ek::kEditCommandEnabled, "copy", true, {}},
      {"an unknown role is not handled", ek::kEditCommand, "redo", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Win w;
    nodeID box = w.Box(w.e.root);
    auto ed = std::make_shared<editorWidget>();
    ed->knows = {"copy"};
    w.e.x(box).widget = ed;
    w.e.focused = box;
    w.e.takeCommands();
    platform::SurfaceEvent ev;
    ev.Kind = c.kind;
    ev.Text = c.command;
    EXPECT_EQ(w.e.event(ev), c.want);
    EXPECT_EQ(ed->ran, c.ran);
  }
  // Once per engine: a handler already there stays.
  Win w;
  int mine = 0;
  w.e.events[ek::kEditCommand] = [&](const platform::SurfaceEvent&) { return ++mine > 0; };
  // Finds the kEditCommand entry and returns without replacing it. Nothing is focused in this
  // window, so the engine's own handler would have answered false.
  w.e.takeCommands();
  platform::SurfaceEvent ev;
  ev.Kind = ek::kEditCommand;
  ev.Text = "copy";
  EXPECT_TRUE(w.e.event(ev));
  EXPECT_EQ(mine, 1);
}

TEST(CommandsTest, OnScrollGetsTheWheelRelativeToTheElement) {
  struct Case {
    const char* name;
    bool consume;
    float wantScrollY;  // of the scroller around the element
  };
  for (const Case& c : {Case{"the handler takes the scroll", true, 0}, Case{"the handler lets it pass", false, 30}}) {
    SCOPED_TRACE(c.name);
    testing::InputWin w;
    cstyle s{};
    s.Overflow = style::OverflowMode::ScrollY;
    nodeID sc = w.At(w.e.root, 0, 0, 200, 100, s);
    nodeID el = w.At(sc, 50, 20, 100, 400);
    w.Lay();
    // The element's offset of 20 plus its height of 400; against a scroller 100 high this leaves
    // ample room for a scroll of 30.
    w.e.x(sc).contentH = 420;
    std::vector<ScrollEvent> got;
    Element(&w.e, el).OnScroll([&](const ScrollEvent& ev) {
      got.push_back(ev);
      return c.consume;
    });
    EXPECT_TRUE(w.e.x(el).appScroll);
    w.Send(testing::Wheel(60, 25, 0, 30, true));
    ASSERT_EQ(got.size(), 1u);
    // Window position minus the element's origin: 60 - 50 across, 25 - 20 down.
    EXPECT_EQ(got[0].X, 10);
    EXPECT_EQ(got[0].Y, 5);
    EXPECT_EQ(got[0].DY, 30);
    EXPECT_TRUE(got[0].Precise);
    EXPECT_EQ(w.e.x(sc).scrollY, c.wantScrollY);
  }
}

}  // namespace
}  // namespace vesk::ui
