// Drawing helpers for the renderer's tests. Test-only.
#ifndef FRAMEWORK_INTERNAL_SVG_DRAW_TESTUTIL_H_
#define FRAMEWORK_INTERNAL_SVG_DRAW_TESTUTIL_H_

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "framework/internal/svg/svg.h"

namespace vesk::svg::testing {

// |s| n times: documents big enough to reach the engine's limits.
inline std::string repeat(int n, std::string_view s) {
  std::string out;
  out.reserve(static_cast<size_t>(n) * s.size());
  for (int i = 0; i < n; i++) out += s;
  return out;
}

struct Pixels {
  int w = 0, h = 0;
  std::vector<uint8_t> pix;

  std::array<int, 4> at(int x, int y) const {
    const uint8_t* p = pix.data() + (static_cast<size_t>(y) * w + x) * 4;
    return {p[0], p[1], p[2], p[3]};
  }
  Image image() { return {pix, w * 4, {0, 0, w, h}}; }
};

inline Doc mustParse(std::string_view text) {
  auto d = Parse(text);
  EXPECT_TRUE(d.has_value()) << text;
  return d ? *d : Doc{};
}

// The document drawn into a transparent w x h image.
inline Pixels draw(const Doc& d, int w, int h, DrawOptions opts = {}) {
  Pixels p{w, h, std::vector<uint8_t>(static_cast<size_t>(w) * h * 4, 0)};
  d.Draw(p.image(), opts);
  return p;
}

inline Pixels draw(std::string_view text, int w, int h, DrawOptions opts = {}) {
  return draw(mustParse(text), w, h, opts);
}

}  // namespace vesk::svg::testing

#endif  // FRAMEWORK_INTERNAL_SVG_DRAW_TESTUTIL_H_
