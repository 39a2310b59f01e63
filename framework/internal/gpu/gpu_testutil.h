// Scene makers and the frame invariants every builder test checks.
#ifndef FRAMEWORK_INTERNAL_GPU_GPU_TESTUTIL_H_
#define FRAMEWORK_INTERNAL_GPU_GPU_TESTUTIL_H_

#include <gtest/gtest.h>

#include <memory>

#include "framework/internal/gpu/gpu.h"
#include "framework/internal/scene/atlas.h"

namespace vesk::gpu::testing {

inline scene::Scene NewScene(int64_t w = 1000, int64_t h = 1000) {
  scene::Scene s;
  s.Reset(w, h, scene::Color{});
  s.MaskAtlas = std::make_shared<scene::Atlas>(1, 256, 256);
  s.ColorAtlas = std::make_shared<scene::Atlas>(4, 256, 256);
  return s;
}

inline scene::Op Fill(scene::Rect r, scene::Color c = {255, 255, 255, 255}) {
  scene::Op op;
  op.Kind = scene::kOpFill;
  op.Rect = r;
  op.Color = c;
  return op;
}

inline scene::Op Push(scene::Rect r, scene::Quad radii = {}) {
  scene::Op op;
  op.Kind = scene::kOpPushClip;
  op.Rect = r;
  op.Radii = radii;
  return op;
}

inline scene::Op Pop() {
  scene::Op op;
  op.Kind = scene::kOpPopClip;
  return op;
}

// A run of n mask glyphs of 8 x 10 texels starting at (x, y).
inline scene::Op Glyphs(scene::Scene& s, float x, float y, int n) {
  scene::Op op;
  op.Kind = scene::kOpGlyphs;
  op.Start = static_cast<int32_t>(s.Glyphs.size());
  for (int i = 0; i < n; i++) {
    scene::Glyph g;
    g.X = x + 9 * i;
    g.Y = y;
    g.U = static_cast<uint16_t>(8 * i);
    g.UW = 8;
    g.VH = 10;
    g.Color = {0, 0, 0, 255};
    s.Glyphs.push_back(g);
  }
  op.End = static_cast<int32_t>(s.Glyphs.size());
  return op;
}

// The invariants of every build: batches cover Instances in order without
// gaps, OpStart has one entry per op plus the total, the split state is clear
// between ops and every batch's instances share its class.
inline void CheckFrame(const Builder& b, const scene::Scene& s) {
  int64_t at = 0;
  for (const Batch& bt : b.Batches) {
    EXPECT_EQ(bt.Start, at);
    EXPECT_GT(bt.Count, 0);
    at += bt.Count;
    if (bt.Joined == 0 && bt.Class != kClassGeneral && !bt.Hole) {
      for (int64_t i = bt.Start; i < bt.Start + bt.Count; i++) {
        EXPECT_EQ(b.classOf(b.Instances[i]).first, bt.Class) << "instance " << i;
      }
    }
    if (bt.Joined != 0) {
      for (int64_t i = bt.Start; i < bt.Start + bt.Count; i++) {
        EXPECT_NE(bt.Joined & (1u << b.classOf(b.Instances[i]).first), 0u) << "instance " << i;
      }
    }
  }
  EXPECT_EQ(at, static_cast<int64_t>(b.Instances.size()));
  ASSERT_EQ(b.OpStart.size(), s.Ops.size() + 1);
  EXPECT_EQ(b.OpStart.back(), static_cast<int32_t>(b.Instances.size()));
  for (size_t i = 1; i < b.OpStart.size(); i++) EXPECT_LE(b.OpStart[i - 1], b.OpStart[i]);
  EXPECT_FALSE(b.split);
  EXPECT_EQ(b.splitScissor, Scissor{});
  EXPECT_FALSE(b.opaque);
}

// Builds |s| with an image hook that gives every image the handle 7 and checks
// the frame invariants.
inline void BuildChecked(Builder& b, const scene::Scene& s) {
  auto hook = [](const scene::Image&) -> uint64_t { return 7; };
  b.Build(s, ImageHook(hook));
  CheckFrame(b, s);
}

}  // namespace vesk::gpu::testing

#endif  // FRAMEWORK_INTERNAL_GPU_GPU_TESTUTIL_H_
