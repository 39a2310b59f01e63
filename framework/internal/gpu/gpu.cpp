#include "framework/internal/gpu/gpu.h"

#include <algorithm>

namespace vesk::gpu {
namespace {

// -0 does not count: continuous corners of radius 0 carry the sign bit only.
bool Negative(const F4& v) { return v[0] < 0 || v[1] < 0 || v[2] < 0 || v[3] < 0; }

}  // namespace

uint32_t Batch::Classes() const {
  if (Joined != 0) return Joined;
  if (Class >= 32) return 0;
  return uint32_t{1} << Class;
}

std::pair<Class, bool> classOf(const Instance& in) {
  if (in.Transform0[3] > 0.5f) return {kClassGeneral, false};
  const bool clip_continuous = in.Transform1[3] == 0 && Negative(in.ClipRadii);
  const float kind = in.Params[0];
  if (kind == kKindBox || kind == kKindShadow) {
    const bool cont = clip_continuous || Negative(in.Radii) || Negative(in.Inner);
    if (kind == kKindShadow) return {kClassShadow, cont};
    const bool bordered = in.UV[0] > 0 || in.UV[1] > 0 || in.UV[2] > 0 || in.UV[3] > 0;
    if (in.Params[2] < 0.5f && in.Params[3] == 1 && !bordered) return {kClassPlain, cont};
    return {kClassFill, cont};
  }
  if (kind == kKindGlyph) return {kClassGlyph, clip_continuous};
  if (kind == kKindColorGlyph) return {kClassImage, clip_continuous};
  if (kind == kKindImage) return {kClassImage, clip_continuous || Negative(in.Radii)};
  if (kind == kKindSubpixelGlyph) return {kClassSubpixel, clip_continuous};
  return {kClassGeneral, false};
}

std::pair<Class, bool> Builder::classOf(const Instance& in) const {
  if (!Classes || NoClasses) return {kClassGeneral, false};
  const auto [c, cont] = gpu::classOf(in);
  if (c < 32 && (GeneralClasses & (uint32_t{1} << c)) != 0) return {kClassGeneral, false};
  return {c, cont};
}

std::pair<int64_t, int64_t> Builder::StopsSize() const {
  const int64_t n = static_cast<int64_t>(Stops.size());
  if (n < 4) return {0, 0};
  const int64_t texels = n / 4;
  return {1024, (texels + 1023) / 1024};
}

std::array<int64_t, 4> Builder::BackdropSize() const {
  std::array<int64_t, 4> out{};
  for (const scene::Backdrop& b : Backdrops) {
    const scene::IPoint s = b.Size();
    out[0] = std::max(out[0], b.Area.Dx());
    out[1] = std::max(out[1], b.Area.Dy());
    out[2] = std::max(out[2], s.X);
    out[3] = std::max(out[3], s.Y);
  }
  return out;
}

void Builder::Release() { *this = Builder{}; }

}  // namespace vesk::gpu
