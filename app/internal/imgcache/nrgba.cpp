#include "app/internal/imgcache/nrgba.h"

#include <algorithm>
#include <cmath>

namespace orvan::imgcache {
namespace {

using Format = vesk::scene::Picture::Format;

void pixelAt(const vesk::scene::Picture& p, int64_t x, int64_t y, uint8_t out[4]) {
  const int64_t bpp = vesk::scene::BytesPerPixel(p.format);
  const int64_t off = y * p.stride + x * bpp;
  if (off < 0 || off + bpp > static_cast<int64_t>(p.pix.size())) {
    out[0] = out[1] = out[2] = out[3] = 0;
    return;
  }
  const uint8_t* s = p.pix.data() + off;
  switch (p.format) {
    case Format::kRGBAPremul: {
      const uint32_t a = s[3];
      for (int i = 0; i < 3; ++i) {
        // Widened to 16 bits, divided by alpha, narrowed again.
        out[i] = a == 0 ? 0 : static_cast<uint8_t>(((s[i] * 0x101u) * 0xffffu / (a * 0x101u)) >> 8);
      }
      out[3] = s[3];
      break;
    }
    case Format::kRGBAStraight:
      std::copy(s, s + 4, out);
      break;
    case Format::kGray:
      out[0] = out[1] = out[2] = s[0];
      out[3] = 255;
      break;
    case Format::kRGBA16Straight:
      for (int i = 0; i < 4; ++i) out[i] = s[2 * i];
      break;
    case Format::kGray16:
      out[0] = out[1] = out[2] = s[0];
      out[3] = 255;
      break;
    case Format::kAlpha:
      out[0] = out[1] = out[2] = 255;
      out[3] = s[0];
      break;
    case Format::kCMYK: {
      const uint32_t w = 0xffff - s[3] * 0x101u;
      for (int i = 0; i < 3; ++i) out[i] = static_cast<uint8_t>(((0xffff - s[i] * 0x101u) * w / 0xffff) >> 8);
      out[3] = 255;
      break;
    }
  }
}

double catmullRom(double x) {
  x = std::fabs(x);
  if (x < 1) return (1.5 * x - 2.5) * x * x + 1;
  if (x < 2) return ((-0.5 * x + 2.5) * x - 4) * x + 2;
  return 0;
}

struct Tap {
  int64_t first = 0;
  std::vector<float> w;
};

// The normalised weights of every target position along one axis.
std::vector<Tap> taps(int64_t src, int64_t dst) {
  std::vector<Tap> out(static_cast<size_t>(dst));
  const double scale = static_cast<double>(src) / static_cast<double>(dst);
  const double widen = std::max(scale, 1.0);
  const double half = 2 * widen;
  for (int64_t d = 0; d < dst; ++d) {
    const double center = (static_cast<double>(d) + 0.5) * scale - 0.5;
    int64_t lo = static_cast<int64_t>(std::ceil(center - half));
    int64_t hi = static_cast<int64_t>(std::floor(center + half));
    lo = std::max<int64_t>(lo, 0);
    hi = std::min<int64_t>(hi, src - 1);
    Tap& t = out[static_cast<size_t>(d)];
    t.first = lo;
    double sum = 0;
    for (int64_t s = lo; s <= hi; ++s) {
      const double w = catmullRom((static_cast<double>(s) - center) / widen);
      t.w.push_back(static_cast<float>(w));
      sum += w;
    }
    if (sum != 0)
      for (float& w : t.w) w = static_cast<float>(w / sum);
  }
  return out;
}

uint8_t clamp8(float v) { return static_cast<uint8_t>(std::clamp(v + 0.5f, 0.0f, 255.0f)); }

}  // namespace

NRGBA toNRGBA(const vesk::scene::Picture& p) {
  NRGBA out;
  out.w = std::max<int64_t>(p.max_x - p.min_x, 0);
  out.h = std::max<int64_t>(p.max_y - p.min_y, 0);
  out.Stride = out.w * 4;
  out.Pix.resize(static_cast<size_t>(out.Stride * out.h));
  for (int64_t y = 0; y < out.h; ++y)
    for (int64_t x = 0; x < out.w; ++x) pixelAt(p, x, y, &out.Pix[static_cast<size_t>(y * out.Stride + x * 4)]);
  return out;
}

NRGBA scaleToNRGBA(const vesk::scene::Picture& p, int64_t size) {
  const int64_t w = p.max_x - p.min_x;
  const int64_t h = p.max_y - p.min_y;
  if (w <= 0 || h <= 0) return NRGBA{1, 1, 4, std::vector<uint8_t>(4, 0)};
  int64_t tw = w, th = h;
  if (size > 0 && !(size >= w && size >= h)) {
    if (w < h) {
      th = size;
      tw = std::max<int64_t>(1, std::llround(static_cast<double>(w) * static_cast<double>(size) / static_cast<double>(h)));
    } else {
      tw = size;
      th = std::max<int64_t>(1, std::llround(static_cast<double>(h) * static_cast<double>(size) / static_cast<double>(w)));
    }
  }
  NRGBA src = toNRGBA(p);
  if (tw == w && th == h) return src;

  // Resampled in premultiplied space so that transparent pixels lend no colour.
  std::vector<float> pre(static_cast<size_t>(w * h * 4));
  for (size_t i = 0; i < pre.size(); i += 4) {
    const float a = src.Pix[i + 3];
    for (int c = 0; c < 3; ++c) pre[i + c] = src.Pix[i + c] * a / 255.0f;
    pre[i + 3] = a;
  }
  const auto xt = taps(w, tw);
  const auto yt = taps(h, th);
  std::vector<float> mid(static_cast<size_t>(tw * h * 4));
  for (int64_t y = 0; y < h; ++y) {
    const float* row = &pre[static_cast<size_t>(y * w * 4)];
    float* o = &mid[static_cast<size_t>(y * tw * 4)];
    for (int64_t x = 0; x < tw; ++x) {
      const Tap& t = xt[static_cast<size_t>(x)];
      float acc[4] = {0, 0, 0, 0};
      const float* s = row + t.first * 4;
      for (float wt : t.w) {
        for (int c = 0; c < 4; ++c) acc[c] += wt * s[c];
        s += 4;
      }
      std::copy(acc, acc + 4, o + x * 4);
    }
  }
  NRGBA out{tw, th, tw * 4, std::vector<uint8_t>(static_cast<size_t>(tw * th * 4))};
  std::vector<float> acc(static_cast<size_t>(tw * 4));
  for (int64_t y = 0; y < th; ++y) {
    const Tap& t = yt[static_cast<size_t>(y)];
    std::fill(acc.begin(), acc.end(), 0.0f);
    for (size_t k = 0; k < t.w.size(); ++k) {
      const float wt = t.w[k];
      const float* s = &mid[static_cast<size_t>((t.first + static_cast<int64_t>(k)) * tw * 4)];
      for (size_t i = 0; i < acc.size(); ++i) acc[i] += wt * s[i];
    }
    uint8_t* o = &out.Pix[static_cast<size_t>(y * out.Stride)];
    for (int64_t x = 0; x < tw; ++x) {
      const float a = std::clamp(acc[static_cast<size_t>(x * 4 + 3)], 0.0f, 255.0f);
      o[x * 4 + 3] = clamp8(a);
      for (int c = 0; c < 3; ++c) {
        const float v = acc[static_cast<size_t>(x * 4 + c)];
        o[x * 4 + c] = a <= 0 ? 0 : clamp8(std::min(v, a) * 255.0f / a);
      }
    }
  }
  return out;
}

void blurNRGBAEdgeClamped(NRGBA* img, int radius) {
  if (!img || radius <= 0 || img->w < 2 || img->h < 2) return;
  const int64_t w = img->w, h = img->h, stride = img->Stride, r = radius;
  const uint32_t div = static_cast<uint32_t>(2 * r + 1);
  std::vector<uint8_t> tmp(img->Pix.size());
  auto pass = [div, r](const uint8_t* src, uint8_t* dst, int64_t n, int64_t step) {
    for (int c = 0; c < 4; ++c) {
      auto at = [&](int64_t i) { return static_cast<uint32_t>(src[std::clamp<int64_t>(i, 0, n - 1) * step + c]); };
      uint32_t sum = 0;
      for (int64_t i = -r; i <= r; ++i) sum += at(i);
      for (int64_t x = 0; x < n; ++x) {
        dst[x * step + c] = static_cast<uint8_t>(sum / div);
        sum += at(x + r + 1);
        sum -= at(x - r);
      }
    }
  };
  for (int round = 0; round < 3; ++round) {
    for (int64_t y = 0; y < h; ++y) pass(img->Pix.data() + y * stride, tmp.data() + y * stride, w, 4);
    for (int64_t x = 0; x < w; ++x) pass(tmp.data() + x * 4, img->Pix.data() + x * 4, h, stride);
  }
}

vesk::scene::Picture toPicture(NRGBA&& img) {
  vesk::scene::Picture p;
  p.format = Format::kRGBAStraight;
  p.max_x = img.w;
  p.max_y = img.h;
  p.stride = img.Stride;
  p.pix = std::move(img.Pix);
  return p;
}

}  // namespace orvan::imgcache
