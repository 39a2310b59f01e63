// Backdrop reads and blurred images: squares of Down x Down pixels are averaged
// into a smaller float image, a separable Gaussian runs over it, and every
// value stays on the 1/255 grid.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <thread>

#include "framework/internal/raster/band.h"

namespace vesk::raster {
namespace {

inline float Quantise(float v) {
  if (!(v > 0)) return 0;
  if (v >= 1) return 1;
  return static_cast<float>(static_cast<int>(v * 255 + 0.5f)) / 255;
}


// Backdrop blur of one line: texels beyond either end repeat the end texel.
// A texel's four channels lie side by side and are summed in one vector, each
// lane with the very operations of a scalar sum; only texels within R of an
// end clamp their taps. |tail| is the summed weight of the taps past R, which
// lie beyond both ends of every line and so read the two end texels.
void clampLine(float* dst, const float* src, const float* w, int64_t R, float tail, float total,
               int64_t step, int64_t n) {
  const float inv = 1 / total;
  auto at = [&](int64_t j) {
    v4f t;
    std::memcpy(&t, src + j * step, sizeof t);
    return t;
  };
  for (int64_t j = 0; j < n; j++) {
    v4f v = w[0] * at(j);
    if (j >= R && j + R < n) {
      for (int64_t k = 1; k <= R; k++) v += w[k] * (at(j + k) + at(j - k));
    } else {
      for (int64_t k = 1; k <= R; k++) {
        v += w[k] * (at(std::min(j + k, n - 1)) + at(std::max(j - k, int64_t{0})));
      }
    }
    if (tail != 0) v += tail * (at(n - 1) + at(0));
    v = v * inv;
    for (int ch = 0; ch < 4; ch++) dst[j * step + ch] = Quantise(v[ch]);
  }
}

int64_t Procs(int64_t p) { return p > 0 ? p : UsableProcessors(); }

// k / 255.0f for every byte k: the very values the division gives, without a
// division per channel of every pixel read.
struct byteFloats {
  float v[256];
  byteFloats() {
    for (int k = 0; k < 256; k++) v[k] = static_cast<float>(k) / 255.0f;
  }
};
const byteFloats kByteFloats;

}  // namespace

size_t blurKeyHash::operator()(const blurKey& k) const {
  size_t h = std::hash<const void*>()(k.img);
  auto mix = [&h](uint64_t v) { h ^= std::hash<uint64_t>()(v) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
  mix(k.version);
  mix(k.pixVersion);
  // Keys compare their floats by value, so both zeros hash alike.
  auto bits = [](float v) { return v == 0 ? uint32_t{0} : std::bit_cast<uint32_t>(v); };
  mix(bits(k.src.X));
  mix(bits(k.src.Y));
  mix(bits(k.src.W));
  mix(bits(k.src.H));
  mix(bits(k.blur));
  return h;
}

void backdrop::read(const Image& dst, const scene::Backdrop& g) {
  static_cast<scene::Backdrop&>(img) = g;
  const int64_t down = std::max<int64_t>(g.Down, 1);
  const int64_t W = (std::max<int64_t>(g.Area.Dx(), 0) + down - 1) / down;
  const int64_t H = (std::max<int64_t>(g.Area.Dy(), 0) + down - 1) / down;
  img.W = W;
  img.H = H;
  const size_t n = static_cast<size_t>(W * H * 4);
  if (img.Pix.size() < n) {
    img.Pix.resize(n);
    tmp_.resize(n);
  }
  lastMembers = 0;
  if (n == 0) return;
  dst_ = &dst;
  const int64_t procs = Procs(this->procs);
  lines_.do_ = [this](int64_t m, int64_t p) { line(m, p); };
  auto runPass = [&](int64_t pass, int64_t nlines, int64_t cost) {
    pass_ = pass;
    const int64_t members = std::min<int64_t>({nlines * cost / 65536, procs, kMaxMembers});
    if (members > 1) {
      lines_.run(members, nlines);
      lastMembers = std::max(lastMembers, lines_.lastMembers());
    } else {
      for (int64_t l = 0; l < nlines; l++) line(0, l);
      lastMembers = std::max<int64_t>(lastMembers, 1);
    }
  };
  runPass(0, H, down * down * W);
  if (g.Radius <= 0) return;
  // Taps past the longest line read the end texels of every line. The taps
  // within it carry at most 2 |longest| of the total; once the total passes
  // 1024 times that, every texel is the mean of its line's two ends to well
  // within a step of the 1/255 grid.
  const int64_t longest = std::max(W, H);
  const scene::BlurSpan k =
      scene::BlurSpanOf(g.Radius, g.Sigma, longest, 2048.0f * static_cast<float>(longest), &weights_);
  radius_ = k.Radius;
  tail_ = k.Tail;
  total_ = k.Total;
  if (k.Faint) {
    radius_ = 0;
    weights_[0] = 0;
    tail_ = 1;
    total_ = 2;
  }
  runPass(1, H, (2 * radius_ + 1) * W);
  runPass(2, W, (2 * radius_ + 1) * H);
}

void backdrop::line(int64_t, int64_t l) {
  const int64_t W = img.W, H = img.H;
  if (pass_ == 0) {
    const int64_t down = std::max<int64_t>(img.Down, 1);
    const float scale = 1.0f / static_cast<float>(down * down);
    const scene::IRect& a = img.Area;
    float* out = img.Pix.data() + 4 * W * l;
    for (int64_t x = 0; x < W; x++) {
      float sr = 0, sg = 0, sb = 0, sa = 0;
      for (int64_t j = 0; j < down; j++) {
        const int64_t py = std::min(a.Min.Y + down * l + j, a.Max.Y - 1);
        const uint8_t* rowp = dst_->Pix + py * dst_->Stride;
        for (int64_t k = 0; k < down; k++) {
          const int64_t pxl = std::min(a.Min.X + down * x + k, a.Max.X - 1);
          const uint8_t* p = rowp + 4 * pxl;
          const float* f = kByteFloats.v;
          sb += f[p[0]];
          sg += f[p[1]];
          sr += f[p[2]];
          sa += f[p[3]];
        }
      }
      out[4 * x] = Quantise(sr * scale);
      out[4 * x + 1] = Quantise(sg * scale);
      out[4 * x + 2] = Quantise(sb * scale);
      out[4 * x + 3] = Quantise(sa * scale);
    }
    return;
  }
  if (pass_ == 1) {
    clampLine(tmp_.data() + 4 * W * l, img.Pix.data() + 4 * W * l, weights_.data(), radius_,
              tail_, total_, 4, W);
    return;
  }
  clampLine(img.Pix.data() + 4 * l, tmp_.data() + 4 * l, weights_.data(), radius_, tail_, total_,
            4 * W, H);
}

void blurLine(float* dst, const float* src, const float* w, int64_t nweights, float total,
              int64_t step, int64_t n) {
  const int64_t R = nweights - 1;
  const float inv = 1 / total;
  for (int64_t j = 0; j < n; j++) {
    for (int ch = 0; ch < 4; ch++) {
      float v = w[0] * src[j * step + ch];
      for (int64_t k = 1; k <= R; k++) {
        if (j - k >= 0) v += w[k] * src[(j - k) * step + ch];
        if (j + k < n) v += w[k] * src[(j + k) * step + ch];
      }
      dst[j * step + ch] = Quantise(v * inv);
    }
  }
}

int64_t blurLines(float* dst, const float* src, const float* weights, int64_t nweights,
                  float total, int64_t step, int64_t stride, int64_t n, int64_t lines,
                  int64_t procs) {
  const int64_t tasks =
      std::min<int64_t>({n * lines * (2 * nweights - 1) / 65536, Procs(procs), kMaxMembers});
  if (tasks <= 1) {
    for (int64_t l = 0; l < lines; l++)
      blurLine(dst + l * stride, src + l * stride, weights, nweights, total, step, n);
    return 1;
  }
  team t;
  const int64_t chunk = (lines + tasks - 1) / tasks;
  t.do_ = [&](int64_t, int64_t part) {
    const int64_t end = std::min(lines, (part + 1) * chunk);
    for (int64_t l = part * chunk; l < end; l++)
      blurLine(dst + l * stride, src + l * stride, weights, nweights, total, step, n);
  };
  t.run(tasks, tasks);
  return tasks;
}

blurredImage blurImage(scene::Image& img, const scene::Rect& src, float blur) {
  const scene::Backdrop g0 = scene::BackdropOf(0, 0, scene::Rect{}, blur);
  const scene::IRect area = scene::ImageArea(img.W, img.H, src);
  const int64_t down = std::max<int64_t>(g0.Down, 1);
  const int64_t W = (area.Dx() + down - 1) / down, H = (area.Dy() + down - 1) / down;
  blurredImage out;
  out.img = std::make_shared<scene::Image>();
  const float fd = static_cast<float>(down);
  out.src = {(src.X - area.Min.X) / fd, (src.Y - area.Min.Y) / fd, src.W / fd, src.H / fd};
  if (img.Pix.empty() && img.Restore) img.Pix = img.Restore();
  if (W <= 0 || H <= 0 || static_cast<int64_t>(img.Pix.size()) < img.W * img.H * 4) return out;
  std::vector<float> a(static_cast<size_t>(W * H * 4)), tmp(a.size());
  const float scale = 1.0f / static_cast<float>(down * down);
  for (int64_t y = 0; y < H; y++) {
    for (int64_t x = 0; x < W; x++) {
      float s[4] = {0, 0, 0, 0};
      for (int64_t j = 0; j < down; j++) {
        const int64_t py = area.Min.Y + down * y + j;
        if (py >= area.Max.Y) break;
        for (int64_t k = 0; k < down; k++) {
          const int64_t pxl = area.Min.X + down * x + k;
          if (pxl >= area.Max.X) break;
          const uint8_t* p = img.Pix.data() + 4 * (py * img.W + pxl);
          for (int c = 0; c < 4; c++) s[c] += p[c] / 255.0f;
        }
      }
      for (int c = 0; c < 4; c++) a[static_cast<size_t>(4 * (y * W + x) + c)] = Quantise(s[c] * scale);
    }
  }
  if (g0.Radius > 0) {
    // Taps past the longest line never reach a texel (edges fade, they do not
    // repeat), so only the total needs them. A texel sums at most |longest|
    // weighted values of at most 1; once the total passes 1024 times that,
    // every texel quantises to 0 however far the kernel goes on.
    const int64_t longest = std::max(W, H);
    std::vector<float> w;
    const scene::BlurSpan k =
        scene::BlurSpanOf(g0.Radius, g0.Sigma, longest, 1024.0f * static_cast<float>(longest), &w);
    if (k.Faint) {
      std::fill(a.begin(), a.end(), 0.0f);
    } else {
      const int64_t nw = k.Radius + 1;
      blurLines(tmp.data(), a.data(), w.data(), nw, k.Total, 4, 4 * W, W, H);
      blurLines(a.data(), tmp.data(), w.data(), nw, k.Total, 4 * W, 4, H, W);
    }
  }
  out.img->W = W;
  out.img->H = H;
  out.img->Pix.resize(a.size());
  for (size_t i = 0; i < a.size(); i++) out.img->Pix[i] = q(a[i]);
  return out;
}

std::vector<std::optional<blurredImage>> drawer::blurImages(const scene::Scene& s, IRect area,
                                                            std::span<const IRect> bounds) {
  std::vector<std::optional<blurredImage>> list;
  for (auto& [k, v] : blurCache) v.used = false;
  for (size_t i = 0; i < s.Ops.size(); i++) {
    const scene::Op& op = s.Ops[i];
    if (op.Kind != scene::kOpImage || !(op.Blur > 0) || !op.Image || op.Image->W == 0 ||
        op.Image->H == 0) {
      continue;
    }
    if (op.Image->Surface && op.Image->Surface->Format == 0) continue;
    const blurKey key{op.Image.get(), op.Image->Version(), op.Image->PixVersion, op.Src, op.Blur};
    auto it = blurCache.find(key);
    if (it != blurCache.end()) it->second.used = true;
    const IRect b = i < bounds.size() ? bounds[i] : area;
    if (area.Empty() || b.Empty() || !b.Overlaps(area)) continue;
    if (list.empty()) list.resize(s.Ops.size());
    if (it != blurCache.end()) {
      list[i] = it->second.b;
      continue;
    }
    blurredImage bi = blurImage(*op.Image, op.Src, op.Blur);
    if (bi.img->W > 0) blurCache.emplace(key, cached{bi, op.Image, true});
    list[i] = std::move(bi);
  }
  std::erase_if(blurCache, [](const auto& kv) { return !kv.second.used; });
  return list;
}

}  // namespace vesk::raster
