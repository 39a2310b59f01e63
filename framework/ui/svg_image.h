// Parsed SVG documents as image sources, and the per-window cache of their
// rasterised pictures.
//
// THREAD-SAFETY: ParseSVG and MustParseSVG run on any thread (the id counter is
// atomic); an SVG is immutable once parsed and shared by std::shared_ptr. The
// picture cache belongs to one window's engine and is used on its UI thread.
#ifndef FRAMEWORK_UI_SVG_IMAGE_H_
#define FRAMEWORK_UI_SVG_IMAGE_H_

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <span>

#include "framework/base/error.h"
#include "framework/internal/scene/image.h"
#include "framework/internal/svg/svg.h"
#include "framework/ui/image_source.h"

namespace vesk::text {
class System;
}

namespace vesk::ui {

struct Theme;

struct SVG {
  svg::Doc doc;
  uint64_t id = 0;  // unique in the process
  float w = 0, h = 0;
  // Which variant of a document with a dark colour scheme is drawn: 0 follows
  // the window's theme, 1 light, 2 dark.
  uint8_t scheme = 0;
};

// The renderer's "svg: " errors come back unchanged.
Result<std::shared_ptr<const SVG>> ParseSVG(std::span<const uint8_t> bytes);
// Raises "ui: " followed by the parse error's text.
std::shared_ptr<const SVG> MustParseSVG(std::span<const uint8_t> bytes);

// Whether |s| is drawn in its dark variant under |theme|.
bool darkIn(const SVG& s, const Theme* theme);

struct pictureKey {
  uint64_t doc = 0;  // the SVG's id
  int64_t w = 0, h = 0;
  bool dark = false;
  bool stretch = false;
  std::array<uint8_t, 4> current{};
  auto operator<=>(const pictureKey&) const = default;
};
struct picture {
  std::shared_ptr<scene::Image> img;
  uint32_t by = 0;
  bool shared = false;
  uint64_t used = 0;
};
struct pictureOf {
  pictureKey k;  // current zeroed
  uint32_t by = 0;
  auto operator<=>(const pictureOf&) const = default;
};
// The SVG pictures of one window.
struct pictureCache {
  std::map<pictureKey, picture> pictures;
  std::map<pictureOf, pictureKey> picturesBy;
  int64_t picturesMax = 0;
};

// The SVG renderer's text through the window's text system: one line, no
// wrapping, spaces kept.
class svgFonts : public svg::Fonts {
 public:
  explicit svgFonts(text::System& sys) : sys(&sys) {}
  svg::TextMetrics Measure(std::string_view text, const svg::Font& font) override;
  svg::Bitmap Rasterize(std::string_view text, const svg::Font& font, double x, double stroke) override;

  text::System* sys;
};

class engine;
// The document drawn at the key's pixel size from the window's cache, made or
// redrawn on a miss. |by| is the node drawing it.
std::shared_ptr<scene::Image> picture(engine& e, const SVG& s, uint32_t by, const pictureKey& key);

}  // namespace vesk::ui

#endif  // FRAMEWORK_UI_SVG_IMAGE_H_
