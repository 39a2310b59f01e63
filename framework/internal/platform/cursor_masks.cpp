/*
 * Draws a cursor by testing each pixel's centre against shapes laid out on a 32 x 32 design grid,
 * then packs the three-colour result into the AND and XOR masks. The plus gets its black outline
 * from wider bars in the same pass, while the magnifiers take a second pass for their white edge.
 * drawnCursorSize yields only sizes that cursorMasks accepts.
 */
#include "framework/internal/platform/cursor_masks.h"

#include <algorithm>
#include <cmath>

namespace vesk::platform {

namespace {

enum class px : uint8_t { clear, white, black };

}  // namespace

int drawnCursorSize(int system_size) { return std::clamp(system_size, 32, 256) / 16 * 16; }

cursorMask cursorMasks(uint8_t value, int n) {
  cursorMask out;
  if (value < kCursorPlus || value > kCursorZoomOut || n < 32 || n % 16 != 0) return out;
  const double d = n / 32.0;
  const double c = value == kCursorPlus ? 1.0 : 0.75;
  std::vector<px> grid(static_cast<size_t>(n) * static_cast<size_t>(n), px::clear);
  auto at = [&](int i, int j) -> px& { return grid[static_cast<size_t>(i) * static_cast<size_t>(n) + static_cast<size_t>(j)]; };
  std::vector<bool> ink(grid.size(), false);
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      // Maps the pixel's centre back to design units, shrinking about the middle at 16. At n = 32
      // and c = 0.75, column 13 gives (13.5 - 16) / 0.75 + 16, about 12.67.
      const double u = ((j + 0.5) / d - 16) / c + 16;
      const double v = ((i + 0.5) / d - 16) / c + 16;
      if (value == kCursorPlus) {
        const double dx = std::abs(u - 16), dy = std::abs(v - 16);
        const bool white = (dx <= 2.5 && dy <= 10.5) || (dy <= 2.5 && dx <= 10.5);
        const bool black = (dx <= 3.75 && dy <= 11.75) || (dy <= 3.75 && dx <= 11.75);
        at(i, j) = white ? px::white : black ? px::black : px::clear;
        continue;
      }
      const double m = u - 12, r = v - 12, rho = std::sqrt(m * m + r * r);
      bool is_ink = (std::abs(r) <= 1.25 && std::abs(m) <= 4.75) ||
                    (value == kCursorZoomIn && std::abs(m) <= 1.25 && std::abs(r) <= 4.75) ||
                    (rho >= 7.25 && rho <= 9.5);
      if (!is_ink && rho > 9.5) {
        // t is how far along the handle, from (17.5, 17.5) to (27, 27), the nearest point lies.
        // Clamping it gives the handle round ends.
        const double t = std::clamp(((u - 17.5) + (v - 17.5)) * 0.5 / 9.5, 0.0, 1.0);
        const double q = 17.5 + 9.5 * t;
        is_ink = std::hypot(u - q, v - q) <= 2.25;
      }
      ink[static_cast<size_t>(i) * static_cast<size_t>(n) + static_cast<size_t>(j)] = is_ink;
      at(i, j) = is_ink ? px::black : rho < 7.25 ? px::white : px::clear;
    }
  }
  if (value != kCursorPlus) {
    // Edge the black parts in white so that they show on dark ground.
    for (int i = 0; i < n; ++i) {
      for (int j = 0; j < n; ++j) {
        // Neighbours are looked up in ink, not in the grid, so pixels whitened here do not spread
        // the edge further.
        if (at(i, j) != px::clear) continue;
        bool near = false;
        for (int di = -1; di <= 1 && !near; ++di)
          for (int dj = -1; dj <= 1 && !near; ++dj) {
            const int y = i + di, x = j + dj;
            if ((di || dj) && y >= 0 && y < n && x >= 0 && x < n &&
                ink[static_cast<size_t>(y) * static_cast<size_t>(n) + static_cast<size_t>(x)])
              near = true;
          }
        if (near) at(i, j) = px::white;
      }
    }
  }
  const size_t row = static_cast<size_t>(n) / 8;
  out.andMask.assign(row * static_cast<size_t>(n), 0);
  out.xorMask.assign(row * static_cast<size_t>(n), 0);
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      const size_t byte = static_cast<size_t>(i) * row + static_cast<size_t>(j) / 8;
      const uint8_t bit = static_cast<uint8_t>(0x80 >> (j % 8));
      if (at(i, j) == px::clear) out.andMask[byte] |= bit;
      if (at(i, j) == px::white) out.xorMask[byte] |= bit;
    }
  }
  if (value == kCursorPlus) {
    out.hotX = out.hotY = n / 2;
  } else {
    // The lens centre, design 12, lands at 13 after scaling; at n = 48 that is 19.5, cut to 19.
    out.hotX = out.hotY = static_cast<int>((16 - 4 * c) * n / 32);
  }
  return out;
}

}  // namespace vesk::platform
