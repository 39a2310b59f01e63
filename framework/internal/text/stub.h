// The engine used where no platform text engine can be made: invented metrics
// (ascent 0.8 and descent 0.2 of the size, every rune half the size wide), one
// line per paragraph and no glyph images. Layout, carets and selection still
// work with it, and its exact numbers make it the engine of the text tests.
#ifndef FRAMEWORK_INTERNAL_TEXT_STUB_H_
#define FRAMEWORK_INTERNAL_TEXT_STUB_H_

#include <map>
#include <memory>

#include "framework/internal/text/engine.h"

namespace vesk::text {

class stubEngine : public engine {
 public:
  float baseline(float y) override;
  std::vector<Stroke> decorate(const decoRange& r) override;
  std::shared_ptr<text::Font> font(const Style& s) override;
  bitmap glyph(const text::Font& f, uint32_t id, float scale, float subpixel_x, Shade shade,
               bool subpixel) override;
  std::pair<int64_t, bool> positions(const text::Font& f, float scale, bool subpixel) override;
  Status registerFont(std::span<const uint8_t> data, std::string_view family) override;
  void resetScratch() override;
  std::span<shapedLine> shape(std::span<const int32_t> runes, const Style& style,
                              std::span<const Span> spans, float width, bool rtl,
                              bool no_break_words) override;
  std::pair<scene::TextParams, bool> textParams() override;

 protected:
  shapeScratch scratch_;

 private:
  std::map<float, std::shared_ptr<text::Font>> fonts_;
};

// The engine a System makes when none is given: there is no platform text
// engine on this system yet, so the stub.
std::unique_ptr<engine> newPlatformEngine();

}  // namespace vesk::text

#endif  // FRAMEWORK_INTERNAL_TEXT_STUB_H_
