#include "app/internal/imgcache/nrgba.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <utility>

#include "framework/internal/codec/codec.h"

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

// The source positions [lo, hi] that target position |d| of |dst| reads, and
// the filter's centre and widening there.
struct Window {
  int64_t lo = 0, hi = -1;
  double center = 0, widen = 1;
};
Window window(int64_t src, int64_t dst, int64_t d) {
  const double scale = static_cast<double>(src) / static_cast<double>(dst);
  const double widen = std::max(scale, 1.0);
  const double half = 2 * widen;
  const double center = (static_cast<double>(d) + 0.5) * scale - 0.5;
  const int64_t lo = static_cast<int64_t>(std::ceil(center - half));
  const int64_t hi = static_cast<int64_t>(std::floor(center + half));
  return {std::max<int64_t>(lo, 0), std::min<int64_t>(hi, src - 1), center, widen};
}

// The normalised weights of every target position along one axis.
std::vector<Tap> taps(int64_t src, int64_t dst) {
  std::vector<Tap> out(static_cast<size_t>(dst));
  for (int64_t d = 0; d < dst; ++d) {
    const Window win = window(src, dst, d);
    Tap& t = out[static_cast<size_t>(d)];
    t.first = win.lo;
    double sum = 0;
    for (int64_t s = win.lo; s <= win.hi; ++s) {
      const double w = catmullRom((static_cast<double>(s) - win.center) / win.widen);
      t.w.push_back(static_cast<float>(w));
      sum += w;
    }
    if (sum != 0)
      for (float& w : t.w) w = static_cast<float>(w / sum);
  }
  return out;
}

// The most weights one target position takes, and all of them together.
std::pair<int64_t, int64_t> tapCounts(int64_t src, int64_t dst) {
  int64_t most = 1, total = 0;
  for (int64_t d = 0; d < dst; ++d) {
    const Window win = window(src, dst, d);
    const int64_t n = std::max<int64_t>(win.hi - win.lo + 1, 0);
    most = std::max(most, n);
    total += n;
  }
  return {most, total};
}

// The bytes the resampler below holds at once for |w| × |h| to |tw| × |th|: the
// float rows as wide as the source (as many as one target row reaches, and the
// column sums), the converted row, the weights of every target position and
// the output.
int64_t resampleBytes(int64_t w, int64_t h, int64_t tw, int64_t th) {
  const auto [rows, y_weights] = tapCounts(h, th);
  const int64_t x_weights = tapCounts(w, tw).second;
  return 16 * w * (rows + 1) + 4 * w + 4 * (x_weights + y_weights) + 16 * tw + 4 * tw * th;
}

typedef float v4 __attribute__((vector_size(16)));
v4 load4(const float* p) {
  v4 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
void store4(float* p, v4 v) { std::memcpy(p, &v, sizeof v); }

uint8_t clamp8(float v) { return static_cast<uint8_t>(std::clamp(v + 0.5f, 0.0f, 255.0f)); }

// Row |y| of |p| as straight RGBA, |w| pixels. Straight RGBA rows that lie
// wholly inside the buffer are copied; everything else goes pixel by pixel.
void rowNRGBA(const vesk::scene::Picture& p, int64_t y, int64_t w, uint8_t* out) {
  const int64_t off = y * p.stride;
  const bool inside = off >= 0 && off + w * 4 <= static_cast<int64_t>(p.pix.size());
  if (p.format == Format::kRGBAStraight && inside) {
    std::copy_n(p.pix.data() + off, w * 4, out);
    return;
  }
  if (p.format == Format::kRGBAPremul && inside) {
    const uint8_t* s = p.pix.data() + off;
    for (int64_t x = 0; x < w; ++x, s += 4, out += 4) {
      // Opaque pixels, the common case of photos, unpremultiply to themselves.
      if (s[3] == 255) {
        std::copy_n(s, 4, out);
      } else {
        pixelAt(p, x, y, out);
      }
    }
    return;
  }
  for (int64_t x = 0; x < w; ++x) pixelAt(p, x, y, out + x * 4);
}

}  // namespace

NRGBA toNRGBA(const vesk::scene::Picture& p) {
  NRGBA out;
  out.w = std::max<int64_t>(p.max_x - p.min_x, 0);
  out.h = std::max<int64_t>(p.max_y - p.min_y, 0);
  out.Stride = out.w * 4;
  out.Pix.resize(static_cast<size_t>(out.Stride * out.h));
  for (int64_t y = 0; y < out.h; ++y) rowNRGBA(p, y, out.w, &out.Pix[static_cast<size_t>(y * out.Stride)]);
  return out;
}

namespace {

// |p| resampled to |tw| × |th|.
NRGBA resampleTo(const vesk::scene::Picture& p, int64_t tw, int64_t th) {
  const int64_t w = p.max_x - p.min_x;
  const int64_t h = p.max_y - p.min_y;
  // Resampled in premultiplied space so that transparent pixels lend no colour,
  // one source row at a time: the whole picture in floats would be 16 bytes a
  // pixel of memory traffic for nothing.
  const auto xt = taps(w, tw);
  const auto yt = taps(h, th);
  std::vector<uint8_t> row8(static_cast<size_t>(w * 4));
  // Source row y, premultiplied, into |pre| (w pixels).
  auto premultiplied = [&](int64_t y, float* pre) {
    // An opaque row of 8-bit RGBA, straight or premultiplied alike, is its own
    // straight form, and premultiplying by 255 keeps every value exactly.
    const int64_t off = y * p.stride;
    if ((p.format == Format::kRGBAStraight || p.format == Format::kRGBAPremul) && off >= 0 &&
        off + w * 4 <= static_cast<int64_t>(p.pix.size())) {
      const uint8_t* s = p.pix.data() + off;
      uint8_t all = 255;
      for (int64_t x = 0; x < w; ++x) all &= s[x * 4 + 3];
      if (all == 255) {
        for (int64_t i = 0; i < w * 4; ++i) pre[i] = s[i];
        return;
      }
    }
    rowNRGBA(p, y, w, row8.data());
    for (size_t i = 0; i < row8.size(); i += 4) {
      const float a = row8[i + 3];
      if (row8[i + 3] == 255) {
        // v × 255 / 255 is exactly v in float: the same values, no division.
        for (int c = 0; c < 3; ++c) pre[i + c] = row8[i + c];
      } else {
        for (int c = 0; c < 3; ++c) pre[i + c] = row8[i + c] * a / 255.0f;
      }
      pre[i + 3] = a;
    }
  };
  // The vertical pass runs first, on whole rows (contiguous, so it vectorises),
  // leaving the gathering horizontal pass only the output rows. Output rows
  // need source rows in a window that only moves down, so the premultiplied
  // rows live in a ring as tall as the widest window.
  size_t ring_rows = 1;
  for (const Tap& t : yt) ring_rows = std::max(ring_rows, t.w.size());
  const size_t row_len = static_cast<size_t>(w * 4);
  std::vector<float> ring(ring_rows * row_len);
  auto ringRow = [&](int64_t y) { return &ring[static_cast<size_t>(y % static_cast<int64_t>(ring_rows)) * row_len]; };
  int64_t made = 0;  // source rows [0, made) have passed through the ring
  std::vector<float> col(row_len);
  std::vector<float> acc(static_cast<size_t>(tw * 4));

  NRGBA out{tw, th, tw * 4, std::vector<uint8_t>(static_cast<size_t>(tw * th * 4))};
  for (int64_t y = 0; y < th; ++y) {
    const Tap& t = yt[static_cast<size_t>(y)];
    const int64_t need = t.first + static_cast<int64_t>(t.w.size());
    made = std::max(made, t.first);
    for (; made < need; ++made) premultiplied(made, ringRow(made));
    std::fill(col.begin(), col.end(), 0.0f);
    size_t k = 0;
    // Four taps per sweep of the row: the additions keep their order, the
    // row is read and written a quarter as often.
    for (; k + 4 <= t.w.size(); k += 4) {
      const float w0 = t.w[k], w1 = t.w[k + 1], w2 = t.w[k + 2], w3 = t.w[k + 3];
      const int64_t r0 = t.first + static_cast<int64_t>(k);
      const float *s0 = ringRow(r0), *s1 = ringRow(r0 + 1), *s2 = ringRow(r0 + 2), *s3 = ringRow(r0 + 3);
      float* cp = col.data();
      for (size_t i = 0; i < row_len; ++i) {
        float c = cp[i];
        c += w0 * s0[i];
        c += w1 * s1[i];
        c += w2 * s2[i];
        c += w3 * s3[i];
        cp[i] = c;
      }
    }
    for (; k < t.w.size(); ++k) {
      const float wt = t.w[k];
      const float* s = ringRow(t.first + static_cast<int64_t>(k));
      for (size_t i = 0; i < row_len; ++i) col[i] += wt * s[i];
    }
    const float* row = col.data();
    float* h_out = acc.data();
    int64_t x = 0;
    // Four outputs with the same number of taps at once: four independent sums.
    for (; x + 4 <= tw; x += 4) {
      const Tap* tx = &xt[static_cast<size_t>(x)];
      const size_t n = tx[0].w.size();
      if (tx[1].w.size() != n || tx[2].w.size() != n || tx[3].w.size() != n) break;
      v4 acc0 = {0, 0, 0, 0}, acc1 = acc0, acc2 = acc0, acc3 = acc0;
      const float *s0 = row + tx[0].first * 4, *s1 = row + tx[1].first * 4, *s2 = row + tx[2].first * 4,
                  *s3 = row + tx[3].first * 4;
      for (size_t k = 0; k < n; ++k) {
        acc0 += tx[0].w[k] * load4(s0 + 4 * k);
        acc1 += tx[1].w[k] * load4(s1 + 4 * k);
        acc2 += tx[2].w[k] * load4(s2 + 4 * k);
        acc3 += tx[3].w[k] * load4(s3 + 4 * k);
      }
      store4(h_out + x * 4, acc0);
      store4(h_out + x * 4 + 4, acc1);
      store4(h_out + x * 4 + 8, acc2);
      store4(h_out + x * 4 + 12, acc3);
    }
    for (; x < tw; ++x) {
      const Tap& tx = xt[static_cast<size_t>(x)];
      v4 a4 = {0, 0, 0, 0};
      const float* s = row + tx.first * 4;
      for (float wt : tx.w) {
        a4 += wt * load4(s);
        s += 4;
      }
      store4(h_out + x * 4, a4);
    }
    uint8_t* o = &out.Pix[static_cast<size_t>(y * out.Stride)];
    for (int64_t x2 = 0; x2 < tw; ++x2) {
      const float a = std::clamp(acc[static_cast<size_t>(x2 * 4 + 3)], 0.0f, 255.0f);
      o[x2 * 4 + 3] = clamp8(a);
      for (int c = 0; c < 3; ++c) {
        const float v = acc[static_cast<size_t>(x2 * 4 + c)];
        o[x2 * 4 + c] = a <= 0 ? 0 : clamp8(std::min(v, a) * 255.0f / a);
      }
    }
  }
  return out;
}

}  // namespace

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
  if (tw == w && th == h) return toNRGBA(p);
  if (resampleBytes(w, h, tw, th) <= vesk::codec::kMaxDecodedBytes) return resampleTo(p, tw, th);
  // The decoders take pictures of extreme proportions (67 million pixels by
  // one from an 8 MB file), whose float rows and weights would be many times
  // the picture: such a picture is averaged down to four times the target
  // first, and the filter reads that.
  const int64_t iw = std::min(w, 4 * tw), ih = std::min(h, 4 * th);
  std::shared_ptr<vesk::scene::Image> box = vesk::codec::shrinkTo(*vesk::scene::NewImage(p), iw, ih);
  vesk::scene::Picture small;
  small.format = Format::kRGBAPremul;
  small.max_x = iw;
  small.max_y = ih;
  small.stride = iw * 4;
  small.pix = std::move(box->Pix);
  return resampleTo(small, tw, th);
}

void blurNRGBAEdgeClamped(NRGBA* img, int radius) {
  if (!img || radius <= 0 || img->w < 2 || img->h < 2) return;
  const int64_t w = img->w, h = img->h, stride = img->Stride, r = radius;
  const uint32_t div = static_cast<uint32_t>(2 * r + 1);
  // Sums never exceed 255 × div. The quotient as a multiply and a shift
  // vectorises; the pair is checked exhaustively, else a table serves.
  const uint32_t max_sum = 255 * div;
  uint32_t mul = 0, shift = 0;
  for (uint32_t sh = 8; sh < 32 && mul == 0; ++sh) {
    const uint64_t m = ((uint64_t{1} << sh) + div - 1) / div;
    if (m * max_sum > UINT32_MAX) break;
    bool exact = true;
    for (uint32_t i = 0; i <= max_sum && exact; ++i) exact = (i * static_cast<uint32_t>(m)) >> sh == i / div;
    if (exact) mul = static_cast<uint32_t>(m), shift = sh;
  }
  std::vector<uint8_t> quot;
  if (mul == 0) {
    quot.resize(static_cast<size_t>(max_sum) + 1);
    for (uint32_t i = 0; i <= max_sum; ++i) quot[i] = static_cast<uint8_t>(i / div);
  }
  std::vector<uint8_t> tmp(img->Pix.size());
  std::vector<uint32_t> sums(static_cast<size_t>(w * 4));
  // Along a row: the four channels of a pixel together.
  auto across = [&](const uint8_t* src, uint8_t* dst) {
    auto at = [&](int64_t i) { return src + std::clamp<int64_t>(i, 0, w - 1) * 4; };
    uint32_t sum[4] = {0, 0, 0, 0};
    for (int64_t i = -r; i <= r; ++i) {
      const uint8_t* q = at(i);
      for (int c = 0; c < 4; ++c) sum[c] += q[c];
    }
    for (int64_t x = 0; x < w; ++x) {
      const uint8_t* in = at(x + r + 1);
      const uint8_t* out = at(x - r);
      for (int c = 0; c < 4; ++c) {
        dst[x * 4 + c] = mul ? static_cast<uint8_t>((sum[c] * mul) >> shift) : quot[sum[c]];
        sum[c] += in[c];
        sum[c] -= out[c];
      }
    }
  };
  // Down the columns, a whole row of running sums at a time.
  auto down = [&](const uint8_t* src, uint8_t* dst) {
    auto row = [&](int64_t i) { return src + std::clamp<int64_t>(i, 0, h - 1) * stride; };
    std::fill(sums.begin(), sums.end(), 0u);
    const size_t n = sums.size();
    for (int64_t i = -r; i <= r; ++i) {
      const uint8_t* q = row(i);
      for (size_t k = 0; k < n; ++k) sums[k] += q[k];
    }
    uint32_t* sm = sums.data();
    for (int64_t y = 0; y < h; ++y) {
      uint8_t* o = dst + y * stride;
      const uint8_t* in = row(y + r + 1);
      const uint8_t* out = row(y - r);
      if (mul) {
        for (size_t k = 0; k < n; ++k) o[k] = static_cast<uint8_t>((sm[k] * mul) >> shift);
      } else {
        for (size_t k = 0; k < n; ++k) o[k] = quot[sm[k]];
      }
      for (size_t k = 0; k < n; ++k) sm[k] = sm[k] + in[k] - out[k];
    }
  };
  for (int round = 0; round < 3; ++round) {
    for (int64_t y = 0; y < h; ++y) across(img->Pix.data() + y * stride, tmp.data() + y * stride);
    down(tmp.data(), img->Pix.data());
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
