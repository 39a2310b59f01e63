/*
 * Answers layout requests from a cache and owns the engine that shapes what the cache cannot
 * supply. LayoutFrom tries an exact match, then a layout that differs only in wrapping and can be
 * realigned, and shapes the text last. Cached entries sit in two structures at once: hash chains,
 * which own them, and a list of raw pointers ordered by last use, so both must change together.
 * Raising gen_ marks layouts already handed out as stale. Methods ending in Locked expect mu_ to
 * be held.
 */
#include "framework/internal/text/system.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace vesk::text {

namespace {

// The hard budget may push out layouts still in use; the soft one gives up only those unused for
// at least two frames. A single layout above kNeverCached is handed out without being stored.
constexpr int64_t kHardBudget = 64 << 20;
constexpr int64_t kSoftBudget = 8 << 20;
constexpr int64_t kNeverCached = 32 << 20;
constexpr int64_t kMaxEntries = 2048;
constexpr uint32_t kMaxIdleFrames = 240;
constexpr int64_t kEntryBytes = 384;
constexpr size_t kMaxFonts = 1024;
constexpr int64_t kMaxLiveFonts = 512;

size_t mix(size_t h, uint64_t v) { return (h ^ v) * 0x100000001b3ULL; }

// The request with everything that only changes wrapping cleared: what a
// realigned layout must share with its source.
Params unwrappedParams(const Params& p) {
  Params r = p;
  r.Width = 0;
  r.Justify = r.Balance = r.Pretty = r.BreakAll = false;
  return r;
}

// Whether the lines of |l| can serve |r| with no new breaking. Each line must end at a newline or
// at the end of the text, so nothing was wrapped, and the new width must hold the widest line: a
// layout 90 wide serves a request of 100 but not one of 80.
bool alike(const Layout& l, const Params& r) {
  if (l.Params.MaxLines > 0) return false;
  if (!equalParams(l.Params, r, /*ignore_wrap=*/true)) return false;
  if (!r.NoWrap && r.Width > 0 && r.Width < l.Width) return false;
  const auto n = static_cast<int64_t>(l.Runes.size());
  for (const Line& line : l.Lines)
    if (line.End != n && !(line.End >= 0 && line.End < n && l.Runes[line.End] == '\n'))
      return false;
  return true;
}

float alignedAt(const Layout& l, size_t i, float x, const Params& p) {
  const Line& line = l.Lines[i];
  float start = 0;
  if (i == 0) {
    const float indent = p.Indent > 0 ? p.Indent : 0;
    if (line.RTL) {
      x -= indent;
    } else {
      start = indent;
    }
  }
  const Align a = lineAlign(p.Align, line.RTL);
  if (a == kAlignCenter) return (x - start - line.Width) * 0.5f + start;
  if (a == kAlignEnd || a == kAlignRight) return x - line.Width;
  return start;
}

// Moves the lines of |e| that the new width aligns differently; the source's
// lines and glyphs stay shared where nothing moves.
int64_t realign(Layout& e, const Layout& s) {
  // A request without a width is aligned within the layout's own width.
  const float old_w = s.Params.Width > 0 ? s.Params.Width : s.Width;
  const float new_w = e.Params.Width > 0 ? e.Params.Width : s.Width;
  if (old_w == new_w) return 0;
  int64_t bytes = 0;
  std::vector<Line>* lines = nullptr;
  for (size_t i = 0; i < s.Lines.size(); ++i) {
    const float d = alignedAt(s, i, new_w, e.Params) - alignedAt(s, i, old_w, s.Params);
    if (d == 0) continue;
    if (!lines) {
      // Taken once, at the first line that moves; later lines write to the same copy.
      lines = &e.Lines.Own();
      bytes += 88 * static_cast<int64_t>(lines->size());
    }
    Line& line = (*lines)[i];
    line.X += d;
    // The glyphs are copied before they are shifted because the source still uses the old ones.
    // The line only views the copy, so e.blocks has to keep it alive.
    auto block = std::make_shared<std::vector<Glyph>>(line.Glyphs.begin(), line.Glyphs.end());
    for (Glyph& g : *block) g.X += d;
    line.Glyphs = std::span<const Glyph>(*block);
    e.blocks.push_back(std::move(block));
    line.caret.reset();
    bytes += 48 * static_cast<int64_t>(line.Glyphs.size());
  }
  return bytes;
}

// An estimate to charge against the budgets, not an exact measure.
int64_t layoutBytes(const Layout& l) {
  int64_t b = kEntryBytes;
  // A capacity of one, which layoutWithRunesLocked reserves, adds nothing.
  if (l.Lines.capacity() >= 2) b += 88 * static_cast<int64_t>(l.Lines.capacity());
  b += 4 * static_cast<int64_t>(l.Runes.capacity());
  b += 8 * (static_cast<int64_t>(l.Runes.size()) + 1);
  const Params& p = l.Params;
  for (const std::string* s : {&p.Text, &p.Spans, &p.After, &p.Ellipsis, &p.Style.Family,
                               &p.Style.Features, &p.Style.Lang})
    b += static_cast<int64_t>(s->size());
  for (const Line& line : l.Lines)
    b += 48 * static_cast<int64_t>(line.Glyphs.size()) + 72 * (line.End - line.Start) + 72;
  return b;
}

}  // namespace

// Maps an sRGB byte to linear light. Byte 10 is 0.039, on the straight part, and gives 0.003; byte
// 128 is 0.502, on the curve, and gives about 0.216.
const std::array<float, 256> LinearSRGB = [] {
  std::array<float, 256> t{};
  for (size_t i = 0; i < t.size(); ++i) {
    const double v = static_cast<double>(i) / 255;
    t[i] = static_cast<float>(v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4));
  }
  return t;
}();

// Without a font, or with an ascent that is not positive, the numbers come from the size alone:
// size 20 gives 16 and 4. A set line height multiplies the size, so 1.5 gives 30, and the font's
// gap then plays no part.
metrics metricsOf(const Font* f, const Style& s) {
  const float size = s.FontSize();
  metrics m;
  float gap = 0;
  if (!f || !(f->Ascent > 0)) {
    m.ascent = 0.8f * size;
    m.descent = 0.2f * size;
  } else {
    m.ascent = f->Ascent;
    m.descent = f->Descent;
    gap = f->LineGap > 0 ? f->LineGap : 0;
  }
  m.lineHeight = s.LineHeight > 0 ? size * s.LineHeight : m.ascent + m.descent + gap;
  return m;
}

appFontRegistry& appFonts() {
  static appFontRegistry r;
  return r;
}

size_t System::fontKeyHash::operator()(const fontKey& k) const {
  size_t h = std::hash<std::string>{}(k.family);
  // Adding 0.0f turns −0 into +0; the two compare equal and so must hash alike.
  h = mix(h, std::bit_cast<uint32_t>(k.size + 0.0f));
  h = mix(h, static_cast<uint64_t>(k.weight));
  return mix(h, k.italic);
}

// Fields that separate two keys may be left out of a hash without harm, but keys that compare
// equal must mix to the same value, hence the + 0.0f here too.
size_t System::markKeyHash::operator()(const markKey& k) const {
  size_t h = hashStr(0, k.style.Family);
  h = hashStr(h, k.style.Features);
  h = hashStr(h, k.style.Lang);
  h = hashStr(h, k.mark);
  for (float f : {k.style.Size, k.style.LineHeight, k.style.LetterSpacing})
    h = mix(h, std::bit_cast<uint32_t>(f + 0.0f));
  h = mix(h, static_cast<uint64_t>(k.style.Weight));
  return mix(h, (k.style.Italic ? 1 : 0) | (k.rtl ? 2 : 0) | (k.space ? 4 : 0) |
                    (k.style.ExactLineHeight ? 8 : 0));
}

System& System::Shared() {
  // Never destroyed: layouts and fonts may be released from any thread until
  // the process ends.
  static System* s = new System();
  return *s;
}

System::System(engineMaker make) : make_(std::move(make)) {}

// Clears the chains step by step, as the default destruction of a long chain would recurse.
System::~System() { clearLayoutsLocked(); }

// The engine is made on first use. A missing maker, or one that returns null, falls back to the
// platform's engine.
engine& System::engineLocked() {
  if (!eng_) {
    auto e = make_ ? make_() : nullptr;
    eng_ = e ? std::move(e) : newPlatformEngine();
    // Hands over settings made before the engine existed; it reads eng_, so it must come after the
    // assignment.
    startLocked();
  }
  return *eng_;
}

void System::startLocked() {
  if (auto* s = dynamic_cast<uiFamilySetter*>(eng_.get())) s->setUIFamily(uiFamily_);
  if (auto* r = dynamic_cast<fontRenderer*>(eng_.get()); r && rendering_)
    r->setFontRendering((*rendering_)[0], (*rendering_)[1], (*rendering_)[2]);
}

// The engine sees just the four fields of the key, so the cached font cannot depend on the rest of
// the style, such as its language or spacing.
std::shared_ptr<Font> System::fontLocked(const Style& s) {
  fontKey key{s.Family, s.FontSize(), s.weight(), s.Italic};
  if (auto it = fonts_.find(key); it != fonts_.end()) return it->second;
  Style ks;
  ks.Family = key.family;
  ks.Size = key.size;
  ks.Weight = key.weight;
  ks.Italic = key.italic;
  auto f = engineLocked().font(ks);
  // The whole table goes at once; fonts held elsewhere live on through their shared pointers.
  if (fonts_.size() >= kMaxFonts) fonts_.clear();
  fonts_.emplace(std::move(key), f);
  return f;
}

// appFonts_ counts the registry entries already taken: with 2 taken and 5 present, entries 2, 3
// and 4 are registered. Entries added meanwhile wait for the next call.
void System::takeAppFontsLocked() {
  if (!apart_) return;
  auto& reg = appFonts();
  size_t n = 0;
  size_t c = 0;
  {
    std::lock_guard lock(reg.mu);
    n = reg.entries.size();
    c = static_cast<size_t>(appFonts_);
    appFonts_ = static_cast<int64_t>(n);
  }
  if (n == c) return;
  for (size_t i = c; i < n; ++i) {
    appFont entry;
    {
      // The entry is copied under the registry's lock so that the engine does its work without
      // holding it.
      std::lock_guard lock(reg.mu);
      entry = reg.entries[i];
    }
    // A font the engine refuses just stays unavailable.
    (void)engineLocked().registerFont(entry.data, entry.family);
  }
  fontsChangedLocked();
}

void System::fontsChangedLocked() {
  gen_++;
  fonts_.clear();
  clearLayoutsLocked();
  marks_.clear();
}

// The layouts, marks, fonts and glyphs held here go first, and the engine forgets its fonts last.
void System::forgetAllLocked(fontForgetter& f) {
  gen_++;
  clearLayoutsLocked();
  marks_.clear();
  fonts_.clear();
  dropGlyphsLocked();
  f.forgetFonts();
}

void System::clearLayoutsLocked() {
  // An entry someone still holds outlives the cache, so its raw links to neighbours are cut before
  // any of those die.
  for (cached* e = oldest_; e;) {
    cached* next = e->next;
    e->prev = e->next = nullptr;
    e = next;
  }
  oldest_ = newest_ = nullptr;
  // Chain by chain and one entry at a time: an entry whose holders are all gone
  // dies here, and must not take the rest of its chain down recursively.
  for (auto& [hash, head] : layouts_) {
    std::shared_ptr<cached> e = std::move(head);
    while (e) e = std::move(e->same);
  }
  layouts_.clear();
  layoutCount_ = 0;
  layoutBytes_ = 0;
}

// Returns the pointer that owns the entry, either the chain's head or a neighbour's |same|.
// Different requests may share a hash, so the full parameters decide.
std::shared_ptr<System::cached>* System::findLayoutLocked(uint64_t hash, const Params& p) {
  auto it = layouts_.find(hash);
  if (it == layouts_.end()) return nullptr;
  for (std::shared_ptr<cached>* slot = &it->second; *slot; slot = &(*slot)->same)
    if ((*slot)->layout.Params == p) return slot;
  return nullptr;
}

// Does nothing to an entry that is not in the list, which is what useLayoutLocked needs for a new
// one.
void System::unlinkLayoutLocked(cached* e) {
  if (e->prev) e->prev->next = e->next;
  if (e->next) e->next->prev = e->prev;
  if (oldest_ == e) oldest_ = e->next;
  if (newest_ == e) newest_ = e->prev;
  e->prev = e->next = nullptr;
}

// Stamps the entry with the current frame and moves it to the newest end. The list therefore stays
// sorted by last use, and eviction need only look at oldest_.
void System::useLayoutLocked(cached* e) {
  e->used = static_cast<uint32_t>(frame_);
  if (newest_ == e) return;
  unlinkLayoutLocked(e);
  e->prev = newest_;
  if (newest_) newest_->next = e;
  newest_ = e;
  if (!oldest_) oldest_ = e;
}

// The entry's hash and bytes must be set before this: the hash picks the chain, and removal later
// subtracts the same bytes.
void System::putLayoutLocked(std::shared_ptr<cached> e) {
  auto& head = layouts_[e->hash];
  e->same = std::move(head);
  cached* raw = e.get();
  head = std::move(e);
  layoutCount_++;
  layoutBytes_ += raw->bytes;
  useLayoutLocked(raw);
}

void System::removeLayoutLocked(cached* e) {
  unlinkLayoutLocked(e);
  // Hold the entry until it is out of its chain: the chain owns it.
  std::shared_ptr<cached> keep;
  auto it = layouts_.find(e->hash);
  if (it != layouts_.end()) {
    if (it->second.get() == e) {
      keep = std::move(it->second);
      if (keep->same) {
        it->second = std::move(keep->same);
      } else {
        layouts_.erase(it);
      }
    } else {
      for (cached* p = it->second.get(); p; p = p->same.get()) {
        if (p->same.get() == e) {
          keep = std::move(p->same);
          p->same = std::move(keep->same);
          break;
        }
      }
    }
  }
  e->same.reset();
  layoutCount_--;
  // |e| is still valid here because |keep| owns it until the function returns.
  layoutBytes_ -= e->bytes;
}

// Unsigned subtraction stays right when the counter wraps: used at 0xFFFFFFFF and seen at frame 1,
// the age is 2.
uint32_t System::ageOf(const cached* e) const {
  return static_cast<uint32_t>(frame_) - e->used;
}

bool System::isCurrent(const text::Layout& l) const {
  return l.gen == static_cast<uint32_t>(gen_);
}

bool System::overLayoutBudgetLocked(int64_t extra) const {
  // An empty cache is never over budget, which ends the eviction loop in LayoutFrom.
  if (!oldest_) return false;
  return layoutBytes_ + extra > kHardBudget ||
         (layoutBytes_ + extra > kSoftBudget && ageOf(oldest_) >= 2) ||
         layoutCount_ >= kMaxEntries;
}

// Works out, without removing anything, whether dropping idle entries from the oldest on makes
// enough room. With 50 MiB cached and 20 MiB wanted, 14 are free and 6 must come from entries
// unused for two frames or more; meeting a fresher one first means no.
bool System::roomBesideLiveLocked(int64_t bytes) const {
  int64_t room = kHardBudget - layoutBytes_;
  int64_t n = layoutCount_;
  for (const cached* e = oldest_; room < bytes || n >= kMaxEntries; e = e->next) {
    if (!e || ageOf(e) < 2) return false;
    room += e->bytes;
    n--;
  }
  return true;
}

std::shared_ptr<const text::Layout> System::handOut(const std::shared_ptr<cached>& e) const {
  // The pointer leads to the layout but shares ownership of the whole entry, so evicting it does
  // not invalidate a caller's layout.
  return std::shared_ptr<const text::Layout>(e, &e->layout);
}

// Leaves the generation, hash and byte count for the caller to fill in.
std::shared_ptr<System::cached> System::layoutWithRunesLocked(SharedBuf<int32_t> runes,
                                                              const Params& p) {
  auto e = std::make_shared<cached>();
  text::Layout& l = e->layout;
  l.Params = p;
  if (runes.has()) {
    l.Runes = std::move(runes);
  } else {
    DecodeRunes(p.Text, l.Runes.Fresh());
  }
  l.Lines.Fresh().reserve(1);
  populateLayoutLocked(l, l.Runes, nullptr, p);
  return e;
}

std::shared_ptr<const text::Layout> System::LayoutFrom(const text::Layout* prev,
                                                       const Params& r) {
  std::unique_lock lock(mu_);
  takeAppFontsLocked();
  const uint64_t text_hash = hashText(r);
  const uint64_t h = hashParams(r, text_hash);
  if (auto* hit = findLayoutLocked(h, r)) {
    useLayoutLocked(hit->get());
    return handOut(*hit);
  }
  // LayoutInto rewrites such a layout in place, so its storage must not be shared with a cached
  // one.
  if (prev && prev->owned) prev = nullptr;

  const text::Layout* source = nullptr;
  if (prev && isCurrent(*prev) && alike(*prev, r)) {
    source = prev;
  } else if (r.Width > 0) {
    // The same text laid out without a width may be cached, and it serves any width that its
    // widest line fits.
    const Params r0 = unwrappedParams(r);
    if (auto* found = findLayoutLocked(hashParams(r0, text_hash), r0);
        found && alike((*found)->layout, r)) {
      useLayoutLocked(found->get());
      source = &(*found)->layout;
    }
  }

  std::shared_ptr<cached> e;
  if (source) {
    e = std::make_shared<cached>();
    // The copy starts out with the source's parameters; alike has shown the others equal, so only
    // the wrapping fields need setting.
    e->layout = *source;
    Params& p = e->layout.Params;
    p.Width = r.Width;
    p.Justify = r.Justify;
    p.Balance = r.Balance;
    p.Pretty = r.Pretty;
    p.BreakAll = r.BreakAll;
    // Charges just the entry and what realign copied, since the rest is shared with the source.
    e->bytes = kEntryBytes + realign(e->layout, *source);
  } else {
    SharedBuf<int32_t> runes;
    // The wrapping cannot be reused here, but the same text need not be decoded twice.
    if (prev && isCurrent(*prev) && prev->Params.Text == r.Text && prev->Runes.has())
      runes = prev->Runes;
    e = layoutWithRunesLocked(std::move(runes), r);
    e->bytes = layoutBytes(e->layout);
  }
  e->layout.gen = static_cast<uint32_t>(gen_);

  // A layout over 8 MiB is stored only if it is at most 32 MiB and fits without pushing out
  // anything used in this frame or the last.
  if (e->bytes > kSoftBudget) {
    if (e->bytes > kNeverCached || !roomBesideLiveLocked(e->bytes)) return handOut(e);
  }
  while (overLayoutBudgetLocked(e->bytes)) removeLayoutLocked(oldest_);
  e->hash = h;
  putLayoutLocked(e);
  return handOut(e);
}

std::shared_ptr<const text::Layout> System::Layout(const Params& p) {
  return LayoutFrom(nullptr, p);
}

// Lays out into storage the caller owns and bypasses the cache.
void System::LayoutInto(text::Layout& l, const Params& r) {
  std::lock_guard lock(mu_);
  takeAppFontsLocked();
  // Must run before l.Params is overwritten, as it compares the old text with the new.
  if (!(isCurrent(l) && l.Params.Text == r.Text && l.Runes.has()))
    DecodeRunes(r.Text, l.Runes.Fresh());
  l.Params = r;
  l.Width = l.Height = 0;
  if (!l.extra) l.extra = std::make_shared<layoutExtra>();
  l.extra->boundaries.clear();
  l.extra->boundariesMade.store(false, std::memory_order_relaxed);
  l.extra->caretPadding = nullptr;
  if (l.extra->glyphBuf) l.extra->glyphBuf->clear();
  l.Truncated = false;
  l.owned = true;
  l.gen = static_cast<uint32_t>(gen_);
  l.Lines.Fresh().clear();
  populateLayoutLocked(l, l.Runes, &l.extra->glyphBuf, r);
}

// Finds the height by counting lines, without building a layout. An empty result means the caller
// has to lay the text out; that covers each option rejected here, a stale |prev| and an engine
// that cannot measure.
std::optional<float> System::MeasureHeight(const text::Layout* prev, const Params& r) {
  if (!prev || !(r.Width > 0) || r.NoWrap || r.MaxLines > 0 || r.Balance || r.Pretty ||
      r.BreakAll || r.Indent > 0 || !r.Spans.empty() || !r.After.empty())
    return std::nullopt;
  std::lock_guard lock(mu_);
  takeAppFontsLocked();
  if (auto* hit = findLayoutLocked(hashParams(r), r)) {
    useLayoutLocked(hit->get());
    return (*hit)->layout.Height;
  }
  if (!isCurrent(*prev) || prev->Params.Text != r.Text || !prev->Runes.has())
    return std::nullopt;
  auto* hm = dynamic_cast<heightMeasurer*>(&engineLocked());
  if (!hm) return std::nullopt;
  Style style = r.Style;
  if (style.Lang.empty()) style.Lang = lang_;
  measured got = hm->measureWrappedLines(prev->Runes.span(), style, r.Width, r.RTL,
                                         r.NoBreakWords);
  if (!got.ok || got.lines <= 0) return std::nullopt;
  auto f = fontLocked(r.Style);
  metrics m = metricsOf(f.get(), r.Style);
  // The measured font may be taller than the style's own. With 16 and 4 from the style, 22 and 6
  // from that font and a line height of 24, the pitch is 28, or 24 when the line height is exact.
  if (got.font) {
    m.ascent = std::max(m.ascent, got.font->Ascent);
    m.descent = std::max(m.descent, got.font->Descent);
  }
  const float pitch = r.Style.ExactLineHeight && r.Style.LineHeight > 0
                          ? m.lineHeight
                          : std::max(m.lineHeight, m.ascent + m.descent);
  float height = 0;
  // Repeated addition can round differently from lines * pitch.
  for (int64_t i = 0; i < got.lines; ++i) height += pitch;
  return height;
}

// Shapes afresh each time: the cache is neither searched nor filled.
std::shared_ptr<const text::Layout> System::Shape(const Params& r) {
  std::lock_guard lock(mu_);
  takeAppFontsLocked();
  auto e = layoutWithRunesLocked({}, r);
  e->layout.gen = static_cast<uint32_t>(gen_);
  return handOut(e);
}

metrics System::Metrics(const Style& s) {
  std::lock_guard lock(mu_);
  takeAppFontsLocked();
  auto f = fontLocked(s);
  return metricsOf(f.get(), s);
}

uint64_t System::LayoutsMade() {
  std::lock_guard lock(mu_);
  return made_;
}

void System::SetFontRendering(const std::string& a, const std::string& b,
                              const std::string& c) {
  std::lock_guard lock(mu_);
  std::array<std::string, 3> v{a, b, c};
  if (rendering_ && *rendering_ == v) return;
  rendering_ = std::move(v);
  // Without an engine the values are just remembered, and startLocked passes them on later. With
  // one, glyph images go as well as layouts, because they were drawn with the old settings.
  auto* r = eng_ ? dynamic_cast<fontRenderer*>(eng_.get()) : nullptr;
  if (!r) return;
  r->setFontRendering(a, b, c);
  gen_++;
  fonts_.clear();
  dropGlyphsLocked();
  clearLayoutsLocked();
  marks_.clear();
}

void System::SetUIFamily(const std::string& name) {
  std::lock_guard lock(mu_);
  if (uiFamily_ == name) return;
  uiFamily_ = name;
  auto* s = eng_ ? dynamic_cast<uiFamilySetter*>(eng_.get()) : nullptr;
  if (!s) return;
  s->setUIFamily(name);
  gen_++;
  fonts_.clear();
  clearLayoutsLocked();
  marks_.clear();
}

// The fonts stay, as their key holds no language; layouts and marks may depend on it.
void System::SetLanguage(const std::string& tag) {
  std::lock_guard lock(mu_);
  if (lang_ == tag) return;
  lang_ = tag;
  gen_++;
  clearLayoutsLocked();
  marks_.clear();
}

void System::UsePretty() {
  std::lock_guard lock(mu_);
  pretty_ = prettyLines;
}

void System::UseTabSize() {
  std::lock_guard lock(mu_);
  tabs_ = [](System& s, const Style& st) { return s.tabStopLocked(st); };
}

// Asking for a font makes the engine too, so the first real layout does not wait for that.
void System::Preload() {
  std::lock_guard lock(mu_);
  Style s;
  s.Size = 14;
  s.Weight = 400;
  fontLocked(s);
}

// Closes the frame. Once frame_ has moved on, a layout used in the frame just ended has age 1 and
// is spared by the soft budget, while the hard budget may still take it.
void System::EndFrame() {
  std::lock_guard lock(mu_);
  ageMasksLocked();
  frame_++;
  if (eng_) {
    if (auto* k = dynamic_cast<shapingKeeper*>(eng_.get())) k->endFrame();
    if (auto* f = dynamic_cast<fontForgetter*>(eng_.get())) {
      f->releaseFonts();
      // Counted after releaseFonts has run. Forgetting everything empties the layout cache, so the
      // eviction below has nothing left to do.
      if (f->fontCount() > kMaxLiveFonts) {
        forgetAllLocked(*f);
        return;
      }
    }
  }
  while (oldest_ && (layoutBytes_ > kHardBudget ||
                     (layoutBytes_ > kSoftBudget && ageOf(oldest_) >= 2)))
    removeLayoutLocked(oldest_);
  while (oldest_ && ageOf(oldest_) > kMaxIdleFrames) removeLayoutLocked(oldest_);
}

// Does not create an engine merely to release its shaping.
void System::ReleaseShaping() {
  std::lock_guard lock(mu_);
  if (!eng_) return;
  if (auto* k = dynamic_cast<shapingKeeper*>(eng_.get())) k->releaseShaping();
}

}  // namespace vesk::text
