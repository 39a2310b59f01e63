/*
 * Checks preference reports, pressed and disabled repaints, materials, effect records and wide
 * colours against a test window's engine. The tests fall into two groups. Some drive the engine
 * and read dirty bits, which they clear first so that a set bit can come only from the step under
 * test. Others point the window's painter at a scene of their own and inspect the ops and records
 * it appends, then detach that scene before it goes out of scope.
 */
#include <gtest/gtest.h>

#include "framework/ui/element.h"
#include "framework/ui/gradient.h"
#include "framework/ui/paint_testing.h"
#include "framework/ui/window_host.h"

namespace vesk::ui {
namespace {

using testing::PaintWin;
using testing::Rgb;

// An effect record with no program: enough for the scene's bookkeeping.
std::shared_ptr<const scene::Effect> TestEffect(const char* name) {
  auto e = std::make_shared<scene::Effect>();
  e->Name = name;
  return e;
}

// A material that paints one effect over its box, its blur numbering its calls.
class effectMaterial : public Material {
 public:
  void PaintMaterial(Painter& p, float x, float y, float w, float h,
                     const std::array<float, 4>& radii) override {
    // The count tells a real paint from a reused one, because a node copied from the last scene
    // does not call its material again.
    calls++;
    std::array<std::array<float, 4>, 5> params{};
    // Only the last row is filled, so a copy that lost the tail of the parameters would show.
    params[4] = {1, 2, 3, 4};
    p.Effect(fx, x, y, w, h, 7, radii, params);
  }
  std::shared_ptr<const scene::Effect> fx = TestEffect("test");
  int calls = 0;
};

// A material that hands each element its own instance.
class perElement : public Material, public materialAttacher {
 public:
  void PaintMaterial(Painter&, float, float, float, float, const std::array<float, 4>&) override {}
  // Returns one shared instance and logs the node, so a test can see both that the attach ran once
  // and that the returned material, not this one, was stored.
  std::shared_ptr<Material> AttachMaterial(const Element& el) override {
    attached.push_back(el.node());
    return made;
  }
  std::vector<nodeID> attached;
  std::shared_ptr<Material> made = std::make_shared<effectMaterial>();
};

// Two reports are sent for each case and the counters cover both, while the repaint check covers
// the second alone.
TEST(PreferencesTest, SetPreferencesComparesWithTheEffectiveMotionState) {
  Preferences reduce;
  reduce.ReduceMotion = true;
  Preferences contrast;
  contrast.HighContrast = true;
  Preferences accent;
  accent.Accent.R = 200;
  accent.Accent.A = 255;
  accent.Accent.set = true;
  struct Case {
    const char* name;
    uint8_t setting;
    Preferences first, second;
    bool reduceAfter, desktopAfter;
    int counts;    // preference-change counter after both reports
    int reduced;   // reduceChanged calls
    bool repaint;  // the second report repainted
  };
  // In the third case setting 1 makes the first report effective as reduced, which gives one count
  // and one callback. The second report clears the system flag, but the effective state is still
  // true, so it only updates desktopReduce. In the accent case both reports differ from what is
  // stored, hence a count of 2.
  const Case cases[] = {
      {"same report twice changes nothing", 0, reduce, reduce, true, true, 1, 1, false},
      {"never reduce: remembered only", 2, {}, reduce, false, true, 0, 0, false},
      {"always reduce ignores the system", 1, reduce, {}, true, false, 1, 1, false},
      {"contrast change repaints", 0, {}, contrast, false, false, 1, 0, true},
      {"new accent repaints", 0, contrast, accent, false, false, 2, 0, true},
      {"motion follows the system", 0, {}, reduce, true, true, 1, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PaintWin w;
    w.e.motionSetting = c.setting;
    w.e.prefsSig = reactive::NewSignal(0);
    int reduced = 0;
    w.e.reduceChanged = [&] { reduced++; };
    w.e.setPreferences(c.first);
    // Drops the paint bit left by the first report, otherwise the repaint check below would pass
    // on it.
    w.e.n(w.e.root).dirty = 0;
    w.e.setPreferences(c.second);
    EXPECT_EQ(w.e.reduceMotion, c.reduceAfter);
    EXPECT_EQ(w.e.desktopReduce, c.desktopAfter);
    // The stored preferences keep this flag false whatever was reported; the live value is
    // reduceMotion.
    EXPECT_FALSE(w.e.prefs.ReduceMotion);
    EXPECT_EQ(w.e.prefsSig->Peek(), c.counts);
    EXPECT_EQ(reduced, c.reduced);
    EXPECT_EQ((w.e.n(w.e.root).dirty & kDirtyPaint) != 0, c.repaint);
  }
}

TEST(PreferencesTest, PressedAnswersForAncestorsAndRepaintsReaders) {
  PaintWin w;
  nodeID row = w.Box(w.e.root);
  nodeID child = w.Box(row);
  nodeID other = w.Box(w.e.root);
  Painter& p = w.e.painter;
  struct Case {
    const char* name;
    nodeID painted, pressed;
    bool want;
  };
  // Pressed walks from the pressed node up to the root looking for the painted one. With row
  // painted and child pressed the walk meets row at its second step; with child painted and row
  // pressed it starts above child and misses it.
  const Case cases[] = {
      {"the node itself", row, row, true},
      {"a child of the row", row, child, true},
      {"a sibling", row, other, false},
      {"a parent is not inside", child, row, false},
      {"nothing pressed", row, 0, false},
      {"painting no node", 0, row, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    p.e = &w.e;
    p.id = c.painted;
    w.e.pressed = c.pressed;
    EXPECT_EQ(p.Pressed(), c.want);
  }
  p.id = 0;
  // Row read the state: pressing its child repaints it; a hover of the child
  // does not walk up.
  ASSERT_TRUE(w.X(row).paintStates);
  // The Pressed calls above set paintStates on row, so its dirty bit now responds to state
  // changes. It is cleared here to separate the hover from the press.
  w.e.n(row).dirty = 0;
  w.e.setState(child, kHovered, true);
  EXPECT_EQ(w.e.n(row).dirty & kDirtyPaint, 0u);
  w.e.setState(child, kPressed, true);
  EXPECT_NE(w.e.n(row).dirty & kDirtyPaint, 0u);
}

TEST(PreferencesTest, FillRadiiScalesEachCorner) {
  PaintWin w;
  scene::Scene s;
  s.Reset(100, 100, {});
  Painter& p = w.e.painter;
  p.e = &w.e;
  p.s = &s;
  p.scale = 2;
  style::Color red;
  red.R = 255;
  red.A = 255;
  red.set = true;
  // At scale 2 the radii 1, 2, 3, 4 must come out as 2, 4, 6, 8 in the same corner order.
  p.FillRadii(1, 2, 10, 20, {1, 2, 3, 4}, red);
  ASSERT_EQ(s.Ops.size(), 1u);
  EXPECT_EQ(s.Ops[0].Radii, (std::array<float, 4>{2, 4, 6, 8}));
  EXPECT_EQ(s.Ops[0].Color.R, 255);
  // The scene is destroyed before the window, so the window's painter must not keep a pointer to
  // it.
  p.s = nullptr;
}

TEST(PreferencesTest, EffectAppendsAnOpAndItsRecord) {
  const auto fx = TestEffect("fx");
  std::array<std::array<float, 4>, 5> params{};
  // Each row differs, so swapped or repeated rows fail the comparison with the record.
  for (size_t i = 0; i < 5; i++) params[i] = {float(i), float(i) + 0.5f, 0, 1};
  struct Case {
    const char* name;
    std::shared_ptr<const scene::Effect> effect;
    float x, y, w, h;
    bool drawn;
    scene::Rect rect;
  };
  // In the first case x is 1.2 * 1.5 = 1.8, which snaps to 2, and the width 10.1 * 1.5 = 15.15
  // becomes 15. The y and height land on whole pixels already, 3 and 6. The other rows must leave
  // neither an op nor a record.
  const Case cases[] = {
      {"snapped to device pixels at scale 1.5", fx, 1.2f, 2.0f, 10.1f, 4, true, {2, 3, 15, 6}},
      {"no effect", nullptr, 0, 0, 10, 10, false, {}},
      {"zero width", fx, 0, 0, 0, 10, false, {}},
      {"negative height", fx, 0, 0, 10, -1, false, {}},
      {"NaN width", fx, 0, 0, std::nanf(""), 10, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PaintWin w;
    scene::Scene s;
    s.Reset(100, 100, {});
    Painter& p = w.e.painter;
    p.e = &w.e;
    p.s = &s;
    p.scale = 1.5f;
    // A record already in the list: the op must name the new one.
    s.AddEffect({});
    p.Effect(c.effect, c.x, c.y, c.w, c.h, 3, {1, 2, 3, 4}, params);
    p.s = nullptr;
    if (!c.drawn) {
      EXPECT_TRUE(s.Ops.empty());
      // The one record is the one added beforehand, so a rejected effect leaves no orphan behind.
      EXPECT_EQ(s.Effects.size(), 1u);
      continue;
    }
    ASSERT_EQ(s.Ops.size(), 1u);
    const scene::Op& op = s.Ops[0];
    EXPECT_EQ(op.Kind, scene::kOpEffect);
    EXPECT_TRUE(sameRect(op.Rect, c.rect));
    EXPECT_EQ(op.Radii, (scene::Quad{1.5f, 3, 4.5f, 6}));
    const scene::EffectOp* rec = s.EffectOf(op);
    ASSERT_NE(rec, nullptr);
    // Slot 0 holds the record added beforehand, so the new one is at index 1.
    EXPECT_EQ(op.Start, 1);
    EXPECT_EQ(rec->Effect, fx);
    EXPECT_EQ(rec->Blur, 3);
    EXPECT_EQ(rec->Params, params);
  }
}

TEST(PreferencesTest, ReusedNodesCarryTheirEffectRecords) {
  // The material's node is copied from the last scene while a sibling
  // repaints; its op must still name its own record in the new scene.
  PaintWin w;
  nodeID a = w.Box(w.e.root, testing::Filled(50, 20, Rgb(0, 0, 255)));
  nodeID b = w.Box(w.e.root, testing::Filled(50, 20, Rgb(255, 0, 0)));
  auto m = std::make_shared<effectMaterial>();
  w.e.setMaterial(a, m);
  w.Frame();
  ASSERT_EQ(m->calls, 1);
  // Only b changes, which lets the next frame copy a from the previous scene.
  w.Restyle(b, testing::Filled(50, 20, Rgb(0, 255, 0)));
  w.Frame();
  ASSERT_EQ(m->calls, 1) << "the material's node was painted again, not reused";
  int effects = 0;
  const scene::Scene& s = w.Painted();
  for (const auto& op : s.Ops) {
    if (op.Kind != scene::kOpEffect) continue;
    effects++;
    const scene::EffectOp* rec = s.EffectOf(op);
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec->Effect, m->fx);
    EXPECT_EQ(rec->Blur, 7);
    EXPECT_EQ(rec->Params[4], (std::array<float, 4>{1, 2, 3, 4}));
  }
  EXPECT_EQ(effects, 1);
  // One record for one op: copying must neither lose the record nor append it twice.
  EXPECT_EQ(s.Effects.size(), 1u);
}

TEST(PreferencesTest, MaterialsAttachOncePerElementAndRepaint) {
  PaintWin w;
  nodeID plain = w.Box(w.e.root);
  nodeID with = w.Box(w.e.root);
  nodeID retired = w.Box(w.e.root);
  w.e.n(retired).flags |= kRetired;

  // No material on a node without an extension makes none.
  w.e.n(plain).dirty = 0;
  w.e.setMaterial(plain, nullptr);
  EXPECT_EQ(w.e.ext[plain], nullptr);
  EXPECT_EQ(w.e.n(plain).dirty & kDirtyPaint, 0u);
  // A retired node takes nothing.
  w.e.setMaterial(retired, std::make_shared<effectMaterial>());
  EXPECT_EQ(w.e.ext[retired], nullptr);

  auto per = std::make_shared<perElement>();
  w.e.n(with).dirty = 0;
  // The attacher goes in, but the node must end up holding the instance that AttachMaterial
  // returned.
  Element(&w.e, with).Material(per);
  EXPECT_EQ(per->attached, std::vector<nodeID>{with});
  EXPECT_EQ(w.X(with).material, per->made);
  EXPECT_NE(w.e.n(with).dirty & kDirtyPaint, 0u);
  // This node already has an extension, so null is stored and clears the material, unlike the
  // plain node above.
  Element(&w.e, with).Material(nullptr);
  EXPECT_EQ(w.X(with).material, nullptr);
}

TEST(PreferencesTest, DisabledChangesRepaintStateReadersOnlyWhenPaintReadsThem) {
  for (bool reads : {false, true}) {
    SCOPED_TRACE(reads ? "some paint reads the disabled state" : "no paint reads it");
    PaintWin w;
    nodeID row = w.Box(w.e.root);
    // The reader sits two levels below row, so a walk over direct children alone would miss it.
    // The other box is inside the subtree too but has not read any state, and must stay unmarked.
    nodeID reader = w.Box(w.Box(row));
    nodeID other = w.Box(row);
    w.X(reader).paintStates = true;
    w.e.readsDisabled = reads;
    w.e.n(reader).dirty = 0;
    w.e.n(other).dirty = 0;
    w.e.disabledRead(row);
    EXPECT_EQ((w.e.n(reader).dirty & kDirtyPaint) != 0, reads);
    EXPECT_EQ(w.e.n(other).dirty & kDirtyPaint, 0u);
  }
}

TEST(PreferencesTest, WideColoursShareRecordsAndKeepTheirSlots) {
  PaintWin w;
  scene::Scene s;
  s.Reset(10, 10, {});
  Painter& p = w.e.painter;
  p.e = &w.e;
  p.s = &s;
  style::Color plain = Rgb(10, 20, 30);
  style::Color wide1 = plain, wide2 = plain;
  // A wide component of 8192 stands for 1.0, so the -4096 below is the -0.5 expected in Color2.
  wide1.wide[0] = 8192;
  wide2.wide[1] = -4096;
  EXPECT_EQ(p.wide(plain), 0);
  // Indexes are one-based, with 0 meaning no wide record. Asking again for the same colour returns
  // the same index, and a different colour takes the next one.
  const uint16_t n = p.wide(wide1);
  EXPECT_EQ(p.wide(wide1), n);
  EXPECT_EQ(p.wide(wide2), n + 1);
  // A gradient's end colour is its second colour, not a border.
  const uint16_t g = p.wide(&plain, &wide2, nullptr);
  ASSERT_GT(g, 0);
  // Set is a bit mask of the slots in use: 1 for the first colour, 2 for the second and 4 for the
  // third, so all three give 7.
  EXPECT_EQ(s.Wide[g - 1].Set, 2);
  EXPECT_EQ(s.Wide[g - 1].Color2, (std::array<float, 4>{0, -0.5f, 0, 1}));
  const uint16_t all = p.wide(&wide1, &wide2, &wide1);
  EXPECT_EQ(s.Wide[all - 1].Set, 7);
  // A transparent wide colour is not wide.
  style::Color clear = wide1;
  clear.A = 0;
  EXPECT_EQ(p.wide(clear), 0);
  p.s = nullptr;
}

TEST(PreferencesTest, CopiedWideIndexesNameRecordsOfTheNewScene) {
  PaintWin w;
  scene::Scene prev, s;
  prev.Reset(10, 10, {});
  s.Reset(10, 10, {});
  scene::WideColors a, b;
  a.Color = {2, 0, 0, 1};
  a.Set = 1;
  b.Color = {0, 2, 0, 1};
  b.Set = 1;
  prev.Wide = {a, b};
  // The new scene already ends with b, so the op that named b in prev is mapped to index 1 without
  // a new record. The glyph that named a finds no match at the end, so a is appended as index 2.
  s.Wide = {b};
  Painter& p = w.e.painter;
  p.e = &w.e;
  p.s = &s;
  p.prev = &prev;
  s.Ops.resize(3);
  s.Ops[1].Wide = 2;  // b: the new scene's last record already
  s.Ops[2].Wide = 9;  // names nothing
  s.Glyphs.resize(2);
  s.Glyphs[0].Wide = 1;  // before the copied glyphs: left alone
  s.Glyphs[1].Wide = 1;
  // Both starts are 1, so op 0 and glyph 0 lie before the copied range and keep their indexes.
  copyWide(p, 1, 1);
  EXPECT_EQ(s.Ops[1].Wide, 1);
  EXPECT_EQ(s.Ops[2].Wide, 0);
  EXPECT_EQ(s.Glyphs[0].Wide, 1);
  EXPECT_EQ(s.Glyphs[1].Wide, 2);
  ASSERT_EQ(s.Wide.size(), 2u);
  EXPECT_TRUE(s.Wide[1].Equal(a));
  p.s = nullptr;
  p.prev = nullptr;
}

}  // namespace
}  // namespace vesk::ui
