/*
 * Turns one decoded logo into a bitmap for dark themes and one for light themes. BuildLogoSet
 * scales the picture, measures its brightness and colourfulness, and uses those figures to choose
 * between recolouring it and keeping its colours. Each variant then goes through
 * addAlphaDropShadow, which widens the canvas and lays the logo over a blurred copy of its own
 * alpha. Pixels stay in straight, not premultiplied, RGBA throughout, while the blur works on one
 * float per pixel. The functions keep no state between calls.
 */
#include "app/internal/imgcache/logo.h"

#include <algorithm>

namespace orvan::imgcache {
namespace {

// Rec. 709 weights on the stored values, without undoing gamma; alpha is ignored. The weights add
// up to 1, so white gives 1 and pure yellow 0.9278.
double lumaOf(const uint8_t* p) { return (0.2126 * p[0] + 0.7152 * p[1] + 0.0722 * p[2]) / 255.0; }

// Keeps a running sum of 2r+1 samples, so the cost per pixel does not grow with r. Positions
// outside the row repeat its edge pixel. With r = 1 the row 0, 0, 3 becomes 0, 1, 2: the last
// window is 0 + 3 + 3. src and dst must be different buffers, because samples to the left are read
// again after their output is written.
void boxBlurH(const std::vector<float>& src, std::vector<float>& dst, int64_t w, int64_t h, int r) {
  const float f = static_cast<float>(1.0 / (2.0 * r + 1.0));
  for (int64_t y = 0; y < h; ++y) {
    const float* s = &src[static_cast<size_t>(y * w)];
    float* d = &dst[static_cast<size_t>(y * w)];
    float sum = 0;
    for (int64_t i = -r; i <= r; ++i) sum += s[clampInt(i, 0, w - 1)];
    for (int64_t x = 0; x < w; ++x) {
      d[x] = sum * f;
      sum = (s[clampInt(x + r + 1, 0, w - 1)] - s[clampInt(x - r, 0, w - 1)]) + sum;
    }
  }
}

// The same running sum down each column, with the row index clamped instead.
void boxBlurV(const std::vector<float>& src, std::vector<float>& dst, int64_t w, int64_t h, int r) {
  const float f = static_cast<float>(1.0 / (2.0 * r + 1.0));
  auto at = [&](int64_t x, int64_t y) { return src[static_cast<size_t>(clampInt(y, 0, h - 1) * w + x)]; };
  for (int64_t x = 0; x < w; ++x) {
    float sum = 0;
    for (int64_t i = -r; i <= r; ++i) sum += at(x, i);
    for (int64_t y = 0; y < h; ++y) {
      dst[static_cast<size_t>(y * w + x)] = sum * f;
      sum = (at(x, y + r + 1) - at(x, y - r)) + sum;
    }
  }
}

// pad is added on all four sides: a 60x30 logo grows to 80x50 with kDark, 68x38 with
// kLightRecoloured and 72x42 with kLightPlain. A haloRadius of 0 switches the halo off.
struct ShadowSettings {
  int pad, dx, dy, shadowRadius, haloRadius;
  double shadowOpacity, haloOpacity;
};
constexpr ShadowSettings kDark{10, 0, 3, 5, 3, 0.7, 0.4};
constexpr ShadowSettings kLightRecoloured{4, 0, 1, 2, 0, 0.1, 0};
constexpr ShadowSettings kLightPlain{6, 0, 1, 3, 0, 0.2, 0};

NRGBA shadowed(const NRGBA& img, const ShadowSettings& s) {
  return addAlphaDropShadow(img, s.pad, s.dx, s.dy, s.shadowRadius, s.haloRadius, s.shadowOpacity, s.haloOpacity);
}

// Works on a copy because the pixels are moved into the picture, and BuildLogoSet may need the
// same image for a second bitmap.
std::shared_ptr<vesk::ui::Bitmap> bitmapOf(const NRGBA& img) {
  NRGBA copy = img;
  return vesk::ui::NewBitmap(std::make_shared<vesk::scene::Picture>(toPicture(std::move(copy))));
}

}  // namespace

// Rounds halves up, so 254.5 gives 255. The bounds come first because converting a double outside
// the target's range is undefined.
uint8_t clampU(double v) {
  if (v <= 0) return 0;
  if (v >= 255) return 255;
  return static_cast<uint8_t>(v + 0.5);
}

int64_t clampInt(int64_t v, int64_t lo, int64_t hi) { return std::clamp(v, lo, hi); }

// Every figure is weighted by alpha, so the shares are parts of visible weight and not of the
// pixel count. An opaque white pixel and a black one of alpha 51 weigh 1 and 0.2, which gives a
// brightShare of 1 / 1.2, about 0.83. If no pixel reaches alpha 48, ok stays false.
LogoStats analyzeLogoPixels(const NRGBA& img) {
  double wsum = 0, lsum = 0, csum = 0, bright = 0, dark = 0;
  for (int64_t y = 0; y < img.h; ++y)
    for (int64_t x = 0; x < img.w; ++x) {
      const uint8_t* p = &img.Pix[static_cast<size_t>(y * img.Stride + x * 4)];
      if (p[3] < 48) continue;
      const double w = p[3] / 255.0;
      const double luma = lumaOf(p);
      const double chroma = (std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]})) / 255.0;
      wsum += w;
      lsum += w * luma;
      csum += w * chroma;
      if (luma >= 0.7) bright += w;
      if (luma <= 0.28) dark += w;
    }
  if (wsum <= 0) return {};
  return {true, lsum / wsum, csum / wsum, bright / wsum, dark / wsum};
}

// Maps brightness in reverse onto a narrow bluish-grey ramp, keeping alpha and so the outline.
// With light set, black becomes 243, 246, 251 and white 150, 160, 174; without it, white becomes
// 19, 24, 32 and black 92, 104, 122.
NRGBA recolorMonochromeLogo(const NRGBA& img, bool light) {
  NRGBA out{img.w, img.h, img.w * 4, std::vector<uint8_t>(static_cast<size_t>(img.w * img.h * 4), 0)};
  for (int64_t y = 0; y < img.h; ++y)
    for (int64_t x = 0; x < img.w; ++x) {
      const uint8_t* p = &img.Pix[static_cast<size_t>(y * img.Stride + x * 4)];
      if (p[3] == 0) continue;
      const double t = 1 - lumaOf(p);
      uint8_t* o = &out.Pix[static_cast<size_t>(y * out.Stride + x * 4)];
      if (light) {
        o[0] = clampU(150 + 93 * t);
        o[1] = clampU(160 + 86 * t);
        o[2] = clampU(174 + 77 * t);
      } else {
        o[0] = clampU(19 + 73 * t);
        o[1] = clampU(24 + 80 * t);
        o[2] = clampU(32 + 90 * t);
      }
      o[3] = p[3];
    }
  return out;
}

std::vector<float> boxBlur2Pass(const std::vector<float>& field, int64_t w, int64_t h, int r) {
  if (r < 1 || w < 1 || h < 1) return field;
  std::vector<float> a = field, b(field.size());
  // Each round goes from a to b and back, so the result ends in a. Two rounds spread a value up to
  // 2r pixels each way, with a softer fall-off than one box.
  for (int i = 0; i < 2; ++i) {
    boxBlurH(a, b, w, h, r);
    boxBlurV(b, a, w, h, r);
  }
  return a;
}

NRGBA addAlphaDropShadow(const NRGBA& img, int pad, int dx, int dy, int shadowRadius, int haloRadius,
                         double shadowOpacity, double haloOpacity) {
  const int64_t W = img.w + 2 * pad, H = img.h + 2 * pad;
  std::vector<float> alpha(static_cast<size_t>(W * H), 0.0f);
  for (int64_t y = 0; y < img.h; ++y)
    for (int64_t x = 0; x < img.w; ++x)
      alpha[static_cast<size_t>((y + pad) * W + x + pad)] = img.Pix[static_cast<size_t>(y * img.Stride + x * 4 + 3)] / 255.0f;
  const bool has_shadow = shadowRadius > 0 && shadowOpacity > 0;
  const bool has_halo = haloRadius > 0 && haloOpacity > 0;
  std::vector<float> shadow, halo;
  if (has_shadow) shadow = boxBlur2Pass(alpha, W, H, shadowRadius);
  if (has_halo) halo = boxBlur2Pass(alpha, W, H, haloRadius);
  NRGBA out{W, H, W * 4, std::vector<uint8_t>(static_cast<size_t>(W * H * 4), 0)};
  for (int64_t y = 0; y < H; ++y)
    for (int64_t x = 0; x < W; ++x) {
      double s = has_halo ? halo[static_cast<size_t>(y * W + x)] * haloOpacity : 0.0;
      // The shadow is sampled at the shifted position, while the halo stays centred on the logo.
      // The two combine as layers: a halo of 0.4 under a shadow of 0.7 gives 0.4 * 0.3 + 0.7 =
      // 0.82, not 1.1.
      const int64_t sx = x - dx, sy = y - dy;
      if (has_shadow && sx >= 0 && sx < W && sy >= 0 && sy < H) {
        const double a = shadow[static_cast<size_t>(sy * W + sx)] * shadowOpacity;
        s = s * (1 - a) + a;
      }
      double u = 0, R = 0, G = 0, B = 0;
      const int64_t ix = x - pad, iy = y - pad;
      if (ix >= 0 && ix < img.w && iy >= 0 && iy < img.h) {
        const uint8_t* p = &img.Pix[static_cast<size_t>(iy * img.Stride + ix * 4)];
        u = p[3] / 255.0;
        R = p[0];
        G = p[1];
        B = p[2];
      }
      const double al = s * (1 - u) + u;
      // Also keeps the divisions below away from zero; the skipped pixel stays fully transparent.
      if (al <= 0.0005) continue;
      uint8_t* o = &out.Pix[static_cast<size_t>(y * out.Stride + x * 4)];
      // Dividing by al returns the blend to straight alpha. With s and u both 0.5 and R 200, al is
      // 0.75 and red is (1.5 + 100) / 0.75, stored as 135.
      o[0] = clampU((6 * s * (1 - u) + R * u) / al);
      o[1] = clampU((10 * s * (1 - u) + G * u) / al);
      o[2] = clampU((16 * s * (1 - u) + B * u) / al);
      o[3] = clampU(255 * al);
    }
  return out;
}

std::shared_ptr<const LogoSet> BuildLogoSet(const vesk::scene::Picture* image, int64_t size) {
  if (!image) return nullptr;
  NRGBA base = scaleToNRGBA(*image, size);
  if (base.w <= 0 || base.h <= 0) return nullptr;
  const LogoStats st = analyzeLogoPixels(base);
  // All limits must hold together, so a dark but colourful logo keeps its colours. When nothing
  // could be measured, ok is false and the logo is not recoloured in either theme.
  const bool dark_mono = st.ok && st.meanLuma < 0.28 && st.meanChroma < 0.16 && st.darkShare >= 0.65;
  const NRGBA dark = shadowed(dark_mono ? recolorMonochromeLogo(base, true) : base, kDark);
  auto set = std::make_shared<LogoSet>();
  set->Width = dark.w;
  set->Height = dark.h;
  set->Dark = bitmapOf(dark);
  // Must come before the next test, which a white logo would pass as well. Yellow is bright but
  // has a chroma of 1, so it fails here and falls through to the backing panel.
  if (st.ok && ((st.meanLuma >= 0.62 && st.meanChroma <= 0.18) || (st.brightShare >= 0.72 && st.meanChroma <= 0.22))) {
    set->Light = bitmapOf(shadowed(recolorMonochromeLogo(base, false), kLightRecoloured));
  } else if (st.ok && (st.meanLuma >= 0.6 || st.brightShare >= 0.55)) {
    // Same pixels as Dark but a bitmap of its own, with the margin of kDark.
    set->Light = bitmapOf(dark);
    set->LightNeedsBacking = true;
  } else {
    set->Light = bitmapOf(shadowed(base, kLightPlain));
  }
  return set;
}

}  // namespace orvan::imgcache
