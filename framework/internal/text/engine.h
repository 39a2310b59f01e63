// The platform engine behind the text System: font resolution, shaping and
// wrapping, glyph images and decorations, plus the helpers that engines share
// (shaping scratch, deferred release of native faces, family and feature lists,
// UTF-16 conversion).
//
// THREAD-SAFETY: every engine operation is called with the System's mutex held,
// so engines keep no locks of their own. The one exception is the release of a
// Font that is gone, which may happen on any thread and only queues its native
// handle under deadFonts' own mutex.
#ifndef FRAMEWORK_INTERNAL_TEXT_ENGINE_H_
#define FRAMEWORK_INTERNAL_TEXT_ENGINE_H_

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/base/error.h"
#include "framework/internal/scene/scene.h"
#include "framework/internal/text/layout.h"

namespace vesk::text {

// One shaped run. Rune indices are relative to the runes given to shape.
struct shapedRun {
  std::shared_ptr<text::Font> font;  // May be absent.
  int64_t start = 0;
  int64_t end = 0;
  std::span<Glyph> glyphs;
};

struct shapedLine {
  int64_t start = 0;
  int64_t end = 0;
  std::span<shapedRun> runs;  // Visual order, left to right.
  int64_t mark = 0;           // Where a truncation mark stands; 0 from engines.
};

// One rasterised glyph; a width or height of 0 means no image.
struct bitmap {
  int64_t left = 0;
  int64_t top = 0;
  int64_t w = 0;
  int64_t h = 0;
  std::vector<uint8_t> pix;
  bool color = false;
  bool subpixel = false;
};

// 0..3 luminance classes, 4 thickened, 5 standalone bitmaps.
using Shade = uint8_t;
// 0 underline, 1 strike-through, 2 solid underline.
using Decoration = uint8_t;

struct decoRange {
  const Layout* l = nullptr;
  const Line* line = nullptr;
  int i = 0;
  int j = 0;
  const text::Font* font = nullptr;
  float x = 0;
  float y = 0;
  float shift = 0;
  float scale = 0;
  Decoration d = 0;
  bool solid = false;
  float offset = 0;
  bool hasOffset = false;
};

// One decoration rectangle in device pixels.
struct Stroke {
  float X0 = 0;
  float X1 = 0;
  float Top = 0;
  float Bottom = 0;
};

struct FontFamily {
  std::string Name;
  bool Monospaced = false;
  bool Registered = false;
};

struct feature {
  std::array<char, 4> tag{};
  uint32_t value = 0;
};

// A list handed out in pieces that stay where they are until reset: a piece
// never moves when later pieces are taken, so shaped results may point into
// each other across several shape calls of one layout.
template <typename T>
class scratchList {
 public:
  // n value-initialised elements.
  std::span<T> take(size_t n) {
    while (cur_ < blocks_.size() && blocks_[cur_].capacity() - blocks_[cur_].size() < n) {
      if (blocks_[cur_].empty() && blocks_[cur_].capacity() < n) break;
      ++cur_;
    }
    if (cur_ == blocks_.size()) {
      blocks_.emplace_back();
      size_t want = blocks_.size() > 1 ? blocks_[cur_ - 1].capacity() * 2 : 64;
      blocks_.back().reserve(std::max(want, n));
    } else if (blocks_[cur_].capacity() < n) {
      blocks_[cur_].reserve(n);  // Empty block: growing it moves nothing taken.
    }
    auto& b = blocks_[cur_];
    const size_t at = b.size();
    b.resize(at + n);
    return {b.data() + at, n};
  }
  size_t capacity() const {
    size_t c = 0;
    for (const auto& b : blocks_) c += b.capacity();
    return c;
  }
  void clear() {
    for (auto& b : blocks_) b.clear();
    cur_ = 0;
  }
  void drop() {
    blocks_.clear();
    blocks_.shrink_to_fit();
    cur_ = 0;
  }

 private:
  std::vector<std::vector<T>> blocks_;
  size_t cur_ = 0;
};

// Where engines build shape results; they stay valid until the next reset.
struct shapeScratch {
  scratchList<Glyph> glyphs;
  scratchList<shapedRun> runs;
  scratchList<shapedLine> lines;
};

// Empties the scratch; its storage is given back once it has grown past 4096
// glyphs, so one huge text does not pin memory.
void resetScratch(shapeScratch& s);

// Native faces of Fonts that are gone, waiting for the engine to release them
// under the System mutex.
struct deadFonts {
  std::mutex mu;
  // Guarded by mu.
  std::vector<uintptr_t> native;
  int64_t live = 0;
};

struct nativeFonts {
  std::shared_ptr<deadFonts> dead;
  std::vector<uintptr_t> out;  // Reused by releaseDead.
};

// Adopts |font| (holding a native face): when the last holder drops it, its
// handle is queued for releaseDead.
std::shared_ptr<text::Font> own(nativeFonts& n, std::unique_ptr<text::Font> font);
void add(deadFonts& d, uintptr_t handle);
// Appends every pending handle to |out| and empties the pending list.
void take(deadFonts& d, std::vector<uintptr_t>& out);
// Releases every pending handle in the order they were queued, outside the
// pending list's mutex.
void releaseDead(nativeFonts& n, const std::function<void(uintptr_t)>& release);

// "system-ui", "serif", "sans-serif", "monospace", or "" for a named family.
std::string generic(std::string_view name);
std::vector<std::string> familyList(std::string_view family);
// Malformed entries are skipped.
std::vector<feature> features(std::string_view s);
// UTF-16 of |runes| and, per code unit, the rune it came from, plus a final
// entry holding the rune count.
void utf16Text(std::span<const int32_t> runes, std::u16string& units,
               std::vector<int64_t>& index);
void appendUTF16(std::u16string& units, std::vector<int64_t>& index,
                 std::span<const int32_t> runes);

// Appends |run| to |out| cut where its glyphs' font changes, each piece with
// the font its glyphs are drawn from: a layout keeps only its runs' fonts, and
// a glyph whose font no run holds is never drawn. |owner| gives the owning
// reference of a glyph font other than the run's. A piece covers its glyphs'
// clusters up to the run's next cluster after them, or the run's end.
void splitByFont(const shapedRun& run,
                 const std::function<std::shared_ptr<text::Font>(const text::Font*)>& owner,
                 std::vector<shapedRun>& out);

class engine {
 public:
  virtual ~engine() = default;

  virtual std::vector<FontFamily> appFamilies() { return {}; }
  // |y| snapped to the device pixel grid.
  virtual float baseline(float y) = 0;
  virtual std::vector<Stroke> decorate(const decoRange& r) = 0;
  // The font for a style holding only family, size, weight and italic.
  virtual std::shared_ptr<text::Font> font(const Style& s) = 0;
  virtual bitmap glyph(const text::Font& f, uint32_t id, float scale, float subpixel_x,
                       Shade shade, bool subpixel) = 0;
  virtual bool join() { return false; }
  virtual std::pair<int64_t, bool> positions(const text::Font& f, float scale,
                                             bool subpixel) = 0;
  // Adds an application font; |family| empty: the font's own names.
  virtual Status registerFont(std::span<const uint8_t> data, std::string_view family) = 0;
  // Makes the shaping scratch reusable; called once at the start of each layout.
  virtual void resetScratch() = 0;
  // The lines of one paragraph (no U+000A inside) in reading order, wrapped at
  // |width| when it is greater than 0. Valid until the next resetScratch.
  virtual std::span<shapedLine> shape(std::span<const int32_t> runes, const Style& style,
                                      std::span<const Span> spans, float width, bool rtl,
                                      bool no_break_words) = 0;
  virtual std::function<std::vector<FontFamily>()> systemFamilies() {
    return [] { return std::vector<FontFamily>{}; };
  }
  virtual std::pair<scene::TextParams, bool> textParams() = 0;
};

// Optional capabilities, found with dynamic_cast where they are used.
class shapingKeeper {
 public:
  virtual ~shapingKeeper() = default;
  virtual void endFrame() = 0;
  virtual void releaseShaping() = 0;
};

class fontForgetter {
 public:
  virtual ~fontForgetter() = default;
  virtual int64_t fontCount() = 0;
  virtual void forgetFonts() = 0;
  virtual void releaseFonts() = 0;
};

struct measured {
  int64_t lines = 0;
  std::shared_ptr<text::Font> font;
  bool ok = false;
};

class heightMeasurer {
 public:
  virtual ~heightMeasurer() = default;
  virtual measured measureWrappedLines(std::span<const int32_t> runes, const Style& style,
                                       float width, bool rtl, bool no_break_words) = 0;
};

class unhinting {
 public:
  virtual ~unhinting() = default;
  virtual bitmap unhintedGlyph(const text::Font& f, uint32_t id, float scale,
                               float subpixel_x, Shade shade, bool subpixel) = 0;
};

class fontRenderer {
 public:
  virtual ~fontRenderer() = default;
  virtual void setFontRendering(const std::string& a, const std::string& b,
                                const std::string& c) = 0;
};

class uiFamilySetter {
 public:
  virtual ~uiFamilySetter() = default;
  virtual void setUIFamily(const std::string& name) = 0;
};

}  // namespace vesk::text

#endif  // FRAMEWORK_INTERNAL_TEXT_ENGINE_H_
