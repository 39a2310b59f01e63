/*
 * Checks an unstyled segmented control by building it in a test window and reading back the
 * selected index, the checked node states, the focus and the change count. The window fixture keys
 * its segments by number in a reorderable list, so a segment's number and its position can differ,
 * and each expectation depends on which of the two it means. One table calls the choice model's
 * key handler directly; the other tests go through the engine's events, activation or the list
 * order.
 */
#include "framework/ui/segmented.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/style/options.h"
#include "framework/ui/control.h"
#include "framework/ui/input_testing.h"

namespace vesk::ui {
namespace {

using testing::KeyDown;
using testing::Win;
namespace key = platform::key;
namespace mod = platform::modifier;

// The order signal is a member because the list goes on reading it after construction: setting it
// moves, adds or drops segments, while segs still finds them by number.
struct SegWin : Win {
  reactive::Signal<int> sel = reactive::NewSignal<int>(0);
  reactive::Signal<std::vector<int>> order = reactive::NewSignal<std::vector<int>>({});
  SegmentedParts parts;
  std::vector<Element> segs;
  int changes = 0;
  // Segments keyed by number in a keyed list, so a test can reorder them.
  SegWin(int n, int selected, std::vector<int> disabled = {}, bool rtl = false) {
    sel.Set(selected);
    e.rtl = rtl;
    std::vector<int> all;
    for (int i = 0; i < n; i++) all.push_back(i);
    order.Set(all);
    // One slot more than there are segments. The last stays unfilled, which is why Checked stops
    // one short and Focused asks node() first.
    segs.resize(static_cast<size_t>(n) + 1);
    e.mount([&, disabled] {
      parts = SegmentedBase(sel);
      parts.Group.Children([&, disabled] {
        For(order, [](int i) { return i; },
            [this, disabled](int i) {
              Element s = parts.Segment().Style({style::Width(30), style::Height(20)});
              for (int d : disabled) {
                if (d == i) s.Disabled(true);
              }
              segs[static_cast<size_t>(i)] = s;
            });
      });
    });
    e.onChange[parts.Group.id] = [this] { changes++; };
    e.frame(host.now());
  }
  // Puts the focus on the segment first, because movement starts from the focused one; returns
  // whether the engine handled the key.
  bool Key(int seg, platform::Key k, platform::Modifiers m = 0) {
    e.setFocus(segs[static_cast<size_t>(seg)].id, true);
    return e.event(KeyDown(k, m));
  }
  // The checked segments by their numbers.
  std::vector<int> Checked() {
    std::vector<int> out;
    for (size_t i = 0; i + 1 < segs.size(); i++) {
      // A segment dropped from the list has no node, so node() is asked before its state is read.
      if (segs[i].node() && (e.n(segs[i].id).state & kChecked)) out.push_back(static_cast<int>(i));
    }
    return out;
  }
  int Focused() {
    for (size_t i = 0; i < segs.size(); i++) {
      if (segs[i].node() && e.focused == segs[i].id) return static_cast<int>(i);
    }
    return -1;
  }
};

// (segments, selected, disabled, focused segment, key) → (selected, focused, handled, change handler ran).
TEST(SegmentedBase, Keys) {
  struct Case {
    const char* name;
    int n, selected;
    std::vector<int> disabled;
    int from;
    platform::Key k;
    platform::Modifiers m;
    bool rtl;
    int want, wantFocus;
    bool handled, changed;
  };
  // Movement starts at the focused segment, not at the selected index: with 3 segments, index 7
  // and the focus on 0, Right selects 1. With 1 and 2 disabled, Right from 0 wraps back to 0, so
  // the key counts as handled although no change is reported.
  const std::vector<Case> kCases = {
      {"right moves on", 3, 1, {}, 1, key::kRight, 0, false, 2, 2, true, true},
      {"right wraps", 3, 2, {}, 2, key::kRight, 0, false, 0, 0, true, true},
      {"left wraps", 3, 0, {}, 0, key::kLeft, 0, false, 2, 2, true, true},
      {"down is right", 3, 0, {}, 0, key::kDown, 0, false, 1, 1, true, true},
      {"home skips disabled", 3, 2, {0}, 2, key::kHome, 0, false, 1, 1, true, true},
      {"end", 3, 0, {}, 0, key::kEnd, 0, false, 2, 2, true, true},
      {"right skips disabled", 3, 0, {1}, 0, key::kRight, 0, false, 2, 2, true, true},
      {"the only enabled one stays, handled", 3, 0, {1, 2}, 0, key::kRight, 0, false, 0, 0, true, false},
      {"the only enabled one stays on End", 3, 0, {1, 2}, 0, key::kEnd, 0, false, 0, 0, true, false},
      {"rtl swaps", 3, 0, {}, 0, key::kLeft, 0, true, 1, 1, true, true},
      {"beyond the last, right from a focused one", 3, 7, {}, 0, key::kRight, 0, false, 1, 1, true, true},
      {"shift declines", 3, 0, {}, 0, key::kRight, mod::kShift, false, 0, 0, false, false},
      {"backspace without a close hook", 3, 0, {}, 0, key::kBackspace, 0, false, 0, 0, false, false},
  };
  for (const Case& c : kCases) {
    SegWin w(c.n, c.selected, c.disabled, c.rtl);
    const bool handled = w.parts.cb->key(KeyEvent{});  // nothing focused yet: not handled
    EXPECT_FALSE(handled) << c.name;
    w.e.setFocus(w.segs[static_cast<size_t>(c.from)].id, true);
    KeyEvent ev;
    ev.Key = c.k;
    ev.Mods = c.m;
    EXPECT_EQ(w.parts.cb->key(ev), c.handled) << c.name;
    EXPECT_EQ(w.sel.Peek(), c.want) << c.name;
    EXPECT_EQ(w.Focused(), c.wantFocus) << c.name;
    EXPECT_EQ(w.changes > 0, c.changed) << c.name;
  }
}

// A hidden segment can neither be seen nor take the focus: choosing it would
// select what the user cannot see and leave the focus behind.
TEST(SegmentedBase, KeysPassHiddenSegments) {
  struct Case {
    const char* name;
    int selected;
    std::vector<int> hidden;
    platform::Key k;
    int want;
  };
  // With four segments, Right from 3 wraps to 0, finds it hidden and goes on to 1; End starts at
  // the hidden 3 and steps back to 2.
  const std::vector<Case> kCases = {
      {"right passes a hidden one", 0, {1}, key::kRight, 2},
      {"left passes a hidden one", 2, {1}, key::kLeft, 0},
      {"right wraps past a hidden first", 3, {0}, key::kRight, 1},
      {"home passes a hidden first", 2, {0}, key::kHome, 1},
      {"end passes a hidden last", 0, {3}, key::kEnd, 2},
  };
  for (const Case& c : kCases) {
    SegWin w(4, c.selected);
    for (int h : c.hidden) w.segs[static_cast<size_t>(h)].Hidden(true);
    w.e.frame(w.host.now());
    EXPECT_TRUE(w.Key(c.selected, c.k)) << c.name;
    EXPECT_EQ(w.sel.Peek(), c.want) << c.name;
    EXPECT_EQ(w.Focused(), c.want) << c.name;
  }
}

// The Keys table calls the model itself; this shows that a key sent to the engine reaches it
// through the focused segment.
TEST(SegmentedBase, KeysArriveThroughTheEngine) {
  SegWin w(3, 0);
  EXPECT_TRUE(w.Key(0, key::kRight));
  EXPECT_EQ(w.sel.Peek(), 1);
  EXPECT_EQ(w.Focused(), 1);
}

TEST(SegmentedBase, CheckedFollowsPositionAndClicks) {
  SegWin w(3, 1);
  EXPECT_EQ(w.Checked(), std::vector<int>{1});
  EXPECT_EQ(w.e.x(w.parts.Group.id).role, 30);
  EXPECT_EQ(w.e.x(w.segs[0].id).role, 5);
  EXPECT_TRUE(w.e.x(w.segs[0].id).states & 0x1000);
  w.e.activate(w.segs[1].id);  // already selected: no change handler
  EXPECT_EQ(w.changes, 0);
  // No frame runs between the activation and the checks, so the index, the change handler and the
  // checked state must all be up to date when activate returns.
  w.e.activate(w.segs[2].id);
  EXPECT_EQ(w.sel.Peek(), 2);
  EXPECT_EQ(w.changes, 1);
  EXPECT_EQ(w.Checked(), std::vector<int>{2});
  w.sel.Set(9);  // beyond the last: nothing checked
  EXPECT_TRUE(w.Checked().empty());
}

// A keyed-list reorder renumbers positions; the segment now standing at the
// selected position becomes the checked one.
TEST(SegmentedBase, ReorderRenumbers) {
  SegWin w(3, 0);
  EXPECT_EQ(w.Checked(), std::vector<int>{0});
  // The index stays 0 but now means segment 2, so the check moves without a write to the
  // selection.
  w.order.Set({2, 0, 1});
  EXPECT_EQ(w.Checked(), std::vector<int>{2});
  w.e.activate(w.segs[0].id);  // now at position 1
  EXPECT_EQ(w.sel.Peek(), 1);
  // Position 1 held segment 0 and now holds segment 1. The index is still 1, so segment 1 becomes
  // the checked one.
  w.order.Set({0, 1});  // segment 2 leaves
  EXPECT_EQ(w.Checked(), std::vector<int>{1});
}

TEST(SegmentedBase, RaisesOutsideAView) {
  reactive::Signal<int> s = reactive::NewSignal<int>(0);
  // Making the signal here is allowed; building the control with no view being mounted is what
  // raises.
  EXPECT_THROW(SegmentedBase(s), Misuse);
}

}  // namespace
}  // namespace vesk::ui
