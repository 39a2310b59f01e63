// Generated pictures for page tests: an Emby fixture that answers every item
// image with a PNG of a colour and mark of the item's own, so that a golden
// shows which picture landed where.
#ifndef APP_INTERNAL_APP_TESTING_PICTURES_H_
#define APP_INTERNAL_APP_TESTING_PICTURES_H_

#include <cstdint>
#include <string>

#include "app/internal/app/testing/emby_fixture.h"
#include "framework/base/testing/image_encode.h"

namespace orvan::app::testing {

// A picture of one colour with a light bar at a height of its own, so a
// golden shows which picture landed where.
inline std::string Picture(int w, int h, uint8_t r, uint8_t g, uint8_t b, int mark) {
  vesk::testing::PNGDesc d;
  d.w = w;
  d.h = h;
  d.color = 2;
  d.samples.resize(size_t(w) * h * 3);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const bool bar = y >= mark && y < mark + h / 10 && x >= w / 8 && x < w - w / 8;
      uint8_t* p = &d.samples[(size_t(y) * w + x) * 3];
      p[0] = bar ? 240 : r;
      p[1] = bar ? 240 : g;
      p[2] = bar ? 230 : b;
    }
  }
  auto png = vesk::testing::EncodePNG(d);
  return std::string(png.begin(), png.end());
}

// Serves /Items/{id}/Images/{type} with a picture coloured by the id's number;
// backdrops and the pictures of ids starting with "v" or "e" are wide.
inline void ServePictures(EmbyFixture& emby) {
  emby.server().On("GET", "/Items/*").Handle([](const vesk::testing::RecordedRequest& r) {
    const std::string id = r.path.substr(std::string("/Items/").size(), r.path.find("/Images") - 7);
    uint32_t n = 0;
    for (char c : id) n = n * 31 + static_cast<unsigned char>(c);
    const bool wide = r.path.find("Backdrop") != std::string::npos || id.starts_with("v") || id.starts_with("e");
    static constexpr uint8_t kColours[7][3] = {{196, 64, 72},  {64, 120, 196}, {72, 160, 96}, {204, 150, 48},
                                               {132, 84, 180}, {40, 150, 160}, {150, 150, 150}};
    const auto& c = kColours[n % 7];
    std::string png = Picture(wide ? 160 : 80, wide ? 90 : 120, c[0], c[1], c[2], (n % 6) * (wide ? 12 : 17));
    vesk::testing::Reply reply = vesk::testing::Reply::Text(200, std::move(png));
    reply.headers.Set("Content-Type", "image/png");
    return reply;
  });
}

}  // namespace orvan::app::testing

#endif  // APP_INTERNAL_APP_TESTING_PICTURES_H_
