// Glyph images in the scene's atlases: the glyph cache with its direct-mapped
// fast cache, the mask cache for CPU-rasterised coverage masks, the placement
// of glyphs on the device pixel grid, and the records the System keeps for
// them. The System's entry points (system.h) run these under its mutex.
#ifndef FRAMEWORK_INTERNAL_TEXT_RASTER_H_
#define FRAMEWORK_INTERNAL_TEXT_RASTER_H_

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <span>
#include <vector>

#include "framework/internal/scene/atlas.h"
#include "framework/internal/text/engine.h"

namespace vesk::text {

class System;

// A glyph or mask image in one of the atlases.
struct GlyphImage {
  bool OK = false;        // An image exists.
  bool Colored = false;   // A colour glyph, in the colour atlas.
  bool Subpixel = false;  // Per-channel coverage, in the colour atlas.
  bool Thin = false;      // A mask glyph of a thin-stroked font.
  uint16_t X = 0;         // Top-left pixel in its atlas.
  uint16_t Y = 0;
  uint16_t W = 0;
  uint16_t H = 0;
  float Left = 0;  // From the pen on the baseline to the image's top-left.
  float Top = 0;
};

struct atlasEntry {
  GlyphImage img;
  uint64_t used = 0;  // The System's frame when last used.
};

// The identity of a glyph image. The key owns a reference to its font: a font
// that is gone could otherwise leave its address to a new one, which would
// then be handed the old font's images.
struct glyphKey {
  std::shared_ptr<text::Font> font;
  uint32_t id = 0;
  uint32_t scale = 0;  // Device scale × 256, rounded.
  uint8_t subX = 0;    // Subpixel position index.
  Shade shade = 0;
  bool subpixel = false;
  bool unhinted = false;
  uint16_t stroke = 0;  // Sixteenths of a pixel; 0 for none.
  uint16_t shadow = 0;  // Sixteenths of a pixel plus 1; 0 for none.
  bool operator==(const glyphKey&) const = default;
};
struct glyphKeyHash {
  size_t operator()(const glyphKey& k) const;
};

struct glyphFastEntry {
  glyphKey key;
  std::shared_ptr<atlasEntry> entry;  // None when the slot is empty.
};

struct placeKey {
  std::shared_ptr<text::Font> font;  // Owned for the same reason as glyphKey's.
  uint32_t scale = 0;
  bool subpixel = false;
  bool operator==(const placeKey&) const = default;
};
struct placeKeyHash {
  size_t operator()(const placeKey& k) const;
};

struct placement {
  int64_t n = 1;  // Horizontal glyph positions per pixel, 1..256.
  bool round = true;
};

// Where a pen x lands: subpixel position index, positions per pixel, and the
// whole pixel carried when rounding reaches the next pixel. ok is false for a
// pen x or scale that is not a finite, representable number.
struct placed {
  uint8_t subX = 0;
  int64_t n = 1;
  float carry = 0;
  bool ok = false;
};

// Draws a glyph's outline or shadow into an atlas (through System::allocLocked
// so that a failure is accounted). Arguments: the system, font, glyph id,
// shade, hinted, scale, subpixel offset and width in pixels.
using strokeRasterizer = std::function<GlyphImage(System&, const text::Font&, uint32_t, Shade,
                                                  bool, float, float, float)>;

// What a mask maker returns: one coverage byte per pixel, rows of w bytes.
struct maskPixels {
  int64_t w = 0;
  int64_t h = 0;
  std::vector<uint8_t> pix;
  // Pixels the maker keeps alive past the call, read instead of |pix| when
  // not empty: a large mask is then copied once, into the atlas.
  std::span<const uint8_t> view;
};
// Makes a mask. It runs under the System's mutex and must never call back
// into the System (debug and sanitizer builds abort when it does), since the
// mutex is not recursive: a maker that drew an SVG with text through a font
// provider over the System would deadlock.
using maskMaker = std::function<maskPixels()>;

// The System's mutex. Debug and sanitizer builds check that it is not taken
// by a mask maker running under it (which would deadlock).
class systemMutex {
 public:
  void lock();
  void unlock() { mu_.unlock(); }
  bool try_lock() { return mu_.try_lock(); }

 private:
  friend class makingGuard;
  std::mutex mu_;
};

// Marks the current thread as running a mask maker of |m|'s System.
class makingGuard {
 public:
  explicit makingGuard(const systemMutex& m);
  ~makingGuard();
  makingGuard(const makingGuard&) = delete;
  makingGuard& operator=(const makingGuard&) = delete;

 private:
  const systemMutex* prev_;
};

// Frames a glyph unused since is still kept by room making when space allows.
inline constexpr uint64_t kGlyphHorizon = 360;
// A mask must recur within this many frames to be kept persistently.
inline constexpr uint64_t kMaskRecurFrames = 8;

// The glyph and mask caches and the atlases, guarded by the System's mutex.
// Index 0 is the mask atlas, 1 the colour atlas.
struct rasterState {
  rasterState();

  std::unordered_map<glyphKey, std::shared_ptr<atlasEntry>, glyphKeyHash> glyphs;
  std::unique_ptr<std::array<glyphFastEntry, 256>> glyphFast;
  std::unordered_set<glyphKey, glyphKeyHash> outGlyphs;
  std::array<std::shared_ptr<scene::Atlas>, 2> atlas;
  std::array<bool, 2> full{};
  std::array<int64_t, 2> want{};
  std::array<scene::IPoint, 2> wantSize{};
  int64_t failed = 0;
  bool glyphsOut = false;
  bool subpixel = false;
  int64_t rooms = 0;

  std::unordered_map<placeKey, placement, placeKeyHash> places;
  placeKey lastPlaceKey;
  placement lastPlace;
  bool hasLastPlace = false;

  std::unordered_map<uint64_t, atlasEntry> masks;
  std::unordered_map<uint64_t, GlyphImage> transient;
  std::unordered_map<uint64_t, uint64_t> recent;
  std::unordered_set<uint64_t> outMasks;
  std::atomic<uint64_t> transientUses{0};
};

// The shade a font's images are keyed and drawn with.
Shade shadeFor(const text::Font& f, Shade s);
// The fast-cache slot of a key.
uint8_t fastSlot(const text::Font* f, uint32_t id, uint8_t sub_x);
// The key scale of a device scale (256 × scale, rounded), or nothing when the
// scale is not a positive finite number whose key fits 32 bits.
bool keyScale(float scale, uint32_t& out);
// The subpixel position of pen x |x| with |p|.
placed placeWith(const placement& p, double x);

}  // namespace vesk::text

#endif  // FRAMEWORK_INTERNAL_TEXT_RASTER_H_
