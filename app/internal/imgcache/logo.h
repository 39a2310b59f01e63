// Clear-logo variants: one downloaded logo turned into a dark-theme and a
// light-theme bitmap, recoloured when it is nearly colourless and given a soft
// shadow for contrast.
#ifndef APP_INTERNAL_IMGCACHE_LOGO_H_
#define APP_INTERNAL_IMGCACHE_LOGO_H_

#include <cstdint>
#include <memory>
#include <vector>

#include "app/internal/imgcache/nrgba.h"
#include "framework/ui/bitmap.h"

namespace orvan::imgcache {

struct LogoSet {
  std::shared_ptr<vesk::ui::Bitmap> Dark;
  std::shared_ptr<vesk::ui::Bitmap> Light;
  // The light-theme view puts a dark panel behind Light.
  bool LightNeedsBacking = false;
  // Of Dark, shadow margin included.
  int64_t Width = 0;
  int64_t Height = 0;
};

struct LogoStats {
  bool ok = false;
  double meanLuma = 0, meanChroma = 0, brightShare = 0, darkShare = 0;
};

std::shared_ptr<const LogoSet> BuildLogoSet(const vesk::scene::Picture* image, int64_t size);
LogoStats analyzeLogoPixels(const NRGBA& img);
NRGBA recolorMonochromeLogo(const NRGBA& img, bool light);
NRGBA addAlphaDropShadow(const NRGBA& img, int pad, int dx, int dy, int shadowRadius, int haloRadius,
                         double shadowOpacity, double haloOpacity);
std::vector<float> boxBlur2Pass(const std::vector<float>& field, int64_t w, int64_t h, int r);
uint8_t clampU(double v);
int64_t clampInt(int64_t v, int64_t lo, int64_t hi);

}  // namespace orvan::imgcache

#endif  // APP_INTERNAL_IMGCACHE_LOGO_H_
