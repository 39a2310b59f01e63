// The Linux text engine: fonts found through fontconfig, opened, measured and
// rasterised with FreeType. fontconfig's own aliases are not relied on (a
// hermetic or minimal configuration has none), so the generic families come
// from the engine's own table.
//
// THREAD-SAFETY: as every engine, called only under the System's mutex.
// LIFETIME: the engine owns the FreeType library, the fontconfig
// configuration and every face it opened. Each Font holds its own reference
// on its face, dropped in releaseFonts; an engine destroyed while Fonts are
// still held elsewhere leaves the library open rather than pull faces from
// under them.
#ifndef FRAMEWORK_INTERNAL_TEXT_FREETYPE_LINUX_H_
#define FRAMEWORK_INTERNAL_TEXT_FREETYPE_LINUX_H_

#include <ft2build.h>
#include FT_FREETYPE_H
#include <fontconfig/fontconfig.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "framework/base/error.h"
#include "framework/internal/text/engine.h"
#include "framework/internal/text/fastpath.h"
#include "framework/internal/text/fontpick.h"
#include "framework/internal/text/lang.h"

namespace vesk::text {

// The fonts standing for the generic families on Linux.
const genericFonts& linuxGenericFonts();

// A matched face and whether it is a variable-font instance made for the
// requested weight.
struct ftFace {
  FT_Face face = nullptr;
  bool axis = false;
};

// What shaping needs of a style: the primary face, the families that back it
// up (null: none) and the language (the user's locale when the style has none).
struct textFormat {
  familyPick family;
  ftFace primary;
  const std::vector<familyPick>* chain = nullptr;
  std::string lang;
};

struct shapedPara;
struct shapeItem;
struct shapedGlyph;

// What one format has learned of reshaping edits: results are checked against
// shaping the whole paragraph while learning and one in 256 after, and never
// reshaped again after one disagreement.
struct reshapeTrust {
  uint64_t reshapes = 0;
  uint64_t checked = 0;
  bool disagreed = false;
};

class ftEngine : public engine,
                 public fontForgetter,
                 public unhinting,
                 public fontRenderer,
                 public shapingKeeper,
                 public heightMeasurer {
 public:
  // Fails when FreeType cannot start or fontconfig finds not a single font.
  // |fonts_conf| empty: fontconfig's usual configuration (FONTCONFIG_FILE).
  static Result<std::unique_ptr<ftEngine>> make(const std::string& fonts_conf = "");
  ~ftEngine() override;
  ftEngine(const ftEngine&) = delete;
  ftEngine& operator=(const ftEngine&) = delete;

  // engine
  float baseline(float y) override;
  std::vector<Stroke> decorate(const decoRange& r) override;
  std::shared_ptr<text::Font> font(const Style& s) override;
  bitmap glyph(const text::Font& f, uint32_t id, float scale, float subpixel_x, Shade shade,
               bool subpixel) override;
  std::pair<int64_t, bool> positions(const text::Font& f, float scale, bool subpixel) override;
  Status registerFont(std::span<const uint8_t> data, std::string_view family) override;
  void resetScratch() override;
  // HarfBuzz shaping over items of one level, script, style, language and
  // face, broken greedily into lines at the line-break opportunities.
  std::span<shapedLine> shape(std::span<const int32_t> runes, const Style& style,
                              std::span<const Span> spans, float width, bool rtl,
                              bool no_break_words) override;
  std::pair<scene::TextParams, bool> textParams() override;

  // shapingKeeper: kept paragraphs age out after 8 frames without use.
  void endFrame() override;
  void releaseShaping() override;

  // heightMeasurer: only for a format whose whole-paragraph wrapping is trusted.
  measured measureWrappedLines(std::span<const int32_t> runes, const Style& style, float width,
                               bool rtl, bool no_break_words) override;

  // fontForgetter
  int64_t fontCount() override;
  void forgetFonts() override;
  void releaseFonts() override;

  // unhinting
  bitmap unhintedGlyph(const text::Font& f, uint32_t id, float scale, float subpixel_x,
                       Shade shade, bool subpixel) override;

  // fontRenderer: antialiasing ("gray", "none", "rgb", "bgr"), hinting
  // ("slight", "none", "full") and subpixel level ("0".."1"); empty strings
  // keep the defaults (gray, slight, 1). Unknown values count as empty.
  void setFontRendering(const std::string& antialias, const std::string& hinting,
                        const std::string& level) override;

  // Family existence, case-insensitive, cached.
  bool hasSystem(const std::string& name);
  familyPick family(const std::string& list);
  size_t pickCount() const { return picks_.size(); }

  // Matching and fallback.
  ftFace face(const std::string& family, bool custom, int64_t weight, bool italic);
  const textFormat* format(const Style& s);
  size_t formatCount() const { return formats_.size(); }
  // Languages whose sorted system fonts are kept.
  size_t sortedCount() const { return sorted_.size(); }
  // Registered family names in registration order.
  const std::vector<std::string>& registeredNames() const { return names_; }
  const std::vector<familyPick>* fallback(const std::string& list);
  // The face that shows |cluster|: the style's primary when it covers it, else
  // the first covering secondary, else the first covering face fontconfig
  // sorts for |lang|, in its family's face nearest to |weight| and |italic|
  // when that one covers it too; null when nothing covers it.
  FT_Face fallbackFace(const textFormat& f, std::string_view lang,
                       std::span<const int32_t> cluster, int64_t weight, bool italic);
  std::shared_ptr<text::Font> fontOf(FT_Face face, bool text, bool cell, float size);

  // The shaping path alone, with no fast path in front of it. A paragraph
  // without spans is kept shaped: asked again, at any width, it is only
  // broken again; asked after an edit, only the stretch the edit touched is
  // shaped again.
  std::span<shapedLine> shapeText(std::span<const int32_t> runes, const Style& style,
                                  std::span<const Span> spans, float width, bool rtl,
                                  bool no_break_words);

  // How kept paragraphs served shapeText: found as they were, made from an
  // earlier paragraph by reshaping an edit, reshapes that disagreed with
  // shaping the whole paragraph (whose result was used instead), and the
  // runes given to HarfBuzz in all.
  struct keptCounts {
    int64_t found = 0;
    int64_t reshaped = 0;
    int64_t disagreed = 0;
    int64_t shaped = 0;
  };
  const keptCounts& kept() const { return keptCounts_; }

  // Languages.
  const std::string& locale() const { return locale_; }
  // The user's Han-writing language, looked up once; empty when none.
  const std::string& userHan();

  // Glyph images of emoji and of plain presentation in colour fonts.
  std::pair<std::shared_ptr<text::Font>, uint32_t> textGlyph(std::span<const int32_t> cluster,
                                                            uint32_t id, bool single,
                                                            float advance,
                                                            const shapedRun& run);

 private:
  struct faceSource {
    std::string path;
    std::shared_ptr<const std::vector<uint8_t>> bytes;  // Application fonts.
    int64_t index = 0;
  };
  struct appFace {
    faceSource src;
    std::string family;  // Typographic family, else family, English.
  };
  struct appFont {
    std::vector<appFace> faces;
    std::vector<std::string> names;
    std::vector<std::string> gave;
    std::string target;  // Family its faces also carry; empty: none.
  };
  struct formatKey {
    std::string list, family;
    bool custom;
    int64_t weight;
    bool italic;
    float size;
    std::string lang;
    auto operator<=>(const formatKey&) const = default;
  };
  using faceKey = std::tuple<std::string, bool, int64_t, bool>;
  using fontKey = std::tuple<FT_Face, float, bool, bool>;

  ftEngine() = default;
  FT_Face open(const faceSource& src);
  bool has(bool custom, const std::string& name);
  std::vector<faceSource> familyFaces(bool custom, const std::string& name);
  FT_Face matchFace(bool custom, const std::string& family, int64_t weight, bool italic);
  FT_Face weightInstance(FT_Face face, int64_t weight);
  bool isThin(FT_Face face);
  struct sortedFace {
    faceSource src;
    FcCharSet* chars = nullptr;  // Owned.
  };
  const std::vector<sortedFace>& sortedFor(std::string_view lang);
  std::map<std::string, std::vector<faceSource>> customFamilies(const std::vector<appFont>& fonts);
  bitmap render(const text::Font& f, uint32_t id, float scale, float x, bool subpixel,
                bool unhinted);
  int32_t loadFlags(bool unhinted, bool lcd) const;
  std::optional<bitmap> colorLayers(FT_Face face, uint32_t id, float x, int32_t load);
  std::optional<bitmap> colorBitmap(FT_Face face, uint32_t id, float em);

  formatKey keyOf(const Style& s);
  uint64_t textHash(std::span<const int32_t> runes) const;
  keptWhole* keptFor(const formatKey& key, std::span<const int32_t> runes);

  struct shaping;
  // The paragraph analysis and item shaping behind shapeText, whole or
  // from a kept paragraph that shares the first |p| and last |q| runes.
  bool analyse(shapedPara& a, std::span<const int32_t> runes, const Style& base,
               std::span<const Span> spans, bool rtl);
  bool reshape(const shapedPara& from, shapedPara& to, std::span<const int32_t> runes,
               int64_t p, int64_t q);
  shapedPara* keptPara(std::span<const int32_t> runes, const Style& base, bool rtl);
  std::unique_ptr<shapedPara> takePara();
  void dropKept();
  FT_Face clusterFace(const shapedPara& a, std::span<const int32_t> cluster, uint32_t style,
                      uint32_t lang);
  void shapeRange(const shapedPara& a, std::span<const int32_t> runes, const shapeItem& it,
                  int64_t from, int64_t to, std::vector<shapedGlyph>& out);
  // Breaking and the lines of one analysed paragraph.
  std::span<shapedLine> lay(shapedPara& a, std::span<const int32_t> runes,
                            std::span<const Span> spans, float width, bool no_break_words);

  std::unique_ptr<shaping> sh_;
  std::map<formatKey, reshapeTrust> reshapes_;
  keptCounts keptCounts_;
  std::optional<FT_Face> emoji_;  // The colour emoji face, once looked up.
  std::map<formatKey, asciiFont> ascii_;
  std::map<formatKey, wrapFont> wrapFonts_;
  std::map<std::pair<formatKey, uint64_t>, keptWhole> wholes_;
  // The key of the kept paragraph last asked for: re-wrapping asks for it
  // again and again, and comparing its text is far cheaper than hashing it.
  std::optional<std::pair<formatKey, uint64_t>> lastWhole_;
  uint64_t frame_ = 0;
  uint64_t textSeed_ = 1;  // HarfBuzz fonts, the bidi object and reused lists.
  shaping& shaper();

  shapeScratch scratch_;
  nativeFonts native_;
  FT_Library lib_ = nullptr;
  FcConfig* config_ = nullptr;
  std::string locale_ = "en-US";
  std::string han_;
  bool hanRead_ = false;
  std::map<std::string, bool> exists_;
  std::map<std::string, familyPick> picks_;
  std::map<formatKey, textFormat> formats_;
  std::map<std::string, std::unique_ptr<std::vector<familyPick>>> fallbacks_;
  std::map<faceKey, ftFace> faces_;
  std::map<fontKey, std::shared_ptr<text::Font>> fonts_;
  std::map<FT_Face, bool> thin_;
  std::map<std::string, std::vector<sortedFace>> sorted_;
  // Language, rune, weight and italic.
  using systemPickKey = std::tuple<std::string, int32_t, int64_t, bool>;
  std::map<systemPickKey, FT_Face> systemPicks_;
  // Every face the engine opened, with where it came from; closed with the engine.
  std::map<std::pair<std::string, int64_t>, FT_Face> files_;
  std::map<FT_Face, faceSource> sources_;
  std::vector<FT_Face> owned_;
  // Application fonts, and the bytes they were read from (kept for the
  // engine's life; one copy per distinct font file).
  std::vector<appFont> app_;
  std::map<std::string, std::vector<faceSource>> custom_;
  familyAliases aliases_;
  std::vector<std::string> names_;
  std::vector<std::shared_ptr<const std::vector<uint8_t>>> kept_;
  // Rendering settings.
  std::string antialias_ = "gray";
  std::string hinting_ = "slight";
  float level_ = 1;
  std::vector<uint8_t> scratchPix_;  // Grows, never shrinks.
};

// The Linux platform engine, or the stub when FreeType or every font is
// missing; that case logs "vesk: %v: text will not show" once per call.
std::unique_ptr<engine> freetypeOrStub(const std::string& fonts_conf = "");

}  // namespace vesk::text

#endif  // FRAMEWORK_INTERNAL_TEXT_FREETYPE_LINUX_H_
