/*
 * Runs the merged pane program on the CPU and judges the joined shape by its coverage alone. Panes
 * fills the uniform words by name, as a caller of the shader would, and cover evaluates one point,
 * so no scene or renderer is needed.
 */
#include <bit>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "framework/plugins/glass/glass.h"

namespace vesk::glass {
namespace {

uint32_t F(float f) { return std::bit_cast<uint32_t>(f); }

struct Panes {
  const ui::shader::Shader& s = mergedPaneShader();
  // Uniforms a test leaves unset stay 0, which switches off bezel, rim and tint.
  std::vector<uint32_t> words = std::vector<uint32_t>(static_cast<size_t>(s.words), 0);

  void set(const char* name, int i, float v) { words[static_cast<size_t>(s.uniforms.at(name).word + i)] = F(v); }
  void rect(int i, float x, float y, float w, float h, float r) {
    set("Rects", 4 * i, x);
    set("Rects", 4 * i + 1, y);
    set("Rects", 4 * i + 2, w);
    set("Rects", 4 * i + 3, h);
    set("Radii", i, r);
  }
  float cover(float x, float y) {
    scene::EffectOp op;
    op.Uniforms = words;
    auto px = s.fx->Pixels();
    px->Begin(op, 0, 0, 200, 100, {});
    // The program returns its coverage as alpha, which depends on the distances and not on the
    // backdrop, so none is passed.
    return px->Color(nullptr, x, y)[3];
  }
};

TEST(MergedPanes, CompilesOnceWithItsUniforms) {
  const ui::shader::Shader& a = mergedPaneShader();
  EXPECT_EQ(&a, &mergedPaneShader());
  ASSERT_TRUE(a.fx);
  EXPECT_TRUE(a.backdrop);
  struct Want { const char* name; int n; };
  for (const Want& w : {Want{"Count", 1}, Want{"Rects", 32}, Want{"Radii", 8}, Want{"Merge", 1},
                        Want{"Bezel", 1}, Want{"Tint", 4}, Want{"Light", 2}}) {
    ASSERT_TRUE(a.uniforms.count(w.name)) << w.name;
    // Sizes count single words: eight panes of four numbers make 32.
    EXPECT_EQ(a.uniforms.at(w.name).n, w.n) << w.name;
  }
  EXPECT_FALSE(a.fx->HLSL.Source.empty());
}

// Two panes 10 px apart: the gap between them stays empty unless the merge
// distance lets them grow a neck; panes past Count draw nothing.
TEST(MergedPanes, NearPanesJoinWithinTheMergeDistance) {
  struct Case { float merge; int count; bool neck; bool second; };
  const Case kCases[] = {
      {0, 2, false, true},
      {24, 2, true, true},
      {24, 1, false, false},
  };
  for (const Case& c : kCases) {
    Panes p;
    p.words[10] = F(1.0f);
    p.rect(0, 10, 10, 80, 80, 12);
    p.rect(1, 100, 10, 80, 80, 12);
    *reinterpret_cast<int32_t*>(&p.words[static_cast<size_t>(p.s.uniforms.at("Count").word)]) = c.count;
    p.set("Merge", 0, c.merge);
    EXPECT_GT(p.cover(50, 50), 0.99f) << c.merge;
    // The point is 5 px from both panes. With merge 24 the smooth minimum is 5 - 24 × 0.25 = -1,
    // inside the shape; with merge 0 it stays 5.
    EXPECT_EQ(p.cover(95, 50) > 0.5f, c.neck) << c.merge << " " << c.count;
    EXPECT_EQ(p.cover(140, 50) > 0.99f, c.second) << c.merge << " " << c.count;
    // Here the distances are 5 and 95, too far apart to blend, so the outer side does not swell.
    EXPECT_EQ(p.cover(5, 50), 0.0f);
  }
}

}  // namespace
}  // namespace vesk::glass
