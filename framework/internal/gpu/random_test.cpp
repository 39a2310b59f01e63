// Seeded random scenes checked against a reference: replay against a full
// build, culling against the CPU renderer's picture, reused clip masks against
// freshly rendered ones, and hostile floats against the frame's invariants.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <random>
#include <string>

#include "framework/internal/gpu/gpu.h"
#include "framework/internal/gpu/gpu_testutil.h"
#include "framework/internal/raster/raster.h"
#include "framework/internal/scene/differ.h"

namespace vesk::gpu {
namespace {

using testing::BuildChecked;
using testing::CheckFrame;
using testing::Fill;
using testing::Glyphs;
using testing::NewScene;
using testing::Pop;
using testing::Push;

// Every draw comes from one engine, so the order of calls defines the scene: adding, removing or
// reordering a draw changes everything a seed produces after it.
struct Random {
  std::mt19937 rng;
  explicit Random(uint32_t seed) : rng(seed) {}
  float F(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); }
  // Both ends are included, so I(0, 9) has ten outcomes.
  int I(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }
  bool P(double p) { return std::bernoulli_distribution(p)(rng); }
  // Mostly whole pixels, as layout gives them, sometimes fractions.
  float Pixel(float lo, float hi) { return P(0.6) ? std::round(F(lo, hi)) : F(lo, hi); }
  uint8_t Byte() { return static_cast<uint8_t>(I(0, 255)); }
  scene::Affine Transform() {
    return P(0.5) ? scene::Rotation(F(-30, 30)) : scene::Affine::Scale(F(0.5f, 2), F(0.5f, 2));
  }
};

// One op of a UI-like scene; |depth| counts the clips left open.
scene::Op RandomOp(Random& r, scene::Scene& s, int& depth) {
  // Ten equally likely kinds: four are fills, one each shadows, glyphs and holes, two push or pop
  // a clip, and the last pops a clip or, with none open, adds a small fill.
  const int kind = r.I(0, 9);
  if (kind <= 3) {
    scene::Op op = Fill({r.Pixel(-20, 380), r.Pixel(-20, 380), r.Pixel(0, 200), r.Pixel(0, 200)},
                        {r.Byte(), r.Byte(), r.Byte(), r.P(0.6) ? uint8_t{255} : r.Byte()});
    if (r.P(0.3)) op.Radii = {r.F(0, 40), r.F(0, 40), r.F(0, 40), r.F(0, 40)};
    op.Continuous = r.P(0.2);
    if (r.P(0.25)) {
      const float w = r.F(0, 6);
      op.Border = {w, w, r.F(0, 6), w};
      op.BorderColor = {1, 2, 3, r.P(0.5) ? uint8_t{255} : uint8_t{128}};
      // Leaves a border around a transparent inside, which must not count as covering what lies
      // below.
      if (r.P(0.5)) op.Color.A = 0;
    }
    if (r.P(0.15)) {
      op.Paint = static_cast<uint8_t>(r.I(1, 3));
      op.Color2 = {9, 9, 9, 200};
      op.Gradient = {0, 0, 100, 100};
    }
    // May replace the paint chosen just above. The range needs a scene with two stops, which the
    // tests calling this set up beforehand.
    if (r.P(0.1)) {
      op.Paint = scene::kPaintStops;
      op.Stops = {0, 2};
      op.Gradient = {0, 0, 100, 100};
    }
    if (r.P(0.1)) op.Opacity = r.F(0.1f, 1);
    if (r.P(0.1)) op.Transform = r.Transform();
    // Drawn after the general transform and replaces it when both come up.
    if (r.P(0.05)) op.Transform = scene::Affine::Translation(r.Pixel(-10, 10), r.Pixel(-10, 10));
    return op;
  }
  if (kind == 4) {
    scene::Op op;
    op.Kind = scene::kOpShadow;
    op.Rect = {r.Pixel(0, 300), r.Pixel(0, 300), r.Pixel(1, 150), r.Pixel(1, 150)};
    op.Blur = r.P(0.3) ? 0 : r.F(0, 30);
    op.Color = {0, 0, 0, 100};
    if (r.P(0.5)) {
      // The cast rectangle lies 5 pixels inside the shadow's on each side, with a floor of 1 so
      // that a small shadow does not get a negative size.
      op.Cast = {op.Rect.X + 5, op.Rect.Y + 5, std::max(1.0f, op.Rect.W - 10),
                 std::max(1.0f, op.Rect.H - 10)};
    }
    op.Inset = r.P(0.2);
    if (r.P(0.3)) {
      op.Radii = {8, 8, 8, 8};
      op.CastRadii = {4, 4, 4, 4};
    }
    if (r.P(0.1)) op.Transform = scene::Rotation(r.F(-30, 30));
    return op;
  }
  if (kind == 5) {
    scene::Op op = Glyphs(s, r.Pixel(0, 350), r.Pixel(0, 350), r.I(1, 6));
    if (r.P(0.15)) {
      op.Paint = 1;
      op.Color = {200, 0, 0, 255};
      op.Color2 = {0, 0, 200, 255};
      op.Gradient = {0, 0, 50, 0};
    }
    if (r.P(0.1)) op.Transform = scene::Rotation(r.F(-30, 30));
    return op;
  }
  if (kind <= 7) {
    // A pop is made only while |depth| is above zero, so pops cannot outnumber the pushes returned
    // so far. Pushes may still be open when the scene ends.
    if (depth > 0 && r.P(0.5)) {
      depth--;
      return Pop();
    }
    depth++;
    scene::Op op = Push({r.Pixel(-20, 300), r.Pixel(-20, 300), r.Pixel(0, 300), r.Pixel(0, 300)});
    if (r.P(0.3)) {
      const float rad = r.F(0, 30);
      op.Radii = {rad, rad, rad, rad};
    }
    op.Continuous = r.P(0.1);
    if (r.P(0.1)) op.Transform = r.Transform();
    if (r.P(0.1)) op.Transform = scene::Affine::Translation(r.Pixel(-10, 10), r.Pixel(-10, 10));
    return op;
  }
  if (kind == 8) {
    scene::Op op;
    op.Kind = scene::kOpHole;
    op.Rect = {r.Pixel(0, 300), r.Pixel(0, 300), r.Pixel(1, 100), r.Pixel(1, 100)};
    return op;
  }
  if (depth > 0) {
    depth--;
    return Pop();
  }
  return Fill({r.Pixel(0, 380), r.Pixel(0, 380), 20, 20});
}

// Change uses this to leave the order and number of pushes and pops alone; removing or swapping
// one would change the clip of every op after it.
bool IsClipOp(const scene::Op& op) {
  return op.Kind == scene::kOpPushClip || op.Kind == scene::kOpPopClip;
}

// The next frame of a UI: a few ops moved, recoloured, removed, added or
// swapped.
void Change(Random& r, scene::Scene& s) {
  // Zero edits are possible, which gives a frame identical to the last.
  const int n = r.I(0, 3);
  for (int k = 0; k < n && !s.Ops.empty(); k++) {
    const size_t at = static_cast<size_t>(r.I(0, static_cast<int>(s.Ops.size()) - 1));
    scene::Op& op = s.Ops[at];
    switch (r.I(0, 4)) {
      case 0:
        // Half of the moves are one whole pixel, which a kept clip mask can follow; the others are
        // mostly fractional. Clips are moved too.
        op.Rect.X += r.P(0.5) ? 1 : r.F(-5, 5);
        break;
      case 1:
        // Flipping a bit always gives a different colour, for example 200 becomes 136, where a
        // fresh random value could repeat the old one.
        op.Color.R ^= 0x40;
        break;
      case 2:
        if (!IsClipOp(op)) s.Ops.erase(s.Ops.begin() + static_cast<ptrdiff_t>(at));
        break;
      case 3: {
        // Starting from zero means that RandomOp cannot return a pop here; a push it returns is
        // thrown away by the check below.
        int depth = 0;
        const scene::Op added = RandomOp(r, s, depth);
        if (!IsClipOp(added)) s.Ops.insert(s.Ops.begin() + static_cast<ptrdiff_t>(at), added);
        break;
      }
      default:
        if (!IsClipOp(op) && at + 1 < s.Ops.size() && !IsClipOp(s.Ops[at + 1])) {
          std::swap(op, s.Ops[at + 1]);
        }
        break;
    }
  }
}

scene::Scene CopyOf(const scene::Scene& from) {
  scene::Scene s = NewScene(from.Width, from.Height);
  s.MaskAtlas = from.MaskAtlas;
  s.ColorAtlas = from.ColorAtlas;
  s.Stops = from.Stops;
  s.Glyphs = from.Glyphs;
  s.Ops = from.Ops;
  return s;
}

::testing::AssertionResult SameBuild(const Builder& got, const Builder& want) {
  if (got.Instances.size() != want.Instances.size()) {
    return ::testing::AssertionFailure() << got.Instances.size() << " instances, want "
                                         << want.Instances.size();
  }
  for (size_t i = 0; i < got.Instances.size(); i++) {
    // Compares bytes rather than values, so equal NaNs pass and 0 differs from -0. The whole of an
    // instance must therefore be written the same way on both paths.
    if (std::memcmp(&got.Instances[i], &want.Instances[i], sizeof(Instance)) != 0) {
      return ::testing::AssertionFailure() << "instance " << i << " differs";
    }
  }
  if (got.Batches.size() != want.Batches.size()) {
    return ::testing::AssertionFailure() << got.Batches.size() << " batches, want "
                                         << want.Batches.size();
  }
  for (size_t i = 0; i < got.Batches.size(); i++) {
    const Batch& g = got.Batches[i];
    const Batch& w = want.Batches[i];
    if (g.Start != w.Start || g.Count != w.Count || !(g.Scissor == w.Scissor) ||
        g.Image != w.Image || g.Chroma != w.Chroma || g.ClipMask != w.ClipMask ||
        g.Opaque != w.Opaque || g.Class != w.Class || g.Joined != w.Joined ||
        g.Continuous != w.Continuous || g.Hole != w.Hole) {
      return ::testing::AssertionFailure() << "batch " << i << " differs";
    }
  }
  if (got.OpStart != want.OpStart) return ::testing::AssertionFailure() << "OpStart differs";
  if (got.OpaqueCores != want.OpaqueCores || got.Culled != want.Culled) {
    return ::testing::AssertionFailure() << "counts differ";
  }
  return ::testing::AssertionSuccess();
}

// A replayed frame must equal a full build of the same frame; the full
// builder sees the same frames, so its clip masks have the same history.
TEST(RandomScenes, ReplayEqualsAFullBuild) {
  const auto mask = std::make_shared<scene::Atlas>(1, 256, 256);
  const auto color = std::make_shared<scene::Atlas>(4, 256, 256);
  int64_t replayed = 0;
  for (uint32_t seed = 0; seed < 600; seed++) {
    Random r(seed);
    scene::Scene s = NewScene(400, 400);
    s.MaskAtlas = mask;
    s.ColorAtlas = color;
    s.Stops = {{{255, 0, 0, 255}, 0}, {{0, 0, 255, 255}, 1}};
    int depth = 0;
    const int n = r.I(1, 30);
    for (int i = 0; i < n; i++) s.Ops.push_back(RandomOp(r, s, depth));
    // Both builders live through all frames of a seed, since replay and kept masks depend on what
    // earlier frames left behind.
    Builder replaying, full;
    for (Builder* b : {&replaying, &full}) {
      // The differing periods mix the settings across seeds. Seed 36, for example, turns Classes
      // off and has Opaque, GeneralFill and NoShareClips on with ClipSkip off.
      b->Classes = seed % 4 != 0;
      b->Opaque = seed % 2 == 0;
      b->GeneralFill = seed % 5 == 1;
      b->ClipSkip = seed % 7 == 2;
      b->NoShareClips = seed % 11 == 3;
    }
    full.NoReplay = true;
    scene::Differ differ;
    differ.Reach = 2;
    replaying.Differ = &differ;
    for (int f = 0; f < 4; f++) {
      if (f > 0) {
        scene::Scene next = CopyOf(s);
        Change(r, next);
        s = std::move(next);
      }
      // The order matters: Diff compares the scene with the remembered one before the build uses
      // the result, and Remember comes after, so that the next frame is compared with this one.
      differ.Diff(s);
      BuildChecked(replaying, s);
      differ.Remember(s);
      BuildChecked(full, s);
      replayed += replaying.Replayed;
      ASSERT_TRUE(SameBuild(replaying, full)) << "seed " << seed << ", frame " << f;
    }
  }
  // Without a single replay, the comparisons above would have set one full build against another
  // and proved nothing.
  EXPECT_GT(replayed, 0);
}

// Leaving out the culled ops must not change the picture. Clips keep whole
// pixels here: inside a clip with fractional edges the GPU leaves the
// enclosing clip's edges to the scissor, which the CPU renderer antialiases.
TEST(RandomScenes, CullingKeepsThePicture) {
  const auto mask = [] {
    auto a = std::make_shared<scene::Atlas>(1, 256, 256);
    const std::vector<uint8_t> cover(256 * 256, 200);
    a->Put(0, 0, 256, 256, cover, 256);
    return a;
  }();
  auto image = scene::Image::Make(16, 16, std::vector<uint8_t>(16 * 16 * 4, 180));
  int64_t culled = 0;
  for (uint32_t seed = 0; seed < 400; seed++) {
    Random r(seed);
    scene::Scene s = NewScene(200, 200);
    s.MaskAtlas = mask;
    s.Stops = {{{255, 0, 0, 255}, 0}, {{0, 0, 255, 255}, 1}};
    int depth = 0;
    const int n = r.I(2, 25);
    for (int i = 0; i < n; i++) {
      scene::Op op = RandomOp(r, s, depth);
      // RandomOp places ops for a scene 400 pixels wide and this one has 200. Halving only the
      // positions keeps the sizes, so more ops overlap and more can be culled.
      op.Rect.X *= 0.5f;
      op.Rect.Y *= 0.5f;
      if (op.Kind == scene::kOpPushClip) {
        op.Rect = {std::round(op.Rect.X), std::round(op.Rect.Y), std::round(op.Rect.W),
                   std::round(op.Rect.H)};
        // A transform with B == 0, such as a scale or a translation, could put the rounded edges
        // back on fractions, so it is dropped. Rotations stay.
        if (op.Transform.Set && op.Transform.B == 0) op.Transform = {};
      }
      // The image takes the place of whatever was drawn, even a push or a pop, so these scenes can
      // also hold unmatched ones.
      if (r.P(0.1)) {
        op = scene::Op{};
        op.Kind = scene::kOpImage;
        op.Image = image;
        op.Rect = {r.Pixel(0, 180), r.Pixel(0, 180), 30, 30};
        op.Src = {0, 0, 16, 16};
      }
      // Adds large opaque fills, the ops most likely to hide others. Round corners, continuous
      // corners and half-transparent borders test how much of such a fill may count as covering.
      if (r.P(0.25)) {
        op = Fill({r.Pixel(-10, 100), r.Pixel(-10, 100), r.Pixel(40, 200), r.Pixel(40, 200)},
                  {r.Byte(), 50, 50, 255});
        if (r.P(0.3)) op.Radii = {r.F(0, 30), r.F(0, 30), r.F(0, 30), r.F(0, 30)};
        op.Continuous = r.P(0.2);
        if (r.P(0.2)) {
          op.Border = {3, 3, 3, 3};
          op.BorderColor = {0, 0, 0, 128};
        }
      }
      s.Ops.push_back(op);
    }
    Builder b;
    b.Classes = r.P(0.5);
    BuildChecked(b, s);
    culled += b.Culled;
    scene::Scene kept = NewScene(200, 200);
    kept.MaskAtlas = mask;
    kept.Stops = s.Stops;
    kept.Glyphs = s.Glyphs;
    for (size_t i = 0; i < s.Ops.size(); i++) {
      // The flags run parallel to s.Ops, one for each op.
      if (!b.culled[i]) kept.Ops.push_back(s.Ops[i]);
    }
    raster::Image all, less;
    all.Resize(200, 200);
    less.Resize(200, 200);
    // Both scenes go through the same CPU renderer, so the pictures can be compared exactly, with
    // no tolerance for differences between renderers.
    raster::Render(all, s);
    raster::Render(less, kept);
    ASSERT_EQ(all.RGBA(), less.RGBA()) << "seed " << seed;
  }
  // Guards against a test that passes because nothing was ever culled.
  EXPECT_GT(culled, 0);
}

// Builds with an image hook that hands out a new handle on every call and
// keeps a copy of the pixels it was given.
struct MaskRecorder {
  struct Pixels {
    int64_t w = 0, h = 0;
    // A copy, because the builder may later render another mask into the same image.
    std::vector<uint8_t> pix;
  };
  Builder b;
  std::map<uint64_t, Pixels> images;
  // Not reset between builds although |images| is cleared, so a handle left over from an earlier
  // frame finds no pixels and Alpha reports -2.
  uint64_t next = 1;

  void Build(const scene::Scene& s) {
    images.clear();
    auto hook = [this](const scene::Image& image) -> uint64_t {
      images[next] = Pixels{image.W, image.H, image.Pix};
      return next++;
    };
    b.Build(s, ImageHook(hook));
    CheckFrame(b, s);
  }
  // Relies on the batches being in order of Start: the first one that ends beyond i holds it. With
  // batches of 3 and 2 instances, i = 3 fails 3 < 3 and lands in the second.
  const Batch& BatchOf(size_t i) const {
    for (const Batch& bt : b.Batches) {
      if (static_cast<int64_t>(i) < bt.Start + bt.Count) return bt;
    }
    return b.Batches.back();
  }
  // The mask's alpha the shaders read for instance i at frame pixel (x, y),
  // or -1 when the pixel lies outside the mask's area.
  int Alpha(size_t i, int x, int y) const {
    const Instance& in = b.Instances[i];
    // A full mask (mode 1) keeps its area in Clip and a strip in ClipRadii; other modes have no
    // mask area and are skipped by the caller.
    const F4& area = in.Transform1[3] == 1 ? in.Clip : in.ClipRadii;
    const auto it = images.find(BatchOf(i).ClipMask);
    if (it == images.end()) return -2;
    const Pixels& m = it->second;
    // Samples at the pixel's centre. With an area starting at 100 and 200 wide over a mask of 200
    // columns, x = 120 gives u = 0.1025 and column 20. In a strip one row high, each v within the
    // area leads to row 0.
    const double u = (x + 0.5 - area[0]) / area[2], v = (y + 0.5 - area[1]) / area[3];
    // Written as a negation so that NaN, which an empty area can produce, also counts as outside.
    if (!(u >= 0 && u < 1 && v >= 0 && v < 1)) return -1;
    // Keeps the last column when u * m.w rounds up to m.w.
    const int64_t tx = std::min<int64_t>(m.w - 1, static_cast<int64_t>(u * m.w));
    const int64_t ty = std::min<int64_t>(m.h - 1, static_cast<int64_t>(v * m.h));
    return m.pix[static_cast<size_t>((ty * m.w + tx) * 4 + 3)];
  }
};

// A clip mask kept from earlier frames, moved or re-rendered, must read as a
// mask made afresh for the same frame, over the whole of every batch scissor.
TEST(RandomScenes, KeptClipMasksMatchFreshOnes) {
  // |degrees| turns the clip about its centre, |from| and |to| are the alphas at the ends of its
  // gradient, and a clip that is not |nested| closes all open ones first.
  struct Clip {
    float x, y, w, h, radius, degrees;
    bool painted;
    uint8_t from, to;
    bool nested, rotated_content;
  };
  int64_t compared = 0;
  for (uint32_t seed = 0; seed < 150; seed++) {
    Random r(seed);
    std::vector<Clip> clips(static_cast<size_t>(r.I(1, 3)));
    for (Clip& c : clips) {
      c = {std::round(r.F(0, 200)), std::round(r.F(0, 200)), std::round(r.F(20, 200)),
           std::round(r.F(20, 200)), r.P(0.5) ? r.F(0, 30) : 0, r.P(0.4) ? r.F(-40, 40) : 0,
           r.P(0.3), r.Byte(), r.Byte(), r.P(0.4), r.P(0.3)};
    }
    // Lives through the five frames and so collects history, while |fresh| below starts with no
    // slots each time.
    MaskRecorder kept;
    for (int f = 0; f < 5; f++) {
      scene::Scene s = NewScene(400, 400);
      int open = 0;
      for (const Clip& c : clips) {
        for (; !c.nested && open > 0; open--) s.Ops.push_back(Pop());
        scene::Op push = Push({c.x, c.y, c.w, c.h}, {c.radius, c.radius, c.radius, c.radius});
        if (c.degrees != 0) {
          const float cx = c.x + c.w / 2, cy = c.y + c.h / 2;
          push.Transform = scene::Affine::Translation(cx, cy)
                               .Mul(scene::Rotation(c.degrees))
                               .Mul(scene::Affine::Translation(-cx, -cy));
        }
        if (c.painted) {
          push.Paint = 1;
          push.Color = {0, 0, 0, c.from};
          push.Color2 = {0, 0, 0, c.to};
          // Runs level across the clip, so an unrotated painted clip with square corners can take
          // the strip path as well as the full mask.
          push.Gradient = {c.x, c.y, c.x + c.w, c.y};
        }
        s.Ops.push_back(push);
        open++;
        // Reaches 10 pixels beyond the clip on each side, so that the clip's edges really cut it.
        scene::Op fill = Fill({c.x - 10, c.y - 10, c.w + 20, c.h + 20}, {200, 0, 0, 255});
        if (c.rotated_content) fill.Transform = scene::Rotation(5);
        s.Ops.push_back(fill);
        s.Ops.push_back(Fill({c.x + 3, c.y + 3, 20, 20}, {0, 200, 0, 255}));
      }
      for (; open > 0; open--) s.Ops.push_back(Pop());
      kept.Build(s);
      MaskRecorder fresh;
      fresh.Build(s);
      ASSERT_EQ(kept.b.Instances.size(), fresh.b.Instances.size()) << "seed " << seed;
      for (size_t i = 0; i < kept.b.Instances.size(); i++) {
        const float mode = kept.b.Instances[i].Transform1[3];
        // The choice between strip, full mask and neither must not depend on what earlier frames
        // kept.
        ASSERT_EQ(mode, fresh.b.Instances[i].Transform1[3]) << "seed " << seed;
        if (mode != 1 && mode != 2) continue;
        const Scissor sc = kept.BatchOf(i).Scissor;
        ASSERT_EQ(sc, fresh.BatchOf(i).Scissor) << "seed " << seed;
        // Reads every third pixel in both directions, about a ninth of the scissor, to keep the
        // run short.
        for (int y = sc.Top; y < sc.Bottom; y += 3) {
          for (int x = sc.Left; x < sc.Right; x += 3) {
            const int want = fresh.Alpha(i, x, y);
            // Negative values mean outside the mask's area (-1) or no image for the handle (-2),
            // so this also checks that the mask covers the scissor.
            ASSERT_GE(want, 0) << "seed " << seed << ", pixel " << x << "," << y;
            ASSERT_EQ(kept.Alpha(i, x, y), want)
                << "seed " << seed << ", frame " << f << ", pixel " << x << "," << y;
            compared++;
          }
        }
      }
      for (Clip& c : clips) {
        // Of these changes only the whole-pixel move in x can be met by shifting an old mask. Most
        // others alter the shape or move it by a fraction and call for a new render, and the
        // default leaves the clip as it was.
        switch (r.I(0, 6)) {
          case 0:
            c.x += static_cast<float>(r.I(-20, 20));
            break;
          case 1:
            c.y += r.F(-5, 5);
            break;
          case 2:
            c.degrees += r.F(-10, 10);
            break;
          case 3:
            c.from = r.Byte();
            break;
          case 4:
            c.w = std::max(5.0f, c.w + static_cast<float>(r.I(-10, 10)));
            break;
          case 5:
            c.radius = r.P(0.5) ? r.F(0, 30) : 0;
            break;
          default:
            break;
        }
      }
      // Swapping the order gives each clip the other's place in the scene, so a slot's number then
      // belongs to a different shape than before.
      if (clips.size() > 1 && r.P(0.2)) std::swap(clips[0], clips[1]);
    }
  }
  EXPECT_GT(compared, 0);
}

// Out of 13 equal draws, eight give a value from the table, one flips the sign and four leave |v|
// alone. The bounds here must follow the table's length.
float Hostile(Random& r, float v) {
  constexpr float kInf = std::numeric_limits<float>::infinity();
  // 3e38 is finite, but adding two of them as floats overflows to infinity, so sums of an edge and
  // a size are tested too.
  constexpr float kValues[] = {std::numeric_limits<float>::quiet_NaN(), kInf, -kInf, 3e38f, -3e38f,
                               1e12f, -1e12f, 0};
  const int k = r.I(0, 12);
  if (k < 8) return kValues[k];
  return k == 8 ? -v : v;
}

// Floats from outside never put a scissor outside the frame, nor break the
// frame's invariants (the sanitizer build also traps float-to-integer
// overflows).
TEST(RandomScenes, HostileFloatsKeepScissorsInTheFrame) {
  auto image = scene::Image::Make(16, 16, std::vector<uint8_t>(16 * 16 * 4, 180));
  for (uint32_t seed = 0; seed < 1500; seed++) {
    Random r(seed);
    scene::Scene s = NewScene(300, 200);
    s.Stops = {{{255, 0, 0, 255}, 0}, {{0, 0, 255, 255}, 1}};
    int depth = 0;
    const int n = r.I(1, 15);
    for (int i = 0; i < n; i++) {
      scene::Op op = RandomOp(r, s, depth);
      if (r.P(0.1)) {
        op = scene::Op{};
        op.Kind = scene::kOpImage;
        op.Image = image;
        op.Rect = {r.Pixel(0, 180), r.Pixel(0, 180), 30, 30};
        op.Src = {0, 0, 16, 16};
        op.Blur = r.P(0.5) ? Hostile(r, 4) : 0;
      }
      auto hostile = [&r](float& v) {
        if (r.P(0.3)) v = Hostile(r, v);
      };
      for (float* v : {&op.Rect.X, &op.Rect.Y, &op.Rect.W, &op.Rect.H, &op.Blur, &op.Cast.X,
                       &op.Cast.W, &op.Opacity}) {
        hostile(*v);
      }
      for (float& v : op.Radii) hostile(v);
      for (float& v : op.Border) hostile(v);
      for (float& v : op.Gradient) hostile(v);
      // An unset transform is left alone. G brings in perspective, which takes other paths than a
      // rotation or a scale.
      if (op.Transform.Set) {
        for (float* v : {&op.Transform.A, &op.Transform.D, &op.Transform.X, &op.Transform.G}) {
          hostile(*v);
        }
      }
      if (op.Kind == scene::kOpImage) {
        hostile(op.Src.X);
        hostile(op.Src.W);
      }
      s.Ops.push_back(op);
    }
    for (scene::Glyph& g : s.Glyphs) {
      if (r.P(0.2)) g.X = Hostile(r, g.X);
      if (r.P(0.2)) g.Y = Hostile(r, g.Y);
    }
    Builder b;
    b.Classes = r.P(0.5);
    b.Opaque = r.P(0.5);
    // Any nonzero handle will do, since the test looks at scissors and invariants and not at
    // blurred pixels.
    b.BlurredImage = [](const scene::Image&, const scene::Backdrop&) -> uint64_t { return 9; };
    BuildChecked(b, s);
    for (const Batch& bt : b.Batches) {
      // An empty scissor may lie anywhere, and intersecting it with the frame need not give back
      // the same numbers.
      if (bt.Scissor.Empty()) continue;
      // A scissor that stays the same when cut to the frame lies wholly inside it.
      ASSERT_EQ(bt.Scissor.Intersect({0, 0, 300, 200}), bt.Scissor) << "seed " << seed;
    }
  }
}

}  // namespace
}  // namespace vesk::gpu
