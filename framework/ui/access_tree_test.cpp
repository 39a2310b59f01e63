#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "framework/base/testing/allocation_count.h"
#include "framework/ui/access.h"
#include "framework/ui/element.h"
#include "framework/ui/input_testing.h"
#include "framework/ui/motion_engine.h"
#include "framework/ui/motion_state.h"
#include "framework/ui/package.h"

namespace vesk::ui {
namespace {

namespace p = platform;
using testing::InputWin;

// A window on the test host with accessibility on; nodes sit where a test
// puts them.
struct AccessWin : InputWin {
  AccessWin() : InputWin(400, 300) { e.access = true; }
  nodeID Role(nodeID parent, uint8_t role, std::string label = "", float x = 0, float y = 0, float w = 40,
              float h = 20) {
    nodeID id = At(parent, x, y, w, h);
    e.x(id).role = role;
    e.x(id).label = std::move(label);
    return id;
  }
  // Lays out, runs the access update and answers the tree it sent, or the
  // last one when nothing new went out.
  const AccessTree& Tree() {
    Lay();
    e.tellAccess();
    static const AccessTree kNone;
    return host.accessTrees.empty() ? kNone : host.accessTrees.back();
  }
  AccessTree Whole() {
    AccessTree t;
    e.accessTreeIn(t, false);
    return t;
  }
};

const p::AccessNode* Find(const AccessTree& t, uint64_t id) {
  for (const auto& n : t.Nodes) {
    if (n.ID == id) return &n;
  }
  return nullptr;
}

// A widget that counts how often the walk described it.
class Counted : public Widget, public accessDescriber {
 public:
  void describe(p::AccessNode& n) override {
    calls++;
    (void)n;
  }
  int calls = 0;
};

TEST(AccessWalk, WhatIsExposed) {
  struct Case {
    const char* name;
    std::function<nodeID(AccessWin&)> build;  // answers the node the case is about
    bool exposed;
    uint8_t role;
    const char* label;
  };
  const Case kCases[] = {
      {"plain box", [](AccessWin& w) { return w.At(w.e.root, 0, 0, 10, 10); }, false, 0, ""},
      {"labelled box", [](AccessWin& w) { return w.Role(w.e.root, 0, "Panel"); }, true, p::RoleGeneric, "Panel"},
      {"text", [](AccessWin& w) { return w.Text(w.e.root, "Hello"); }, true, p::RoleText, "Hello"},
      {"clickable box",
       [](AccessWin& w) {
         nodeID b = w.At(w.e.root, 0, 0, 10, 10);
         w.e.x(b).onClick = [] {};
         return b;
       },
       true, p::RoleGeneric, ""},
      {"image without label", [](AccessWin& w) { return w.Role(w.e.root, p::RoleImage); }, false, 0, ""},
      {"image with a forced state",
       [](AccessWin& w) {
         nodeID i = w.Role(w.e.root, p::RoleImage);
         Element(&w.e, i).prop([](accessProps& a) {
           a.set |= p::StateBusy;
           a.on |= p::StateBusy;
         });
         return i;
       },
       true, p::RoleImage, ""},
      {"presentation, not focusable", [](AccessWin& w) { return w.Role(w.e.root, p::rolePresentation, "x"); },
       false, 0, ""},
      {"presentation, focusable",
       [](AccessWin& w) {
         nodeID b = w.Role(w.e.root, p::rolePresentation, "x");
         w.e.n(b).flags |= kFocusable;
         return b;
       },
       true, p::RoleGeneric, "x"},
      {"region without a name", [](AccessWin& w) { return w.Role(w.e.root, p::RoleRegion); }, true, p::RoleGeneric,
       ""},
      {"region with a name", [](AccessWin& w) { return w.Role(w.e.root, p::RoleRegion, "News"); }, true,
       p::RoleRegion, "News"},
      {"form without a name", [](AccessWin& w) { return w.Role(w.e.root, p::RoleForm); }, true, p::RoleGeneric, ""},
      {"hidden", [](AccessWin& w) {
         nodeID b = w.Role(w.e.root, p::RoleButton, "Go");
         w.e.n(b).flags |= kHidden;
         return b;
       },
       false, 0, ""},
      {"inside an access-hidden box", [](AccessWin& w) {
         nodeID box = w.At(w.e.root, 0, 0, 50, 50);
         w.e.x(box).accessHidden = true;
         return w.Role(box, p::RoleButton, "Go");
       },
       false, 0, ""},
      {"button named by its text, icon and text not exposed",
       [](AccessWin& w) {
         nodeID b = w.Role(w.e.root, p::RoleButton);
         w.Role(b, p::RoleImage);
         w.Text(b, "Play");
         return b;
       },
       true, p::RoleButton, "Play"},
      {"heading named by its text keeps it",
       [](AccessWin& w) {
         nodeID hd = w.Role(w.e.root, p::RoleHeading);
         w.Text(hd, "Films");
         return hd;
       },
       true, p::RoleHeading, "Films"},
  };
  for (const auto& c : kCases) {
    AccessWin w;
    const nodeID id = c.build(w);
    const AccessTree& t = w.Tree();
    const p::AccessNode* n = Find(t, id);
    ASSERT_EQ(n != nullptr, c.exposed) << c.name;
    if (!n) continue;
    EXPECT_EQ(n->Role, c.role) << c.name;
    EXPECT_EQ(n->Label, c.label) << c.name;
  }
}

TEST(AccessWalk, NamedContentHidesOrKeepsChildren) {
  AccessWin w;
  nodeID b = w.Role(w.e.root, p::RoleButton);
  nodeID icon = w.Role(b, p::RoleImage, "star");
  nodeID bt = w.Text(b, "Rate");
  nodeID hd = w.Role(w.e.root, p::RoleHeading, "", 0, 40);
  nodeID ht = w.Text(hd, "Films");
  const AccessTree& t = w.Tree();
  EXPECT_EQ(Find(t, b)->Label, "star Rate");
  EXPECT_EQ(Find(t, icon), nullptr);
  EXPECT_EQ(Find(t, bt), nullptr);
  ASSERT_NE(Find(t, ht), nullptr);
  EXPECT_EQ(static_cast<size_t>(Find(t, ht)->Parent), static_cast<size_t>(Find(t, hd) - t.Nodes.data()));
  // Nodes that are not exposed pass their parent down: the text under plain
  // boxes hangs from the labelled panel above them.
  AccessWin v;
  nodeID panel = v.Role(v.e.root, 0, "Panel", 0, 0, 100, 100);
  nodeID box = v.At(panel, 0, 0, 50, 50);
  nodeID txt = v.Text(box, "x");
  const AccessTree& t2 = v.Tree();
  ASSERT_EQ(t2.Nodes.size(), 2u);
  EXPECT_EQ(t2.Nodes[0].ID, panel);
  EXPECT_EQ(t2.Nodes[0].Parent, -1);
  EXPECT_EQ(t2.Nodes[1].ID, txt);
  EXPECT_EQ(t2.Nodes[1].Parent, 0);
  EXPECT_EQ(Find(t2, box), nullptr);
}

TEST(AccessWalk, StatesAndActions) {
  struct Case {
    const char* name;
    std::function<nodeID(AccessWin&)> build;
    uint32_t want_on, want_off;
    uint8_t actions;
  };
  auto slider = [](AccessWin& w, nodeID parent) {
    nodeID s = w.Role(parent, p::RoleSlider, "Volume");
    w.e.n(s).flags |= kFocusable;
    return s;
  };
  auto scroller = [](AccessWin& w) {
    cstyle sc{};
    sc.Overflow = style::OverflowMode::ScrollY;
    nodeID box = w.At(w.e.root, 0, 0, 200, 100, sc);
    w.Box(box, testing::Sized(10, 400));  // content taller than the view
    return box;
  };
  const Case kCases[] = {
      {"focusable slider", [&](AccessWin& w) { return slider(w, w.e.root); }, p::StateFocusable, p::StateDisabled,
       p::ActionFocus | p::ActionIncrement | p::ActionDecrement},
      {"slider disabled by its flag",
       [&](AccessWin& w) {
         nodeID s = slider(w, w.e.root);
         Element(&w.e, s).Disabled(true);
         return s;
       },
       p::StateDisabled, p::StateFocusable, 0},
      {"slider disabled for assistive technology, in a scroller",
       [&](AccessWin& w) {
         nodeID s = slider(w, scroller(w));
         Element(&w.e, s).AccessDisabled(true);
         return s;
       },
       p::StateDisabled | p::StateFocusable, 0, p::ActionFocus | p::ActionScrollIntoView},
      {"read-only slider cannot step",
       [&](AccessWin& w) {
         nodeID s = slider(w, w.e.root);
         w.e.x(s).states |= p::StateReadOnly;
         return s;
       },
       p::StateReadOnly, 0, p::ActionFocus},
      {"focusable inside an ignoring subtree",
       [&](AccessWin& w) {
         nodeID box = w.At(w.e.root, 0, 0, 100, 100);
         Element(&w.e, box).IgnoreInput(true);
         return slider(w, box);
       },
       0, p::StateFocusable, p::ActionIncrement | p::ActionDecrement},
      {"checked check box",
       [](AccessWin& w) {
         nodeID c = w.Role(w.e.root, p::RoleCheckBox, "Shuffle");
         Element(&w.e, c).Checked(true);
         return c;
       },
       p::StateChecked, 0, 0},
      {"option takes its checked state as selection",
       [](AccessWin& w) {
         nodeID lb = w.Role(w.e.root, p::roleListBox, "", 0, 0, 100, 100);
         nodeID o = w.Role(lb, p::roleOption, "One");
         Element(&w.e, o).Checked(true);
         return o;
       },
       p::StateSelectable | p::StateSelected, p::StateChecked, 0},
      {"tab loses selectable outside a row-choosing list",
       [](AccessWin& w) {
         nodeID tab = w.Role(w.e.root, p::RoleTab, "A");
         w.e.x(tab).states |= p::StateSelectable;
         return tab;
       },
       0, p::StateSelectable, 0},
      {"multi-selectable list is selectable",
       [](AccessWin& w) {
         nodeID l = w.Role(w.e.root, p::RoleList, "L");
         w.e.x(l).states |= p::StateMultiSelectable;
         return l;
       },
       p::StateSelectable | p::StateMultiSelectable, 0, 0},
      {"separator taller than wide is vertical",
       [](AccessWin& w) { return w.Role(w.e.root, p::RoleSeparator, "", 0, 0, 1, 20); }, p::StateVertical,
       p::StateHorizontal, 0},
      {"separator told horizontal stays so",
       [](AccessWin& w) {
         nodeID s = w.Role(w.e.root, p::RoleSeparator, "", 0, 0, 1, 20);
         Element(&w.e, s).Orientation(1);
         return s;
       },
       p::StateHorizontal, p::StateVertical, 0},
      {"properties do not decide multi-line outside a text box",
       [](AccessWin& w) {
         nodeID b = w.Role(w.e.root, p::RoleButton, "B");
         Element(&w.e, b).prop([](accessProps& a) {
           a.set |= p::StateMultiLine | p::StateReadOnly;
           a.on |= p::StateMultiLine | p::StateReadOnly;
         });
         return b;
       },
       0, p::StateMultiLine | p::StateReadOnly, 0},
      {"properties decide read-only of a check box but not of a control",
       [](AccessWin& w) {
         nodeID c = w.Role(w.e.root, p::RoleCheckBox, "C");
         Element(&w.e, c).prop([](accessProps& a) {
           a.set |= p::StateReadOnly;
           a.on |= p::StateReadOnly;
         });
         return c;
       },
       p::StateReadOnly, 0, 0},
      {"a control's properties never make it read-only",
       [](AccessWin& w) {
         nodeID c = w.Role(w.e.root, p::RoleSlider, "S");
         Element(&w.e, c).control().prop([](accessProps& a) {
           a.set |= p::StateReadOnly;
           a.on |= p::StateReadOnly;
         });
         return c;
       },
       0, p::StateReadOnly, p::ActionIncrement | p::ActionDecrement},
  };
  for (const auto& c : kCases) {
    AccessWin w;
    const nodeID id = c.build(w);
    const AccessTree& t = w.Tree();
    const p::AccessNode* n = Find(t, id);
    ASSERT_NE(n, nullptr) << c.name;
    EXPECT_EQ(n->States & c.want_on, c.want_on) << c.name;
    EXPECT_EQ(n->States & c.want_off, 0u) << c.name;
    EXPECT_EQ(n->Actions, c.actions) << c.name;
  }
}

TEST(AccessWalk, OffscreenAndClips) {
  AccessWin w;
  cstyle sc{};
  sc.Overflow = style::OverflowMode::Clip;
  nodeID view = w.At(w.e.root, 0, 0, 100, 50, sc);
  nodeID in = w.Role(view, p::RoleButton, "in", 0, 0, 40, 20);
  nodeID out = w.Role(view, p::RoleButton, "out", 0, 60, 40, 20);
  nodeID empty = w.Role(view, p::RoleButton, "empty", 0, 70, 0, 0);
  // Clipping on one axis only: far to the right still shows for ClipY.
  cstyle cy{};
  cy.Overflow = style::OverflowMode::ClipY;
  nodeID strip = w.At(w.e.root, 0, 100, 50, 50, cy);
  nodeID right = w.Role(strip, p::RoleButton, "right", 200, 0, 40, 20);
  nodeID below = w.Role(strip, p::RoleButton, "below", 0, 60, 40, 20);
  const AccessTree& t = w.Tree();
  EXPECT_FALSE(Find(t, in)->States & p::StateOffscreen);
  EXPECT_TRUE(Find(t, out)->States & p::StateOffscreen);
  EXPECT_FALSE(Find(t, empty)->States & p::StateOffscreen);
  EXPECT_FALSE(Find(t, right)->States & p::StateOffscreen);
  EXPECT_TRUE(Find(t, below)->States & p::StateOffscreen);
  EXPECT_EQ(Find(t, out)->Bounds.Y, 60);
}

// A box that hides its back face narrows nothing while it faces the viewer:
// what overflows it still shows. Turned away, it and all it holds are hidden.
TEST(AccessWalk, BackFaceHidesOnlyWhenTurned) {
  struct Case {
    const char* name;
    float rotateY;
    bool boxOff, insideOff, outsideOff;
  };
  const Case kCases[] = {
      {"facing", 0, false, false, false},
      {"turned a little", 30, false, false, false},
      {"turned away", 180, true, true, true},
  };
  for (const auto& c : kCases) {
    AccessWin w;
    cstyle s{};
    s.BackfaceHidden = true;
    s.Pose.RotateY = c.rotateY;
    nodeID card = w.At(w.e.root, 0, 0, 100, 50, s);
    w.e.x(card).label = "card";
    nodeID inside = w.Role(card, p::RoleButton, "inside", 0, 0, 40, 20);
    nodeID outside = w.Role(card, p::RoleButton, "outside", 0, 60, 40, 20);
    w.Lay();
    const AccessTree t = w.Whole();
    ASSERT_NE(Find(t, card), nullptr) << c.name;
    EXPECT_EQ((Find(t, card)->States & p::StateOffscreen) != 0, c.boxOff) << c.name;
    EXPECT_EQ((Find(t, inside)->States & p::StateOffscreen) != 0, c.insideOff) << c.name;
    EXPECT_EQ((Find(t, outside)->States & p::StateOffscreen) != 0, c.outsideOff) << c.name;
  }
}

// A posed node is reported where it shows, and so is what it holds: its
// painted part, and the clip of an ancestor, are compared in window space
// after the pose.
TEST(AccessWalk, PosedNodesShowWhereTheyArePainted) {
  struct Case {
    const char* name;
    std::function<void(cstyle&)> pose;
    bool clipsChildren;  // the card sits in a 100 x 50 box that clips
    float cardY, highY;  // Bounds.Y of the card and of its upper child
    bool cardOff, highOff, lowOff;
  };
  const Case kCases[] = {
      {"moved down, painted top half", [](cstyle& s) { s.Pose.Y = 200; }, false, 200, 200, false, false, true},
      {"turned over about the horizontal axis, painted top half", [](cstyle& s) { s.Pose.RotateX = 180; },
       false, 0, 40, false, false, true},
      {"moved out of a clipping box", [](cstyle& s) { s.Pose.Y = 60; }, true, 60, 60, true, true, true},
      {"scaled down about its centre", [](cstyle& s) { s.Pose.Scale = 0.5f; }, false, 12.5f, 12.5f, false, false,
       true},
  };
  for (const auto& c : kCases) {
    AccessWin w;
    cstyle sc{};
    if (c.clipsChildren) sc.Overflow = style::OverflowMode::Clip;
    nodeID view = w.At(w.e.root, 0, 0, 100, 50, sc);
    cstyle s{};
    s.ClipInset.Bottom = 25;
    c.pose(s);
    nodeID card = w.At(view, 0, 0, 100, 50, s);
    w.e.x(card).label = "card";
    nodeID high = w.Role(card, p::RoleButton, "high", 0, 0, 40, 10);
    nodeID low = w.Role(card, p::RoleButton, "low", 0, 30, 40, 10);
    w.Lay();
    const AccessTree t = w.Whole();
    ASSERT_NE(Find(t, card), nullptr) << c.name;
    EXPECT_EQ(Find(t, card)->Bounds.Y, c.cardY) << c.name;
    EXPECT_EQ(Find(t, high)->Bounds.Y, c.highY) << c.name;
    EXPECT_EQ((Find(t, card)->States & p::StateOffscreen) != 0, c.cardOff) << c.name;
    EXPECT_EQ((Find(t, high)->States & p::StateOffscreen) != 0, c.highOff) << c.name;
    EXPECT_EQ((Find(t, low)->States & p::StateOffscreen) != 0, c.lowOff) << c.name;
  }
}

// A pose given to a panel moves what it holds, though nothing inside it was
// marked: each next tree reports the button where it now shows, also when the
// box that holds it shows where it stood.
TEST(AccessWalk, PoseOfAnAncestorReachesWhatItHolds) {
  struct Step {
    const char* name;
    float x, rotate;  // the panel's pose
    float wantX, wantY;
  };
  const Step kSteps[] = {
      {"turned half round: its child box covers what it covered", 0, 180, 50, 30},
      {"moved", 30, 0, 40, 10},
      {"moved and turned", 30, 180, 80, 30},
      {"no pose", 0, 0, 10, 10},
  };
  AccessWin w;
  nodeID panel = w.At(w.e.root, 0, 0, 100, 50);
  nodeID inner = w.At(panel, 0, 0, 100, 50);
  nodeID button = w.Role(inner, p::RoleButton, "b", 10, 10, 40, 10);
  ASSERT_EQ(Find(w.Tree(), button)->Bounds.X, 10);
  for (const auto& c : kSteps) {
    cstyle s{};
    s.Position = style::PositionMode::Absolute;
    s.Width = testing::Px(100);
    s.Height = testing::Px(50);
    s.Pose.X = c.x;
    s.Pose.Rotate = c.rotate;
    w.Restyle(panel, s);
    const p::AccessNode* n = Find(w.Tree(), button);
    ASSERT_NE(n, nullptr) << c.name;
    EXPECT_EQ(n->Bounds.X, c.wantX) << c.name;
    EXPECT_EQ(n->Bounds.Y, c.wantY) << c.name;
  }
}

// A moving node narrows the clip by the style it shows now, and by its
// collapse where its layout gave the collapse a visible part; a still node by
// its computed style only. A collapse laid out whole (a stack, a grid) shows
// all of the box and all that overflows it, so it narrows nothing.
TEST(AccessWalk, MovingNodesPaintedPart) {
  struct Case {
    const char* name;
    bool animating;
    float clipTop, clipBottom, collapse;
    float shownH;  // the height its layout lets the collapse show; 0 when it gave none
    bool lowOff, outsideOff;  // offscreen: the child in the lower half, the child below the box
  };
  const Case kCases[] = {
      {"still, with a clip only in its motion record", false, 0, 30, 1, 0, false, false},
      {"moving with a clip inset", true, 0, 30, 1, 0, true, true},
      {"moving and collapsing, laid out whole", true, 0, 0, 0.5f, 0, false, false},
      {"moving and collapsing, laid out whole, with a clip inset", true, 0, 30, 0.5f, 0, true, true},
      {"moving and collapsing to the part its layout shows", true, 0, 0, 0.5f, 30, true, true},
      {"moving and collapsing to the part its layout shows, below a top clip inset", true, 20, 0, 0.5f, 30, true,
       true},
      {"moving, neither", true, 0, 0, 1, 0, false, false},
  };
  for (const auto& c : kCases) {
    track collapsing;
    AccessWin w;
    nodeID box = w.At(w.e.root, 0, 0, 100, 50);
    w.Role(box, p::RoleButton, "high", 0, 0, 40, 10);
    nodeID low = w.Role(box, p::RoleButton, "low", 0, 35, 40, 10);
    nodeID outside = w.Role(box, p::RoleButton, "outside", 0, 80, 40, 10);
    w.Lay();
    motionState& m = motionOf(w.e, box);
    m.style = w.e.style(box);
    m.style.ClipInset.Top = c.clipTop;
    m.style.ClipInset.Bottom = c.clipBottom;
    m.collapse = c.collapse;
    if (c.collapse < 1) m.tracks[kSlotCollapse] = &collapsing;
    if (c.shownH > 0) {
      m.cw = 100;
      m.ch = c.shownH;
      m.clipWritten = true;
    }
    if (c.animating) w.e.n(box).flags |= kAnimating;
    AccessTree t;
    w.e.accessTreeIn(t, false);
    ASSERT_NE(Find(t, low), nullptr) << c.name;
    EXPECT_EQ((Find(t, low)->States & p::StateOffscreen) != 0, c.lowOff) << c.name;
    EXPECT_EQ((Find(t, outside)->States & p::StateOffscreen) != 0, c.outsideOff) << c.name;
    m.tracks[kSlotCollapse] = nullptr;
  }
}

TEST(AccessWalk, SetPositions) {
  AccessWin w;
  nodeID list = w.Role(w.e.root, p::RoleTabList, "", 0, 0, 300, 20);
  std::vector<nodeID> tabs;
  for (int i = 0; i < 3; i++) tabs.push_back(w.Role(list, p::RoleTab, "t", float(i) * 40));
  const AccessTree& t = w.Tree();
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(Find(t, tabs[i])->PosInSet, i + 1);
    EXPECT_EQ(Find(t, tabs[i])->SetSize, 3);
  }
  // A fourth tab with its own position counts in the size and keeps it.
  nodeID fourth = w.Role(list, p::RoleTab, "t", 160);
  w.e.x(fourth).posInSet = 7;
  w.e.mark(fourth, kDirtyAccess);
  const AccessTree& t2 = w.Tree();
  EXPECT_EQ(Find(t2, fourth)->PosInSet, 7);
  EXPECT_EQ(Find(t2, tabs[2])->SetSize, 4);
  EXPECT_EQ(Find(t2, tabs[0])->PosInSet, 1);
  // A place of (0, 5) keeps the derived position and sets the size.
  Element(&w.e, tabs[1]).prop([](accessProps& a) {
    a.place[1] = 5;
    a.has |= kPropPlace;
  });
  const AccessTree& t3 = w.Tree();
  EXPECT_EQ(Find(t3, tabs[1])->SetSize, 5);
  EXPECT_EQ(Find(t3, tabs[1])->PosInSet, 0);  // explicit size: not numbered
}

TEST(AccessWalk, ModalLayerHidesWhatIsBelow) {
  AccessWin w;
  nodeID under = w.Role(w.e.root, p::RoleButton, "under");
  layer dlg;
  dlg.flags = kLayerModal;
  nodeID inside = 0;
  w.e.pushLayer(dlg, [&](Element r) { inside = w.Role(r.id, p::RoleButton, "inside"); });
  const AccessTree& t = w.Tree();
  EXPECT_EQ(Find(t, under), nullptr);
  ASSERT_NE(Find(t, inside), nullptr);
  EXPECT_EQ(t.Nodes[0].Parent, -1);
}

TEST(AccessWalk, GridSelectionAndSpans) {
  struct Case {
    const char* locale;
    const char* want;
  };
  // The framework catalog has English only, so another locale falls back.
  const Case kCases[] = {{"en", "Selected"}, {"de", "Selected"}};
  for (const auto& c : kCases) {
    AccessWin w;
    w.host.localeText = c.locale;
    nodeID grid = w.Role(w.e.root, p::RoleGrid, "G", 0, 0, 300, 100);
    nodeID row = w.Role(grid, p::RoleRow, "r", 0, 0, 300, 20);
    nodeID cell = w.Role(row, p::RoleCell, "c");
    w.e.x(cell).states |= p::StateSelectable;
    const AccessTree& t = w.Tree();
    EXPECT_EQ(t.Selected, c.want) << c.locale;
    EXPECT_TRUE(Find(t, grid)->States & p::StateSelectable) << c.locale;
    EXPECT_FALSE(Find(t, row)->States & p::StateSelectable) << c.locale;
  }
  // No selectable cell: no word.
  AccessWin w;
  nodeID table = w.Role(w.e.root, p::RoleTable, "T", 0, 0, 300, 100);
  w.Role(table, p::RoleCell, "c");
  EXPECT_EQ(w.Tree().Selected, "");
}

TEST(AccessWalk, CellSpans) {
  struct Case {
    int16_t start, span;
    int64_t want;
  };
  const Case kCases[] = {{2, -1, 4}, {1, -1, 5}, {0, -1, 5}, {1, 1, 0}, {1, 3, 3}, {4, -1, 2}, {5, -1, 0}};
  const style::TrackList five = style::makeTrackList(style::TrackRepeat::None, std::vector<style::Track>(5));
  for (const auto& c : kCases) {
    AccessWin w;
    nodeID grid = w.Role(w.e.root, p::RoleGrid, "G", 0, 0, 300, 100);
    cstyle gs = w.e.style(grid);
    gs.Columns = five.data();
    w.Restyle(grid, gs);
    nodeID cell = w.Role(grid, p::RoleCell, "c");
    cstyle cs = w.e.style(cell);
    cs.ColumnStart = c.start;
    cs.ColumnSpan = c.span;
    w.Restyle(cell, cs);
    // Only the walk: the test grid is not laid out as a grid.
    AccessTree t = w.Whole();
    const p::AccessNode* n = Find(t, cell);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->ColSpan, c.want) << c.start << " " << c.span;
    EXPECT_EQ(n->RowSpan, 0);
  }
}

// A span to the end of the grid follows the grid's tracks from tree to tree,
// zero-sized tracks counted: a track added or taken away at the end moves no
// cell, and the cell still reports its new span.
TEST(AccessWalk, CellSpansFollowTheGridsTracks) {
  struct Step {
    const char* name;
    size_t cols, rows;  // the grid's tracks, every one zero-sized
    int64_t wantCol, wantRow;
  };
  const Step kSteps[] = {
      {"a zero-width column added", 6, 2, 5, 2},
      {"a zero-height row added", 6, 3, 5, 3},
      {"columns taken away", 3, 3, 2, 3},
      {"one column left from its start", 2, 3, 0, 3},
      {"as at first", 5, 2, 4, 2},
  };
  AccessWin w;
  std::vector<style::TrackList> lists;  // the grid's styles point into these
  nodeID grid = w.Role(w.e.root, p::RoleGrid, "G", 0, 0, 300, 100);
  auto setTracks = [&](size_t cols, size_t rows) {
    for (const size_t n : {cols, rows}) {
      const style::Track zero{style::TrackKind::Fixed, false, 0};
      lists.push_back(style::makeTrackList(style::TrackRepeat::None, std::vector<style::Track>(n, zero)));
    }
    cstyle gs = w.e.style(grid);
    gs.Columns = lists[lists.size() - 2].data();
    gs.Rows = lists.back().data();
    w.Restyle(grid, gs);
  };
  setTracks(5, 2);
  nodeID cell = w.Role(grid, p::RoleCell, "c");
  w.Role(grid, p::RoleCell, "d", 50);
  cstyle cs = w.e.style(cell);
  cs.ColumnStart = 2;
  cs.ColumnSpan = -1;
  cs.RowStart = 1;
  cs.RowSpan = -1;
  w.Restyle(cell, cs);
  ASSERT_EQ(Find(w.Tree(), cell)->ColSpan, 4);
  for (const auto& c : kSteps) {
    setTracks(c.cols, c.rows);
    const p::AccessNode* n = Find(w.Tree(), cell);
    ASSERT_NE(n, nullptr) << c.name;
    EXPECT_EQ(n->ColSpan, c.wantCol) << c.name;
    EXPECT_EQ(n->RowSpan, c.wantRow) << c.name;
  }
}

TEST(AccessWalk, ActiveItemStandsForTheFocus) {
  struct Holder : Widget, activeHolder {
    nodeID active = 0;
    nodeID activeNode() override { return active; }
  };
  AccessWin w;
  nodeID list = w.Role(w.e.root, p::RoleList, "L", 0, 0, 200, 100);
  w.e.n(list).flags |= kFocusable;
  nodeID item = w.Role(list, p::RoleListItem, "one");
  auto h = std::make_shared<Holder>();
  w.e.x(list).widget = h;
  w.e.setFocus(list);
  h->active = item;
  EXPECT_EQ(w.Tree().Focus, item);
  // A hidden active item does not take it.
  Element(&w.e, item).Hidden(true);
  EXPECT_EQ(w.Tree().Focus, list);
}

// A describer or callback that opens nodes while the walk runs must not leave
// the walk holding a stale reference.
TEST(AccessWalk, CallbacksThatGrowTheNodeTable) {
  AccessWin w;
  nodeID b = w.Role(w.e.root, p::RoleButton, "Grow");
  w.e.x(b).access = [&w](p::AccessNode& n) {
    for (int i = 0; i < 2000; i++) w.e.alloc(kBox);
    n.Description = "grown";
  };
  nodeID after = w.Role(w.e.root, p::RoleButton, "After", 0, 40);
  const AccessTree& t = w.Tree();
  EXPECT_EQ(Find(t, b)->Description, "grown");
  EXPECT_NE(Find(t, after), nullptr);
}

// A chain this deep overflows any walk that recurses.
TEST(AccessWalk, DeepChainsUseExplicitStacks) {
  testing::TestHost host;
  engine e{&host};
  e.width = 100;
  e.height = 100;
  // Linked from the bottom up, so making the chain costs no climbs.
  constexpr int kDepth = 100000;
  std::vector<nodeID> chain(kDepth);
  for (auto& id : chain) id = e.alloc(kBox);
  nodeID txt = e.alloc(kText);
  e.texts[txt] = "deep";
  e.link(chain.back(), txt, 0);
  for (int i = kDepth - 1; i > 0; i--) e.link(chain[size_t(i - 1)], chain[size_t(i)], 0);
  e.link(e.root, chain[0], 0);
  e.access = true;
  e.x(chain[0]).role = p::RoleButton;
  AccessTree t;
  e.accessTreeIn(t, true);
  ASSERT_EQ(t.Nodes.size(), 1u);
  EXPECT_EQ(t.Nodes[0].Label, "deep");  // named from the text at the bottom
  EXPECT_EQ(e.accessText(chain[0]), "deep");
  // Exposing a node at every level: the whole chain is in the tree, and the
  // next update copies it and shifts every range.
  e.x(chain[0]).role = 0;
  for (size_t i = 0; i < chain.size(); i += 2) e.x(chain[i]).label += 'l';
  e.tellAccess();
  ASSERT_EQ(host.accessTrees.size(), 1u);
  EXPECT_EQ(host.accessTrees[0].Nodes.size(), size_t(kDepth / 2 + 1));
  EXPECT_EQ(host.accessTrees[0].Nodes.back().Label, "deep");
  e.tellAccess();  // copied whole
  e.mark(txt, kDirtyAccess);
  e.tellAccess();  // the path rebuilt
  EXPECT_EQ(host.accessTrees.size(), 1u);  // nothing changed, nothing sent
}

// A steady window reuses its spare tree, flags and buffers: an update with
// nothing changed allocates nothing, and one label changed costs a few
// allocations whatever the size of the window.
TEST(AccessWalk, SteadyUpdatesAllocateAlmostNothing) {
  // The check builds a second tree on every reusing update.
  if (tables().access.check) GTEST_SKIP() << "VESK_CHECK_ACCESS is on";
  AccessWin w;
  std::vector<nodeID> labels;
  for (int i = 0; i < 300; i++) {
    nodeID row = w.At(w.e.root, 0, float(i) * 2, 100, 2);
    nodeID b = w.Role(row, p::RoleButton, "b", 0, 0, 20, 2);
    w.e.n(b).flags |= kFocusable;
    labels.push_back(b);
    w.Text(row, "t");
  }
  w.Tree();
  int turn = 0;
  auto relabel = [&] {
    w.e.x(labels[150]).label = (turn++ % 2) ? std::string("x") : std::string("y");
    w.e.mark(labels[150], kDirtyAccess);
    w.e.tellAccess();
  };
  for (int i = 0; i < 4; i++) relabel();  // both trees grown
  w.e.tellAccess();                        // and the stack of a whole copy
  const long idle = vesk::testing::AllocationsOf([&] { w.e.tellAccess(); }, vesk::testing::CountOn::kThisThread);
  EXPECT_EQ(idle, 0);
  const long one = vesk::testing::AllocationsOf(relabel, vesk::testing::CountOn::kThisThread);
  EXPECT_LE(one, 8);
}

// A relation describer that adds to the label, may name a labelling element
// and may stand for the focus with an active node.
class Related : public accessRelation, public activeHolder {
 public:
  void describe(p::AccessNode& n) override { n.Label += "+rel"; }
  nodeID labelledBy(uint32_t& gen, bool& own) override {
    gen = byGen;
    own = ownOnly;
    return by;
  }
  nodeID activeNode() override { return active; }
  nodeID by = 0, active = 0;
  uint32_t byGen = 0;
  bool ownOnly = false;
};

// Describes first, so the relation describer sees its label.
class Naming : public Widget, public accessDescriber {
 public:
  void describe(p::AccessNode& n) override { n.Label = "widget"; }
};

// The engine's rules for folding, pointer-only clicks, controlled elements
// and relation describers; no widget of the toolkit sets them yet.
TEST(AccessWalk, FoldsAndRelations) {
  struct Case {
    const char* name;
    std::function<void(AccessWin&, const AccessTree&)> check;
    std::function<void(AccessWin&)> build;
  };
  const Case kCases[] = {
      {"a folded node merges into its exposed ancestor; its children hang from that",
       [](AccessWin& w, const AccessTree& t) {
         ASSERT_EQ(t.Nodes.size(), 2u);
         const p::AccessNode& list = t.Nodes[0];
         EXPECT_EQ(list.Role, p::RoleList);
         EXPECT_TRUE(list.States & p::StateFocusable);
         EXPECT_EQ(list.SetSize, 5);
         EXPECT_EQ(t.Nodes[1].Label, "inside");
         EXPECT_EQ(t.Nodes[1].Parent, 0);
         EXPECT_EQ(t.Focus, list.ID);  // the focus named the folded node
         (void)w;
       },
       [](AccessWin& w) {
         nodeID list = w.Role(w.e.root, p::RoleList, "", 0, 0, 200, 100);
         nodeID inner = w.Role(list, p::RoleGeneric, "folded", 0, 0, 200, 100);
         w.e.x(inner).accessFold = true;
         w.e.x(inner).setSize = 5;
         w.e.n(inner).flags |= kFocusable;
         w.Role(inner, p::RoleGeneric, "inside");
         w.Lay();
         w.e.setFocus(inner);
       }},
      {"a folded node without an exposed ancestor stays",
       [](AccessWin&, const AccessTree& t) {
         ASSERT_EQ(t.Nodes.size(), 1u);
         EXPECT_EQ(t.Nodes[0].Label, "alone");
       },
       [](AccessWin& w) { w.e.x(w.Role(w.e.root, p::RoleGeneric, "alone")).accessFold = true; }},
      {"pointer-only clicks are no press action; a focusable link presses anyway",
       [](AccessWin&, const AccessTree& t) {
         ASSERT_EQ(t.Nodes.size(), 2u);
         EXPECT_FALSE(t.Nodes[0].Actions & p::ActionPress);
         EXPECT_TRUE(t.Nodes[1].Actions & p::ActionPress);
       },
       [](AccessWin& w) {
         nodeID b = w.Role(w.e.root, p::RoleButton, "drag", 0, 0);
         w.e.x(b).onClick = [] {};
         w.e.x(b).pointerOnly = true;
         nodeID l = w.Role(w.e.root, p::RoleLink, "site", 50, 0);
         w.e.x(l).onClick = [] {};
         w.e.x(l).pointerOnly = true;
         w.e.n(l).flags |= kFocusable;
       }},
      {"controlled elements that died or were replaced are left out",
       [](AccessWin&, const AccessTree& t) {
         ASSERT_GE(t.Nodes.size(), 1u);
         const p::AccessNode& owner = t.Nodes[0];
         ASSERT_EQ(owner.Controls.size(), 1u);
         EXPECT_EQ(owner.Label, "owner");
         EXPECT_TRUE(Find(t, owner.Controls[0]));
       },
       [](AccessWin& w) {
         nodeID owner = w.Role(w.e.root, p::RoleButton, "owner", 0, 0);
         nodeID live = w.Role(w.e.root, p::RoleList, "live", 50, 0);
         nodeID dead = w.Role(w.e.root, p::RoleList, "dead", 100, 0);
         w.e.x(owner).controls = {{live, w.e.n(live).gen}, {dead, w.e.n(dead).gen}, {live, w.e.n(live).gen + 1}};
         w.e.remove(dead);
       }},
      {"the relation describer runs after the widget's",
       [](AccessWin&, const AccessTree& t) {
         ASSERT_EQ(t.Nodes.size(), 1u);
         EXPECT_EQ(t.Nodes[0].Label, "widget+rel");
       },
       [](AccessWin& w) {
         nodeID b = w.Role(w.e.root, p::RoleButton, "", 0, 0);
         w.e.x(b).widget = std::make_shared<Naming>();
         w.e.x(b).rel = std::make_shared<Related>();
       }},
      {"a relation's active node stands for the focus",
       [](AccessWin& w, const AccessTree& t) {
         const p::AccessNode* item = nullptr;
         for (const auto& n : t.Nodes) {
           if (n.Label == "item") item = &n;
         }
         ASSERT_NE(item, nullptr);
         EXPECT_EQ(t.Focus, item->ID);
         (void)w;
       },
       [](AccessWin& w) {
         nodeID list = w.Role(w.e.root, p::RoleList, "list", 0, 0, 200, 100);
         w.e.n(list).flags |= kFocusable;
         nodeID item = w.Role(list, p::RoleListItem, "item");
         auto rel = std::make_shared<Related>();
         rel->active = item;
         w.e.x(list).rel = rel;
         w.Lay();
         w.e.setFocus(list);
       }},
  };
  for (const auto& c : kCases) {
    AccessWin w;
    c.build(w);
    const AccessTree& t = w.Tree();
    SCOPED_TRACE(c.name);
    c.check(w, t);
  }
}

// accessName: a living labelling element names the node, unless the relation
// asks for a label of its own and that element has none.
TEST(AccessWalk, NamesThroughRelations) {
  struct Case {
    const char* name;
    bool names, labelled, ownOnly, dead;
    const char* want;
  };
  const Case kCases[] = {
      {"no labelling element", false, true, false, false, "self"},
      {"a labelled element", true, true, false, false, "Heading"},
      {"an element named by its content", true, false, false, false, "Content"},
      {"own label asked for and given", true, true, true, false, "Heading"},
      {"own label asked for, only content", true, false, true, false, "self"},
      {"the labelling element died", true, true, false, true, "self"},
  };
  for (const auto& c : kCases) {
    AccessWin w;
    nodeID target = w.Role(w.e.root, p::RoleButton, "self", 0, 0);
    nodeID by = w.At(w.e.root, 50, 0, 40, 20);
    if (c.labelled) {
      w.e.x(by).label = "Heading";
    } else {
      w.Text(by, "Content");
    }
    auto rel = std::make_shared<Related>();
    rel->by = c.names ? by : 0;
    rel->byGen = w.e.n(by).gen;
    rel->ownOnly = c.ownOnly;
    w.e.x(target).rel = rel;
    if (c.dead) w.e.remove(by);
    EXPECT_EQ(w.e.accessName(target), c.want) << c.name;
  }
}

}  // namespace
}  // namespace vesk::ui
