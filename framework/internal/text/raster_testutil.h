// A scripted engine for the glyph and mask cache tests: glyph |id| is a box
// of (id % 10000) × (id / 10000) pixels, so a test chooses image sizes by id.
#ifndef FRAMEWORK_INTERNAL_TEXT_RASTER_TESTUTIL_H_
#define FRAMEWORK_INTERNAL_TEXT_RASTER_TESTUTIL_H_

#include <functional>
#include <memory>
#include <tuple>
#include <vector>

#include "framework/internal/text/stub.h"
#include "framework/internal/text/system.h"

namespace vesk::text {

// Packs a size as height * 10000 + width, so boxID(30, 20) is 200030 and make unpacks 30 by 20.
// The width must stay below 10000: boxID(10000, 1) is 20000, which reads back as 0 wide and 2
// high.
inline uint32_t boxID(int64_t w, int64_t h) { return static_cast<uint32_t>(h * 10000 + w); }

// Both glyph entry points end in make, which logs the request in calls and then fabricates the
// image, so a test can count how often the engine was asked and with what. The public fields below
// are the script: a test sets them before the call they should affect.
class boxEngine : public stubEngine, public unhinting {
 public:
  struct call {
    uint32_t id = 0;
    float scale = 0;
    float offset = 0;
    Shade shade = 0;
    bool subpixel = false;
    bool unhinted = false;
  };

  bitmap glyph(const Font& f, uint32_t id, float scale, float offset, Shade shade,
               bool subpixel) override {
    return make(f, id, scale, offset, shade, subpixel, false);
  }
  bitmap unhintedGlyph(const Font& f, uint32_t id, float scale, float offset, Shade shade,
                       bool subpixel) override {
    return make(f, id, scale, offset, shade, subpixel, true);
  }
  std::pair<int64_t, bool> positions(const Font&, float, bool) override { return {n, round}; }
  std::vector<Stroke> decorate(const decoRange& r) override {
    ranges.push_back(r);
    return strokes;
  }
  std::pair<scene::TextParams, bool> textParams() override {
    scene::TextParams p;
    p.Contrast = 1;
    return {p, subpixelOn};
  }

  std::vector<call> calls;
  std::vector<decoRange> ranges;
  std::vector<Stroke> strokes;  // What decorate returns.
  int64_t n = 1;
  bool round = true;
  bool subpixelOn = false;
  uint8_t ink = 200;
  // Overrides the size that the id encodes.
  std::function<std::pair<int64_t, int64_t>(uint32_t)> sizeOf;

 private:
  bitmap make(const Font& f, uint32_t id, float scale, float offset, Shade shade, bool subpixel,
              bool unhinted) {
    // Logged before the size is known, so requests that give an empty image count too.
    calls.push_back({id, scale, offset, shade, subpixel, unhinted});
    bitmap b;
    if (sizeOf) {
      std::tie(b.w, b.h) = sizeOf(id);
    } else {
      b.w = id % 10000;
      b.h = id / 10000;
    }
    b.left = 1;
    b.top = -b.h;
    b.color = f.color;
    // Colour wins over subpixel: a colour font's image reports subpixel false even when it was
    // asked for, though either kind takes four bytes a pixel.
    b.subpixel = subpixel && !f.color;
    const int64_t bpp = b.color || b.subpixel ? 4 : 1;
    // Outside 1 to 4096 on either side pix stays empty while w and h keep the scripted size, so a
    // test can ask for a huge glyph without allocating it.
    if (b.w > 0 && b.h > 0 && b.w <= 4096 && b.h <= 4096)
      b.pix.assign(static_cast<size_t>(b.w * b.h * bpp), ink);
    return b;
  }
};

// A System over a boxEngine that the test keeps a pointer to.
struct boxSystem {
  // The factory captures this and writes eng through it, so the struct must stay at its address
  // until the engine has been made.
  boxSystem()
      : sys(std::make_unique<System>([this] {
          auto e = std::make_unique<boxEngine>();
          eng = e.get();
          return e;
        })) {
    sys->Baseline(0);  // Starts the engine.
  }
  std::shared_ptr<Font> font(bool shaded = false) {
    auto f = std::make_shared<Font>();
    f->Size = 16;
    f->Ascent = 12;
    f->Descent = 4;
    f->shaded = shaded;
    return f;
  }
  GlyphImage get(const std::shared_ptr<Font>& f, uint32_t id, float x = 0, Shade shade = 0,
                 bool subpixel = false) {
    return sys->glyph(f, id, shade, subpixel, true, 0, 0, nullptr, 1, x);
  }

  // Not owned: the engine is handed to the System, and this pointer is valid only as long as that
  // engine lives.
  boxEngine* eng = nullptr;
  std::unique_ptr<System> sys;
};

}  // namespace vesk::text

#endif  // FRAMEWORK_INTERNAL_TEXT_RASTER_TESTUTIL_H_
