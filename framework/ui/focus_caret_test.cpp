/*
 * Checks when the caret of a text field is shown and when its timer exists, all on a virtual
 * clock. Each test restarts the blink for a node, lets time pass in chosen steps and then reads
 * the engine's blink record and timer count. The fixture lays out two fields and focuses the
 * first, so the second can stand for a node without the focus.
 */
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/ui/engine.h"
#include "framework/ui/input_testing.h"

namespace vesk::ui {
namespace {

using namespace std::chrono_literals;
using testing::Ev;
using testing::InputWin;
namespace ek = platform::event_kind;

struct BlinkWin : InputWin {
  nodeID ed = 0, other = 0;
  BlinkWin() {
    ed = At(e.root, 0, 0, 100, 30);
    e.n(ed).flags |= kFocusable | kTextEdit;
    other = At(e.root, 0, 50, 100, 30);
    e.n(other).flags |= kFocusable | kTextEdit;
    e.activeFn = [this](bool has) { e.setKeyboard(has); };
    Lay();
    e.setFocus(ed);
  }
  // Moves the virtual clock and runs what fell due.
  void After(std::chrono::milliseconds d) {
    host.advance(d);
    host.fireDue();
  }
  size_t Timers() const { return e.timers.size(); }
};

TEST(CaretBlink, Timeline) {
  struct Step {
    const char* what;
    std::function<void(BlinkWin&)> act;
    bool shown;
    size_t timers;
  };
  // The steps share one window, so their order matters: each starts from the state the last one
  // left. 529 ms and then 1 ms reach the turn at 530 ms, and a restart counts from zero again.
  const std::vector<Step> kSteps = {
      {"a restart shows the caret", [](BlinkWin& w) { w.e.restartBlink(w.ed); }, true, 1},
      {"still shown just before the turn", [](BlinkWin& w) { w.After(529ms); }, true, 1},
      {"hidden at 530 ms", [](BlinkWin& w) { w.After(1ms); }, false, 1},
      {"typing shows it at once", [](BlinkWin& w) { w.e.restartBlink(w.ed); }, true, 1},
      {"and the next toggle is 530 ms later", [](BlinkWin& w) { w.After(529ms); }, true, 1},
      {"there", [](BlinkWin& w) { w.After(1ms); }, false, 1},
      {"losing the window focus stops the timer", [](BlinkWin& w) { w.Send(Ev(ek::kFocusLost)); }, false, 0},
      {"no turn while away", [](BlinkWin& w) { w.After(2000ms); }, false, 0},
      {"coming back restarts it shown", [](BlinkWin& w) { w.Send(Ev(ek::kFocusGained)); }, true, 1},
      {"a restart for another node does nothing", [](BlinkWin& w) { w.e.restartBlink(w.other); }, true, 1},
  };
  BlinkWin w;
  for (const auto& s : kSteps) {
    s.act(w);
    EXPECT_EQ(w.e.blink.on, s.shown) << s.what;
    EXPECT_EQ(w.Timers(), s.timers) << s.what;
  }
}

TEST(CaretBlink, StopsShownAfterThirtySeconds) {
  BlinkWin w;
  w.e.restartBlink(w.ed);
  // 56 turns end at 29.68 s, still inside the limit, and the 57th at 30.21 s is the first beyond
  // it. Advancing one period at a time lets each turn's timer fire when it is due.
  for (int i = 0; i < 57; i++) w.After(530ms);  // 30.21 s: the turn past 30 s stops
  EXPECT_TRUE(w.e.blink.on);
  EXPECT_EQ(w.Timers(), 0u);
  w.After(5000ms);
  EXPECT_TRUE(w.e.blink.on);
  w.e.restartBlink(w.ed);  // the next key press blinks again
  EXPECT_EQ(w.Timers(), 1u);
}

TEST(CaretBlink, FocusMovingAwayEndsAtTheNextTurn) {
  BlinkWin w;
  w.e.restartBlink(w.ed);
  // The blink is not restarted for the new node, so the record of the old one is left for its
  // pending turn to clear.
  w.e.setFocus(w.other);
  w.After(530ms);
  EXPECT_EQ(w.e.blink.id, 0u);
  EXPECT_FALSE(w.e.blink.on);
  EXPECT_EQ(w.Timers(), 0u);
  // Unlike the last step of the timeline, the node now has the focus, so the restart takes hold.
  w.e.restartBlink(w.other);
  EXPECT_EQ(w.e.blink.id, w.other);
  EXPECT_TRUE(w.e.blink.on);
}

}  // namespace
}  // namespace vesk::ui
