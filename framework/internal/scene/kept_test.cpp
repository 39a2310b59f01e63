/*
 * Checks how runs of unchanged ops are found between two frames, and the op comparison underneath.
 * Small scenes are built alike, one is edited, and the resulting run list is compared with the
 * expected (new start, old start, length) triples. KeepSame needs the new scene's KeptFrom to
 * equal the old scene's Frame, so the tests set both before calling it. The comparison tests edit
 * one detail at a time in a copy of a scene that matched before.
 */
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "framework/internal/scene/scene.h"

namespace vesk::scene {
namespace {

// The x position tells the fills of one scene apart, so an op can match only its own counterpart
// and a shifted run shows up clearly.
Op Fill(float x, uint8_t shade = 1) {
  Op op;
  op.Kind = kOpFill;
  op.Rect = {x, 0, 10, 10};
  op.Color = {shade, shade, shade, 255};
  return op;
}

// A scene of fills at x = 0, 20, 40, ... numbered |frame|.
void Build(Scene& s, uint64_t frame, int n) {
  s.Reset(400, 100, {});
  // Must follow Reset, which sets Frame back to 0.
  s.Frame = frame;
  for (int i = 0; i < n; i++) s.Ops.push_back(Fill(20.0f * i));
}

// Turns the runs into plain arrays, which have the equality that EXPECT_EQ needs.
std::vector<std::array<int32_t, 3>> Runs(const Scene& s) {
  std::vector<std::array<int32_t, 3>> out;
  for (const KeptRun& r : s.Kept) out.push_back({r.At, r.From, r.N});
  return out;
}

using R = std::vector<std::array<int32_t, 3>>;

// Both scenes start as the same six fills; the edit applies to the new one, and the declared runs
// are what a painter would have claimed. Expected runs are in new-list order with touching ones
// merged.
TEST(KeepSame, GapFilling) {
  struct Case {
    const char* name;
    void (*edit)(Scene& next);
    std::vector<KeptRun> declared;
    R want;
  };
  // In the removal case the new list has five ops: op 0 matches forward, then the backward scan
  // pairs new 1..4 with old 2..5, giving (1,2,4). The trusted case shows that a changed op inside
  // a declared run stays in the result.
  const Case kCases[] = {
      {"identical, nothing declared", [](Scene&) {}, {}, R{{0, 0, 6}}},
      {"one op changed in the middle", [](Scene& s) { s.Ops[2].Color.R = 9; }, {}, R{{0, 0, 2}, {3, 3, 3}}},
      {"one op inserted", [](Scene& s) { s.Ops.insert(s.Ops.begin() + 3, Fill(500)); }, {},
       R{{0, 0, 3}, {4, 3, 3}}},
      {"one op removed", [](Scene& s) { s.Ops.erase(s.Ops.begin() + 1); }, {}, R{{0, 0, 1}, {1, 2, 4}}},
      {"two changes in an equal-length gap", [](Scene& s) {
         s.Ops[1].Color.R = 9;
         s.Ops[3].Color.R = 9;
       }, {}, R{{0, 0, 1}, {2, 2, 1}, {4, 4, 2}}},
      {"declared runs that touch merge", [](Scene&) {}, {{0, 0, 2}, {2, 2, 4}}, R{{0, 0, 6}}},
      {"declared run trusted although different", [](Scene& s) { s.Ops[0].Color.R = 9; }, {{0, 0, 1}},
       R{{0, 0, 6}}},
      {"overlapping run dropped, ops rejoin by gap filling", [](Scene& s) { s.Ops[4].Color.R = 9; },
       {{0, 0, 3}, {2, 2, 2}}, R{{0, 0, 4}, {5, 5, 1}}},
      {"run past the end dropped", [](Scene&) {}, {{4, 4, 5}}, R{{0, 0, 6}}},
      {"run near the 32-bit limit dropped", [](Scene&) {},
       {{std::numeric_limits<int32_t>::max() - 1, 0, 5}}, R{{0, 0, 6}}},
      {"empty run dropped", [](Scene& s) { s.Ops[0].Color.R = 9; }, {{0, 0, 0}}, R{{1, 1, 5}}},
  };
  for (const Case& c : kCases) {
    Scene prev, next;
    Build(prev, 10, 6);
    Build(next, 11, 6);
    c.edit(next);
    // Equals the Frame given to prev; with another number KeepSame would clear the runs and
    // compare nothing.
    next.KeptFrom = 10;
    next.Kept = c.declared;
    next.KeepSame(&prev);
    EXPECT_EQ(Runs(next), c.want) << c.name;
  }
}

// Each case declares a run that fits both scenes, so an empty result can come only from the frame
// check.
TEST(KeepSame, NeedsThePreviousFrame) {
  Scene prev, next;
  Build(prev, 10, 3);
  struct Case {
    const char* name;
    uint64_t kept_from;
    bool with_prev;
  };
  const Case kCases[] = {{"no KeptFrom", 0, true}, {"older frame", 9, true}, {"no previous scene", 10, false}};
  for (const Case& c : kCases) {
    // Rebuilt for each case because the previous call emptied Kept and left its own KeptFrom
    // behind.
    Build(next, 11, 3);
    next.KeptFrom = c.kept_from;
    next.Kept = {{0, 0, 3}};
    next.KeepSame(c.with_prev ? &prev : nullptr);
    EXPECT_TRUE(next.Kept.empty()) << c.name;
  }
}

// Image pixels are not compared here; the damage code finds version changes.
TEST(KeepSame, ChangedImageContentStillJoins) {
  auto img = Image::Make(1, 1, std::vector<uint8_t>(4));
  Scene prev, next;
  Build(prev, 1, 2);
  Build(next, 2, 2);
  prev.Ops[1].Image = img;
  next.Ops[1].Image = img;
  // Both ops hold this one image object, so the new version is seen through either scene.
  img->BumpVersion();
  next.KeptFrom = 1;
  next.KeepSame(&prev);
  EXPECT_EQ(Runs(next), (R{{0, 0, 2}}));
  // Another image object does not.
  next.Ops[1].Image = Image::Make(1, 1, std::vector<uint8_t>(4));
  next.KeptFrom = 1;
  // Without this the run (0,0,2) left by the first call would count as declared and be trusted,
  // hiding the different image.
  next.Kept.clear();
  next.KeepSame(&prev);
  EXPECT_EQ(Runs(next), (R{{0, 0, 1}}));
}

// The result is collected in keptSpare and swapped into Kept, so the spare must be empty
// afterwards and the four matching ops must form one run.
TEST(KeepSame, BuffersAreSwappedNotGrown) {
  Scene prev, next;
  Build(prev, 1, 4);
  Build(next, 2, 4);
  next.KeptFrom = 1;
  next.KeepSame(&prev);
  EXPECT_TRUE(next.keptSpare.empty());
  EXPECT_EQ(next.Kept.size(), 1u);
}

TEST(ValidKept, Filters) {
  Scene s;
  Build(s, 1, 10);
  // There are ten new ops and eight old ones. After (4,4,3) both sides have reached 7, so (9,7,1),
  // ending at 10 and 8, just fits.
  s.Kept = {{0, 0, 2}, {1, 5, 1}, {3, 1, 1}, {4, 4, 3}, {8, 6, 3}, {9, 7, 1}};
  const auto got = s.validKept(8);
  std::vector<std::array<int32_t, 3>> runs;
  for (const KeptRun& r : got) runs.push_back({r.At, r.From, r.N});
  // (1,5,1) overlaps on the new side, (3,1,1) on the old side, (8,6,3) runs
  // past the new end; (9,7,1) follows the last kept run on both sides.
  EXPECT_EQ(runs, (R{{0, 0, 2}, {4, 4, 3}, {9, 7, 1}}));
}

// Op 0 draws glyphs 1 and 2; op 1 is a fill with two stops and wide record 1. Together they reach
// the side lists that an op can refer to by index.
TEST(SameContent, Rules) {
  Scene a, b;
  auto setup = [](Scene& s) {
    s.Reset(100, 100, {});
    s.Glyphs.resize(4);
    for (int i = 0; i < 4; i++) s.Glyphs[static_cast<size_t>(i)].X = static_cast<float>(i);
    s.Stops = {{{1, 2, 3, 4}, 0}, {{5, 6, 7, 8}, 1}};
    s.Wide.push_back({{1, 2, 3, 4}, {}, {}, 1});
    Op g;
    g.Kind = kOpGlyphs;
    g.Start = 1;
    g.End = 3;
    s.Ops.push_back(g);
    Op f = Fill(0);
    f.Paint = kPaintStops;
    f.Stops = {0, 2};
    f.Wide = 1;
    s.Ops.push_back(f);
  };
  setup(a);
  setup(b);
  EXPECT_TRUE(sameContent(a, 0, b, 0));
  EXPECT_TRUE(sameContent(a, 1, b, 1));
  struct Case {
    const char* name;
    void (*edit)(Scene& s);
    int64_t op;
  };
  const Case kCases[] = {
      {"glyph moved", [](Scene& s) { s.Glyphs[2].X = 9; }, 0},
      {"glyph range past the end", [](Scene& s) { s.Ops[0].End = 5; }, 0},
      {"glyph range reversed", [](Scene& s) { s.Ops[0].Start = 3, s.Ops[0].End = 1; }, 0},
      {"stop colour", [](Scene& s) { s.Stops[1].Color.G = 0; }, 1},
      {"stop range invalid", [](Scene& s) { s.Ops[1].Stops = {-1, 1}; }, 1},
      {"wide record", [](Scene& s) { s.Wide[0].Color[0] = 7; }, 1},
      {"wide index out of range", [](Scene& s) { s.Ops[1].Wide = 2; }, 1},
      {"wide dropped", [](Scene& s) { s.Ops[1].Wide = 0; }, 1},
      {"NaN field", [](Scene& s) { s.Ops[1].Blur = std::numeric_limits<float>::quiet_NaN(); }, 1},
  };
  for (const Case& c : kCases) {
    // Starts again from a scene equal to a, so a mismatch is due to this case's edit alone.
    setup(b);
    c.edit(b);
    EXPECT_FALSE(sameContent(a, c.op, b, c.op)) << c.name;
  }
  // Ranges may sit elsewhere in the glyph list when the glyphs are equal.
  setup(b);
  // The extra glyph in front shifts the old ones by one, so 2..4 in b holds the same glyphs as
  // 1..3 in a.
  b.Glyphs.insert(b.Glyphs.begin(), Glyph{});
  b.Ops[0].Start = 2;
  b.Ops[0].End = 4;
  EXPECT_TRUE(sameContent(a, 0, b, 0));
  // A NaN op never matches itself.
  setup(b);
  b.Ops[1].Opacity = std::numeric_limits<float>::quiet_NaN();
  // Both arguments are the same op of the same scene: there is no shortcut for identity, and NaN
  // is unequal to itself.
  EXPECT_FALSE(sameContent(b, 1, b, 1));
  EXPECT_FALSE(sameContent(a, 5, b, 0)) << "op index out of range";
}

// An effect op finds its glyphs through its record, so both the record index and the range stored
// in the record must be valid.
TEST(SameContent, Effects) {
  auto fx = std::make_shared<const Effect>();
  auto setup = [&](Scene& s, int32_t start) {
    s.Reset(100, 100, {});
    s.Glyphs.resize(2);
    EffectOp e;
    e.Effect = fx;
    e.Glyphs = {0, 2};
    s.Effects.push_back(e);
    Op op;
    op.Kind = kOpEffect;
    op.Start = start;
    s.Ops.push_back(op);
  };
  Scene a, b;
  setup(a, 0);
  setup(b, 0);
  EXPECT_TRUE(sameContent(a, 0, b, 0));
  // Index 1 is one past the single record, so EffectOf returns null.
  setup(b, 1);
  EXPECT_FALSE(sameContent(a, 0, b, 0)) << "effect index out of range";
  setup(b, 0);
  // The range keeps its length of 2 but ends at 3, beyond the two glyphs.
  b.Effects[0].Glyphs = {1, 3};
  EXPECT_FALSE(sameContent(a, 0, b, 0)) << "record glyph range invalid";
}

}  // namespace
}  // namespace vesk::scene
