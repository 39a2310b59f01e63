// The text engine's one service object: lays text out on request, caches fonts
// and finished layouts that age frame by frame, and keeps the generation number
// that tells stale layouts from current ones.
//
// THREAD-SAFETY: every public operation may be called from any thread; each
// takes mu_ once for its whole run and works through the ...Locked internals,
// so nothing re-enters. The engine is only called with mu_ held. Layouts handed
// out are immutable and are read without the lock.
#ifndef FRAMEWORK_INTERNAL_TEXT_SYSTEM_H_
#define FRAMEWORK_INTERNAL_TEXT_SYSTEM_H_

#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "framework/internal/text/edit.h"
#include "framework/internal/text/engine.h"
#include "framework/internal/text/layout.h"
#include "framework/internal/text/paragraph.h"
#include "framework/internal/text/raster.h"
#include "framework/internal/text/stub.h"

namespace vesk::text {

// Linear light of each 8-bit sRGB value (entry i for i/255); glyph painting
// weighs text colours with it.
extern const std::array<float, 256> LinearSRGB;

struct metrics {
  float ascent = 0;
  float descent = 0;
  float lineHeight = 0;
};

// Ascent, descent and line height of |s| drawn with |f| (which may be absent or
// have no usable metrics: then 0.8 and 0.2 of the size).
metrics metricsOf(const text::Font* f, const Style& s);

// The process-wide list of application fonts, handed to the engine by the
// System when the hand-over is enabled. Nothing in this system adds to it.
struct appFont {
  std::vector<uint8_t> data;
  std::string family;
};
struct appFontRegistry {
  std::mutex mu;
  // Guarded by mu.
  std::vector<appFont> entries;
};
appFontRegistry& appFonts();

class System {
 public:
  using engineMaker = std::function<std::unique_ptr<engine>()>;

  // The process's System, made on the first call.
  static System& Shared();

  // A System whose engine |make| builds on first need; tests pass their own.
  explicit System(engineMaker make = newPlatformEngine);
  ~System();
  System(const System&) = delete;
  System& operator=(const System&) = delete;

  // A shared, immutable layout for |p|. |prev| is the layout this caller got
  // last time for the same piece of text, or null: its runes and lines may be
  // reused.
  std::shared_ptr<const text::Layout> LayoutFrom(const text::Layout* prev,
                                                 const text::Params& p);
  std::shared_ptr<const text::Layout> Layout(const text::Params& p);
  // Lays |p| out into the caller's own layout, reusing its storage; such a
  // layout never enters the cache.
  void LayoutInto(text::Layout& l, const text::Params& p);
  // The height of |p| without building lines, or nothing when it cannot be
  // measured that way (the caller lays the text out instead).
  std::optional<float> MeasureHeight(const text::Layout* prev, const text::Params& p);
  // A new layout that is not cached.
  std::shared_ptr<const text::Layout> Shape(const text::Params& p);
  metrics Metrics(const Style& s);
  uint64_t LayoutsMade();

  // Settings; each does nothing when the value equals the current one.
  void SetFontRendering(const std::string& a, const std::string& b, const std::string& c);
  void SetUIFamily(const std::string& name);
  void SetLanguage(const std::string& tag);
  // Install the pretty-breaking and tab-stop steps; call once before the first
  // request that uses Pretty or a TabSize.
  void UsePretty();
  void UseTabSize();
  // Resolves the default font, which starts the engine.
  void Preload();
  // Ends a frame: ages and evicts layouts, lets the engine drop per-frame state
  // and release faces of fonts that are gone.
  void EndFrame();
  void ReleaseShaping();

  // ---- Glyph and mask images (raster.cpp) ----
  // Frame protocol, on the painting thread: BeginFrame, TextParams, paint;
  // when Full, MakeRoom and paint again (at most twice more); EndFrame. An
  // image returned OK stays valid at its place until the next MakeRoom.
  //
  // The image of glyph |id| of |f| at device scale |scale| with the pen at
  // device x |x|; Left includes the whole pixel that placement carries.
  // |r| draws outlines (|stroke|) and shadows (|shadow|); may be empty.
  GlyphImage glyph(const std::shared_ptr<text::Font>& f, uint32_t id, Shade shade,
                   bool subpixel, bool hinted, uint16_t stroke, uint16_t shadow,
                   const strokeRasterizer& r, float scale, float x);
  void BeginFrame();
  // Whether an atlas (MaskFull: the mask atlas) ran out of room since the last
  // BeginFrame or MakeRoom; GlyphsLeftOut: a glyph found no room in the mask atlas.
  bool Full();
  bool MaskFull();
  bool GlyphsLeftOut();
  // Makes room in each atlas that ran out: evicts stale entries, grows,
  // repacks or resets. Entries may move.
  void MakeRoom();
  // The atlases scenes point at. Only the System changes them, under its
  // mutex; renderers read them after painting.
  std::shared_ptr<scene::Atlas> MaskAtlas();
  std::shared_ptr<scene::Atlas> ColorAtlas();
  // Appends the glyph quads of |l|'s visible lines to |dst|: the layout at
  // (dx, dy) layout units, |scale| device pixels per unit, then moved by the
  // device origin (ox, oy). Lines entirely above |clip_top| or below
  // |clip_bottom| (layout units, like Line.Y + dy) are skipped and counted;
  // returns that count. |color| holds red in its lowest byte, then green,
  // blue and alpha. Glyphs that stand more than four times their size left of
  // |clip_left| or right of |clip_right| (layout units, like Glyph.X + dx)
  // are left out, so that a long line in a narrow view costs what it shows.
  int64_t AppendGlyphs(std::vector<scene::Glyph>& dst, const text::Layout& l, Shade shade,
                       bool subpixel, bool hinted, uint16_t wide, float dx, float dy,
                       float scale, float ox, float oy, float clip_top, float clip_bottom,
                       uint32_t color, float clip_left = -std::numeric_limits<float>::infinity(),
                       float clip_right = std::numeric_limits<float>::infinity());
  // The snapped pen x of a glyph at |x|: the whole pixel its image is placed
  // from plus the subpixel offset it is drawn at. Without a font, |x|.
  float Origin(const std::shared_ptr<text::Font>& f, bool subpixel, float scale, float x);
  // The engine's snapped baseline of device y |y|.
  float Baseline(float y);
  // The engine's rendering parameters; records whether glyphs are drawn with
  // subpixel coverage for the rest of the frame.
  scene::TextParams TextParams();
  // The mask cached under |key|, made by |make| when it is neither cached nor
  // left out this frame. New masks go to the transient area (this frame
  // only), masks that recur within 8 frames to the persistent shelves. With
  // |report|, a mask that finds no room marks the mask atlas full. A maker
  // whose size is known beforehand (|w| x |h|) is not run when the atlas has
  // no room for it.
  GlyphImage mask(uint64_t key, const maskMaker& make, bool report, int64_t w = 0, int64_t h = 0);
  // Releases the persistent masks of |keys| from the current frame.
  void Unkeep(std::span<const uint64_t> keys);
  // Grows each time a transient mask is stored or served; read without the
  // mutex, before and after painting a part of a scene.
  uint64_t TransientUses() const;
  // Glyph |id| of |f| as a coverage bitmap of its own (one byte per pixel,
  // no atlas) at |scale| and subpixel offset |subpixel_x|; with |stroke| > 0
  // (capped at 128) the outline of that width centred on its edge. All zero
  // when there is nothing to draw.
  bitmap GlyphBitmap(const text::Font* f, uint32_t id, float scale, float subpixel_x,
                     float stroke);

  // The underline (kind 0 or 2) or strike-through (1) rectangles, in device
  // pixels, of glyphs [from, to) of line |line| of |l| drawn at (x, y) layout
  // units and |scale|: one per run of glyphs sharing a font. A positive
  // |thickness| (layout units) replaces the font's, on whole pixels; with
  // |with_offset| an underline's top sits |offset| below the snapped
  // baseline. Strokes may be empty (X0 >= X1 or Top >= Bottom).
  std::vector<Stroke> Decorate(const text::Layout* l, int64_t line, int64_t from, int64_t to,
                               Decoration kind, bool with_offset, float x, float y, float scale,
                               float thickness, float offset);

  // The caches as they stand, for tests; only while no other thread uses the
  // System.
  const rasterState& rasterForTesting() const { return raster_; }
  uint64_t frameForTesting() const { return frame_; }

 private:
  struct cached {
    text::Layout layout;  // Handed out through an aliasing pointer to the entry.
    uint64_t hash = 0;
    uint32_t used = 0;   // Low 32 bits of frame_ when last handed out.
    int64_t bytes = 0;   // Estimate; 64 bits since huge texts overflow 32.
    cached* prev = nullptr;
    cached* next = nullptr;
    std::shared_ptr<cached> same;  // Next entry of the hash chain.
  };
  struct fontKey {
    std::string family;
    float size = 0;
    int64_t weight = 0;
    bool italic = false;
    bool operator==(const fontKey&) const = default;
  };
  struct fontKeyHash {
    size_t operator()(const fontKey& k) const;
  };
  struct markKey {
    Style style;
    std::string mark;
    bool rtl = false;
    bool space = false;
    bool operator==(const markKey&) const = default;
  };
  struct markKeyHash {
    size_t operator()(const markKey& k) const;
  };

  // Pass state of one layout (the paragraph pass).
  struct passState {
    const text::Params* p = nullptr;
    text::Layout* l = nullptr;
    std::span<const int32_t> runes;
    std::span<const Span> spans;
    Style style;
    float y = 0;
    int64_t budget = -1;  // Lines still allowed; -1: unlimited.
    bool more = false;    // More paragraphs follow this one.
    std::span<const int32_t> after;
    std::shared_ptr<std::vector<Glyph>>* glyphBuf = nullptr;
    std::vector<Line>* lines = nullptr;
  };
  struct paraResult {
    bool truncated = false;
    bool afterUsed = false;
  };

  engine& engineLocked();
  void startLocked();
  std::shared_ptr<text::Font> fontLocked(const Style& s);
  void takeAppFontsLocked();
  void fontsChangedLocked();
  void forgetAllLocked(fontForgetter& f);
  void clearLayoutsLocked();
  // The chain slot owning the entry for |p|, or null.
  std::shared_ptr<cached>* findLayoutLocked(uint64_t hash, const text::Params& p);
  void putLayoutLocked(std::shared_ptr<cached> e);
  void useLayoutLocked(cached* e);
  void unlinkLayoutLocked(cached* e);
  void removeLayoutLocked(cached* e);
  bool overLayoutBudgetLocked(int64_t extra) const;
  bool roomBesideLiveLocked(int64_t bytes) const;
  uint32_t ageOf(const cached* e) const;
  bool isCurrent(const text::Layout& l) const;
  std::shared_ptr<cached> layoutWithRunesLocked(SharedBuf<int32_t> runes, const text::Params& p);
  std::shared_ptr<const text::Layout> handOut(const std::shared_ptr<cached>& e) const;

  // The paragraph pass (paragraph.cpp).
  void populateLayoutLocked(text::Layout& l, const SharedBuf<int32_t>& runes,
                            std::shared_ptr<std::vector<Glyph>>* glyph_buf,
                            const text::Params& p);
  paraResult paragraphLocked(int64_t first, int64_t end, const metrics& base, passState& st,
                             bool with_after);
  void breakLinesLocked(std::span<const int32_t> runes, std::span<const Span> spans, bool rtl,
                        bool no_break_words, float wrap, float indent, const Style& style,
                        bool break_all, const softHyphens* hyphens,
                        std::vector<shapedLine>& out);
  // The re-break checks of the batched breaking: each may replace |l| by a
  // shorter line, which then ends the batch.
  bool hyphenRebreakLocked(std::span<const int32_t> runes, std::span<const Span> spans, bool rtl,
                           bool no_break_words, float width, const Style& style,
                           const softHyphens& h, bool is_padded, shapedLine& l);
  bool padRebreakLocked(std::span<const int32_t> runes, std::span<const Span> spans, bool rtl,
                        bool no_break_words, float width, const Style& style, shapedLine& l);
  // The line with its soft hyphens hidden, and the visible hyphen shown when
  // |shown|; its runs and glyphs move to the pass's own storage.
  shapedLine placeHyphensLocked(const shapedLine& l, bool shown, bool rtl,
                                std::span<const int32_t> runes, const softHyphens& h);
  // Truncation (ellipsis.cpp): the line from |start| of a paragraph cut to fit
  // |x| with the mark after it.
  shapedLine ellipsizeLocked(std::span<const int32_t> runes, std::span<const Span> spans,
                             int64_t start, bool rtl, float x, const passState& st);
  float markWidthLocked(std::span<const int32_t> mark, bool rtl, const passState& st);
  const std::vector<float>& clusterAdvancesLocked(std::span<const int32_t> runes,
                                                  std::span<const Span> spans, bool rtl,
                                                  const passState& st);
  shapedLine candidateLocked(std::span<const int32_t> rest, int64_t cut, int64_t start, bool rtl,
                             const passState& st);
  Line lineLocked(const shapedLine& sl, int64_t t, std::span<const Span> spans,
                  const metrics& base, bool rtl, passState& st, std::span<Glyph>& block);
  Line plainLineLocked(const shapedLine& sl, int64_t t, int64_t vis, const metrics& base,
                       passState& st, std::span<Glyph>& block, Line& ln);
  void alignLocked(passState& st, float indent, bool after_used);
  // Storage for |count| glyphs of one paragraph, kept alive by the layout.
  std::span<Glyph> takeGlyphsLocked(passState& st, size_t count);
  float tabStopLocked(const Style& s);

  // Glyph cache internals (raster.cpp).
 public:
  // Room for a w × h image in atlas |c| (0 mask, 1 colour); a failure is
  // recorded for Full and MakeRoom. Only for stroke rasterisers, which run
  // under the mutex.
  scene::AllocResult allocLocked(int c, int64_t w, int64_t h);

 private:
  placed placeLocked(const std::shared_ptr<text::Font>& f, bool subpixel, float scale, double x);
  placed placeScaledLocked(const std::shared_ptr<text::Font>& f, uint32_t key_scale,
                           bool subpixel, double x);
  const placement& loadPlaceLocked(const placeKey& k);
  GlyphImage glyphMissLocked(uint8_t slot, glyphKey key, int64_t n, float scale,
                             const strokeRasterizer& r);
  GlyphImage rasterizeLocked(const glyphKey& key, float scale, float offset);
  void clearFrameLocked();
  void makeRoomLocked(int c);
  void dropGlyphsLocked();
  void ageMasksLocked();

  systemMutex mu_;
  // Guarded by mu_.
  engineMaker make_;
  std::unique_ptr<engine> eng_;
  // After the engine: its glyph keys hold Fonts, which go before the engine.
  rasterState raster_;
  std::string uiFamily_;
  std::optional<std::array<std::string, 3>> rendering_;
  std::string lang_;
  bool apart_ = false;  // Application-font hand-over; never enabled here.
  int64_t appFonts_ = 0;
  std::unordered_map<fontKey, std::shared_ptr<text::Font>, fontKeyHash> fonts_;
  std::unordered_map<uint64_t, std::shared_ptr<cached>> layouts_;
  int64_t layoutCount_ = 0;
  cached* oldest_ = nullptr;
  cached* newest_ = nullptr;
  int64_t layoutBytes_ = 0;
  uint64_t frame_ = 0;
  uint64_t made_ = 0;
  uint64_t gen_ = 0;

  // Paragraph pass scratch and width cache, reused from layout to layout.
  std::vector<int64_t> starts_;
  std::unordered_map<markKey, float, markKeyHash> marks_;
  std::vector<Span> spans_;
  std::vector<Span> clipped_;
  std::vector<Span> batchSpans_;
  std::vector<shapedLine> plines_;
  std::vector<shapedLine> batch_;
  std::vector<int32_t> afterRunes_;
  std::vector<int32_t> combined_;
  std::vector<Span> combinedSpans_;
  std::vector<Span> rebreakSpans_;
  std::vector<shapedLine> tryLines_;   // Balanced and pretty breaking.
  std::vector<shapedLine> bestLines_;
  std::vector<Span> prettySpans_;
  std::optional<softHyphens> hyphens_;       // The paragraph's.
  std::optional<softHyphens> afterHyphens_;  // The paragraph with its After runes.
  segmenter seg_;                            // Break positions of soft hyphens.
  std::vector<std::vector<Glyph>> placing_;  // A line's runs while hyphens are placed.
  // Runs and glyphs of lines the pass rebuilt (placed hyphens, truncations);
  // emptied at the start of every layout.
  scratchList<shapedRun> runStore_;
  scratchList<Glyph> glyphStore_;
  // Truncation scratch.
  std::vector<int32_t> markRunes_;
  std::vector<float> advances_;
  std::vector<int32_t> ellipsized_;
  std::vector<Span> restSpans_;
  std::vector<Span> candSpans_;
  std::vector<int64_t> keptStarts_;
  Boundaries bounds_;

  // Optional steps of the paragraph pass; a step whose hook is unset is
  // skipped. Only pretty_ and tabs_ are ever installed.
  std::function<bool(Line&, std::span<const int32_t>, float, float*)> justify_;
  std::function<void(System&, const paragraphInput&, std::vector<shapedLine>&)> pretty_;
  std::function<float(System&, const Style&)> tabs_;
  // Middle and start truncation: the line and whether the hook made it.
  std::function<std::pair<shapedLine, bool>(System&, std::span<const int32_t>,
                                            std::span<const Span>, int64_t, const Params&,
                                            float, bool)>
      inside_;

  friend void prettyLines(System& s, const paragraphInput& in, std::vector<shapedLine>& lines);
  friend void balance(System& s, const paragraphInput& in, std::vector<shapedLine>& lines);
  std::function<void(System&, const paragraphInput&, std::vector<shapedLine>&)> breakAll_;

};

// Re-breaks a paragraph whose last line is a single word; installed by
// UsePretty.
void prettyLines(System& s, const paragraphInput& in, std::vector<shapedLine>& lines);
// Narrows the wrap width as far as it goes without adding a line.
void balance(System& s, const paragraphInput& in, std::vector<shapedLine>& lines);

}  // namespace vesk::text

#endif  // FRAMEWORK_INTERNAL_TEXT_SYSTEM_H_
