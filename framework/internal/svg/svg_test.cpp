/*
 * Checks a document from parsing to pixels: sizes and views read from the root's attributes, parse
 * failures, fitting into a target, colour scheme and current colour, and blending into an existing
 * image. Each test parses markup into a Doc, then either queries it or draws it at a small size
 * and compares single RGBA pixels. Pixel positions are chosen where coverage is full or zero, so
 * exact values can be compared. The later tests push limits: targets that do not match their
 * buffer, one Doc drawn by several threads, and bodies built to recurse or overflow.
 */
#include "framework/internal/svg/svg.h"

#include <array>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "framework/internal/svg/draw_testutil.h"

namespace vesk::svg {
namespace {

using Px = std::array<int, 4>;
using testing::draw;
using testing::mustParse;

// Size falls back in steps. A missing side follows the view's proportion, so width 48 on a 24 by
// 12 view gives 48 × 12 / 24 = 24. With no view to follow, a missing or percentage side takes 300
// or 150. A negative height reports as 0, although the view keeps the raw -5, and a product past
// the range of a double stops at the largest finite one.
TEST(Doc, Size) {
  constexpr double kHuge = std::numeric_limits<double>::max();
  struct Case {
    const char* attrs;
    double w, h;
    box view;
  };
  const Case kCases[] = {
      {"width='100' height='50'", 100, 50, {0, 0, 100, 50}},
      {"viewBox='0 0 24 12'", 24, 12, {0, 0, 24, 12}},
      {"width='48' viewBox='0 0 24 12'", 48, 24, {0, 0, 24, 12}},
      {"height='6' viewBox='0 0 24 12'", 12, 6, {0, 0, 24, 12}},
      {"width='50%'", 300, 150, {0, 0, 300, 150}},
      {"width='50%&#xA0;' height='40'", 300, 40, {0, 0, 300, 40}},
      {"width='48' height='50%&#x2003;' viewBox='0 0 24 12'", 48, 24, {0, 0, 24, 12}},
      {"", 300, 150, {0, 0, 300, 150}},
      {"width='1in' height='-5' viewBox='0 0 0 5'", 96, 0, {0, 0, 96, -5}},
      // A proportion whose product lies past the range of a double, the size
      // itself within it or past it too; never an infinite size.
      {"width='1e300' viewBox='0 0 1e300 1e300'", 1e300, 1e300, {0, 0, 1e300, 1e300}},
      {"height='1e300' viewBox='0 0 1e10 1e300'", 1e10, 1e300, {0, 0, 1e10, 1e300}},
      {"width='1e300' viewBox='0 0 1 1e300'", 1e300, kHuge, {0, 0, 1, 1e300}},
  };
  for (const auto& c : kCases) {
    Doc d = mustParse(std::string("<svg ") + c.attrs + "/>");
    // Compared exactly, without a tolerance, so a proportion computed in a different order of
    // operations may fail here.
    EXPECT_EQ(d.Size(), (std::pair{c.w, c.h})) << c.attrs;
    box v = d.View();
    EXPECT_EQ((std::array{v.x, v.y, v.w, v.h}), (std::array{c.view.x, c.view.y, c.view.w, c.view.h})) << c.attrs;
  }
}

TEST(Doc, ParseErrors) {
  for (const char* bad : {"", "<svg>", "<html/>"}) {
    auto d = Parse(bad);
    ASSERT_FALSE(d.has_value()) << bad;
    // rfind at position 0 can only match at the start, so this tests that the message begins with
    // the prefix.
    EXPECT_EQ(d.error().Message().rfind("svg: ", 0), 0u) << d.error().Message();
  }
}

TEST(Doc, Fitting) {
  const char* kSquare = "<svg viewBox='0 0 24 24'><rect width='24' height='24' fill='red'/></svg>";
  // Meet and centred: the picture spans x 12 to 36 at scale 1.
  auto meet = draw(kSquare, 48, 24);
  EXPECT_EQ(meet.at(11, 12), (Px{0, 0, 0, 0}));
  EXPECT_EQ(meet.at(12, 12), (Px{255, 0, 0, 255}));
  EXPECT_EQ(meet.at(36, 12), (Px{0, 0, 0, 0}));
  DrawOptions stretch;
  // Stretch scales each axis on its own, here 2 across and 1 down, so both corners of the target
  // are red.
  stretch.Stretch = true;
  auto s = draw(kSquare, 48, 24, stretch);
  EXPECT_EQ(s.at(0, 0), (Px{255, 0, 0, 255}));
  EXPECT_EQ(s.at(47, 23), (Px{255, 0, 0, 255}));
  // Aligned to the minimum with slice: scale 2, the bottom half cut.
  auto slice = draw("<svg viewBox='0 0 24 24' preserveAspectRatio='xMinYMin slice'>"
                    "<rect width='24' height='12' fill='red'/><rect y='12' width='24' height='12' fill='blue'/></svg>",
                    48, 24);
  // The larger ratio wins, 48 / 24 = 2 over 24 / 24 = 1. The red half is then 12 × 2 = 24 pixels
  // high and fills the target to its last row; under meet this corner would stay empty.
  EXPECT_EQ(slice.at(47, 23), (Px{255, 0, 0, 255}));
}

TEST(Doc, ColorScheme) {
  const char* kScheme = "<svg viewBox='0 0 4 4'><style>rect{fill:red} @media (prefers-color-scheme: dark)"
                        "{rect{fill:blue}}</style><rect width='4' height='4'/></svg>";
  Doc d = mustParse(kScheme);
  // The flag tells a caller that the drawing depends on the scheme; below, a document without such
  // a rule must give identical pixels in both.
  EXPECT_TRUE(d.UsesColorScheme());
  DrawOptions dark;
  dark.Dark = true;
  EXPECT_EQ(draw(d, 4, 4).at(1, 1), (Px{255, 0, 0, 255}));
  EXPECT_EQ(draw(d, 4, 4, dark).at(1, 1), (Px{0, 0, 255, 255}));

  Doc plain = mustParse("<svg viewBox='0 0 4 4'><rect width='4' height='4'/></svg>");
  EXPECT_FALSE(plain.UsesColorScheme());
  EXPECT_EQ(draw(plain, 4, 4, dark).pix, draw(plain, 4, 4).pix);

  // A root hidden in the dark scheme draws nothing there, not the light tree.
  Doc hidden = mustParse("<svg viewBox='0 0 4 4'><style>@media (prefers-color-scheme: dark){svg{display:none}}"
                         "</style><rect width='4' height='4'/></svg>");
  // The dark tree has to exist even though it draws nothing. A null one could not be told from a
  // document that has no dark variant.
  ASSERT_NE(hidden.Dark(), nullptr);
  EXPECT_EQ(draw(hidden, 4, 4, dark).at(1, 1), (Px{0, 0, 0, 0}));
  EXPECT_EQ(draw(hidden, 4, 4).at(1, 1), (Px{0, 0, 0, 255}));
}

TEST(Doc, CurrentColor) {
  DrawOptions green;
  green.Current = {0, 255, 0, 255};
  Doc free = mustParse("<svg viewBox='0 0 4 4'><rect width='4' height='4' fill='currentColor'/></svg>");
  EXPECT_TRUE(free.UsesCurrentColor());
  EXPECT_EQ(draw(free, 4, 4, green).at(1, 1), (Px{0, 255, 0, 255}));
  Doc set = mustParse("<svg viewBox='0 0 4 4' color='red'><rect width='4' height='4' fill='currentColor'/></svg>");
  // A colour set on the root settles currentColor inside the document, so the caller's green must
  // have no effect on the pixels.
  EXPECT_FALSE(set.UsesCurrentColor());
  EXPECT_EQ(draw(set, 4, 4, green).at(1, 1), (Px{255, 0, 0, 255}));
}

TEST(Doc, Unsupported) {
  Doc d = mustParse("<svg viewBox='0 0 10 10'><image/><rect width='5' height='5' style='filter:blur(2px)'/><image/>"
                    "<g filter='url(#f)'><rect width='1' height='1'/></g></svg>");
  // Two images and two filters give one entry each, in the order first met. The filtered rectangle
  // is still drawn, just without its filter.
  EXPECT_EQ(d.Unsupported(), (std::vector<std::string>{"<image>", "filter"}));
  EXPECT_EQ(draw(d, 10, 10).at(2, 2), (Px{0, 0, 0, 255}));
}

TEST(Doc, BlendsIntoTheDestination) {
  Doc d = mustParse("<svg viewBox='0 0 4 4'><rect width='2' height='4' fill='red'/>"
                    "<rect x='2' width='2' height='4' fill='red' fill-opacity='0.5'/></svg>");
  // A destination with a padded stride and a rectangle away from the origin.
  std::vector<uint8_t> pix(5 * 4 * 4 + 4, 0);
  for (size_t i = 0; i < pix.size(); i += 4) pix[i + 2] = pix[i + 3] = 255;  // opaque blue
  // The first byte of the pixels belongs to the rectangle's own corner (10, 20), not to (0, 0),
  // which is why the lookup below indexes from 0.
  Image img{pix, 5 * 4, {10, 20, 14, 24}};
  DrawOptions none;
  d.Draw(img, none);
  auto at = [&](int x, int y) {
    const uint8_t* p = pix.data() + y * 20 + x * 4;
    return Px{p[0], p[1], p[2], p[3]};
  };
  EXPECT_EQ(at(0, 0), (Px{255, 0, 0, 255}));
  // Half red over opaque blue: 255 × 0.5 rounds to 128, and 255 - 128 = 127 of the blue remains.
  EXPECT_EQ(at(3, 3), (Px{128, 0, 127, 255}));
  EXPECT_EQ(at(4, 0), (Px{0, 0, 255, 255}));  // the padding is never touched

  // An empty target, and a transparent document, change nothing.
  std::vector<uint8_t> before = pix;
  // The rectangle has rows but no columns.
  d.Draw({pix, 20, {0, 0, 0, 4}}, none);
  mustParse("<svg viewBox='0 0 4 4'><rect width='4' height='4' fill='none'/></svg>").Draw(img, none);
  EXPECT_EQ(pix, before);

  // Drawing an opaque document twice gives the same pixels as once.
  Doc opaque = mustParse("<svg viewBox='0 0 4 4'><circle cx='2' cy='2' r='2'/><rect width='4' height='4' "
                         "fill='white'/></svg>");
  auto once = draw(opaque, 4, 4);
  // The second pass blends over the result of the first. The white rectangle covers the whole
  // view, so nothing of the circle or of the earlier pixels may show through.
  opaque.Draw(once.image(), none);
  EXPECT_EQ(once.pix, draw(opaque, 4, 4).pix);
}

// A destination whose rectangle claims more pixels than it holds, or whose
// size does not fit the int arithmetic of a pixel row, is left alone.
TEST(Doc, TargetsBeyondTheirPixelsAreLeftAlone) {
  Doc d = mustParse("<svg viewBox='0 0 4 4'><rect width='4' height='4' fill='red'/></svg>");
  struct Case {
    const char* name;
    int stride;
    irect rect;
  };
  // Each case breaks one check against a buffer of 64 bytes: a row needs 16 bytes but the stride
  // is 8; five rows of 16 need 80; 4,000,000,000 columns or rows exceed an int; and 2^30 pixels
  // take 2^32 bytes a row.
  const Case kCases[] = {
      {"a row longer than the stride", 8, {0, 0, 4, 4}},
      {"more rows than pixels", 16, {0, 0, 4, 5}},
      {"a width past the int range", 16, {-2'000'000'000, 0, 2'000'000'000, 1}},
      {"a height past the int range", 16, {0, -2'000'000'000, 4, 2'000'000'000}},
      {"a row of more bytes than an int holds", 16, {0, 0, 1 << 30, 1}},
  };
  for (const auto& c : kCases) {
    // Filled with 7 rather than 0, so that a stray clear shows up as well as a stray write.
    std::vector<uint8_t> pix(4 * 4 * 4, 7);
    d.Draw({pix, c.stride, c.rect}, {});
    EXPECT_EQ(pix, std::vector<uint8_t>(4 * 4 * 4, 7)) << c.name;
  }
}

// One Doc is drawn by four threads at once without a lock, so drawing must not change state that
// the draws share.
TEST(Doc, ConcurrentDraws) {
  Doc d = mustParse("<svg viewBox='0 0 16 16'><g opacity='0.5'><circle cx='8' cy='8' r='6' fill='red'/>"
                    "<rect width='8' height='8' fill='blue'/></g></svg>");
  auto want = draw(d, 32, 32);
  std::vector<std::thread> threads;
  // Sized before the threads start and indexed by thread, so each thread writes only its own
  // element and needs no lock.
  std::vector<int> mismatches(4, 0);
  for (int t = 0; t < 4; t++) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 50; i++) {
        // Alternating between 17 and 32 pixels makes consecutive draws need buffers of different
        // sizes; only the 32 pixel result has a reference to compare with.
        int size = i % 2 ? 32 : 17;
        auto got = draw(d, size, size);
        if (size == 32 && got.pix != want.pix) mismatches[t]++;
      }
    });
  }
  // The counts may be read only after every thread has been joined.
  for (auto& th : threads) th.join();
  EXPECT_EQ(mismatches, (std::vector<int>{0, 0, 0, 0}));
}

}  // namespace
}  // namespace vesk::svg

namespace vesk::svg {
namespace {

// Hostile documents draw less or nothing, and never crash.
TEST(Doc, HostileDocuments) {
  // Each level uses the one below it three times, so expanding level 30 in full would give 3^30,
  // about 2 × 10^14, paths. Only a limit on expansion lets this finish.
  std::string bomb = "<defs><path id='l0' d='M0 0h1v1z'/>";
  for (int i = 1; i <= 30; i++) {
    std::string p = "#l" + std::to_string(i - 1);
    bomb += "<g id='l" + std::to_string(i) + "'><use href='" + p + "'/><use href='" + p + "'/><use href='" + p +
            "'/></g>";
  }
  bomb += "</defs><use href='#l30'/>";
  // After the nested uses come references that lead back to themselves, directly or through a
  // partner, then coordinates and scales at the edge of a double, and last a clip and mask on an
  // empty group and on a line whose box has no height.
  const std::string kBodies[] = {
      bomb,
      "<use id='a' href='#b'/><use id='b' href='#a'/>",
      "<linearGradient id='g' href='#g'><stop/></linearGradient><rect width='5' height='5' fill='url(#g)'/>",
      "<clipPath id='c'><rect width='5' height='5' clip-path='url(#c)'/></clipPath>"
      "<rect width='5' height='5' clip-path='url(#c)'/>",
      "<mask id='m'><rect width='5' height='5' mask='url(#m)' fill='#fff'/></mask><rect width='5' height='5' "
      "mask='url(#m)'/>",
      "<marker id='k'><path d='M0 0L1 1' stroke='red' marker-start='url(#k)'/></marker><path d='M0 0L5 5' "
      "marker-start='url(#k)'/>",
      "<path d='M1e308 1e308 L-1e308 0 L0 NaN Z' stroke='red' stroke-width='1e308'/>",
      "<rect width='5' height='5' transform='scale(1e-300)' stroke='red' stroke-dasharray='1e-300'/>",
      "<rect width='1e30' height='1e30' rx='1e29' transform='rotate(1e30)'/>",
      "<circle r='1e300' stroke='blue' stroke-width='1e300' stroke-dasharray='1 1'/>",
      "<g opacity='0.5' clip-path='url(#c)' mask='url(#m)'/><clipPath id='c' clipPathUnits='objectBoundingBox'>"
      "<rect width='1' height='1'/></clipPath><mask id='m'/><line x2='5' stroke='red' clip-path='url(#c)' "
      "mask='url(#m)'/>",
  };
  for (const auto& body : kBodies) {
    Doc d = mustParse("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 10 10'>" + body + "</svg>");
    auto p = draw(d, 24, 24);
    // What is drawn is left open. The test is that parsing and drawing return, and that the pixel
    // buffer keeps its size.
    EXPECT_EQ(p.pix.size(), 24u * 24 * 4);
  }
}

}  // namespace
}  // namespace vesk::svg
