// The model of a text morph: the glyphs of the old text are captured, paired
// with the clusters of the new layout that carry the same characters, and for
// a progress t every glyph to draw is produced with its place, scale, opacity
// and colour. Paired clusters slide from the old place to the new one, old
// glyphs without a partner fade out where they stood, new ones fade in.
//
// Positions are in the text node's box: a glyph's pen position plus the
// node's content offset.
//
// THREAD-SAFETY: UI thread of one window; a morphPairs belongs to one node.
#ifndef FRAMEWORK_UI_MOTION_MORPH_H_
#define FRAMEWORK_UI_MOTION_MORPH_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "framework/internal/text/layout.h"
#include "framework/style/color.h"
#include "framework/ui/layout.h"

namespace vesk::ui {

// Pairing beyond these products of cluster and glyph counts would cost too
// much: the subsequence pass runs up to the first, the nearest-position pass
// up to the second, and beyond it nothing pairs.
inline constexpr uint64_t kMorphTableMax = 65536;
inline constexpr uint64_t kMorphNearMax = 1048576;

class textNode;

struct morphGlyph {
  // The characters of the glyph's cluster, [runesAt, runesAt + runesN) of the
  // list's rune store; only the first glyph of a cluster has them.
  bool hasRunes = false;
  uint32_t runesAt = 0, runesN = 0;
  std::shared_ptr<text::Font> font;
  uint32_t id = 0;
  float fontSize = 0;
  float size = 0;  // as shown: fontSize times the scale of a glyph in flight
  float x = 0, y = 0;
  style::Color color;
  float alpha = 1;
};

// Glyphs with the characters they carry; cleared lists keep their storage.
struct morphGlyphs {
  std::vector<morphGlyph> glyphs;
  std::vector<int32_t> runes;
  void clear() {
    glyphs.clear();
    runes.clear();
  }
  std::span<const int32_t> runesOf(const morphGlyph& g) const {
    if (!g.hasRunes) return {};
    return {runes.data() + g.runesAt, g.runesN};
  }
};

struct morphCluster {
  int64_t at = 0;  // first character in the layout's characters
  int64_t n = 0;
  float x = 0, y = 0, size = 0;
};

// The colour of the glyphs of the cluster at a character offset, resolved.
using morphColorFn = std::function<style::Color(int64_t)>;

// One glyph to draw at a progress.
struct morphDraw {
  const text::Glyph* glyph = nullptr;  // the text engine's record
  const std::shared_ptr<text::Font>* font = nullptr;
  std::span<const int32_t> runes;  // empty: not the first glyph of its cluster
  bool hasRunes = false;
  float tx = 0, ty = 0;  // where it ends
  float x = 0, y = 0;    // where it is now
  float scale = 1;
  float opacity = 1;
  style::Color color;
  uint8_t shade = 0;  // luminance class of the rasterisation
};
using morphSink = std::function<void(const morphDraw&)>;

// Appends the glyphs of |l| (none: nothing) to |dst|, offset by (ox, oy).
void glyphsOf(const text::Layout* l, const morphColorFn& color, morphGlyphs& dst, float ox, float oy);
// Fills |clusters| and |at| (one entry per character: the cluster starting
// there, or -1) for |l|.
void clustersOf(const text::Layout& l, std::vector<morphCluster>& clusters, std::vector<int32_t>& at);
// The raster scale of a glyph shown at scale |s|: 1 at 1, else the nearest
// quarter octave; the rest of the scale goes into the glyph's transform.
float rasterStep(float s);
// |t| of the way from |a| to |b| in premultiplied colour (Oklab when |lab|).
style::Color mixGlyph(bool lab, float t, const style::Color& a, const style::Color& b);

struct morphPairs {
  morphGlyphs from;
  bool snapped = false;
  // The old layout, where it was captured and its style: painted under and
  // over the glyphs while not snapped.
  std::shared_ptr<const text::Layout> old;
  float oldX = 0, oldY = 0;
  textStyle oldTS;
  // A frozen copy of the rich-text state the old layout was shown with (its
  // spans and looks, nothing hovered or pressed); none for plain text.
  std::shared_ptr<textNode> oldTN;
  // Where a snapshot is taken before it becomes |from|.
  morphGlyphs spare;
  std::shared_ptr<const text::Layout> cur;
  std::vector<morphCluster> curC;
  std::vector<int32_t> curAt;
  std::vector<int32_t> pairs;
  std::vector<uint8_t> taken;
  std::vector<int32_t> lcs;
  bool lab = false;
  // Scratch of the pairing: a key per old glyph and per cluster (the one
  // character, or a hash of several with the top bit set), and the free old
  // glyphs grouped by key, in position order within a key.
  std::vector<uint32_t> oldKey, newKey;
  std::vector<uint32_t> byKey;
  // Over byKey: the nearest entry still free to the left (shifted by one, 0
  // for none) and to the right (its size for none).
  std::vector<uint32_t> freeLeft, freeRight;
  // Where each key's run of byKey lies, by open addressing on the key.
  struct keyRun {
    uint32_t key = 0, lo = 0, hi = 0;
    bool used = false;
  };
  std::vector<keyRun> runs;

  // Pairs the old glyphs with the clusters of |l|; run whenever the layout to
  // paint is not cur.
  void pair(std::shared_ptr<const text::Layout> l);
  // Calls |sink| for every glyph to draw at |t| (already in [0, 1]).
  void each(const morphColorFn& color, const morphSink& sink, float ox, float oy, float t) const;
  // The glyphs each would draw at |t| that can be seen, rows top to bottom and
  // then left to right, in |dst| (cleared first).
  void shown(const morphColorFn& color, morphGlyphs& dst, float ox, float oy, float t) const;

 private:
  bool same(size_t k, const morphCluster& c) const;
  bool sameKeyed(size_t k, size_t j) const;
  void nearest();
  std::span<const int32_t> curRunes() const;
};

}  // namespace vesk::ui

#endif  // FRAMEWORK_UI_MOTION_MORPH_H_
