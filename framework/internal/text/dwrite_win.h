// The Windows text engine over DirectWrite: system and application fonts,
// matching with fallback chains, language ranges, glyph images, shaping
// through text layouts and the system's rendering settings.
//
// THREAD-SAFETY: as every engine, called only under the System's mutex. The
// objects DirectWrite calls back (the text renderer, inline objects and the
// font-data owner) may be called on any thread and touch only their own
// atomics or the run collection under its mutex.
// LIFETIME: the engine lives for the process; the factory and the system
// collection are never released. Every other interface is held in a ComPtr.
#ifndef FRAMEWORK_INTERNAL_TEXT_DWRITE_WIN_H_
#define FRAMEWORK_INTERNAL_TEXT_DWRITE_WIN_H_

#include <windows.h>
#include <dwrite.h>
#include <dwrite_1.h>
#include <dwrite_2.h>
#include <dwrite_3.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "framework/base/error.h"
#include "framework/internal/text/engine.h"
#include "framework/internal/text/fastpath.h"
#include "framework/internal/text/fontpick.h"
#include "framework/internal/text/lang.h"

namespace vesk::text {

// One reference on a COM interface, released on every path.
template <typename T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(std::nullptr_t) {}
  ~ComPtr() { Reset(); }
  ComPtr(const ComPtr& o) : p_(o.p_) {
    if (p_) p_->AddRef();
  }
  ComPtr(ComPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  ComPtr& operator=(ComPtr o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  // Takes over a reference the caller owns.
  static ComPtr Adopt(T* p) {
    ComPtr c;
    c.p_ = p;
    return c;
  }
  // Adds a reference of its own.
  static ComPtr Share(T* p) {
    if (p) p->AddRef();
    return Adopt(p);
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // For out parameters: releases what is held first.
  T** put() {
    Reset();
    return &p_;
  }
  T* release() { return std::exchange(p_, nullptr); }
  void Reset() {
    if (p_) std::exchange(p_, nullptr)->Release();
  }
  // The object's interface U, or empty when it has none.
  template <typename U>
  ComPtr<U> As() const {
    ComPtr<U> out;
    if (p_ && FAILED(p_->QueryInterface(__uuidof(U), reinterpret_cast<void**>(out.put())))) out.Reset();
    return out;
  }

 private:
  T* p_ = nullptr;
};

// "<what> failed (HRESULT 0x8000ffff)".
std::string hresultText(HRESULT hr);

// The system folder, "C:\Windows\System32" when it cannot be read.
std::wstring systemDir();

// The fonts standing for the generic families on Windows.
const genericFonts& windowsGenericFonts();

struct formatKey {
  std::string list;
  std::string family;
  bool custom = false;
  int64_t weight = 400;
  bool italic = false;
  float size = 14;
  std::string lang;
  auto tie() const { return std::tie(list, family, custom, weight, italic, size, lang); }
  bool operator<(const formatKey& o) const { return tie() < o.tie(); }
};

struct faceKey {
  std::string family;
  bool custom = false;
  int64_t weight = 400;
  bool italic = false;
  auto tie() const { return std::tie(family, custom, weight, italic); }
  bool operator<(const faceKey& o) const { return tie() < o.tie(); }
};

struct dwFace {
  ComPtr<IDWriteFontFace> face;
  bool axis = false;
};

struct fontKey {
  IDWriteFontFace* face = nullptr;
  float size = 0;
  bool text = false;
  bool cell = false;
  auto tie() const { return std::tie(face, size, text, cell); }
  bool operator<(const fontKey& o) const { return tie() < o.tie(); }
};

// Per-glyph horizontal shifts of a cell Font, in layout units at its size.
using cellShifts = std::map<uint16_t, float>;

struct fontProperty {
  uint32_t id = 0;
  std::wstring value;
  std::wstring locale;
};

struct givenFace {
  ComPtr<IDWriteFontFaceReference> ref;
  std::vector<fontProperty> props;
};

struct appFont {
  ComPtr<IDWriteFontFile> file;
  std::vector<std::string> names;  // its own family names
  std::vector<std::string> gave;   // the names it was registered under
  std::vector<givenFace> given;    // its faces under the given name
};

// One glyph run recorded from a text layout's Draw.
struct dwRun {
  ComPtr<IDWriteFontFace> face;
  float size = 0;
  bool rtl = false;
  uint32_t pos = 0;
  uint32_t n = 0;
  std::vector<uint16_t> glyphs;
  std::vector<float> advances;
  std::vector<DWRITE_GLYPH_OFFSET> offsets;
  std::vector<uint16_t> clusters;
};

class dwObject;

// The inline objects of one text layout; DirectWrite holds pointers into them
// until the layout is released, so they never move and go after it.
struct layoutObjects {
  std::unique_ptr<dwObject[]> records;
  size_t count = 0;
  layoutObjects();
  ~layoutObjects();
};

class dwrite : public engine,
               public fontForgetter,
               public unhinting,
               public shapingKeeper,
               public heightMeasurer {
 public:
  static Result<std::unique_ptr<dwrite>> make();
  ~dwrite() override;
  dwrite(const dwrite&) = delete;
  dwrite& operator=(const dwrite&) = delete;

  // engine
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

  // fontForgetter
  int64_t fontCount() override { return static_cast<int64_t>(fonts_.size()); }
  void forgetFonts() override;
  void releaseFonts() override;

  // unhinting
  bitmap unhintedGlyph(const text::Font& f, uint32_t id, float scale, float subpixel_x, Shade shade,
                       bool subpixel) override;

  // shapingKeeper
  void endFrame() override;
  void releaseShaping() override;

  // heightMeasurer
  measured measureWrappedLines(std::span<const int32_t> runes, const Style& style, float width, bool rtl,
                               bool no_break_words) override;

 private:
  dwrite() = default;

  // Families and matching.
  bool has(IDWriteFontCollection* collection, const std::string& name);
  bool hasSystem(const std::string& name);
  familyPick family(const std::string& list);
  std::wstring localeName(std::string_view tag) const;
  IDWriteFontCollection* collectionOf(bool custom) const;
  IDWriteTextFormat* format(const Style& s);
  IDWriteFontFallback* fallback(const std::string& list);
  const dwFace& face(const std::string& name, bool custom, int64_t weight, bool italic);
  ComPtr<IDWriteFontFace> matchFace(IDWriteFontCollection* collection, const std::string& name, int64_t weight,
                                    bool italic);
  ComPtr<IDWriteFontFace> weightInstance(IDWriteFontFace* face, int64_t weight);
  std::shared_ptr<text::Font> fontOf(IDWriteFontFace* face, bool text, bool cell, float size);
  bool isThin(IDWriteFontFace* face);
  static bool isColor(IDWriteFontFace* face);

  // Application fonts.
  Result<ComPtr<IDWriteFontSet>> fileSet(IDWriteFontFile* file);
  Result<ComPtr<IDWriteFontSet>> newFontSet(const std::vector<const appFont*>& fonts);
  Result<ComPtr<IDWriteFontCollection1>> collectionFromSet(IDWriteFontSet* set);
  std::vector<givenFace> givenFaces(IDWriteFontSet* set, const std::string& name);

  // Languages.
  const wchar_t* userHan();

  // Glyph images.
  bitmap hinted(const text::Font& f, uint32_t id, float scale, float x, bool subpixel, bool unhinted);
  bool usesIntegerPPEM(const text::Font& f);
  ComPtr<IDWriteGlyphRunAnalysis> analyzeAs(const DWRITE_GLYPH_RUN& run, DWRITE_RENDERING_MODE1 mode,
                                            DWRITE_GRID_FIT_MODE grid, bool clear_type, float x, float y,
                                            RECT& bounds);
  bool alpha(IDWriteGlyphRunAnalysis* a, const RECT& bounds, std::vector<uint8_t>& out);
  bool subpixels(IDWriteGlyphRunAnalysis* a, const RECT& bounds, std::vector<uint8_t>& out);
  std::optional<bitmap> colorGlyph(const DWRITE_GLYPH_RUN& run, float x);

 public:
  // Also used by shaping: the plain stand-in of a colour-font glyph outside an
  // emoji cluster.
  std::pair<std::shared_ptr<text::Font>, uint16_t> textGlyph(std::u16string_view cluster, uint16_t id, bool single,
                                                            float advance, const dwRun& run);

 private:
  // Rendering settings.
  void settings();
  std::pair<DWRITE_RENDERING_MODE1, DWRITE_GRID_FIT_MODE> mode(const text::Font& f, float scale);

  // Shaping (dwrite_objects_win.cpp).
  std::span<shapedLine> shapeText(std::span<const int32_t> runes, const Style& style, std::span<const Span> spans,
                                  float width, bool rtl, bool no_break_words);
  std::pair<shapedRun, float> run(IDWriteTextLayout* layout, std::u16string_view text,
                                  std::span<const int64_t> index, float x, const dwRun& r);
  void tabRuns(IDWriteTextLayout* layout, std::u16string_view text, std::vector<dwRun>& runs);
  void setObjects(layoutObjects& objects, IDWriteTextLayout* layout, std::span<const Span> spans,
                  std::span<const uint32_t> offs);
  void objectRuns(IDWriteTextLayout* layout, std::span<shapedLine> lines, std::span<const uint32_t> ends,
                  std::span<const Span> spans, std::span<const uint32_t> offs, std::span<const int64_t> index);
  void typeset(layoutObjects& objects, IDWriteTextLayout* layout, std::span<const Span> spans,
               std::span<const int32_t> runes, const Style& style);
  void weightAxes(IDWriteTextLayout* layout, std::span<const Span> spans, std::span<const int32_t> runes,
                  std::span<const uint32_t> offs, const Style& style);
  void spacing(IDWriteTextLayout* layout, bool set, DWRITE_TEXT_RANGE range, float letter_spacing);
  void typography(IDWriteTextLayout* layout, std::string_view features, DWRITE_TEXT_RANGE range);

  // The fast paths (numbers_win.cpp, wrap_win.cpp).
  formatKey keyOf(const Style& s);
  std::span<shapedLine> shapeASCIIPath(std::span<const int32_t> runes, const Style& style, float width);
  std::span<shapedLine> wrapWholePath(std::span<const int32_t> runes, const Style& style, float width);
  uint64_t textHash(std::span<const int32_t> runes) const;
  keptWhole* keptFor(const formatKey& key, std::span<const int32_t> runes);
  // Korean lines re-broken between words (wrap_win.cpp).
  std::span<shapedLine> keepWords(IDWriteTextLayout* layout, std::span<const int32_t> runes,
                                  std::span<const Span> spans, bool rtl, float max_width, const Style& style,
                                  bool no_break_words, std::span<const DWRITE_LINE_METRICS> lines,
                                  std::span<const int64_t> index);

  shapeScratch scratch_;
  nativeFonts native_;
  IDWriteFactory* factory_ = nullptr;
  ComPtr<IDWriteFactory2> factory2_;
  ComPtr<IDWriteFactory3> factory3_;
  ComPtr<IDWriteFactory5> factory5_;
  IDWriteFontCollection* system_ = nullptr;
  std::wstring locale_;  // with its NUL
  std::wstring han_;
  bool hasHan_ = false;
  bool hanRead_ = false;
  std::unordered_map<std::string, bool> exists_;
  std::unordered_map<std::string, familyPick> picks_;
  std::map<formatKey, ComPtr<IDWriteTextFormat>> formats_;
  std::unordered_map<std::string, ComPtr<IDWriteFontFallback>> fallbacks_;
  std::map<faceKey, dwFace> faces_;
  std::map<fontKey, std::shared_ptr<text::Font>> fonts_;
  std::map<formatKey, asciiFont> ascii_;
  std::map<std::pair<formatKey, uint64_t>, keptWhole> wholes_;
  std::map<formatKey, wrapFont> wrapFonts_;
  uint64_t textSeed_ = 0;
  uint64_t frame_ = 0;
  std::unordered_map<IDWriteFontFace*, bool> thin_;
  // Plain and cell fonts standing in for colour glyphs, held for the layouts
  // whose glyphs point at them.
  std::unordered_map<const text::Font*, std::shared_ptr<text::Font>> standIns_;

  bool settingsRead_ = false;
  ComPtr<IDWriteRenderingParams> params_;
  scene::TextParams text_{};
  bool clearType_ = false;
  bool bgr_ = false;
  float clearLevel_ = 1;
  bool aliased_ = false;

  ComPtr<IDWriteInMemoryFontFileLoader> loader_;
  std::vector<appFont> app_;
  ComPtr<IDWriteFontCollection1> custom_;
  familyAliases aliases_;
  std::vector<std::string> names_;

  std::vector<uint8_t> scratch3_;  // three-byte textures; only grows
  std::vector<uint32_t> firsts_;   // cluster starts of one run; only grows
};

// The English entry of a localized string list; "" on failure.
std::string englishName(IDWriteLocalizedStrings* strings);

}  // namespace vesk::text

#endif  // FRAMEWORK_INTERNAL_TEXT_DWRITE_WIN_H_
