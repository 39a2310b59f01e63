/*
 * Checks how Builder groups a scene's instances into batches and which scissor each batch gets.
 * The tests before the last build small scenes and compare the resulting Batches, in part through
 * Shape, which lets a whole frame compare as one list. The last test calls sharedScissor directly.
 * Builders are reused with options changed in between, so a build must not carry over batches from
 * the one before.
 */
#include <gtest/gtest.h>

#include "framework/internal/gpu/gpu.h"
#include "framework/internal/gpu/gpu_testutil.h"

namespace vesk::gpu {
namespace {

using testing::BuildChecked;
using testing::Fill;
using testing::Glyphs;
using testing::NewScene;
using testing::Pop;
using testing::Push;

// What a batch is compared by. joined has bit 1 << class set for each class merged into the batch
// and stays 0 without a join, which tells a general batch made by joining from one that was
// general from the start.
struct Shape {
  int64_t count;
  Class cls;
  uint32_t joined;
};

std::vector<Shape> ShapesOf(const Builder& b) {
  std::vector<Shape> out;
  for (const Batch& bt : b.Batches) out.push_back({bt.Count, bt.Class, bt.Joined});
  return out;
}

bool operator==(const Shape& a, const Shape& b) {
  return a.count == b.count && a.cls == b.cls && a.joined == b.joined;
}
// gtest finds this by argument-dependent lookup, so it has to stay in Shape's namespace.
void PrintTo(const Shape& s, std::ostream* os) {
  *os << "{" << s.count << ", class " << int{s.cls} << ", joined " << s.joined << "}";
}

TEST(Batching, JoinTable) {
  struct Case {
    const char* name;
    bool classes, no_join;
    std::vector<Shape> want;
  };
  const uint32_t kFillGlyph = (1u << kClassPlain) | (1u << kClassGlyph);
  const Case kCases[] = {
      // The glyph's batch joins the first fill's when it closes; the second
      // fill joins at the end of the frame.
      {"classes", true, false, {{3, kClassGeneral, kFillGlyph}}},
      {"no join", true, true, {{1, kClassPlain, 0}, {1, kClassGlyph, 0}, {1, kClassPlain, 0}}},
      {"classes off", false, false, {{3, kClassGeneral, 0}}},
  };
  for (const Case& c : kCases) {
    Builder b;
    b.Classes = c.classes;
    b.NoJoin = c.no_join;
    scene::Scene s = NewScene();
    s.Ops = {Fill({0, 0, 10, 10}), Glyphs(s, 20, 0, 1), Fill({40, 0, 10, 10})};
    BuildChecked(b, s);
    EXPECT_EQ(ShapesOf(b), c.want) << c.name;
  }
}

TEST(Batching, SameClassExtendsAndLargeBatchesStay) {
  Builder b;
  b.Classes = true;
  scene::Scene s = NewScene();
  s.Ops = {Fill({0, 0, 10, 10}), Fill({20, 0, 10, 10})};
  BuildChecked(b, s);
  // Extending a batch with its own class is not a join: the class stays plain and the mask 0.
  EXPECT_EQ(ShapesOf(b), (std::vector<Shape>{{2, kClassPlain, 0}}));

  // A 200 x 100 fill is not small (202 x 102 > 16,384): no join either side.
  s.Ops = {Fill({0, 0, 200, 100}), Glyphs(s, 300, 0, 1), Fill({400, 0, 10, 10})};
  BuildChecked(b, s);
  EXPECT_EQ(ShapesOf(b), (std::vector<Shape>{{1, kClassPlain, 0}, {2, kClassGeneral,
                                               (1u << kClassPlain) | (1u << kClassGlyph)}}));

  // One shadow of 10 x 10 with sigma 4 covers 36 x 36: small.
  scene::Op sh;
  sh.Kind = scene::kOpShadow;
  sh.Rect = {0, 0, 10, 10};
  // Sigma is half the blur, so 4. The reach is three sigma plus a pixel, 13 on each side: 10 + 26
  // = 36.
  sh.Blur = 8;
  s.Ops = {Fill({0, 0, 10, 10}), sh};
  BuildChecked(b, s);
  EXPECT_EQ(ShapesOf(b), (std::vector<Shape>{{2, kClassGeneral,
                                               (1u << kClassPlain) | (1u << kClassShadow)}}));
}

TEST(Batching, Images) {
  Builder b;
  scene::Scene s = NewScene();
  auto image_op = [](std::shared_ptr<scene::Image> img) {
    scene::Op op;
    op.Kind = scene::kOpImage;
    op.Rect = {0, 0, 10, 10};
    op.Src = {0, 0, 1, 1};
    op.Image = std::move(img);
    return op;
  };
  auto x = scene::Image::Make(1, 1, {0, 0, 0, 255});
  auto y = scene::Image::Make(1, 1, {0, 0, 0, 255});
  s.Ops = {image_op(x), Fill({0, 0, 10, 10}), image_op(x), image_op(y)};
  // The hook's value separates images, not their pixels: x and y are identical but give 1 and 2.
  // The fill between the two uses of x does not end their batch, hence a count of 3.
  auto hook = [&](const scene::Image& im) -> uint64_t { return &im == x.get() ? 1 : 2; };
  b.Build(s, ImageHook(hook));
  testing::CheckFrame(b, s);
  ASSERT_EQ(b.Batches.size(), 2u);
  EXPECT_EQ(b.Batches[0].Count, 3);
  EXPECT_EQ(b.Batches[0].Image, 1u);
  EXPECT_EQ(b.Batches[1].Image, 2u);
}

TEST(Batching, SharedScissor) {
  struct Case {
    const char* name;
    scene::Op op;
    bool shares;
  };
  scene::Scene s = NewScene();
  scene::Op glyphs = Glyphs(s, 120, 130, 1);
  s.Glyphs.back().UW = 10;
  s.Glyphs.back().VH = 12;
  scene::Op rounded = Fill({120, 130, 10, 10});
  const Case kCases[] = {
      {"glyph inside the clip", glyphs, true},
      {"small fill", Fill({120, 130, 10, 10}), true},
      {"large fill", Fill({100, 100, 200, 200}), false},
  };
  for (const Case& c : kCases) {
    Builder b;
    scene::Scene sc = NewScene();
    // The glyph op refers to its glyphs by range, so the list it was made with has to come along.
    sc.Glyphs = s.Glyphs;
    sc.Ops = {Push({100, 100, 100, 100}), c.op, Pop()};
    BuildChecked(b, sc);
    ASSERT_EQ(b.Batches.size(), 1u) << c.name;
    // Push takes origin and size, Scissor takes edges, so the clip is 100..200 both ways. The
    // small ops end by 130 x 142 and lose nothing under the frame's scissor; the large fill
    // reaches 300 and needs the cut.
    EXPECT_EQ(b.Batches[0].Scissor,
              c.shares ? (Scissor{0, 0, 1000, 1000}) : (Scissor{100, 100, 200, 200}))
        << c.name;
    b.NoShareClips = true;
    BuildChecked(b, sc);
    EXPECT_EQ(b.Batches[0].Scissor, (Scissor{100, 100, 200, 200})) << c.name;
  }
  // A continuous analytic clip never shares the frame.
  Builder b;
  scene::Scene sc = NewScene();
  scene::Op push = Push({100, 100, 100, 100}, {4, 4, 4, 4});
  push.Continuous = true;
  sc.Ops = {push, Fill({120, 130, 10, 10}), Pop()};
  BuildChecked(b, sc);
  ASSERT_EQ(b.Batches.size(), 1u);
  EXPECT_EQ(b.Batches[0].Scissor, (Scissor{100, 100, 200, 200}));
}

TEST(Batching, SharedScissorDirect) {
  Builder b;
  scene::Scene s = NewScene();
  // Building an empty scene first gives the builder the 1000 x 1000 frame that sharedScissor
  // returns below.
  b.Build(s, ImageHook{});
  Instance in{};
  in.Rect = {120, 130, 10, 12};
  in.Params = {kKindGlyph, 0, 0, 1};
  in.Clip = {100, 100, 100, 100};
  const Scissor sc{100, 100, 200, 200};
  EXPECT_EQ(b.sharedScissor(in, {}, sc), (Scissor{0, 0, 1000, 1000}));
  // From here each blocking condition is set alone and undone before the next, so a failure points
  // to one cause.
  b.split = true;
  EXPECT_EQ(b.sharedScissor(in, {}, sc), sc) << "split keeps its scissor";
  b.split = false;
  in.Transform1[3] = 1;
  EXPECT_EQ(b.sharedScissor(in, {}, sc), sc) << "mask clip";
  in.Transform1[3] = 0;
  b.preparedMask = 3;
  EXPECT_EQ(b.sharedScissor(in, {}, sc), sc) << "mask texture";
  b.preparedMask = 0;
  // The clip now starts at 99, a pixel left of the scissor, so it no longer stops drawing
  // everywhere the scissor does.
  in.Clip = {99, 100, 100, 100};
  EXPECT_EQ(b.sharedScissor(in, {}, sc), sc) << "clip outside the scissor";
}

}  // namespace
}  // namespace vesk::gpu
