// The SVG document API. Parse turns document bytes into a Doc, an immutable
// compiled picture; Doc::Draw paints it, fitted to the destination rectangle,
// over premultiplied RGBA pixels.
//
// THREAD-SAFETY: a Doc is a cheap copyable handle to immutable data; any number
// of threads may draw the same Doc at once. Each draw takes its own renderer
// from a process-wide pool. The Fonts provider is called on the drawing thread.
#ifndef FRAMEWORK_INTERNAL_SVG_SVG_H_
#define FRAMEWORK_INTERNAL_SVG_SVG_H_

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/base/error.h"
#include "framework/internal/svg/render.h"

namespace vesk::svg {

struct Font {
  std::string Family;  // the document's family list as written, or "serif"
  double Size = 16;    // pixels
  int Weight = 400;    // 1 to 1000
  bool Italic = false;
  double LetterSpacing = 0;  // pixels after each character
};

// Text coverage; the pen stands at (0, 0) on the baseline, y grows downwards.
struct Bitmap {
  int Left = 0, Top = 0;
  int W = 0, H = 0;
  std::vector<uint8_t> Pix;  // W x H coverage bytes, rows back to back
};

struct TextMetrics {
  double advance = 0, ascent = 0, descent = 0;
};

// Measures and rasterises text for documents; implemented by the UI over the
// text engine. Called from whichever thread draws.
class Fonts {
 public:
  virtual ~Fonts() = default;
  virtual TextMetrics Measure(std::string_view text, const Font& font) = 0;
  // With stroke > 0 the coverage of an outline of that width, else the glyphs.
  virtual Bitmap Rasterize(std::string_view text, const Font& font, double x, double stroke) = 0;
};

struct DrawOptions {
  std::array<uint8_t, 4> Current{0, 0, 0, 255};  // what currentColor paints, straight R, G, B, A
  bool Stretch = false;
  bool Dark = false;
  svg::Fonts* Fonts = nullptr;
};

// A destination: pixel (x, y) of rect sits at pix[(y - rect.y0) * stride +
// (x - rect.x0) * 4], premultiplied R, G, B, A.
struct Image {
  std::span<uint8_t> pix;
  int stride = 0;
  irect rect;
};

struct docData;

class Doc {
 public:
  Doc() = default;

  // Paints the document fitted into dst's rectangle over its pixels.
  void Draw(const Image& dst, const DrawOptions& opts) const;
  std::pair<double, double> Size() const;
  bool UsesCurrentColor() const;
  bool UsesColorScheme() const;
  // Unsupported features the document uses, sorted byte-wise.
  const std::vector<std::string>& Unsupported() const;

  // The render trees; null when the root is not displayed.
  const node* Root() const;
  const node* Dark() const;
  box View() const;

 private:
  friend Result<Doc> Parse(std::string_view bytes);
  std::shared_ptr<const docData> d_;
};

Result<Doc> Parse(std::string_view bytes);

}  // namespace vesk::svg

#endif  // FRAMEWORK_INTERNAL_SVG_SVG_H_
