/*
 * Builds small scenes holding effect ops and checks the batches, instances and backdrops that come
 * out. EffectAt stores an effect record in the scene and returns an op pointing at it; MaskedScene
 * does the same for a run of glyphs filled by a custom shader. The tests then run a Builder over
 * the scene, mostly through BuildChecked, and read Batches, Instances and Backdrops directly.
 * Batches hold pointers into the scene's Effects, so a scene has to outlive the results compared
 * with it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "framework/internal/gpu/gpu.h"
#include "framework/internal/gpu/gpu_testutil.h"

namespace vesk::gpu {
namespace {

using testing::BuildChecked;
using testing::NewScene;
using testing::Pop;
using testing::Push;

std::shared_ptr<scene::Effect> Backdropped() {
  auto e = std::make_shared<scene::Effect>();
  e->Name = "glass";
  e->Backdrop = true;
  return e;
}

// A shader layout is what makes the builder fill the batch's Shader, Uniforms and Textures. Masked
// glyph runs also need it: without one addMaskedEffect returns before drawing.
std::shared_ptr<scene::Effect> Custom() {
  auto e = std::make_shared<scene::Effect>();
  e->Name = "custom";
  e->Shader = std::make_shared<scene::ShaderLayout>(scene::ShaderLayout{{0, 4}, 16});
  return e;
}

scene::Op EffectAt(scene::Scene& s, scene::Rect r, scene::EffectOp rec) {
  scene::Op op;
  op.Kind = scene::kOpEffect;
  op.Rect = r;
  // Taken before the push, so it is the index the record is about to get: 0 for the first effect
  // in the scene.
  op.Start = static_cast<int32_t>(s.Effects.size());
  s.Effects.push_back(std::move(rec));
  return op;
}

scene::EffectOp Use(std::shared_ptr<scene::Effect> e) {
  scene::EffectOp rec;
  rec.Effect = std::move(e);
  return rec;
}

TEST(Effects, Backdrops) {
  struct Case {
    const char* name;
    std::vector<scene::Rect> rects;
    float blur;
    std::vector<int64_t> backdrops;  // Batch Backdrop numbers.
  };
  // Backdrop numbers count from 1 because 0 means the batch reads none. An op whose area falls
  // outside the frame takes no number, so in the fourth case the second op still gets 1.
  const Case kCases[] = {
      {"one", {{100, 100, 200, 100}}, 0, {1}},
      {"two", {{100, 100, 200, 100}, {100, 300, 200, 100}}, 20, {1, 2}},
      {"outside the frame", {{2000, 2000, 100, 100}}, 0, {}},
      {"outside, then inside", {{-500, 0, 100, 100}, {10, 10, 50, 50}}, 0, {1}},
      {"NaN blur", {{100, 100, 200, 100}}, NAN, {1}},
  };
  for (const Case& c : kCases) {
    scene::Scene s = NewScene();
    for (const scene::Rect& r : c.rects) {
      scene::EffectOp rec = Use(Backdropped());
      rec.Blur = c.blur;
      rec.Params[0] = {1, 2, 3, 4};
      s.Ops.push_back(EffectAt(s, r, rec));
    }
    Builder b;
    BuildChecked(b, s);
    ASSERT_EQ(b.Batches.size(), c.backdrops.size()) << c.name;
    ASSERT_EQ(b.Backdrops.size(), c.backdrops.size()) << c.name;
    for (size_t i = 0; i < b.Batches.size(); i++) {
      const Batch& bt = b.Batches[i];
      EXPECT_EQ(bt.Backdrop, c.backdrops[i]) << c.name;
      EXPECT_NE(bt.Effect, nullptr) << c.name;
      EXPECT_EQ(bt.Class, kClassGeneral) << c.name;
      // The batch's number is one past the index, so backdrop 1 is element 0.
      const scene::Backdrop& bd = b.Backdrops[static_cast<size_t>(bt.Backdrop - 1)];
      EXPECT_FALSE(bd.Area.Empty()) << c.name;
      EXPECT_FALSE(std::isnan(bd.Sigma)) << c.name;
      const Instance& in = b.Instances[static_cast<size_t>(bt.Start)];
      const scene::IPoint size = bd.Size();
      // For a backdrop effect UV carries no texture coordinates: it holds the area's top left
      // corner and the backdrop's size after shrinking.
      EXPECT_EQ(in.UV, (F4{static_cast<float>(bd.Area.Min.X), static_cast<float>(bd.Area.Min.Y),
                           static_cast<float>(size.X), static_cast<float>(size.Y)}))
          << c.name;
      // Params[1] is 0 for a plain rectangle and 1 for a masked glyph; Params[2] starts as 1 and
      // is replaced by the backdrop's down factor.
      EXPECT_EQ(in.Params, (F4{kKindEffect, 0, static_cast<float>(bd.Down), 1})) << c.name;
      EXPECT_EQ(in.Inner, (F4{1, 2, 3, 4})) << c.name;
    }
  }
  // A blur large enough to shrink the backdrop: the down factor travels in
  // the instance.
  scene::Scene s = NewScene();
  scene::EffectOp rec = Use(Backdropped());
  rec.Blur = 40;
  s.Ops.push_back(EffectAt(s, {100, 100, 200, 100}, rec));
  Builder b;
  BuildChecked(b, s);
  ASSERT_EQ(b.Backdrops.size(), 1u);
  EXPECT_GT(b.Backdrops[0].Down, 1);
  EXPECT_EQ(b.Instances[0].Params[2], static_cast<float>(b.Backdrops[0].Down));
}

TEST(Effects, ShaderDataAndInstances) {
  std::vector<uint32_t> words = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  auto img = scene::Image::Make(2, 2, std::vector<uint8_t>(16, 255));
  auto empty = std::make_shared<scene::Image>();  // 0 x 0.
  struct Case {
    const char* name;
    int32_t instance_words;
    size_t instance_count;  // Words of Instances.
    bool wide;
    bool drawn;
    std::vector<uint32_t> uniforms;
  };
  // InstanceWords 6 with 12 words holds 12 / 6 = 2 whole instances, and addEffect leaves such an
  // op undrawn. With 5 words the quotient is 0 and the op is drawn as one ordinary rectangle.
  // Counts of 0 and -6 fail the minimum of 6 before the division is reached.
  const Case kCases[] = {
      {"plain", 0, 0, false, true, {1, 2}},
      {"wide uniforms", 0, 0, true, true, {3, 4, 5}},
      {"per-instance data", 6, 12, false, false, {}},
      {"fewer words than one instance", 6, 5, false, true, {1, 2}},
      {"instance words 0", 0, 12, false, true, {1, 2}},
      {"instance words negative", -6, 12, false, true, {1, 2}},
  };
  for (const Case& c : kCases) {
    scene::Scene s = NewScene();
    scene::EffectOp rec = Use(Custom());
    rec.Uniforms = std::span<const uint32_t>(words.data(), 2);
    rec.WideUniforms = std::span<const uint32_t>(words.data() + 2, 3);
    rec.InstanceWords = c.instance_words;
    rec.Instances = std::span<const uint32_t>(words.data(), c.instance_count);
    // The 0 x 0 image and the null one bind 0 without asking the hook. The hook counts up from 40
    // on each call, so using img twice gives 41 and 42, which also shows that the slots are filled
    // in order.
    rec.Images = {img, empty, nullptr, img};
    s.Ops.push_back(EffectAt(s, {10, 10, 100, 50}, rec));
    Builder b;
    b.Wide = c.wide;
    uint64_t next = 40;
    auto hook = [&](const scene::Image&) { return ++next; };
    b.Build(s, ImageHook(hook));
    testing::CheckFrame(b, s);
    ASSERT_EQ(b.Batches.size(), c.drawn ? 1u : 0u) << c.name;
    if (!c.drawn) continue;
    const Batch& bt = b.Batches[0];
    EXPECT_EQ(bt.Shader, &s.Effects[0]) << c.name;
    EXPECT_EQ(bt.Uniforms, c.uniforms) << c.name;
    EXPECT_EQ(bt.Textures, (std::array<uint64_t, 4>{41, 0, 0, 42})) << c.name;
    EXPECT_EQ(bt.Backdrop, 0) << c.name;
  }
}

TEST(Effects, Refused) {
  scene::Op rotated_push = Push({0, 0, 100, 100});
  struct Case {
    const char* name;
    std::function<void(scene::Scene&)> make;
  };
  // Each case must leave no batch and no instance, so that a refused op does not leave half a draw
  // behind.
  const Case kCases[] = {
      {"empty scissor",
       [](scene::Scene& s) {
         // The push lies right of the frame, so its bounds have no width and its scissor stays
         // empty, which addEffect checks first.
         s.Ops.push_back(Push({5000, 0, 10, 10}));
         s.Ops.push_back(EffectAt(s, {0, 0, 10, 10}, Use(Custom())));
         s.Ops.push_back(Pop());
       }},
      {"singular transform",
       [](scene::Scene& s) {
         scene::Op op = EffectAt(s, {0, 0, 10, 10}, Use(Custom()));
         op.Transform = scene::Affine::Collapsed();
         s.Ops.push_back(op);
       }},
      {"start outside the effects",
       [](scene::Scene& s) {
         scene::Op op = EffectAt(s, {0, 0, 10, 10}, Use(Custom()));
         // One record has been added, at index 0, so 5 and -1 both miss it.
         op.Start = 5;
         s.Ops.push_back(op);
         op.Start = -1;
         s.Ops.push_back(op);
       }},
      {"no effect", [](scene::Scene& s) { s.Ops.push_back(EffectAt(s, {0, 0, 10, 10}, scene::EffectOp{})); }},
      {"empty rect", [](scene::Scene& s) { s.Ops.push_back(EffectAt(s, {0, 0, 0, 10}, Use(Custom()))); }},
  };
  for (const Case& c : kCases) {
    scene::Scene s = NewScene();
    c.make(s);
    Builder b;
    BuildChecked(b, s);
    EXPECT_TRUE(b.Batches.empty()) << c.name;
    EXPECT_TRUE(b.Instances.empty()) << c.name;
  }
}

// Glyphs filled by a custom shader: glyph k sits at (10 + 9k, 20), cell k.
scene::Scene MaskedScene(int n, std::function<void(scene::Glyph&, int)> tweak,
                         std::shared_ptr<scene::Effect> e,
                         std::optional<std::array<int32_t, 2>> range = std::nullopt) {
  scene::Scene s = NewScene();
  s.Text.GammaRatios = {0.1f, 0.2f, 0.3f, 0.4f};
  s.Text.Contrast = 0.7f;
  for (int i = 0; i < n; i++) {
    scene::Glyph g;
    // Glyph 1 gets X = 10.5 + 9 = 19.5, a tie that the builder's rounding must resolve to 20; Y =
    // 20.4 goes down to 20.
    g.X = 10.5f + 9 * i;
    g.Y = 20.4f;
    g.U = static_cast<uint16_t>(8 * i);
    g.UW = 8;
    g.VH = 10;
    tweak(g, i);
    s.Glyphs.push_back(g);
  }
  scene::EffectOp rec = Use(std::move(e));
  // A range with its start below its end sends the op to addMaskedEffect. {-4, 2} passes that test
  // as well and is refused later, when GlyphsOf returns an empty span.
  rec.Glyphs = range.value_or(std::array<int32_t, 2>{0, n});
  rec.Origin = {3, 4};
  s.Ops.push_back(EffectAt(s, {0, 0, 200, 50}, rec));
  return s;
}

TEST(Effects, MaskedGlyphs) {
  auto none = [](scene::Glyph&, int) {};
  struct Case {
    const char* name;
    scene::Scene scene;
    int64_t count;  // Instances of the one batch; 0 for no batch.
  };
  std::vector<Case> cases;
  cases.push_back({"five glyphs", MaskedScene(5, none, Custom()), 5});
  cases.push_back({"two colour glyphs left out",
                   MaskedScene(5, [](scene::Glyph& g, int i) { g.Colored = i == 1 || i == 3; }, Custom()), 3});
  cases.push_back({"subpixel left out", MaskedScene(2, [](scene::Glyph& g, int i) { g.Subpixel = i == 0; }, Custom()), 1});
  // A glyph of zero width is refused by prepare, and a batch that ends up with no instances is not
  // stored.
  cases.push_back({"all refused by prepare", MaskedScene(3, [](scene::Glyph& g, int) { g.UW = 0; }, Custom()), 0});
  cases.push_back({"no shader layout", MaskedScene(3, none, [] { auto e = Custom(); e->Shader = nullptr; return e; }()), 0});
  cases.push_back({"reads the backdrop", MaskedScene(3, none, [] { auto e = Custom(); e->Backdrop = true; return e; }()), 0});
  cases.push_back({"range past the glyphs", MaskedScene(3, none, Custom(), std::array<int32_t, 2>{1, 9}), 0});
  cases.push_back({"negative range", MaskedScene(3, none, Custom(), std::array<int32_t, 2>{-4, 2}), 0});
  {
    scene::Scene s = MaskedScene(3, none, Custom());
    s.MaskAtlas = nullptr;
    cases.push_back({"no mask atlas", std::move(s), 0});
  }
  for (Case& c : cases) {
    Builder b;
    BuildChecked(b, c.scene);
    if (c.count == 0) {
      EXPECT_TRUE(b.Batches.empty()) << c.name;
      continue;
    }
    ASSERT_EQ(b.Batches.size(), 1u) << c.name;
    EXPECT_EQ(b.Batches[0].Count, c.count) << c.name;
    EXPECT_EQ(b.Batches[0].Shader, &c.scene.Effects[0]) << c.name;
  }
  // The fields of one masked instance.
  scene::Scene s = MaskedScene(2, [](scene::Glyph& g, int i) { g.Thin = i == 1; }, Custom());
  Builder b;
  BuildChecked(b, s);
  ASSERT_EQ(b.Instances.size(), 2u);
  const Instance& in = b.Instances[1];
  EXPECT_EQ(in.Rect, (F4{20, 20, 8, 10}));  // 19.5 rounds away from zero.
  EXPECT_EQ(in.Radii, (F4{0.1f, 0.2f, 0.3f, 0.4f}));
  // Inner holds the text contrast, then 0.5 because glyph 1 is thin; glyph 0 would have 0 there.
  EXPECT_EQ(in.Inner, (F4{0.7f, 0.5f, 0, 0}));
  EXPECT_EQ(in.Grad, (F4{3, 4, 1, 0}));
  // U runs from 8 * 1 = 8 to 8 + 8 = 16 and V from 0 to 10, each divided by an atlas side of 256.
  EXPECT_EQ(in.UV, (F4{8 / 256.0f, 0, 16 / 256.0f, 10 / 256.0f}));
  EXPECT_EQ(in.Params, (F4{kKindEffect, 1, 0, 1}));
}

TEST(Effects, MaskedGlyphsKeepTheirClipTexture) {
  // Under a gradient clip, untransformed glyphs are clipped by the gradient
  // strip (mode 2) and a scaled glyph by the clip's full mask (mode 1): each
  // batch must bind the texture its own instances read.
  struct Case {
    const char* name;
    std::vector<bool> scaled;
    size_t batches;
  };
  // Batches split where the clip texture changes between neighbours: plain, scaled, plain changes
  // twice and gives three, while scaled, scaled, plain changes once and gives two.
  const Case kCases[] = {
      {"plain glyphs", {false, false, false}, 1},
      {"a scaled glyph between plain ones", {false, true, false}, 3},
      {"scaled glyphs first", {true, true, false}, 2},
  };
  for (const Case& c : kCases) {
    const int n = static_cast<int>(c.scaled.size());
    scene::Scene s = MaskedScene(n, [&](scene::Glyph& g, int i) {
      if (!c.scaled[static_cast<size_t>(i)]) return;
      g.Transform.Set = true;
      g.Transform.A = 2;
      g.Transform.D = 2;
    }, Custom());
    scene::Op push = Push({0, 0, 200, 100});
    push.Paint = scene::kPaintLinear;
    push.Color = {0, 0, 0, 255};
    push.Gradient = {0, 0, 200, 0};
    // The push goes in front of the glyph op and the pop after it, so the run lies inside the
    // gradient clip.
    s.Ops.insert(s.Ops.begin(), push);
    s.Ops.push_back(Pop());
    std::vector<const scene::Image*> seen;
    // Gives one image the same id on each call, counting from 1. ClipMask values can then be
    // compared for equality, and 0 stays free for no texture.
    auto hook = [&](const scene::Image& img) -> uint64_t {
      for (size_t i = 0; i < seen.size(); i++) {
        if (seen[i] == &img) return i + 1;
      }
      seen.push_back(&img);
      return seen.size();
    };
    Builder b;
    b.Build(s, ImageHook(hook));
    testing::CheckFrame(b, s);
    ASSERT_EQ(b.Batches.size(), c.batches) << c.name;
    ASSERT_EQ(b.Instances.size(), c.scaled.size()) << c.name;
    // Indexed by clip mode, 0 to 2. The first batch seen with a mode sets the texture that later
    // ones must match.
    std::vector<uint64_t> mode_mask(3, 0);
    for (const Batch& bt : b.Batches) {
      EXPECT_EQ(bt.Shader, &s.Effects[0]) << c.name;
      for (int64_t i = bt.Start; i < bt.Start + bt.Count; i++) {
        const Instance& in = b.Instances[static_cast<size_t>(i)];
        const int mode = static_cast<int>(in.Transform1[3]);
        ASSERT_TRUE(mode == 1 || mode == 2) << c.name;
        EXPECT_EQ(mode == 1, c.scaled[static_cast<size_t>(i)]) << c.name << ": instance " << i;
        // One clip mode always reads one texture.
        if (mode_mask[mode] == 0) mode_mask[mode] = bt.ClipMask;
        EXPECT_EQ(bt.ClipMask, mode_mask[mode]) << c.name << ": instance " << i;
      }
    }
    // The first case has no scaled glyphs, so mode 1 keeps its 0 and there is nothing to compare.
    if (mode_mask[1] != 0 && mode_mask[2] != 0) {
      EXPECT_NE(mode_mask[1], mode_mask[2]) << c.name;
    }
  }
}

}  // namespace
}  // namespace vesk::gpu
