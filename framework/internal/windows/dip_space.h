// The device-independent coordinate space that joins all monitors: each
// monitor's origin is its pixel origin scaled by 96 / the smallest monitor DPI,
// everything inside a monitor is measured by that monitor's own DPI. Because the
// base is the smallest DPI no two monitors overlap in DIPs (a monitor of higher
// DPI leaves a gap after itself), and a rectangle converted to DIPs and back
// lands on the same monitor with the same size.
//
// All arithmetic is on 64-bit integers; divisions floor, also for negative
// values, and "rounded" means to nearest with halves going up.
//
// THREAD-SAFETY: a plain value; built afresh by every caller that converts.
#ifndef FRAMEWORK_INTERNAL_WINDOWS_DIP_SPACE_H_
#define FRAMEWORK_INTERNAL_WINDOWS_DIP_SPACE_H_

#include <cstdint>
#include <functional>
#include <vector>

#include "framework/internal/platform/types.h"

namespace vesk::windows {

struct screenDisplay {
  platform::Rect bounds;  // pixels
  platform::Rect work;    // pixels
  int64_t dpi = 96;
  uintptr_t handle = 0;
};

struct dipPoint {
  int64_t X = 0, Y = 0;
  friend bool operator==(const dipPoint&, const dipPoint&) = default;
};

struct displayOrigin {
  int64_t pixelX = 0, pixelY = 0;
  int64_t dipX = 0, dipY = 0;
  int64_t dpi = 96;
};

struct pixelPlacement {
  platform::Rect rect;
  int64_t display = -1;
};

// floor(a / b) for b > 0.
int64_t floorDiv(int64_t a, int64_t b);
// a / b rounded to nearest, halves up, for b > 0.
int64_t roundDiv(int64_t a, int64_t b);
// DIPs to pixels at |dpi| as the window code scales sizes: (d × dpi + 48) / 96,
// computed without overflow and clamped to the 32-bit range Win32 takes.
int64_t scaleToDPI(int64_t dips, int64_t dpi);

class dipSpace {
 public:
  // |displays| in enumeration order; a DPI below 1 takes |system_dpi| (96 when
  // that is below 1 too). The base is the smallest DPI, else the system DPI.
  dipSpace(std::vector<screenDisplay> displays, int64_t system_dpi);

  const std::vector<screenDisplay>& displays() const { return displays_; }
  int64_t base() const { return base_; }

  displayOrigin origin(int64_t display) const;
  platform::Rect toDIPOn(int64_t display, platform::Rect px) const;
  platform::Rect toPixelsOn(int64_t display, platform::Rect dip) const;
  // Bounds and work area in DIPs.
  std::pair<platform::Rect, platform::Rect> displayDIPs(int64_t display) const;
  int64_t pixelDisplay(platform::Rect px) const;
  platform::Rect rectToDIP(platform::Rect px) const;
  pixelPlacement rectToPixels(platform::Rect dip) const;
  dipPoint pointToDIP(int64_t x, int64_t y) const;

 private:
  std::vector<screenDisplay> displays_;
  int64_t base_ = 96;
};

// Display indices best first: by overlap area with the rectangle (at least
// 1 × 1), then by squared gap; ties keep the display order.
std::vector<int64_t> byOverlap(platform::Rect r, int64_t count,
                               const std::function<platform::Rect(int64_t)>& rect_of);

}  // namespace vesk::windows

#endif  // FRAMEWORK_INTERNAL_WINDOWS_DIP_SPACE_H_
