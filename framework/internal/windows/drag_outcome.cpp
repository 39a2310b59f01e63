/*
 * Translates the end of an OLE drag into one outcome and resamples the drag's preview image for
 * the window's scale. The two functions share no state.
 */
#include "framework/internal/windows/drag_outcome.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "framework/internal/windows/wide.h"

namespace vesk::windows {

dragOutcome dragOutcomeOf(int32_t hr, uint32_t effect, bool source_escaped, const std::optional<Error>& provider_err) {
  dragOutcome o;
  if (hr == kDragDrop) {
    // A link effect is neither copy nor move.
    o.operation = static_cast<uint8_t>(effect & 3);
  } else {
    // Success without a drop code counts as a cancel; Escape is reported only together with a
    // cancel.
    o.canceled = hr == kDragCancel || hr == 0;
    o.escaped = o.canceled && source_escaped;
  }
  if (hr < 0) o.err = hresultError("DoDragDrop", hr);
  if (provider_err) {
    // Starting over clears an operation already set, so a failed provider never reports a copy or
    // move.
    o = dragOutcome{};
    o.err = *provider_err;
  }
  return o;
}

std::optional<dragBitmap> scaleDragPreview(std::string_view preview, int64_t w, int64_t h, int64_t hotX,
                                           int64_t hotY, double s) {
  // The side limits are tested before the product, which keeps w × h × 4 at no more than 67108864.
  if (w <= 0 || h <= 0 || w > 4096 || h > 4096 || preview.size() < static_cast<size_t>(w * h * 4)) return std::nullopt;
  if (!(s > 0) || !std::isfinite(s)) s = 1;  // a window whose DPI could not be read
  dragBitmap b;
  b.width = std::max<int32_t>(1, static_cast<int32_t>(static_cast<double>(w) * s));
  b.height = std::max<int32_t>(1, static_cast<int32_t>(static_cast<double>(h) * s));
  b.hotX = static_cast<int32_t>(static_cast<double>(hotX) * s);
  b.hotY = static_cast<int32_t>(static_cast<double>(hotY) * s);
  b.pix.resize(static_cast<size_t>(b.width) * b.height * 4);
  for (int32_t y = 0; y < b.height; ++y) {
    // At scale 1.5, row 2 reads source row 1 (2 / 1.5 = 1.33). The minimum keeps the index on the
    // last row should the division round up.
    const int64_t sy = std::min<int64_t>(h - 1, static_cast<int64_t>(y / s));
    for (int32_t x = 0; x < b.width; ++x) {
      const int64_t sx = std::min<int64_t>(w - 1, static_cast<int64_t>(x / s));
      std::memcpy(b.pix.data() + (static_cast<size_t>(y) * b.width + x) * 4, preview.data() + (sy * w + sx) * 4, 4);
    }
  }
  return b;
}

}  // namespace vesk::windows
