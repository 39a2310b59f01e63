// Shaping through DirectWrite text layouts: the recording text renderer, the
// inline objects, tabs, the dressing of a layout from the spans, and the
// conversion of the recorded glyph runs into shaped lines.
#include <algorithm>
#include <mutex>

#include "framework/base/utf16_win.h"
#include "framework/internal/text/dwrite_win.h"
#include "framework/internal/text/glyphs.h"
#include "framework/internal/text/wordkeep.h"

namespace vesk::text {

// One inline box. DirectWrite holds it by pointer while its layout lives; it
// counts nothing, since the records belong to their layoutObjects.
class dwObject final : public IDWriteInlineObject {
 public:
  // Width, height above the baseline and depth below it, filled by setObjects before the layout
  // sees the object. GetMetrics reports h + d as the height and h as the baseline: an object 12
  // high with a descent of 3 becomes a box 15 tall whose baseline lies 12 below its top.
  float w = 0, h = 0, d = 0;

  // Success hands out the pointer without counting it, in keeping with AddRef and Release below.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (IsEqualIID(iid, __uuidof(IUnknown)) || IsEqualIID(iid, __uuidof(IDWriteInlineObject))) {
      *out = static_cast<IDWriteInlineObject*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // The constant counts mean that no Release can delete the object. Its memory goes with the
  // records array, which must therefore outlive any layout holding the pointer.
  ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  // Painting does nothing here: objectRuns places the box later, from the layout's hit testing.
  HRESULT STDMETHODCALLTYPE Draw(void*, IDWriteTextRenderer*, FLOAT, FLOAT, WINBOOL, WINBOOL, IUnknown*) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetMetrics(DWRITE_INLINE_OBJECT_METRICS* m) override {
    m->width = w;
    m->height = h + d;
    m->baseline = h;
    m->supportsSideways = FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetOverhangMetrics(DWRITE_OVERHANG_METRICS* o) override {
    *o = DWRITE_OVERHANG_METRICS{0, 0, 0, 0};
    return S_OK;
  }
  // Neutral on both sides leaves it to the neighbouring text whether a line may break beside the
  // box.
  HRESULT STDMETHODCALLTYPE GetBreakConditions(DWRITE_BREAK_CONDITION* before, DWRITE_BREAK_CONDITION* after) override {
    *before = DWRITE_BREAK_CONDITION_NEUTRAL;
    *after = DWRITE_BREAK_CONDITION_NEUTRAL;
    return S_OK;
  }
};

// Defined here, where dwObject is a complete type, because destroying the array of records needs
// its full definition.
layoutObjects::layoutObjects() = default;
layoutObjects::~layoutObjects() = default;

namespace {

// Runs recorded by the renderer during one Draw; shapings never mix theirs,
// since the mutex is held from emptying the list to copying it out.
std::mutex g_collect_mu;
// Guarded by g_collect_mu.
std::vector<dwRun>* g_collected = new std::vector<dwRun>;

// Copies everything out of one drawn run, since DirectWrite's arrays are only good for the length
// of the callback. It appends to g_collected without locking: shapeText holds g_collect_mu around
// the whole Draw.
void collect(const DWRITE_GLYPH_RUN* glyph_run, const DWRITE_GLYPH_RUN_DESCRIPTION* description) {
  dwRun r;
  r.face = ComPtr<IDWriteFontFace>::Share(glyph_run->fontFace);
  r.size = glyph_run->fontEmSize;
  // Odd bidi levels run right to left: level 0 is left-to-right, 1 is right-to-left, and 2 is
  // left-to-right text nested in the latter.
  r.rtl = (glyph_run->bidiLevel & 1) != 0;
  if (description != nullptr) {
    r.pos = description->textPosition;
    r.n = description->stringLength;
  }
  const UINT32 count = glyph_run->glyphCount;
  // Missing indices or advances become zeros, so both vectors hold one entry per glyph and run can
  // index them without checks.
  if (glyph_run->glyphIndices != nullptr) r.glyphs.assign(glyph_run->glyphIndices, glyph_run->glyphIndices + count);
  else r.glyphs.assign(count, 0);
  if (glyph_run->glyphAdvances != nullptr)
    r.advances.assign(glyph_run->glyphAdvances, glyph_run->glyphAdvances + count);
  else r.advances.assign(count, 0.f);
  // Offsets, unlike the advances, stay empty when absent; run tests for that before reading them.
  if (glyph_run->glyphOffsets != nullptr) r.offsets.assign(glyph_run->glyphOffsets, glyph_run->glyphOffsets + count);
  // The cluster map has one entry per UTF-16 unit of the run: the index of the first glyph of that
  // unit's cluster. It stays empty without a description, a case that tabRuns and run handle
  // apart.
  if (description != nullptr && description->clusterMap != nullptr)
    r.clusters.assign(description->clusterMap, description->clusterMap + description->stringLength);
  g_collected->push_back(std::move(r));
}

// Records the glyph runs a text layout draws; one object for the process.
class textRenderer final : public IDWriteTextRenderer {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (IsEqualIID(iid, __uuidof(IUnknown)) || IsEqualIID(iid, __uuidof(IDWritePixelSnapping)) ||
        IsEqualIID(iid, __uuidof(IDWriteTextRenderer))) {
      *out = static_cast<IDWriteTextRenderer*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // The renderer lives for the process, so references to it are not counted.
  ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  // With snapping off, the identity transform and one pixel per DIP, the layout has no device grid
  // to round to and positions stay in its own units.
  HRESULT STDMETHODCALLTYPE IsPixelSnappingDisabled(void*, WINBOOL* disabled) override {
    *disabled = TRUE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetCurrentTransform(void*, DWRITE_MATRIX* m) override {
    *m = DWRITE_MATRIX{1, 0, 0, 1, 0, 0};
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetPixelsPerDip(void*, FLOAT* ppd) override {
    *ppd = 1.0f;
    return S_OK;
  }
  // The baseline origin is ignored; shapeText asks the layout for each run's x by hit testing
  // instead.
  HRESULT STDMETHODCALLTYPE DrawGlyphRun(void*, FLOAT, FLOAT, DWRITE_MEASURING_MODE, const DWRITE_GLYPH_RUN* run,
                                         const DWRITE_GLYPH_RUN_DESCRIPTION* description, IUnknown*) override {
    if (run != nullptr) collect(run, description);
    return S_OK;
  }
  // Underlines, strikethroughs and inline objects are accepted but not recorded. Returning a
  // failure from any of these would make Draw fail.
  HRESULT STDMETHODCALLTYPE DrawUnderline(void*, FLOAT, FLOAT, const DWRITE_UNDERLINE*, IUnknown*) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DrawStrikethrough(void*, FLOAT, FLOAT, const DWRITE_STRIKETHROUGH*, IUnknown*) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DrawInlineObject(void*, FLOAT, FLOAT, IDWriteInlineObject*, WINBOOL, WINBOOL,
                                             IUnknown*) override {
    return S_OK;
  }
};

// Built on first use and never destroyed. It keeps no state of its own, as the runs go to
// g_collected.
textRenderer* TheTextRenderer() {
  static textRenderer* r = new textRenderer;
  return r;
}

// Rune i begins at UTF-16 offset offs[i]; offs[count] is the text length.
std::vector<uint32_t> Offsets(std::span<const int32_t> runes) {
  // One entry more than there are runes, so that a range may end at the end of the text.
  std::vector<uint32_t> offs(runes.size() + 1, 0);
  for (size_t i = 0; i < runes.size(); ++i) {
    const auto r = static_cast<uint32_t>(runes[i]);
    // Only code points beyond the basic plane take two units: "a", U+1F600, "b" give 0, 1, 3, 4.
    // Values above 0x10FFFF, and negative ones, which the cast makes huge, count as one unit.
    offs[i + 1] = offs[i] + (r > 0xFFFF && r <= 0x10FFFF ? 2 : 1);
  }
  return offs;
}

// Turns the half-open rune range [i, j) into a UTF-16 start and length; it needs i <= j and both
// within |offs|. With offsets 0, 1, 3, 4, runes 1 to 2 become start 1, length 2.
DWRITE_TEXT_RANGE RangeOf(std::span<const uint32_t> offs, size_t i, size_t j) {
  return DWRITE_TEXT_RANGE{offs[i], offs[j] - offs[i]};
}

// Calls |f| with each span and its rune range, ranges never going backwards.
template <typename F>
void EachSpan(std::span<const Span> spans, size_t count, F&& f) {
  size_t start = 0;
  for (const Span& s : spans) {
    // With 10 runes, span ends of 4, 2 and 20 give the ranges 0-4, 4-4 and 4-10. A negative End is
    // taken as 0. Runes after the last span are not visited, so callers that need them handle the
    // tail themselves.
    const size_t end = std::clamp<size_t>(static_cast<size_t>(std::max<int64_t>(s.End, 0)), start, count);
    f(s, start, end);
    start = end;
  }
}

DWRITE_HIT_TEST_METRICS HitTest(IDWriteTextLayout* layout, uint32_t pos) {
  FLOAT x = 0, y = 0;
  // Zeroed at the start, so that the fields have defined values even if the hit test fails.
  DWRITE_HIT_TEST_METRICS m{};
  (void)layout->HitTestTextPosition(pos, FALSE, &x, &y, &m);
  return m;
}

// Where the text at |pos| begins: the left of its cluster in left-to-right
// text, the right in right-to-left text, whose glyphs run leftwards from it.
float LeadingX(IDWriteTextLayout* layout, uint32_t pos) {
  FLOAT x = 0, y = 0;
  DWRITE_HIT_TEST_METRICS m{};
  (void)layout->HitTestTextPosition(pos, FALSE, &x, &y, &m);
  return x;
}

}  // namespace

// Dressing a layout.

void dwrite::spacing(IDWriteTextLayout* layout, bool set, DWRITE_TEXT_RANGE range, float letter_spacing) {
  // A zero is skipped unless |set| says it was asked for, which lets a span put the spacing back
  // to none inside a style that has some.
  if (letter_spacing == 0 && !set) return;
  // Character spacing came with a later layout interface; where it is missing, the text keeps its
  // normal spacing.
  auto l1 = ComPtr<IDWriteTextLayout>::Share(layout).As<IDWriteTextLayout1>();
  if (l1) (void)l1->SetCharacterSpacing(0, letter_spacing, 0, range);
}

void dwrite::typography(IDWriteTextLayout* layout, std::string_view list, DWRITE_TEXT_RANGE range) {
  const std::vector<feature> fs = features(list);
  // An empty list leaves the range as it is, so a span without features keeps those of the style.
  // A span with features replaces the style's for its range, since a range holds one typography
  // object.
  if (fs.empty()) return;
  ComPtr<IDWriteTypography> t;
  if (FAILED(factory_->CreateTypography(t.put())) || !t) return;
  for (const auto& f : fs) {
    DWRITE_FONT_FEATURE df;
    // The tag is packed from exactly four characters, so each parsed feature must carry four.
    df.nameTag = static_cast<DWRITE_FONT_FEATURE_TAG>(DWRITE_MAKE_OPENTYPE_TAG(f.tag[0], f.tag[1], f.tag[2], f.tag[3]));
    df.parameter = f.value;
    (void)t->AddFontFeature(df);
  }
  (void)layout->SetTypography(t.get(), range);
}

void dwrite::weightAxes(IDWriteTextLayout* layout, std::span<const Span> spans, std::span<const int32_t> runes,
                        std::span<const uint32_t> offs, const Style& style) {
  // A stretch of runes [from, to) set in one face at one weight. |face| is borrowed from the
  // faces_ cache, and |axis| is true only where face() made a variable font instance for the
  // weight.
  struct segment {
    size_t from = 0, to = 0;
    int64_t weight = 400;
    IDWriteFontFace* face = nullptr;
    bool axis = false;
  };
  // An unset weight means 400, and larger ones stop at 999, the same bounds ClampWeight keeps for
  // the text format.
  const int64_t base_weight = style.Weight > 0 ? std::min<int64_t>(style.Weight, 999) : 400;
  const familyPick base_family = family(style.Family);
  const dwFace& base_face = face(base_family.name, base_family.custom, base_weight, style.Italic);
  const segment base{0, 0, base_weight, base_face.face.get(), base_face.axis};
  std::vector<segment> segments;
  size_t last_end = 0;
  EachSpan(spans, runes.size(), [&](const Span& s, size_t from, size_t to) {
    segment seg = base;
    seg.from = from;
    seg.to = to;
    // Only a span that changes family, weight or slant needs a face of its own; any other inherits
    // the base segment whole.
    if (!s.Family.empty() || s.Weight > 0 || s.Italic || s.Upright) {
      if (s.Weight > 0) seg.weight = std::min<int64_t>(s.Weight, 999);
      // A span without a family is matched in the style's family, so a span that is merely bold
      // still finds the right face.
      const familyPick f = family(s.Family.empty() ? style.Family : s.Family);
      const bool italic = s.style(style).Italic;
      const dwFace& df = face(f.name, f.custom, seg.weight, italic);
      seg.face = df.face.get();
      seg.axis = df.axis;
    }
    // Static faces are left out, as is a span that covers no runes. last_end still moves on, to
    // find where the tail begins.
    if (seg.axis && seg.from < seg.to) segments.push_back(seg);
    last_end = to;
  });
  // The text after the last span has the plain style. Without spans last_end is 0, and this one
  // segment covers the whole text.
  if (last_end < runes.size()) {
    segment tail = base;
    tail.from = last_end;
    tail.to = runes.size();
    if (tail.axis) segments.push_back(tail);
  }
  if (segments.empty()) return;
  // Setting axis values on a range needs the fourth revision of the layout interface. Without it
  // the weights asked for through the format and SetFontWeight are all there is.
  auto l4 = ComPtr<IDWriteTextLayout>::Share(layout).As<IDWriteTextLayout4>();
  if (!l4) return;
  for (const auto& seg : segments) {
    if (seg.face == nullptr) continue;
    std::vector<UINT32> cps(runes.begin() + static_cast<ptrdiff_t>(seg.from),
                            runes.begin() + static_cast<ptrdiff_t>(seg.to));
    std::vector<UINT16> ids(cps.size());
    if (FAILED(seg.face->GetGlyphIndices(cps.data(), static_cast<UINT32>(cps.size()), ids.data()))) continue;
    const DWRITE_FONT_AXIS_VALUE value{DWRITE_FONT_AXIS_TAG_WEIGHT, static_cast<FLOAT>(seg.weight)};
    // Characters the face lacks are set by fallback fonts, which get no value.
    size_t k = 0;
    while (k < ids.size()) {
      // Index 0 is the missing glyph. Indices 5, 7, 0, 9 give two calls, for characters 0-2 and
      // 3-4, and leave the third character alone.
      if (ids[k] == 0) {
        ++k;
        continue;
      }
      size_t e = k;
      while (e < ids.size() && ids[e] != 0) ++e;
      (void)l4->SetFontAxisValues(&value, 1, RangeOf(offs, seg.from + k, seg.from + e));
      k = e;
    }
  }
}

void dwrite::setObjects(layoutObjects& objects, IDWriteTextLayout* layout, std::span<const Span> spans,
                        std::span<const uint32_t> offs) {
  // |offs| holds one entry more than the runes.
  const size_t count = offs.size() - 1;
  size_t n = 0;
  // The first pass only counts. The layout keeps a pointer to each record, so the array is made at
  // its final size and must not move afterwards.
  EachSpan(spans, count, [&](const Span& s, size_t from, size_t to) {
    if (s.ObjectWidth > 0) n += to - from;
  });
  if (n == 0) return;
  objects.records = std::make_unique<dwObject[]>(n);
  objects.count = n;
  size_t next = 0;
  EachSpan(spans, count, [&](const Span& s, size_t from, size_t to) {
    if (s.ObjectWidth <= 0) return;
    // Every rune of an object span gets its own box of the full size: a span of three runes makes
    // three boxes.
    for (size_t j = from; j < to; ++j) {
      dwObject& o = objects.records[next++];
      o.w = s.ObjectWidth;
      o.h = s.ObjectHeight;
      o.d = s.ObjectDescent;
      (void)layout->SetInlineObject(&o, RangeOf(offs, j, j + 1));
    }
  });
}

void dwrite::typeset(layoutObjects& objects, IDWriteTextLayout* layout, std::span<const Span> spans,
                     std::span<const int32_t> runes, const Style& style) {
  const std::vector<uint32_t> offs = Offsets(runes);
  // The style's settings go in first and the spans' after them, because a later call on a layout
  // overrides an earlier one where their ranges overlap.
  weightAxes(layout, spans, runes, offs, style);
  const DWRITE_TEXT_RANGE all = RangeOf(offs, 0, runes.size());
  spacing(layout, false, all, style.LetterSpacing);
  typography(layout, style.Features, all);
  EachSpan(spans, runes.size(), [&](const Span& s, size_t from, size_t to) {
    const DWRITE_TEXT_RANGE range = RangeOf(offs, from, to);
    if (range.length == 0) return;
    if (!s.Family.empty()) {
      const familyPick f = family(s.Family);
      (void)layout->SetFontCollection(collectionOf(f.custom), range);
      // c_str would end at an embedded NUL and so name a different, shorter family; the empty name
      // is passed instead.
      const std::wstring name = f.name.find('\0') == std::string::npos ? Widen(f.name) : std::wstring();
      (void)layout->SetFontFamilyName(name.c_str(), range);
    }
    if (s.Weight > 0) (void)layout->SetFontWeight(static_cast<DWRITE_FONT_WEIGHT>(std::min<int64_t>(s.Weight, 999)), range);
    // Italic wins where a span has both flags. With neither, the slant comes from the style's
    // format.
    if (s.Italic) {
      (void)layout->SetFontStyle(DWRITE_FONT_STYLE_ITALIC, range);
    } else if (s.Upright) {
      (void)layout->SetFontStyle(DWRITE_FONT_STYLE_NORMAL, range);
    }
    if (s.Size > 0) (void)layout->SetFontSize(s.Size, range);
    spacing(layout, s.SpacingSet, range, s.LetterSpacing);
    typography(layout, s.Features, range);
  });
  // Locales steer which regional glyph forms and fallback fonts DirectWrite picks.
  for (const langRun& r : langRuns(runes, style.Lang, spans)) {
    const std::wstring locale = localeName(r.lang);
    (void)layout->SetLocaleName(locale.c_str(),
                                RangeOf(offs, static_cast<size_t>(r.start), static_cast<size_t>(r.end)));
  }
  // Skips the scan once it is known that the user has no Han language. Before the first lookup it
  // does scan, but userHan is called only if such runs exist, so other text never pays for reading
  // the system's settings. These locales overwrite those set just above.
  if (!hanRead_ || hasHan_) {
    const std::vector<langRun> han_runs = userHanRuns(runes, style.Lang, spans);
    if (!han_runs.empty()) {
      if (const wchar_t* han = userHan()) {
        for (const langRun& r : han_runs)
          (void)layout->SetLocaleName(han, RangeOf(offs, static_cast<size_t>(r.start), static_cast<size_t>(r.end)));
      }
    }
  }
  setObjects(objects, layout, spans, offs);
}

// Inline objects and tabs.

void dwrite::objectRuns(IDWriteTextLayout* layout, std::span<shapedLine> lines, std::span<const uint32_t> ends,
                        std::span<const Span> spans, std::span<const uint32_t> offs, std::span<const int64_t> index) {
  // The renderer records nothing for inline objects, so each one gets a run of a single glyph
  // here. This has to follow the filling of the lines, as the runs already there are searched and
  // copied.
  EachSpan(spans, offs.size() - 1, [&](const Span& s, size_t from, size_t to) {
    if (s.ObjectWidth <= 0) return;
    for (size_t j = from; j < to; ++j) {
      const uint32_t p = offs[j];
      size_t li = static_cast<size_t>(std::upper_bound(ends.begin(), ends.end(), p) - ends.begin());
      if (li >= lines.size()) li = lines.size() - 1;
      const DWRITE_HIT_TEST_METRICS hit = HitTest(layout, p);
      std::span<Glyph> g = scratch_.glyphs.take(1);
      g[0].Font = nullptr;
      g[0].ID = 0;
      // The left edge serves both directions; the glyph has no font and carries only the box's
      // place, width and rune.
      g[0].X = hit.left;
      g[0].Advance = s.ObjectWidth;
      g[0].Cluster = index[p];
      g[0].RTL = (hit.bidiLevel & 1) != 0;
      shapedLine& line = lines[li];
      // Keep the line's runs in x order: before the first run with glyphs
      // whose first glyph is not left of the object.
      std::span<shapedRun> grown = scratch_.runs.take(line.runs.size() + 1);
      // Stays at the end if no run qualifies. With runs starting at x 0, 40 and 90, an object at
      // 40 goes in at position 1.
      size_t at = line.runs.size();
      for (size_t k = 0; k < line.runs.size(); ++k) {
        if (!line.runs[k].glyphs.empty() && line.runs[k].glyphs[0].X >= g[0].X) {
          at = k;
          break;
        }
      }
      std::copy(line.runs.begin(), line.runs.begin() + static_cast<ptrdiff_t>(at), grown.begin());
      grown[at] = shapedRun{nullptr, static_cast<int64_t>(j), static_cast<int64_t>(j + 1), g};
      std::copy(line.runs.begin() + static_cast<ptrdiff_t>(at), line.runs.end(),
                grown.begin() + static_cast<ptrdiff_t>(at) + 1);
      // The slice taken from scratch cannot grow in place, so the line is pointed at the longer
      // copy.
      line.runs = grown;
    }
  });
}

// Some tabs leave no glyph among the recorded runs. Each such tab gets a run of one space glyph,
// as wide as the layout made the tab.
void dwrite::tabRuns(IDWriteTextLayout* layout, std::u16string_view text, std::vector<dwRun>& runs) {
  if (runs.empty() || text.find(u'\t') == std::u16string_view::npos) return;
  // One flag per UTF-16 unit, set where recorded glyphs stand for it.
  std::vector<bool> drawn(text.size(), false);
  for (const auto& r : runs) {
    // Without a cluster map nothing finer is known, so the run's whole text counts as drawn.
    if (r.clusters.empty()) {
      for (size_t p = r.pos; p < static_cast<size_t>(r.pos) + r.n && p < text.size(); ++p) drawn[p] = true;
      continue;
    }
    for (size_t k = 0; k < r.clusters.size(); ++k) {
      const size_t p = r.pos + k;
      if (p >= text.size()) break;
      // Only the first unit of a cluster is marked, and only if its glyph exists: clusters 0, 0, 1
      // over two glyphs mark units 0 and 2.
      if (r.clusters[k] < r.glyphs.size() && (k == 0 || r.clusters[k] != r.clusters[k - 1])) drawn[p] = true;
    }
  }
  // The search for a neighbour stops here, so tabs appended below never lend their face to later
  // ones.
  const size_t original = runs.size();
  for (size_t t = 0; t < text.size(); ++t) {
    if (text[t] != u'\t' || drawn[t]) continue;
    size_t best = 0;
    int64_t best_distance = INT64_MAX;
    for (size_t k = 0; k < original; ++k) {
      const auto pos = static_cast<int64_t>(runs[k].pos), end = pos + runs[k].n, ti = static_cast<int64_t>(t);
      // Zero inside a run, otherwise the units to its nearest one. For a run over units 3 to 6, a
      // tab at 1 is 2 away and a tab at 7 is 1 away. On a tie the earlier run wins.
      const int64_t distance = ti < pos ? pos - ti : (ti < end ? 0 : ti - end + 1);
      if (distance < best_distance) {
        best_distance = distance;
        best = k;
      }
    }
    const dwRun& nearest = runs[best];
    const UINT32 space = 0x20;
    UINT16 gi = 0;
    // A face with no space glyph gives the tab nothing to be drawn with, so that tab gets no run.
    if (!nearest.face || FAILED(nearest.face->GetGlyphIndices(&space, 1, &gi)) || gi == 0) continue;
    const DWRITE_HIT_TEST_METRICS hit = HitTest(layout, static_cast<uint32_t>(t));
    dwRun tab;
    tab.face = nearest.face;
    tab.size = nearest.size;
    tab.rtl = (hit.bidiLevel & 1) != 0;
    tab.pos = static_cast<uint32_t>(t);
    // A length of 0 makes the shaped run start and end at the same rune. The single cluster entry
    // still leads run back to the tab character at |pos|.
    tab.n = 0;
    tab.glyphs = {gi};
    tab.advances = {hit.width};
    tab.clusters = {0};
    // Growing the vector may move its runs, so |nearest| must not be used after this.
    runs.push_back(std::move(tab));
  }
}

// Glyph runs to shaped runs.

std::pair<shapedRun, float> dwrite::run(IDWriteTextLayout* layout, std::u16string_view text,
                                        std::span<const int64_t> index, float x, const dwRun& r) {
  // A pen starts at |x| and moves right for left-to-right runs, left for the others. The glyphs
  // come out in x order, together with the run's left edge, by which shapeText sorts.
  std::shared_ptr<text::Font> font = fontOf(r.face.get(), false, false, r.size);
  const size_t count = r.glyphs.size();
  std::span<Glyph> glyphs = scratch_.glyphs.take(count);
  shapedRun out;
  out.font = font;
  out.start = index[r.pos];
  out.end = index[std::min<size_t>(static_cast<size_t>(r.pos) + r.n, text.size())];
  // firsts_ is reused between runs and only grows, so just its first |count| entries belong to
  // this one. Entry g is the unit, counted from r.pos, at which glyph g's cluster begins.
  if (firsts_.size() < count) firsts_.resize(count);
  std::fill(firsts_.begin(), firsts_.begin() + static_cast<ptrdiff_t>(count), 0u);
  // Inverts the cluster map. Clusters 0, 0, 1, 3 over four glyphs: glyph 0 belongs to unit 0,
  // glyphs 1 and 2 to unit 2, glyph 3 to unit 3.
  for (size_t k = 0; k < r.clusters.size();) {
    size_t e = k;
    while (e < r.clusters.size() && r.clusters[e] == r.clusters[k]) ++e;
    const size_t to = e < r.clusters.size() ? r.clusters[e] : count;
    for (size_t g = r.clusters[k]; g < to && g < count; ++g) firsts_[g] = static_cast<uint32_t>(k);
    k = e;
  }
  // The glyphs of each cluster: those whose first unit is the same.
  auto cluster_text = [&](size_t g) {
    const size_t from = r.pos + firsts_[g];
    size_t to = from + 1;
    while (to < static_cast<size_t>(r.pos) + r.clusters.size() && r.clusters[to - r.pos] == r.clusters[firsts_[g]])
      ++to;
    return text.substr(from, std::min(to, text.size()) - from);
  };
  float pen = x;
  // A cluster's glyphs are judged once for all of them: a chain of joined
  // emoji is one cluster of as many glyphs as it has emoji.
  int64_t judged = -1;
  bool judged_emoji = false;
  std::u16string_view judged_text;
  for (size_t g = 0; g < count; ++g) {
    uint16_t id = r.glyphs[g];
    const float advance = r.advances[g];
    float advance_offset = 0, ascender_offset = 0;
    if (!r.offsets.empty()) {
      advance_offset = r.offsets[g].advanceOffset;
      ascender_offset = r.offsets[g].ascenderOffset;
    }
    std::shared_ptr<text::Font> gf = font;
    // Only colour fonts are looked at again: they also hold plain characters, which should appear
    // as text. Clusters judged to be emoji keep the colour font.
    if (font->color && !r.clusters.empty()) {
      if (static_cast<int64_t>(firsts_[g]) != judged) {
        judged = firsts_[g];
        judged_text = cluster_text(g);
        judged_emoji = emojiCluster(judged_text);
      }
      const std::u16string_view ct = judged_text;
      if (!judged_emoji) {
        // True when neither neighbour shares the cluster, so one glyph stands for all of it and
        // can be swapped for one glyph of another font.
        const bool alone = (g == 0 || firsts_[g - 1] != firsts_[g]) && (g + 1 >= count || firsts_[g + 1] != firsts_[g]);
        auto [f, gid] = textGlyph(ct, id, alone, advance, r);
        // A layout keeps only its runs' fonts alive, so the stand-in is kept
        // here, past any forgetting of the font cache.
        if (f && f != font) standIns_.emplace(f.get(), f);
        gf = f;
        id = gid;
      }
    }
    Glyph& out_g = glyphs[g];
    out_g = Glyph{};
    out_g.Font = gf.get();
    out_g.ID = id;
    out_g.Advance = advance;
    // DirectWrite's ascender offset points up, while y here grows downwards.
    out_g.Y = -ascender_offset;
    out_g.Cluster = index[std::min<size_t>(static_cast<size_t>(r.pos) + firsts_[g], text.size())];
    out_g.RTL = r.rtl;
    const size_t unit = r.pos + firsts_[g];
    // A tab takes its place and width from the layout, and the pen jumps there, so the glyphs
    // after it follow the tab stop. The condition on the cluster's first glyph keeps this to once
    // per tab.
    if (!r.rtl && unit < text.size() && text[unit] == u'\t' && (g == 0 || firsts_[g - 1] != firsts_[g])) {
      const DWRITE_HIT_TEST_METRICS hit = HitTest(layout, static_cast<uint32_t>(unit));
      pen = hit.left;
      out_g.Advance = hit.width;
    }
    if (!r.rtl) {
      out_g.X = pen + advance_offset;
      pen += out_g.Advance;
    } else {
      // Leftwards, the pen moves before the glyph is placed: from x 100, advances of 10 and 8 put
      // glyphs at 90 and 82, and 82 becomes the left edge.
      pen -= out_g.Advance;
      out_g.X = pen - advance_offset;
    }
  }
  float left = x;
  if (r.rtl) {
    // Puts the glyphs from left to right, so that glyphs[0].X is the run's leftmost, as objectRuns
    // expects.
    std::reverse(glyphs.begin(), glyphs.end());
    left = pen;
  }
  out.glyphs = glyphs;
  return {out, left};
}

// Shapes text through a DirectWrite layout: dress it, let it break lines, draw it into the
// recorder, then sort the runs into lines. An empty result means empty input or a failed call. The
// lines and their glyphs lie in scratch_.
std::span<shapedLine> dwrite::shapeText(std::span<const int32_t> runes, const Style& style, std::span<const Span> spans,
                                        float width, bool rtl, bool no_break_words) {
  IDWriteTextFormat* fmt = format(style);
  if (fmt == nullptr || runes.empty()) return {};
  std::u16string text;
  std::vector<int64_t> index;
  utf16Text(runes, text, index);
  // A hair of slack keeps a line that is exactly as wide as |width| from wrapping through float
  // rounding. Zero or a negative width means no wrapping.
  const float max_width = width > 0 ? width + 0.001f : width;
  // Declared before the layout, so the layout goes first and the objects after.
  layoutObjects objects;
  ComPtr<IDWriteTextLayout> layout;
  if (FAILED(factory_->CreateTextLayout(reinterpret_cast<const WCHAR*>(text.data()), static_cast<UINT32>(text.size()),
                                        fmt, max_width, 16777216.0f, layout.put())) ||
      !layout)
    return {};
  (void)layout->SetWordWrapping(width <= 0        ? DWRITE_WORD_WRAPPING_NO_WRAP
                                : no_break_words ? DWRITE_WORD_WRAPPING_WHOLE_WORD
                                                 : DWRITE_WORD_WRAPPING_WRAP);
  if (style.tabStop > 0) (void)layout->SetIncrementalTabStop(style.tabStop);
  typeset(objects, layout.get(), spans, runes, style);
  // In right-to-left reading the trailing edge is the left one, so lines begin near x 0 rather
  // than at the far side of the maximum width.
  if (rtl) {
    (void)layout->SetReadingDirection(DWRITE_READING_DIRECTION_RIGHT_TO_LEFT);
    (void)layout->SetTextAlignment(DWRITE_TEXT_ALIGNMENT_TRAILING);
  }
  UINT32 line_count = 0;
  // This call only asks for the number of lines; with no room given, the insufficient buffer error
  // is the expected answer.
  HRESULT hr = layout->GetLineMetrics(nullptr, 0, &line_count);
  if ((FAILED(hr) && hr != E_NOT_SUFFICIENT_BUFFER) || line_count == 0) return {};
  std::vector<DWRITE_LINE_METRICS> metrics(line_count);
  if (FAILED(layout->GetLineMetrics(metrics.data(), line_count, &line_count))) return {};
  metrics.resize(line_count);
  // A single line has no break to move. An empty answer from keepWords leaves the lines as
  // DirectWrite broke them.
  if (metrics.size() > 1 && keepsAnyWords(style.Lang, spans)) {
    auto kept = keepWords(layout.get(), runes, spans, rtl, max_width, style, no_break_words, metrics, index);
    if (!kept.empty()) return kept;
  }
  std::vector<dwRun> runs;
  {
    std::lock_guard lock(g_collect_mu);
    g_collected->clear();
    (void)layout->Draw(nullptr, TheTextRenderer(), 0, 0);
    // The runs leave the shared list before the lock is given up. The clear that follows puts the
    // moved-from vector into a known, empty state.
    runs = std::move(*g_collected);
    g_collected->clear();
  }
  // Done before the runs are shared out, so the added tabs are sorted into lines like any other
  // run.
  tabRuns(layout.get(), text, runs);

  std::vector<uint32_t> ends(metrics.size());
  uint32_t sum = 0;
  // Running totals of the line lengths: lengths 5 and 4 give ends 5 and 9.
  for (size_t i = 0; i < metrics.size(); ++i) ends[i] = sum += metrics[i].length;
  std::span<shapedLine> lines = scratch_.lines.take(metrics.size());
  const auto text_len = static_cast<uint32_t>(text.size());
  // Runs are gathered per line before the line's slice is taken.
  std::vector<std::vector<std::pair<shapedRun, float>>> per_line(metrics.size());
  std::vector<shapedRun> pieces;
  const auto standIn = [this](const text::Font* f) -> std::shared_ptr<text::Font> {
    auto it = standIns_.find(f);
    return it == standIns_.end() ? nullptr : it->second;
  };
  for (const dwRun& r : runs) {
    // A run belongs to the line holding its first unit.
    const size_t li = static_cast<size_t>(std::upper_bound(ends.begin(), ends.end(), r.pos) - ends.begin());
    // A run reaching past the text would index beyond its end and is dropped. The sum is made in
    // 64 bits so that it cannot wrap.
    if (li >= lines.size() || static_cast<uint64_t>(r.pos) + r.n > text_len) continue;
    uint32_t anchor = r.pos;
    if (!r.rtl && !r.clusters.empty()) {
      auto first = std::find(r.clusters.begin(), r.clusters.end(), 0);
      // The pen must start where glyph 0 does, so the anchor is the first unit mapped to glyph 0.
      // That is usually the run's first unit, but clusters 1, 0 would move it on by one.
      if (first != r.clusters.end()) anchor += static_cast<uint32_t>(first - r.clusters.begin());
    }
    const float point_x = LeadingX(layout.get(), anchor);
    auto converted = run(layout.get(), text, index, point_x, r);
    // Glyphs drawn from a stand-in font form runs of their own, so that the
    // layout keeps that font and paints them.
    pieces.clear();
    splitByFont(converted.first, standIn, pieces);
    auto& list = per_line[li];
    for (shapedRun& piece : pieces) {
      list.emplace_back(std::move(piece), converted.second);
      // Stable insertion by left edge; a run's pieces share it and keep their order.
      for (size_t k = list.size() - 1; k > 0 && list[k - 1].second > list[k].second; --k)
        std::swap(list[k - 1], list[k]);
    }
  }
  for (size_t i = 0; i < lines.size(); ++i) {
    // A line starts where the one before ended, with offsets turned into rune indices. The clamp
    // keeps the lookup within |index|.
    lines[i].start = i == 0 ? 0 : index[std::min(text_len, ends[i - 1])];
    lines[i].end = index[std::min(text_len, ends[i])];
    lines[i].mark = 0;
    std::span<shapedRun> line_runs = scratch_.runs.take(per_line[i].size());
    for (size_t k = 0; k < per_line[i].size(); ++k) line_runs[k] = std::move(per_line[i][k].first);
    lines[i].runs = line_runs;
  }
  // Comes last, because inserting an object relies on runs already sorted by x.
  if (objects.count > 0) {
    const std::vector<uint32_t> offs = Offsets(runes);
    objectRuns(layout.get(), lines, ends, spans, offs, index);
  }
  return lines;
}

// Tries the cheaper paths first and the full layout last. Each shortcut may decline by returning
// no lines, and the next one then gets the text, so an empty result from them is not an error.
std::span<shapedLine> dwrite::shape(std::span<const int32_t> runes, const Style& style, std::span<const Span> spans,
                                    float width, bool rtl, bool no_break_words) {
  if (mayBeASCII(runes, spans, rtl, style)) {
    auto lines = shapeASCIIPath(runes, style, width);
    if (!lines.empty()) return lines;
  }
  if (wrapsFromWhole(runes, spans, rtl, no_break_words, width, style)) {
    auto lines = wrapWholePath(runes, style, width);
    if (!lines.empty()) return lines;
  }
  return shapeText(runes, style, spans, width, rtl, no_break_words);
}

}  // namespace vesk::text
