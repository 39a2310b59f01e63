#include "app/internal/imgcache/nrgba.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>

#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace orvan::imgcache {
namespace {

using vesk::scene::Picture;

Picture Straight(int64_t w, int64_t h, std::vector<uint8_t> pix) {
  Picture p;
  p.format = Picture::Format::kRGBAStraight;
  p.max_x = w;
  p.max_y = h;
  p.stride = w * 4;
  p.pix = std::move(pix);
  return p;
}

Picture Solid(int64_t w, int64_t h, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  std::vector<uint8_t> pix;
  for (int64_t i = 0; i < w * h; ++i) pix.insert(pix.end(), {r, g, b, a});
  return Straight(w, h, pix);
}

TEST(ScaleToNRGBA, TargetSizes) {
  struct Case {
    int64_t w, h, size, tw, th;
  };
  constexpr Case kCases[] = {
      {400, 300, 560, 400, 300}, {1000, 500, 560, 560, 280}, {500, 1000, 560, 280, 560},
      {1000, 3, 10, 10, 1},      {3, 1000, 10, 1, 10},       {30, 20, 0, 30, 20},
      {5, 3, 2, 2, 1},  // 3 * 2 / 5 = 1.2
      {4, 3, 2, 2, 2},  // 1.5 rounds away from zero
      {0, 10, 5, 1, 1},
  };
  for (const auto& c : kCases) {
    auto out = scaleToNRGBA(Solid(c.w, c.h, 10, 20, 30, 255), c.size);
    EXPECT_EQ(out.w, c.tw) << c.w << "x" << c.h << "@" << c.size;
    EXPECT_EQ(out.h, c.th) << c.w << "x" << c.h << "@" << c.size;
    EXPECT_EQ(out.Stride, out.w * 4);
    EXPECT_EQ(static_cast<int64_t>(out.Pix.size()), out.Stride * out.h);
  }
}

// The Catmull-Rom scale computed directly: every output pixel as the double
// sum over its whole window of x and y weights, premultiplied, then back to
// straight alpha. The fast scaler (rows through a ring, passes in another
// order, four outputs at a time) must agree to rounding.
NRGBA DirectScale(const Picture& p, int64_t tw, int64_t th) {
  const int64_t w = p.max_x, h = p.max_y;
  auto kernel = [](double x) {
    x = std::fabs(x);
    if (x < 1) return (1.5 * x - 2.5) * x * x + 1;
    if (x < 2) return ((-0.5 * x + 2.5) * x - 4) * x + 2;
    return 0.0;
  };
  auto weights = [&](int64_t src, int64_t dst, int64_t d, int64_t* lo) {
    const double scale = double(src) / double(dst), widen = std::max(scale, 1.0);
    const double center = (double(d) + 0.5) * scale - 0.5;
    *lo = std::max<int64_t>(int64_t(std::ceil(center - 2 * widen)), 0);
    const int64_t hi = std::min<int64_t>(int64_t(std::floor(center + 2 * widen)), src - 1);
    std::vector<double> out;
    double sum = 0;
    for (int64_t s = *lo; s <= hi; ++s) sum += out.emplace_back(kernel((double(s) - center) / widen));
    for (double& v : out) v /= sum;
    return out;
  };
  NRGBA out{tw, th, tw * 4, std::vector<uint8_t>(size_t(tw * th * 4))};
  for (int64_t y = 0; y < th; ++y) {
    int64_t y0;
    auto wy = weights(h, th, y, &y0);
    for (int64_t x = 0; x < tw; ++x) {
      int64_t x0;
      auto wx = weights(w, tw, x, &x0);
      double acc[4] = {0, 0, 0, 0};
      for (size_t j = 0; j < wy.size(); ++j)
        for (size_t i = 0; i < wx.size(); ++i) {
          const uint8_t* px = &p.pix[size_t((y0 + int64_t(j)) * p.stride + (x0 + int64_t(i)) * 4)];
          const double a = px[3], k = wy[j] * wx[i];
          for (int c = 0; c < 3; ++c) acc[c] += k * px[c] * a / 255.0;
          acc[3] += k * a;
        }
      const double a = std::clamp(acc[3], 0.0, 255.0);
      uint8_t* o = &out.Pix[size_t(y * out.Stride + x * 4)];
      o[3] = uint8_t(a + 0.5);
      for (int c = 0; c < 3; ++c) o[c] = a <= 0 ? 0 : uint8_t(std::clamp(std::min(acc[c], a) * 255.0 / a + 0.5, 0.0, 255.0));
    }
  }
  return out;
}

TEST(ScaleToNRGBA, AgreesWithTheDirectSum) {
  struct Case {
    int64_t w, h, size;
    bool opaque;  // opaque rows take their own road
  };
  // Wide, tall, odd ratios, a one-row result and a slight shrink.
  constexpr Case kCases[] = {{193, 109, 56, false}, {61, 157, 40, false}, {300, 7, 29, false},
                             {7, 300, 29, false},   {50, 40, 49, false},  {33, 33, 5, false},
                             {193, 109, 56, true},  {7, 300, 29, true}};
  uint32_t seed = 12345;
  auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
  for (const auto& c : kCases) {
    std::vector<uint8_t> pix(size_t(c.w * c.h * 4));
    for (size_t i = 0; i < pix.size(); i += 4) {
      for (int k = 0; k < 3; ++k) pix[i + k] = uint8_t(next() >> 24);
      // Mostly opaque, some translucent and transparent pixels.
      const uint32_t r = next() >> 24;
      pix[i + 3] = c.opaque || r < 200 ? 255 : r < 230 ? uint8_t(r) : 0;
    }
    Picture p = Straight(c.w, c.h, pix);
    // Opaque premultiplied rows are the same bytes: the decoders' usual output.
    if (c.opaque) p.format = Picture::Format::kRGBAPremul;
    const NRGBA got = scaleToNRGBA(p, c.size);
    const NRGBA want = DirectScale(p, got.w, got.h);
    ASSERT_EQ(got.Pix.size(), want.Pix.size());
    int worst = 0;
    for (size_t i = 0; i < got.Pix.size(); ++i) {
      // Colour of a nearly transparent pixel is unstable in any float order.
      if (want.Pix[i - i % 4 + 3] < 8) continue;
      worst = std::max(worst, std::abs(int(got.Pix[i]) - int(want.Pix[i])));
    }
    EXPECT_LE(worst, 1) << c.w << "x" << c.h << "@" << c.size << (c.opaque ? " opaque" : "");
  }
}

#if !defined(ORVAN_SANITIZE)
// The address space this process has mapped.
int64_t MappedBytes() {
  std::ifstream statm("/proc/self/statm");
  int64_t pages = 0;
  statm >> pages;
  return pages * ::sysconf(_SC_PAGESIZE);
}

// A strip of 2^24 by 1 pixels (a few kilobytes as a PNG, 2 MB as a BMP) had the
// resampler hold float rows and weights of about 14 times the 64 MB picture,
// 900 MB; a tall one had 270 MB of weights. Past the decoders' cap it now
// averages the picture down first. The sanitizers' shadow memory leaves no
// room for an address-space limit, so they skip this.
TEST(ScaleToNRGBADeathTest, ExtremeProportionsStayNearThePictureSize) {
  struct Case {
    int64_t w, h, tw, th;
  };
  constexpr Case kCases[] = {{int64_t{1} << 24, 1, 48, 1}, {1, int64_t{1} << 24, 1, 48}};
  for (const auto& c : kCases) {
    EXPECT_EXIT(
        {
          Picture p = Straight(c.w, c.h, {});
          p.pix.resize(static_cast<size_t>(c.w * c.h * 4));
          for (size_t i = 0; i < p.pix.size(); i += 4) std::memcpy(&p.pix[i], "\x0a\x14\x1e\xff", 4);
          // Room for a premultiplied copy of the picture, not for four of it.
          struct rlimit room {};
          room.rlim_cur = room.rlim_max = static_cast<rlim_t>(MappedBytes() + (int64_t{256} << 20));
          ::setrlimit(RLIMIT_AS, &room);
          const NRGBA out = scaleToNRGBA(p, 48);
          bool flat = out.w == c.tw && out.h == c.th;
          for (size_t i = 0; flat && i < out.Pix.size(); i += 4)
            flat = std::memcmp(&out.Pix[i], "\x0a\x14\x1e\xff", 4) == 0;
          std::_Exit(flat ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "")
        << c.w << "x" << c.h;
  }
}
#endif

TEST(ScaleToNRGBA, KeepsFlatColourAndIgnoresTransparentColour) {
  auto flat = scaleToNRGBA(Solid(97, 61, 200, 100, 50, 255), 20);
  for (size_t i = 0; i < flat.Pix.size(); i += 4) {
    ASSERT_EQ(flat.Pix[i], 200);
    ASSERT_EQ(flat.Pix[i + 1], 100);
    ASSERT_EQ(flat.Pix[i + 2], 50);
    ASSERT_EQ(flat.Pix[i + 3], 255);
  }
  // Columns alternate transparent red and opaque blue: no red may leak in.
  std::vector<uint8_t> pix;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      if (x % 2) pix.insert(pix.end(), {0, 0, 255, 255});
      else pix.insert(pix.end(), {255, 0, 0, 0});
    }
  auto out = scaleToNRGBA(Straight(8, 8, pix), 4);
  for (size_t i = 0; i < out.Pix.size(); i += 4) {
    EXPECT_EQ(out.Pix[i], 0);
    EXPECT_EQ(out.Pix[i + 2], 255);
  }
}

TEST(ToNRGBA, UnpremultipliesAndConvertsFormats) {
  Picture pre;
  pre.format = Picture::Format::kRGBAPremul;
  pre.max_x = 2;
  pre.max_y = 1;
  pre.stride = 8;
  pre.pix = {64, 32, 0, 128, 0, 0, 0, 0};
  auto out = toNRGBA(pre);
  EXPECT_EQ(out.Pix, (std::vector<uint8_t>{127, 63, 0, 128, 0, 0, 0, 0}));
  Picture gray;
  gray.format = Picture::Format::kGray;
  gray.max_x = 1;
  gray.max_y = 1;
  gray.stride = 1;
  gray.pix = {77};
  EXPECT_EQ(toNRGBA(gray).Pix, (std::vector<uint8_t>{77, 77, 77, 255}));
}

// A direct sum over the clamped window: what the running sums must equal.
void naiveBlur(NRGBA* img, int r) {
  std::vector<uint8_t> tmp(img->Pix.size());
  auto at = [](const std::vector<uint8_t>& p, const NRGBA& im, int64_t x, int64_t y, int c) {
    x = std::clamp<int64_t>(x, 0, im.w - 1);
    y = std::clamp<int64_t>(y, 0, im.h - 1);
    return static_cast<uint32_t>(p[static_cast<size_t>(y * im.Stride + x * 4 + c)]);
  };
  for (int round = 0; round < 3; ++round) {
    for (int64_t y = 0; y < img->h; ++y)
      for (int64_t x = 0; x < img->w; ++x)
        for (int c = 0; c < 4; ++c) {
          uint32_t s = 0;
          for (int k = -r; k <= r; ++k) s += at(img->Pix, *img, x + k, y, c);
          tmp[static_cast<size_t>(y * img->Stride + x * 4 + c)] = static_cast<uint8_t>(s / (2 * r + 1));
        }
    for (int64_t y = 0; y < img->h; ++y)
      for (int64_t x = 0; x < img->w; ++x)
        for (int c = 0; c < 4; ++c) {
          uint32_t s = 0;
          for (int k = -r; k <= r; ++k) s += at(tmp, *img, x, y + k, c);
          img->Pix[static_cast<size_t>(y * img->Stride + x * 4 + c)] = static_cast<uint8_t>(s / (2 * r + 1));
        }
  }
}

TEST(BlurNRGBAEdgeClamped, MatchesDirectSums) {
  struct Case {
    int64_t w, h;
    int r;
  };
  // Radii up to 127 divide by a multiply and a shift, larger ones by a table.
  constexpr Case kCases[] = {{7, 5, 1}, {9, 4, 4}, {3, 3, 6}, {2, 2, 1}, {16, 11, 2}, {6, 5, 127}, {5, 4, 200}};
  for (const auto& c : kCases) {
    NRGBA img{c.w, c.h, c.w * 4, {}};
    uint32_t seed = 12345;
    for (int64_t i = 0; i < c.w * c.h * 4; ++i) {
      seed = seed * 1103515245 + 12345;
      img.Pix.push_back(static_cast<uint8_t>(seed >> 16));
    }
    NRGBA want = img;
    naiveBlur(&want, c.r);
    blurNRGBAEdgeClamped(&img, c.r);
    EXPECT_EQ(img.Pix, want.Pix) << c.w << "x" << c.h << " r" << c.r;
  }
}

TEST(BlurNRGBAEdgeClamped, LeavesThinImagesAndZeroRadiusAlone) {
  for (auto [w, h, r] : {std::tuple{1, 9, 3}, std::tuple{9, 1, 3}, std::tuple{5, 5, 0}}) {
    NRGBA img{w, h, w * 4, {}};
    for (int i = 0; i < w * h * 4; ++i) img.Pix.push_back(static_cast<uint8_t>(i * 37));
    const auto before = img.Pix;
    blurNRGBAEdgeClamped(&img, r);
    EXPECT_EQ(img.Pix, before) << w << "x" << h << " r" << r;
  }
  blurNRGBAEdgeClamped(nullptr, 3);
}

}  // namespace
}  // namespace orvan::imgcache
