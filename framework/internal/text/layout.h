// The records that the text engine and its callers speak in: the layout request
// (Params with its base Style and the byte-encoded Spans), the finished Layout
// with its Lines and Glyphs, and the resolved Font.
//
// Positions are rune indices into Layout::Runes; lengths are in the caller's
// layout units. A Layout handed out by the System's cache is shared and never
// changed once built (the lazily made caret data and extra record aside), so
// any thread may read it without locks.
#ifndef FRAMEWORK_INTERNAL_TEXT_LAYOUT_H_
#define FRAMEWORK_INTERNAL_TEXT_LAYOUT_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace vesk::text {

struct Font;
struct lineCaret;  // Built by the caret queries on first use (caret.cpp).

// Which side of a line wrap or direction change a caret belongs to.
using Affinity = uint8_t;
// With the rune at the index: at a soft wrap, the start of the next line.
inline constexpr Affinity kDownstream = 0;
// With the rune before the index: at a soft wrap, the end of the earlier line.
inline constexpr Affinity kUpstream = 1;

struct CaretPosition {
  int64_t Index = 0;  // Rune index, 0 to the rune count.
  text::Affinity Affinity = kDownstream;
  bool operator==(const CaretPosition&) const = default;
};

// A rectangle in layout coordinates.
struct Rect {
  float X = 0;
  float Y = 0;
  float W = 0;
  float H = 0;
  bool operator==(const Rect&) const = default;
};

// A half-open rune range.
struct Range {
  int64_t Start = 0;
  int64_t End = 0;
  bool operator==(const Range&) const = default;
};

// Holds a line's caret record, made once by whichever thread asks first. A copy
// starts empty: the record describes the glyphs of the line it was made for.
class caretSlot {
 public:
  caretSlot() = default;
  caretSlot(const caretSlot&) {}
  caretSlot& operator=(const caretSlot&) {
    reset();
    return *this;
  }
  ~caretSlot() { reset(); }

  // The record, or null before the first query.
  lineCaret* get() const { return p_.load(std::memory_order_acquire); }
  // Installs |c| unless a record is there already; returns the one in place.
  lineCaret* install(std::unique_ptr<lineCaret> c) const;
  // Only while no one else reads the line (the layout pass, realignment).
  void reset();

 private:
  mutable std::atomic<lineCaret*> p_{nullptr};
};

struct Style {
  std::string Family;  // Comma-separated family list; empty: the UI family.
  float Size = 0;      // 0 or less: 14.
  int64_t Weight = 0;  // 1..999; 0 or less: 400; 1000 or more: 999.
  bool Italic = false;
  float LineHeight = 0;  // Multiple of Size; 0 or less: the font's own.
  bool ExactLineHeight = false;
  float LetterSpacing = 0;
  std::string Features;  // "liga=0,kern".
  std::string Lang;      // BCP 47; empty: the System's language.
  float TabSize = 0;     // In spaces; 0 or less: the engine's own tabs.
  float tabStop = 0;     // Set by the layout pass; callers leave it 0.

  // The size fonts and metrics are resolved at.
  float FontSize() const { return Size > 0 ? Size : 14; }
  // The weight fonts are resolved at.
  int64_t weight() const {
    if (Weight <= 0) return 400;
    if (Weight >= 1000) return 999;
    return Weight;
  }
};

// Start and end follow each line's direction; left and right do not.
using Align = uint8_t;
inline constexpr Align kAlignStart = 0;
inline constexpr Align kAlignCenter = 1;
inline constexpr Align kAlignEnd = 2;
inline constexpr Align kAlignLeft = 3;
inline constexpr Align kAlignRight = 4;

struct Params {
  std::string Text;  // U+000A separates paragraphs.
  text::Style Style;
  float Width = 0;       // Wrap width; 0 or less (or NaN): none.
  int64_t MaxLines = 0;  // 0 or less: no limit.
  std::string Ellipsis;
  bool TruncateMiddle = false;
  bool TruncateStart = false;
  bool NoWrap = false;
  text::Align Align = kAlignStart;
  bool RTL = false;  // Direction of paragraphs without a strong letter.
  bool KeepSpaces = false;
  bool NoBreakWords = false;
  bool BreakAll = false;
  float Indent = 0;  // First-line indent; negative counts as 0.
  bool Justify = false;
  bool Balance = false;
  bool Pretty = false;
  std::string Spans;  // Encoded spans; empty: one style for the whole text.
  std::string After;  // Following text, context for the last paragraph only.
};

// Field by field: strings by content, floats by value (-0 equals +0, NaN never
// equals anything).
bool operator==(const Style& a, const Style& b);
bool operator==(const Params& a, const Params& b);
// The same, but with Width, Justify, Balance, Pretty and BreakAll left out when
// |ignore_wrap| is set: what a realigned layout shares with its source.
bool equalParams(const Params& a, const Params& b, bool ignore_wrap);

struct Span {
  int64_t End = 0;  // Exclusive; the span starts at the previous span's end.
  std::string Family;
  float Size = 0;
  int64_t Weight = 0;
  bool Italic = false;
  bool Upright = false;
  float LetterSpacing = 0;
  bool SpacingSet = false;
  std::string Features;
  std::string Lang;
  float ObjectWidth = 0;  // Greater than 0: every rune is an inline box.
  float ObjectHeight = 0;
  float ObjectDescent = 0;
  float BaselineShift = 0;  // Positive raises.
  float PaddingX = 0;
  float PaddingStart = 0;
  bool Slice = false;
  bool OpenStart = false;
  bool OpenEnd = false;
  float MarginLeft = 0;
  float MarginRight = 0;
  bool MarginLogical = false;

  // The style the span's runes use over |base|.
  text::Style style(const text::Style& base) const;
};

// Decodes |data| into |out| (cleared first). Bad bytes end the decoding: the
// span being read is dropped and the ones before it are kept.
void DecodeSpansInto(std::string_view data, std::vector<Span>& out);
std::vector<Span> DecodeSpans(std::string_view data);

// The cache key hash of a request. ExactLineHeight and tabStop do not enter it.
uint64_t hashParams(const Params& p);
// The same from hashText(p), for requests that differ only outside the text.
uint64_t hashParams(const Params& p, uint64_t text_hash);
uint64_t hashText(const Params& p);
uint64_t hashStr(uint64_t seed, std::string_view s);

// Decodes UTF-8 into |out| (cleared first) with one U+FFFD per invalid byte, the
// same decoding as every other rune offset in the framework.
void DecodeRunes(std::string_view s, std::vector<int32_t>& out);

struct Glyph {
  text::Font* Font = nullptr;  // Kept alive by the layout holding the glyph.
  int64_t Cluster = 0;         // First rune of the cluster it renders.
  int64_t Runes = 0;           // Runes of that cluster.
  uint32_t ID = 0;             // Glyph index; 0 for an inline object.
  float Size = 0;
  float X = 0;  // Pen position after alignment.
  float Y = 0;  // Baseline.
  float Advance = 0;
  bool RTL = false;
  bool Object = false;
};

struct Line {
  float X = 0;  // Left edge of the content after alignment.
  float Y = 0;  // Top of the line box.
  float Width = 0;
  float Height = 0;
  float Baseline = 0;
  float Ascent = 0;
  float Descent = 0;
  float padding = 0;
  int64_t Start = 0;
  int64_t End = 0;  // Exclusive.
  bool RTL = false;
  std::span<const Glyph> Glyphs;  // Visual order; storage kept by the layout.
  caretSlot caret;

  // Whether the inline box of glyph |i| has its left-hand (|left|) or
  // right-hand edge on this line, and the edge's width; |spans| are the
  // layout's decoded spans.
  std::pair<bool, float> BoxEdge(std::span<const Span> spans, size_t i, bool left) const;
};

// A reference-counted buffer that layouts share. Once a layout is handed out
// its buffers are not changed; a buffer is refilled in place only while no one
// else holds it.
template <typename T>
class SharedBuf {
 public:
  SharedBuf() = default;

  size_t size() const { return store_ ? store_->size() : 0; }
  size_t capacity() const { return store_ ? store_->capacity() : 0; }
  bool empty() const { return size() == 0; }
  bool has() const { return store_ != nullptr; }
  const T* data() const { return store_ ? store_->data() : nullptr; }
  const T& operator[](size_t i) const { return (*store_)[i]; }
  const T* begin() const { return data(); }
  const T* end() const { return data() + size(); }
  const T& back() const { return store_->back(); }
  std::span<const T> span() const { return {data(), size()}; }
  bool SharesWith(const SharedBuf& o) const { return store_ && store_ == o.store_; }

  // Storage this holder alone may write, contents unspecified.
  std::vector<T>& Fresh() {
    if (!store_ || store_.use_count() > 1) store_ = std::make_shared<std::vector<T>>();
    return *store_;
  }
  // A private copy of the contents, sized exactly.
  std::vector<T>& Own() {
    auto copy = std::make_shared<std::vector<T>>();
    if (store_) {
      copy->reserve(store_->size());
      copy->assign(store_->begin(), store_->end());
    }
    store_ = std::move(copy);
    return *store_;
  }

 private:
  std::shared_ptr<std::vector<T>> store_;
};

// The left and right padding of the cluster of glyphs [first, next) of a line.
using caretPaddingFunc =
    std::function<std::optional<std::pair<float, float>>(const Line&, size_t first, size_t next)>;

struct layoutExtra {
  // Grapheme starts of the runes, then the rune count; made by the first caret
  // query that needs them (boundariesMade tells), cleared when laid out again.
  std::vector<int64_t> boundaries;
  std::atomic<bool> boundariesMade{false};
  caretPaddingFunc caretPadding;
  // Reusable glyph storage of a layout filled in place.
  std::shared_ptr<std::vector<Glyph>> glyphBuf;
};

struct Layout {
  text::Params Params;
  SharedBuf<int32_t> Runes;
  SharedBuf<Line> Lines;
  float Width = 0;
  float Height = 0;
  uint32_t gen = 0;  // System generation it was made in.
  bool Truncated = false;
  bool owned = false;  // Filled in place by LayoutInto; never cached.
  mutable std::shared_ptr<layoutExtra> extra;

  // What the lines point into: their glyph blocks and fonts.
  std::vector<std::shared_ptr<std::vector<Glyph>>> blocks;
  std::vector<std::shared_ptr<text::Font>> fonts;

  // Caret and selection queries (caret.cpp). They take no System lock; the
  // caret data they build on first use is made once per line even when two
  // threads ask at once, but a layout is meant for one thread (the UI thread).
  //
  // The caret for |p|: its x, the top of its line and the line's height.
  std::tuple<float, float, float> CaretAt(CaretPosition p) const;
  // The caret for a bare index, its line chosen by the index alone.
  std::tuple<float, float, float> Caret(int64_t index) const;
  // The caret stop nearest to |x| on the line at |y|.
  CaretPosition PositionAt(float x, float y) const;
  // One caret stop to the left (|dir| < 0) or right (|dir| > 0).
  CaretPosition MoveCaret(CaretPosition p, int dir) const;
  // Carets at the outer edges of padded inline boxes take in the padding.
  // Call before the first caret query; laying out again in place clears it.
  void EnablePaddedCarets() const;
  // Appends the rectangles showing runes [a, b) (either order) to |dst|; with
  // |to_end| the selection runs on through the break after the last line.
  std::vector<Rect> AppendSelection(std::vector<Rect> dst, int64_t a, int64_t b,
                                    bool to_end) const;
  // The rune ranges whose graphemes lie visually between two caret positions,
  // sorted and merged.
  std::vector<Range> SelectionRanges(CaretPosition p, CaretPosition q) const;
};

struct Font {
  float Size = 0;
  float Ascent = 0;  // 0 or less: no usable metrics.
  float Descent = 0;
  float LineGap = 0;
  uintptr_t native = 0;        // The engine's face, released when the Font is gone.
  std::shared_ptr<void> data;  // Engine-private.
  bool shaded = false;
  bool thin = false;
  bool thickens = false;
  bool color = false;
  bool integerPPEM = false;
  bool checkedPPEM = false;
  float underlineTop = 0;
  float underlineThick = 0;
  float strikeTop = 0;
  float strikeThick = 0;
};

}  // namespace vesk::text

#endif  // FRAMEWORK_INTERNAL_TEXT_LAYOUT_H_
