// The Linux engine's shaping state: one HarfBuzz font per face, the buffer
// and bidi object, the paragraphs kept shaped between calls and every list a
// shaping fills, kept from call to call so that steady-state layout does not
// allocate.
#ifndef FRAMEWORK_INTERNAL_TEXT_SHAPING_LINUX_H_
#define FRAMEWORK_INTERNAL_TEXT_SHAPING_LINUX_H_

#include <hb.h>
#include <unicode/ubidi.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "framework/internal/text/edit.h"
#include "framework/internal/text/freetype_linux.h"

namespace vesk::text {

// A stretch of runes shaped as one: one bidi level, script, style, language
// and face; an object item holds inline boxes and no face.
struct shapeItem {
  int64_t start = 0;
  int64_t end = 0;
  FT_Face face = nullptr;
  uint32_t style = 0;
  uint32_t lang = 0;
  hb_script_t script = HB_SCRIPT_COMMON;
  UBiDiLevel level = 0;
  bool object = false;
  size_t g0 = 0, g1 = 0;  // Its glyphs in visual order.
  // Whether its glyphs' clusters only rise (left to right) or only fall
  // (right to left), so that a line's share of them is one stretch.
  bool rising = false, falling = false;
};

// A glyph as HarfBuzz placed it, in layout units.
struct shapedGlyph {
  uint32_t id = 0;
  int64_t cluster = 0;
  float advance = 0;
  float dx = 0;
  float dy = 0;
  bool tab = false;
  bool hidden = false;  // A tab in a font without a space glyph.
  // HarfBuzz saw its cluster interact with the text before it: shaping the
  // two sides apart, or changing one of them, may change the other.
  bool joined = false;
};

// One paragraph analysed and shaped, before any breaking: what every width it
// is wrapped at shares. Paragraphs without spans are kept between calls, so
// that a new width only breaks again and an edit reshapes only what it touched.
struct shapedPara {
  std::vector<int32_t> text;  // Kept paragraphs: their runes.
  Style base;
  bool rtl = false;
  uint64_t used = 0;      // Frame of the last use.
  int64_t bidiRunes = 0;  // Runes that can lift a bidi level off the paragraph's.

  std::vector<Style> styles;        // 0: the base style; 1 + i: span i over it.
  std::vector<textFormat> formats;  // Per style (copies: the format cache may clear).
  std::vector<uint32_t> styleOf;    // Per rune.
  std::vector<std::string> langs;   // Distinct languages of this text.
  std::vector<hb_language_t> hbLangs;
  std::vector<uint32_t> langOf;         // Per rune.
  std::vector<UBiDiLevel> levels;       // Per rune.
  std::vector<hb_script_t> ownScripts;  // Per rune; invalid: common or inherited.
  std::vector<hb_script_t> scripts;     // Per rune, common and inherited resolved.
  std::vector<FT_Face> faceOf;          // Per rune.
  std::vector<bool> object;             // Per rune.
  std::vector<int64_t> graphemes;       // Cluster starts, then the rune count.
  std::vector<shapeItem> items;
  std::vector<shapedGlyph> glyphs;
  std::vector<float> width;        // Per rune: the advances of the cluster it starts, tabs aside.
  std::vector<bool> clusterStart;  // Per rune.
  std::vector<int64_t> clusters;   // Cluster starts, then the rune count.
  std::vector<bool> breaks;        // A line may start at rune i.
  bool breaksMade = false;
};

struct ftEngine::shaping {
  shaping() = default;
  ~shaping();
  shaping(const shaping&) = delete;
  shaping& operator=(const shaping&) = delete;

  std::map<FT_Face, hb_font_t*> fonts;
  hb_buffer_t* buf = nullptr;
  UBiDi* bidi = nullptr;
  segmenter seg;

  // Kept paragraphs, the most recently used last, and storage to reuse.
  std::vector<std::unique_ptr<shapedPara>> kept;
  int64_t keptRunes = 0;
  std::unique_ptr<shapedPara> spare;
  shapedPara work;   // A paragraph with spans, shaped for one call.
  shapedPara check;  // The whole-paragraph shaping a reshape is checked against.

  std::vector<shapedGlyph> piece;  // A reshaped stretch of an item.
  std::vector<int64_t> starts;     // The graphemes of a reshaped stretch.
  std::vector<std::pair<int64_t, int64_t>> lines;
  std::vector<std::pair<int64_t, float>> tabs;  // Each tab's rune and advance on its line.
  std::vector<shapeItem> pieces;  // One line's items, cut to it.
  std::vector<UBiDiLevel> pieceLevels;
  std::vector<int32_t> order;
  std::u16string units;
  std::vector<int64_t> unitRune;
  std::vector<shapedRun> runs;  // One line's runs before they move to the scratch.
  std::vector<std::shared_ptr<text::Font>> glyphFonts;
  std::u16string cluster16;
  std::vector<int64_t> clusterIndex;
  std::vector<hb_feature_t> features;
};

}  // namespace vesk::text

#endif  // FRAMEWORK_INTERNAL_TEXT_SHAPING_LINUX_H_
