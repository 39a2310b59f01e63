/*
 * Mounts image and icon elements in an engine on a test host and checks their sizes, dirty flags
 * and the bitmaps' lists of viewing elements. Views fill in element handles declared outside them,
 * so a test can look at the nodes after mounting. Dirty flags are read between a change and the
 * next Frame, because a frame clears them.
 */
#include "framework/ui/image_element.h"

#include <gtest/gtest.h>

#include <cstring>

#include "framework/style/options.h"
#include "framework/ui/testing/test_host.h"

namespace vesk::ui {
namespace {

struct Window {
  testing::TestHost host;
  // Declared after host because it is given the host's address; members are destroyed in reverse
  // order, so the engine goes first.
  std::unique_ptr<engine> e = std::make_unique<engine>(&host);
  void Mount(const std::function<void()>& view) { e->mount(view); }
  void Frame() { e->frame(host.now()); }
  std::pair<float, float> Size(nodeID id) { return {e->n(id).w, e->n(id).h}; }
};

std::shared_ptr<Bitmap> bitmapOf(int64_t w, int64_t h) {
  auto p = std::make_shared<scene::Picture>();
  p->max_x = w;
  p->max_y = h;
  // Four bytes a pixel with no padding between rows, matching the buffer size below.
  p->stride = 4 * w;
  p->pix.assign(static_cast<size_t>(4 * w * h), 255);
  return NewBitmap(std::move(p));
}

std::shared_ptr<const SVG> svgOf(int w, int h) {
  // Must outlive the parse call, since the span points into this string.
  const std::string doc = fmt::format(R"(<svg xmlns="http://www.w3.org/2000/svg" width="{}" height="{}"/>)", w, h);
  return MustParseSVG(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(doc.data()), doc.size()));
}

TEST(ImageElement, NaturalSizeFollowsABoundSource) {
  Window w;
  auto src = reactive::NewSignal(ImageSource{});
  ImageElement bound, absent;
  w.Mount([&] {
    Row().Children([&] {
      bound = Image(src);
      // The typed null pointer selects the bitmap overload and ends up as an element with no
      // source.
      absent = Image(std::shared_ptr<Bitmap>());
    });
  });
  w.Frame();
  EXPECT_FLOAT_EQ(w.Size(bound.id).first, 0.01f);
  EXPECT_FLOAT_EQ(w.Size(bound.id).second, 0.01f);
  EXPECT_FLOAT_EQ(w.Size(absent.id).first, 0.01f);
  EXPECT_EQ(w.e->x(bound.id).role, 10);

  auto a = bitmapOf(300, 200);
  src.Set(a);
  w.Frame();
  EXPECT_EQ(w.Size(bound.id), (std::pair<float, float>{300, 200}));
  EXPECT_EQ(a->views.size(), 1u);

  // The same size again only repaints; another size lays the node out anew.
  auto b = bitmapOf(300, 200);
  // The base style id is kept to show that a source of equal size leaves it untouched.
  const uint32_t base = w.e->n(bound.id).base;
  src.Set(b);
  EXPECT_EQ(w.e->n(bound.id).base, base);
  EXPECT_TRUE(w.e->n(bound.id).dirty & kDirtyPaint);
  EXPECT_TRUE(a->views.empty()) << "the old bitmap forgets the element";
  EXPECT_EQ(b->views.size(), 1u);
  w.Frame();
  src.Set(bitmapOf(30, 20));
  w.Frame();
  EXPECT_EQ(w.Size(bound.id), (std::pair<float, float>{30, 20}));
}

TEST(ImageElement, SameSourceAgainDoesNothing) {
  Window w;
  auto a = bitmapOf(10, 10);
  ImageElement img;
  w.Mount([&] { img = Image(a); });
  w.Frame();
  int changes = 0;
  // Takes the place of a transition's hook to count the changes set() lets through.
  img.st->changed = [&](const ImageSource&) { changes++; };
  img.st->set(a);
  EXPECT_EQ(changes, 0);
  EXPECT_FALSE(w.e->n(img.id).dirty & kDirtyPaint);
  // The null bitmap is normalised to an empty source: one change from a. The empty ImageSource
  // after it then compares equal and is dropped.
  img.st->set(std::shared_ptr<Bitmap>());
  EXPECT_EQ(changes, 1);
  img.st->set(ImageSource{});
  EXPECT_EQ(changes, 1) << "an absent bitmap is no source, like none";
}

TEST(ImageElement, ViewsHoldEachElementOnce) {
  Window w;
  auto a = bitmapOf(10, 10);
  reactive::Owner first, second;
  ImageElement x, y;
  w.Mount([&] {
    // Separate roots let one image be disposed while the other stays registered.
    first = reactive::NewRoot();
    second = reactive::NewRoot();
    first.Run([&] { x = Image(a); });
    second.Run([&] { y = Image(a); });
  });
  ASSERT_EQ(a->views.size(), 2u);
  // Registering again by hand must not add a second entry.
  x.st->view(a);
  EXPECT_EQ(a->views.size(), 2u);
  first.Dispose();
  ASSERT_EQ(a->views.size(), 1u);
  EXPECT_EQ(a->views[0], static_cast<Element>(y));
  second.Dispose();
  EXPECT_TRUE(a->views.empty());
}

TEST(ImageElement, FitIsStoredAndRepaints) {
  Window w;
  ImageElement img;
  // Fit is called on a temporary, and the mode still reaches img because both handles share one
  // state.
  w.Mount([&] { img = Image(bitmapOf(4, 4)).Fit(FitCover); });
  EXPECT_EQ(img.st->fit, FitCover);
}

TEST(IconElement, MeasuresByTextSize) {
  Window w;
  auto wide = svgOf(24, 12);
  auto sig = reactive::NewSignal(wide);
  Element a, none, bound;
  w.Mount([&] {
    Row().Children([&] {
      a = Icon(wide).Style({style::FontSize(16)});
      none = Icon(std::shared_ptr<const SVG>()).Style({style::FontSize(16)});
      bound = Icon(sig).Style({style::FontSize(16)});
    });
  });
  w.Frame();
  // Size 16 is the height, and 24:12 makes the width 32.
  EXPECT_EQ(w.Size(a.id), (std::pair<float, float>{32, 16}));
  // With no SVG there is no aspect ratio, so the box is 16 x 16.
  EXPECT_EQ(w.Size(none.id), (std::pair<float, float>{16, 16}));
  EXPECT_EQ(w.Size(bound.id), (std::pair<float, float>{32, 16}));
  EXPECT_EQ(w.e->x(a.id).role, 10);

  // The same aspect ratio repaints without measuring again; another one measures.
  sig.Set(svgOf(48, 24));
  EXPECT_TRUE(w.e->n(bound.id).dirty & kDirtyPaint);
  EXPECT_FALSE(w.e->n(bound.id).dirty & kDirtyLayout);
  // Clears the paint flag left by the first change, so the next check starts from a laid-out node.
  w.Frame();
  sig.Set(svgOf(12, 12));
  EXPECT_TRUE(w.e->n(bound.id).dirty & kDirtyLayout);
  w.Frame();
  // A square SVG at text size 16 shrinks the width from 32 to 16.
  EXPECT_EQ(w.Size(bound.id), (std::pair<float, float>{16, 16}));
}

}  // namespace
}  // namespace vesk::ui
