// The full shaping path of the Linux engine. Every paragraph goes through the
// same steps: the style of each rune, bidi levels, script runs, a face per
// grapheme cluster, items shaped once each with HarfBuzz, greedy breaking over
// the cluster widths, and per line the items cut to it in visual order.
//
// Everything before the breaking depends on the text and style alone, so a
// paragraph without spans is kept in that state: a new width only breaks it
// again, and an edited paragraph is made from the one it was edited from.
// There the runes away from the edit keep their analysis, and an item the
// edit touched keeps its glyphs up to the last place before the edit and
// from the first place after it where HarfBuzz reports that cutting the text
// changes nothing on either side; only the stretch between is shaped again.
#include <hb-ft.h>
#include <hb-ot.h>
#include <unicode/uchar.h>
#include <unicode/uscript.h>

#include FT_MULTIPLE_MASTERS_H

#include <algorithm>
#include <bit>
#include <cmath>

#include "framework/internal/text/glyphs.h"
#include "framework/internal/text/lang.h"
#include "framework/internal/text/paragraph.h"
#include "framework/internal/text/shaping_linux.h"

namespace vesk::text {

namespace {

bool isNewline(int32_t r) {
  return r == 0x0A || r == 0x0B || r == 0x0C || r == 0x0D || r == 0x85 || r == 0x2028 ||
         r == 0x2029;
}

bool isSpace(int32_t r) { return r >= 0 && u_isUWhiteSpace(static_cast<UChar32>(r)); }

hb_script_t hbScriptOf(UScriptCode code) {
  if (code == USCRIPT_COMMON) return HB_SCRIPT_COMMON;
  if (code == USCRIPT_INHERITED) return HB_SCRIPT_INHERITED;
  const char* name = uscript_getShortName(code);
  return name ? hb_script_from_string(name, -1) : HB_SCRIPT_COMMON;
}

hb_script_t hbScript(int32_t r) {
  // Every rune asks, and the name lookups cost more than the rest of its
  // shaping: each script code is translated once. Never destroyed, since
  // layouts are shaped on any thread until the process ends.
  static const std::vector<hb_script_t>& scripts = *[] {
    auto* t = new std::vector<hb_script_t>(static_cast<size_t>(u_getIntPropertyMaxValue(UCHAR_SCRIPT)) + 1);
    for (size_t c = 0; c < t->size(); ++c) (*t)[c] = hbScriptOf(static_cast<UScriptCode>(c));
    return t;
  }();
  UErrorCode err = U_ZERO_ERROR;
  const UScriptCode code = uscript_getScript(r < 0 ? 0xFFFD : r, &err);
  if (U_FAILURE(err)) return HB_SCRIPT_COMMON;
  if (code >= 0 && static_cast<size_t>(code) < scripts.size())
    return scripts[static_cast<size_t>(code)];
  return hbScriptOf(code);
}

// A finite number, or |otherwise|: sizes and spacings come from outside.
float finite(float v, float otherwise) { return std::isfinite(v) ? v : otherwise; }

// Whether |r| can set a bidi level other than 0 in a left-to-right paragraph:
// right-to-left letters, Arabic digits and the explicit controls. Without any
// of them every level there is 0 and the bidi pass has nothing to find.
bool liftsLevel(int32_t r) {
  if (r < 0x590 || r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) return false;
  switch (u_charDirection(r)) {
    case U_RIGHT_TO_LEFT:
    case U_RIGHT_TO_LEFT_ARABIC:
    case U_ARABIC_NUMBER:
    case U_LEFT_TO_RIGHT_EMBEDDING:
    case U_LEFT_TO_RIGHT_OVERRIDE:
    case U_RIGHT_TO_LEFT_EMBEDDING:
    case U_RIGHT_TO_LEFT_OVERRIDE:
    case U_POP_DIRECTIONAL_FORMAT:
    case U_LEFT_TO_RIGHT_ISOLATE:
    case U_RIGHT_TO_LEFT_ISOLATE:
    case U_FIRST_STRONG_ISOLATE:
    case U_POP_DIRECTIONAL_ISOLATE:
      return true;
    default:
      return false;
  }
}

// A rune of no grapheme rule but the default one: between two of them a
// grapheme cluster starts whatever text surrounds them.
bool plainGrapheme(int32_t r) {
  if ((r >= 0x20 && r <= 0x7E) || (r >= 0x4E00 && r <= 0x9FFF)) return true;
  if (r < 0 || r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) return false;
  return u_getIntPropertyValue(r, UCHAR_GRAPHEME_CLUSTER_BREAK) == U_GCB_OTHER;
}

// HarfBuzz reads at most five runes of context on either side of what it
// shapes; an item is taken over whole only when more than that around it is
// unchanged.
constexpr int64_t kContext = 16;

// Text without a language is shaped in the user's |locale|: left unset,
// HarfBuzz would take the process's C locale, which says nothing of the user.
uint32_t langIndex(shapedPara& a, const std::string& l, const std::string& locale) {
  for (size_t i = 0; i < a.langs.size(); ++i) {
    if (a.langs[i] == l) return static_cast<uint32_t>(i);
  }
  a.langs.push_back(l);
  const std::string& shaped = l.empty() ? locale : l;
  a.hbLangs.push_back(shaped.empty() ? HB_LANGUAGE_INVALID : hb_language_from_string(shaped.c_str(), -1));
  return static_cast<uint32_t>(a.langs.size() - 1);
}

hb_script_t ownScript(int32_t r) {
  const hb_script_t sc = hbScript(r);
  return sc == HB_SCRIPT_COMMON || sc == HB_SCRIPT_INHERITED ? HB_SCRIPT_INVALID : sc;
}

// Common and inherited characters join the run before them, or the one after
// at the start.
void resolveScripts(shapedPara& a) {
  const size_t un = a.ownScripts.size();
  a.scripts.resize(un);
  hb_script_t last = HB_SCRIPT_COMMON;
  for (size_t i = 0; i < un && last == HB_SCRIPT_COMMON; ++i) {
    if (a.ownScripts[i] != HB_SCRIPT_INVALID) last = a.ownScripts[i];
  }
  for (size_t i = 0; i < un; ++i) {
    if (a.ownScripts[i] != HB_SCRIPT_INVALID) last = a.ownScripts[i];
    a.scripts[i] = last;
  }
}

// The bidi algorithm pairs brackets only while at most 63 openings wait for
// their closers, and pairs none after the one that finds the stack full. ICU
// keeps pairing past that, and then visits every waiting opening for each
// strong character: a title of many thousand "\u05D0(" took minutes to lay
// out. From that opening on, brackets go to ICU as plain neutrals instead,
// which gives the levels the algorithm asks for.
void unpairBracketsPastTheLimit(std::u16string& units) {
  constexpr size_t kMaxOpenings = 63;
  // The canonical equivalents of U+2329 and U+232A pair as U+3008 and U+3009.
  auto canonical = [](UChar32 c) -> UChar32 { return c == 0x2329 ? 0x3008 : c == 0x232A ? 0x3009 : c; };
  std::vector<UChar32> closers;
  for (size_t u = 0; u < units.size(); ++u) {
    const UChar32 c = units[u];
    if (U16_IS_SURROGATE(c) || u_charDirection(c) != U_OTHER_NEUTRAL) continue;
    const int type = u_getIntPropertyValue(c, UCHAR_BIDI_PAIRED_BRACKET_TYPE);
    if (type == U_BPT_OPEN) {
      if (closers.size() < kMaxOpenings) {
        closers.push_back(canonical(u_getBidiPairedBracket(c)));
        continue;
      }
      for (size_t v = u; v < units.size(); ++v) {
        const UChar32 b = units[v];
        if (!U16_IS_SURROGATE(b) && u_charDirection(b) == U_OTHER_NEUTRAL &&
            u_getIntPropertyValue(b, UCHAR_BIDI_PAIRED_BRACKET_TYPE) != U_BPT_NONE)
          units[v] = u'!';
      }
      return;
    }
    if (type == U_BPT_CLOSE) {
      for (size_t k = closers.size(); k-- > 0;) {
        if (closers[k] == canonical(c)) {
          closers.resize(k);
          break;
        }
      }
    }
  }
}

// Bidi levels, found on the UTF-16 text and carried back to runes.
void findLevels(shapedPara& a, std::span<const int32_t> runes, UBiDi*& bidi,
                std::u16string& units, std::vector<int64_t>& unitRune) {
  a.levels.assign(runes.size(), a.rtl ? 1 : 0);
  if (!a.rtl && a.bidiRunes == 0) return;
  utf16Text(runes, units, unitRune);
  unpairBracketsPastTheLimit(units);
  if (!bidi) bidi = ubidi_open();
  UErrorCode err = U_ZERO_ERROR;
  ubidi_setPara(bidi, reinterpret_cast<const UChar*>(units.data()),
                static_cast<int32_t>(units.size()), a.rtl ? 1 : 0, nullptr, &err);
  const UBiDiLevel* lv = U_SUCCESS(err) ? ubidi_getLevels(bidi, &err) : nullptr;
  if (lv && U_SUCCESS(err)) {
    for (size_t u = units.size(); u-- > 0;) a.levels[static_cast<size_t>(unitRune[u])] = lv[u];
  }
}

// Items: runs of equal level, script, style, language and face; every
// inline box is an item of its own.
void makeItems(shapedPara& a) {
  a.items.clear();
  const size_t un = a.faceOf.size();
  for (size_t i = 0; i < un;) {
    shapeItem it{static_cast<int64_t>(i), 0, a.faceOf[i], a.styleOf[i], a.langOf[i],
                 a.scripts[i], a.levels[i], a.object[i]};
    size_t j = i + 1;
    if (!it.object) {
      while (j < un && a.faceOf[j] == it.face && a.styleOf[j] == it.style &&
             a.langOf[j] == it.lang && a.scripts[j] == it.script && a.levels[j] == it.level &&
             !a.object[j])
        ++j;
    }
    it.end = static_cast<int64_t>(j);
    a.items.push_back(it);
    i = j;
  }
}

// Cluster widths and starts, and the order of each item's clusters, from the
// glyphs.
void finishGlyphs(shapedPara& a) {
  const size_t un = a.faceOf.size();
  a.width.assign(un, 0);
  a.clusterStart.assign(un, false);
  for (const shapeItem& it : a.items) {
    if (!it.object) a.clusterStart[static_cast<size_t>(it.start)] = true;
  }
  for (const shapedGlyph& g : a.glyphs) {
    a.clusterStart[static_cast<size_t>(g.cluster)] = true;
    a.width[static_cast<size_t>(g.cluster)] += g.advance;
  }
  for (auto& it : a.items) {
    it.rising = it.falling = true;
    for (size_t g = it.g0; g + 1 < it.g1; ++g) {
      it.rising = it.rising && a.glyphs[g].cluster <= a.glyphs[g + 1].cluster;
      it.falling = it.falling && a.glyphs[g].cluster >= a.glyphs[g + 1].cluster;
    }
  }
  a.clusters.clear();
  for (size_t i = 0; i < un; ++i) {
    if (a.clusterStart[i]) a.clusters.push_back(static_cast<int64_t>(i));
  }
  a.clusters.push_back(static_cast<int64_t>(un));
}

bool sameGlyph(const shapedGlyph& x, const shapedGlyph& y) {
  return x.id == y.id && x.cluster == y.cluster && x.advance == y.advance && x.dx == y.dx &&
         x.dy == y.dy && x.tab == y.tab && x.hidden == y.hidden && x.joined == y.joined;
}

// Whether a reshaped paragraph is what shaping it whole gave.
bool sameShaping(const shapedPara& x, const shapedPara& y) {
  if (x.items.size() != y.items.size() || x.glyphs.size() != y.glyphs.size() ||
      x.graphemes != y.graphemes)
    return false;
  for (size_t i = 0; i < x.items.size(); ++i) {
    const shapeItem& a = x.items[i];
    const shapeItem& b = y.items[i];
    if (a.start != b.start || a.end != b.end || a.face != b.face || a.style != b.style ||
        x.langs[a.lang] != y.langs[b.lang] || a.script != b.script || a.level != b.level ||
        a.object != b.object || a.g0 != b.g0 || a.g1 != b.g1)
      return false;
  }
  for (size_t i = 0; i < x.glyphs.size(); ++i) {
    if (!sameGlyph(x.glyphs[i], y.glyphs[i])) return false;
  }
  return true;
}

// An item's glyphs in logical order, so that their clusters rise whatever the
// item's direction.
struct logicalGlyphs {
  const shapedGlyph* g = nullptr;
  size_t n = 0;
  bool rtl = false;

  const shapedGlyph& at(size_t k) const { return rtl ? g[n - 1 - k] : g[k]; }
  // The first glyph whose cluster is |c| or later.
  size_t lower(int64_t c) const {
    size_t lo = 0, hi = n;
    while (lo < hi) {
      const size_t mid = (lo + hi) / 2;
      if (at(mid).cluster < c) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    return lo;
  }
  // Whether a cluster starts at |c| that HarfBuzz joined to nothing before it.
  bool free(int64_t c) const {
    size_t k = lower(c);
    if (k == n || at(k).cluster != c) return false;
    for (; k < n && at(k).cluster == c; ++k) {
      if (at(k).joined) return false;
    }
    return true;
  }
  // The last free cluster start in [lo, hi] that |cut| allows, or -1.
  template <typename F>
  int64_t lastFree(int64_t lo, int64_t hi, const F& cut) const {
    for (size_t k = lower(hi + 1); k > 0;) {
      const int64_t c = at(k - 1).cluster;
      if (c < lo) break;
      size_t j = k - 1;
      bool ok = !at(j).joined;
      while (j > 0 && at(j - 1).cluster == c) {
        --j;
        ok = ok && !at(j).joined;
      }
      if (ok && cut(c)) return c;
      k = j;
    }
    return -1;
  }
  // The first free cluster start in [lo, hi] that |cut| allows, or -1.
  template <typename F>
  int64_t firstFree(int64_t lo, int64_t hi, const F& cut) const {
    for (size_t k = lower(lo); k < n;) {
      const int64_t c = at(k).cluster;
      if (c > hi) break;
      bool ok = true;
      for (; k < n && at(k).cluster == c; ++k) ok = ok && !at(k).joined;
      if (ok && cut(c)) return c;
    }
    return -1;
  }
  // Appends the glyphs of clusters [c0, c1) in visual order, moved by |shift|.
  void copy(int64_t c0, int64_t c1, int64_t shift, std::vector<shapedGlyph>& out) const {
    const size_t k0 = lower(c0), k1 = lower(c1);
    const size_t v0 = rtl ? n - k1 : k0, v1 = rtl ? n - k0 : k1;
    for (size_t v = v0; v < v1; ++v) {
      out.push_back(g[v]);
      out.back().cluster += shift;
    }
  }
};

logicalGlyphs glyphsOf(const shapedPara& a, const shapeItem& it) {
  return {a.glyphs.data() + it.g0, it.g1 - it.g0, (it.level & 1) != 0};
}

bool inOrder(const std::vector<shapedGlyph>& gs, bool rtl) {
  for (size_t g = 0; g + 1 < gs.size(); ++g) {
    if (rtl ? gs[g].cluster < gs[g + 1].cluster : gs[g].cluster > gs[g + 1].cluster) return false;
  }
  return true;
}

}  // namespace

ftEngine::shaping::~shaping() {
  for (auto& [face, font] : fonts) hb_font_destroy(font);
  if (buf) hb_buffer_destroy(buf);
  if (bidi) ubidi_close(bidi);
}

ftEngine::shaping& ftEngine::shaper() {
  if (!sh_) {
    sh_ = std::make_unique<shaping>();
    sh_->buf = hb_buffer_create();
  }
  return *sh_;
}

namespace {

// Glyph positions come out in font units; the layout scales them per size.
hb_font_t* hbFontOf(std::map<FT_Face, hb_font_t*>& fonts, FT_Face face) {
  if (auto it = fonts.find(face); it != fonts.end()) return it->second;
  hb_font_t* ft = hb_ft_font_create_referenced(face);  // Takes the instance's axes.
  hb_ot_font_set_funcs(ft);                             // Unhinted, as hb-shape measures.
  const int upem = face->units_per_EM ? face->units_per_EM : 1000;
  hb_font_set_scale(ft, upem, upem);
  fonts[face] = ft;
  return ft;
}

}  // namespace

ftEngine::formatKey ftEngine::keyOf(const Style& s) {
  const familyPick pick = family(s.Family);
  return {s.Family, pick.name, pick.custom, s.weight(), s.Italic, s.FontSize(), s.Lang};
}

std::span<shapedLine> ftEngine::shape(std::span<const int32_t> runes, const Style& style,
                                      std::span<const Span> spans, float width, bool rtl,
                                      bool no_break_words) {
  const fullShaper full = [this, &style](std::span<const int32_t> r, float w) {
    return shapeText(r, style, {}, w, false, false);
  };
  if (mayBeASCII(runes, spans, rtl, style)) {
    const formatKey key = keyOf(style);
    // Bounded like the format cache: a flood of sizes starts the learning over.
    if (ascii_.size() >= 256 && !ascii_.count(key)) ascii_.clear();
    auto lines = shapeASCII(ascii_[key], scratch_, runes, width, full);
    if (!lines.empty()) return lines;
  }
  if (wrapsFromWhole(runes, spans, rtl, no_break_words, width, style)) {
    const formatKey key = keyOf(style);
    if (wrapFonts_.size() >= 256 && !wrapFonts_.count(key)) wrapFonts_.clear();
    wrapFont& wf = wrapFonts_[key];
    if (!wf.disagreed) {
      keptWhole* kept = keptFor(key, runes);
      if (!kept && wholeWorthShaping(runes, width, style.FontSize())) {
        // Frames may never end (a caller that only measures); memory stays bounded.
        if (wholes_.size() >= 1024) wholes_.clear();
        std::pair<formatKey, uint64_t> k{key, textHash(runes)};
        auto& slot = wholes_[k];
        lastWhole_ = std::move(k);
        slot.text.assign(runes.begin(), runes.end());
        slot.whole = shapeWhole(runes, full);
        kept = &slot;
      }
      if (kept) {
        kept->used = frame_;
        if (kept->whole) {
          auto lines = wrapWhole(wf, *kept->whole, scratch_, runes, width, full);
          if (!lines.empty()) return lines;
        }
      }
    }
  }
  return shapeText(runes, style, spans, width, rtl, no_break_words);
}

uint64_t ftEngine::textHash(std::span<const int32_t> runes) const {
  // Runes are hashed as four little-endian bytes each.
  std::string_view bytes(reinterpret_cast<const char*>(runes.data()), runes.size_bytes());
  static_assert(std::endian::native == std::endian::little);
  return hashStr(textSeed_, bytes);
}

keptWhole* ftEngine::keptFor(const formatKey& key, std::span<const int32_t> runes) {
  auto same = [&](const keptWhole& k) {
    return std::equal(runes.begin(), runes.end(), k.text.begin(), k.text.end());
  };
  // An entry's text hashes to its key, so an equal text is the entry a
  // hashed lookup would find.
  if (lastWhole_ && lastWhole_->first == key) {
    if (auto it = wholes_.find(*lastWhole_); it != wholes_.end() && same(it->second))
      return &it->second;
  }
  std::pair<formatKey, uint64_t> k{key, textHash(runes)};
  auto it = wholes_.find(k);
  if (it == wholes_.end() || !same(it->second)) return nullptr;
  lastWhole_ = std::move(k);
  return &it->second;
}

void ftEngine::endFrame() {
  ++frame_;
  std::erase_if(wholes_, [&](const auto& e) { return frame_ - e.second.used > 8; });
  if (!sh_) return;
  std::erase_if(sh_->kept, [&](const std::unique_ptr<shapedPara>& k) {
    if (frame_ - k->used <= 8) return false;
    sh_->keptRunes -= static_cast<int64_t>(k->text.size());
    return true;
  });
}

void ftEngine::releaseShaping() {
  wholes_.clear();
  dropKept();
}

void ftEngine::dropKept() {
  if (!sh_) return;
  sh_->kept.clear();
  sh_->keptRunes = 0;
  sh_->spare.reset();
  sh_->work = shapedPara{};
  sh_->check = shapedPara{};
}

measured ftEngine::measureWrappedLines(std::span<const int32_t> runes, const Style& style,
                                       float width, bool rtl, bool no_break_words) {
  if (!wrapsFromWhole(runes, {}, rtl, no_break_words, width, style) ||
      mayBeASCII(runes, {}, rtl, style))
    return {};
  const formatKey key = keyOf(style);
  auto wf = wrapFonts_.find(key);
  if (wf == wrapFonts_.end() || wf->second.disagreed || wf->second.checked < 16) return {};
  keptWhole* kept = keptFor(key, runes);
  if (!kept || !kept->whole) return {};
  kept->used = frame_;
  int64_t count = 0;
  if (!breakWhole(*kept->whole, runes, width, nullptr, nullptr, &count)) return {};
  return {count, kept->whole->font, true};
}

std::span<shapedLine> ftEngine::shapeText(std::span<const int32_t> runes, const Style& base,
                                          std::span<const Span> spans, float width, bool rtl,
                                          bool no_break_words) {
  if (runes.empty()) return {};
  shaping& s = shaper();
  shapedPara* a = nullptr;
  if (spans.empty()) {
    a = keptPara(runes, base, rtl);
  } else if (analyse(s.work, runes, base, spans, rtl)) {
    a = &s.work;
  }
  if (!a) return {};
  return lay(*a, runes, spans, width, no_break_words);
}

std::unique_ptr<shapedPara> ftEngine::takePara() {
  if (sh_->spare) return std::move(sh_->spare);
  return std::make_unique<shapedPara>();
}

shapedPara* ftEngine::keptPara(std::span<const int32_t> runes, const Style& base, bool rtl) {
  shaping& s = *sh_;
  auto& kept = s.kept;
  // Compared rune by rune: texts of a length mostly differ early, and hashing
  // a long paragraph costs more than comparing it.
  for (size_t i = kept.size(); i-- > 0;) {
    shapedPara& k = *kept[i];
    if (k.text.size() != runes.size() || k.rtl != rtl ||
        !std::equal(runes.begin(), runes.end(), k.text.begin()) || !(k.base == base))
      continue;
    k.used = frame_;
    ++keptCounts_.found;
    std::rotate(kept.begin() + static_cast<std::ptrdiff_t>(i),
                kept.begin() + static_cast<std::ptrdiff_t>(i) + 1, kept.end());
    return kept.back().get();
  }

  std::unique_ptr<shapedPara> next = takePara();
  bool made = false;
  size_t from = kept.size();
  // An edit of the paragraph last kept in this style: most of it is shared.
  for (size_t i = kept.size(); i-- > 0;) {
    const shapedPara& k = *kept[i];
    if (k.rtl != rtl || !(k.base == base)) continue;
    const size_t n = runes.size(), n0 = k.text.size();
    const size_t p = static_cast<size_t>(
        std::mismatch(runes.begin(), runes.end(), k.text.begin(), k.text.end()).first -
        runes.begin());
    size_t q = 0;
    while (q < std::min(n, n0) - p && runes[n - 1 - q] == k.text[n0 - 1 - q]) ++q;
    if (p + q < 16 || 2 * (p + q) < n) break;
    const formatKey key = keyOf(base);
    if (reshapes_.size() >= 256 && !reshapes_.count(key)) reshapes_.clear();
    reshapeTrust& t = reshapes_[key];
    if (t.disagreed ||
        !reshape(k, *next, runes, static_cast<int64_t>(p), static_cast<int64_t>(q)))
      break;
    made = true;
    from = i;
    ++t.reshapes;
    ++keptCounts_.reshaped;
    if (checkDue(t.checked, t.reshapes, 16)) {
      const int64_t shaped = keptCounts_.shaped;  // The check is not the kept path's.
      const bool whole = analyse(s.check, runes, base, {}, rtl);
      keptCounts_.shaped = shaped;
      if (whole && !sameShaping(*next, s.check)) {
        t.disagreed = true;
        ++keptCounts_.disagreed;
        std::swap(*next, s.check);
        next->text.assign(runes.begin(), runes.end());
      } else {
        ++t.checked;
      }
    }
    break;
  }
  if (!made) {
    if (!analyse(*next, runes, base, {}, rtl)) {
      s.spare = std::move(next);
      return nullptr;
    }
    next->text.assign(runes.begin(), runes.end());
  }
  next->used = frame_;
  s.keptRunes += static_cast<int64_t>(runes.size());
  // Text edited in an earlier frame seldom comes back (and would be made
  // again from its edit if it did): its storage goes to the next edit.
  if (from < kept.size() && kept[from]->used != frame_) {
    s.keptRunes -= static_cast<int64_t>(kept[from]->text.size());
    s.spare = std::move(kept[from]);
    kept.erase(kept.begin() + static_cast<std::ptrdiff_t>(from));
  }
  kept.push_back(std::move(next));

  // Bounded: a few dozen paragraphs, and beside the newest (which may be huge)
  // no more runes than a long document page.
  constexpr size_t kMostKept = 64;
  constexpr int64_t kKeptRunes = int64_t{1} << 16;
  while (kept.size() > kMostKept ||
         (kept.size() > 1 &&
          s.keptRunes - static_cast<int64_t>(kept.back()->text.size()) > kKeptRunes)) {
    std::unique_ptr<shapedPara> old = std::move(kept.front());
    kept.erase(kept.begin());
    s.keptRunes -= static_cast<int64_t>(old->text.size());
    // Its storage serves the next paragraph, unless a text far longer than
    // the newest grew it.
    const size_t room = std::max<size_t>(4096, 2 * runes.size());
    if (!s.spare && old->text.capacity() <= room) s.spare = std::move(old);
  }
  return kept.back().get();
}

bool ftEngine::analyse(shapedPara& a, std::span<const int32_t> runes, const Style& base,
                       std::span<const Span> spans, bool rtl) {
  shaping& s = *sh_;
  const auto n = static_cast<int64_t>(runes.size());
  const auto un = static_cast<size_t>(n);
  a.base = base;
  a.rtl = rtl;
  a.breaksMade = false;

  // Styles per rune; span ends past the text stop at it.
  a.styles.resize(spans.size() + 1);
  a.styles[0] = base;
  for (size_t i = 0; i < spans.size(); ++i) a.styles[i + 1] = spans[i].style(base);
  a.formats.resize(a.styles.size());
  for (size_t i = 0; i < a.styles.size(); ++i) {
    const textFormat* f = format(a.styles[i]);
    if (!f) return false;
    a.formats[i] = *f;
  }
  a.styleOf.assign(un, 0);
  a.object.assign(un, false);
  {
    int64_t prev = 0;
    for (size_t i = 0; i < spans.size() && prev < n; ++i) {
      const int64_t end = std::clamp<int64_t>(spans[i].End, prev, n);
      for (int64_t r = prev; r < end; ++r) {
        a.styleOf[static_cast<size_t>(r)] = static_cast<uint32_t>(i + 1);
        a.object[static_cast<size_t>(r)] = spans[i].ObjectWidth > 0;
      }
      prev = end;
    }
  }

  // Languages: the span's, else the base style's, else the user's; CJK text
  // in no Han-writing language takes the user's Han language.
  a.langs.clear();
  a.hbLangs.clear();
  a.langOf.assign(un, 0);
  const std::string& baseLang = base.Lang.empty() ? locale_ : base.Lang;
  langIndex(a, baseLang, locale_);
  eachLang(runes, baseLang, spans, [&](int64_t i, const std::string& l) {
    a.langOf[static_cast<size_t>(i)] = langIndex(a, l, locale_);
  });
  if (const auto han = userHanRuns(runes, baseLang, spans); !han.empty()) {
    if (const std::string& u = userHan(); !u.empty()) {
      const uint32_t k = langIndex(a, u, locale_);
      for (const auto& run : han) {
        for (int64_t r = run.start; r < std::min(run.end, n); ++r) a.langOf[static_cast<size_t>(r)] = k;
      }
    }
  }

  a.bidiRunes = std::count_if(runes.begin(), runes.end(), liftsLevel);
  findLevels(a, runes, s.bidi, s.units, s.unitRune);

  a.ownScripts.resize(un);
  for (size_t i = 0; i < un; ++i) a.ownScripts[i] = ownScript(runes[i]);
  resolveScripts(a);

  // A face per grapheme cluster.
  s.seg.graphemeStarts(runes, a.graphemes);
  a.graphemes.push_back(n);
  a.faceOf.assign(un, nullptr);
  for (size_t k = 0; k + 1 < a.graphemes.size(); ++k) {
    const int64_t c0 = a.graphemes[k], c1 = a.graphemes[k + 1];
    if (a.object[static_cast<size_t>(c0)]) continue;
    const FT_Face chosen =
        clusterFace(a, runes.subspan(static_cast<size_t>(c0), static_cast<size_t>(c1 - c0)),
                    a.styleOf[static_cast<size_t>(c0)], a.langOf[static_cast<size_t>(c0)]);
    std::fill(a.faceOf.begin() + c0, a.faceOf.begin() + c1, chosen);
  }

  makeItems(a);

  // Shape each item once, in its own direction, with the whole paragraph as
  // context, so that clusters are paragraph rune indices.
  a.glyphs.clear();
  for (auto& it : a.items) {
    it.g0 = a.glyphs.size();
    if (it.object) {
      const float w = finite(spans[it.style - 1].ObjectWidth, 0);
      for (int64_t r = it.start; r < it.end; ++r) a.glyphs.push_back({0, r, w, 0, 0, false, false});
    } else if (it.face) {
      shapeRange(a, runes, it, it.start, it.end, a.glyphs);
    }
    it.g1 = a.glyphs.size();
  }
  finishGlyphs(a);
  return true;
}

FT_Face ftEngine::clusterFace(const shapedPara& a, std::span<const int32_t> cluster,
                              uint32_t style, uint32_t lang) {
  // Colour emoji first for emoji clusters, then the style's primary, its chain
  // and the system's fallback.
  shaping& s = *sh_;
  const textFormat& f = a.formats[style];
  s.cluster16.clear();
  for (int32_t r : cluster.first(std::min<size_t>(cluster.size(), 8))) {
    if (r >= 0x10000 && r <= 0x10FFFF) {
      s.cluster16.push_back(static_cast<char16_t>(0xD7C0 + (r >> 10)));
      s.cluster16.push_back(static_cast<char16_t>(0xDC00 + (r & 0x3FF)));
    } else {
      s.cluster16.push_back(static_cast<char16_t>(r >= 0 && r < 0x10000 ? r : 0xFFFD));
    }
  }
  FT_Face chosen = nullptr;
  if (emojiCluster(s.cluster16)) {
    if (!emoji_) {
      emoji_ = hasSystem("Noto Color Emoji") ? face("Noto Color Emoji", false, 400, false).face
                                             : nullptr;
    }
    const FT_Face emoji = *emoji_;
    if (emoji && std::all_of(cluster.begin(), cluster.end(), [&](int32_t r) {
          return r >= 0 && (FT_Get_Char_Index(emoji, static_cast<FT_ULong>(r)) != 0 ||
                            u_hasBinaryProperty(r, UCHAR_DEFAULT_IGNORABLE_CODE_POINT) ||
                            u_hasBinaryProperty(r, UCHAR_EMOJI_COMPONENT));
        })) {
      chosen = emoji;
    }
  }
  if (!chosen) {
    const Style& sty = a.styles[style];
    chosen = fallbackFace(f, a.langs[lang], cluster, sty.weight(), sty.Italic);
  }
  return chosen ? chosen : f.primary.face;  // Notdef boxes rather than nothing.
}

void ftEngine::shapeRange(const shapedPara& a, std::span<const int32_t> runes,
                          const shapeItem& it, int64_t from, int64_t to,
                          std::vector<shapedGlyph>& out) {
  shaping& s = *sh_;
  const Style& sty = a.styles[it.style];
  const float size = finite(sty.FontSize(), 14);
  hb_font_t* font = hbFontOf(s.fonts, it.face);
  keptCounts_.shaped += to - from;
  hb_buffer_clear_contents(s.buf);
  hb_buffer_set_flags(s.buf, HB_BUFFER_FLAG_PRODUCE_UNSAFE_TO_CONCAT);
  hb_buffer_add_utf32(s.buf, reinterpret_cast<const uint32_t*>(runes.data()),
                      static_cast<int>(runes.size()), static_cast<unsigned>(from),
                      static_cast<int>(to - from));
  hb_buffer_set_direction(s.buf, it.level & 1 ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
  hb_buffer_set_script(s.buf, it.script == HB_SCRIPT_COMMON ? HB_SCRIPT_LATIN : it.script);
  if (a.hbLangs[it.lang] != HB_LANGUAGE_INVALID) hb_buffer_set_language(s.buf, a.hbLangs[it.lang]);
  s.features.clear();
  for (const feature& f : features(sty.Features)) {
    s.features.push_back({HB_TAG(f.tag[0], f.tag[1], f.tag[2], f.tag[3]), f.value,
                          HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END});
  }
  hb_shape(font, s.buf, s.features.data(), static_cast<unsigned>(s.features.size()));
  unsigned count = 0;
  hb_glyph_info_t* info = hb_buffer_get_glyph_infos(s.buf, &count);
  const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(s.buf, &count);
  const float k = size / static_cast<float>(it.face->units_per_EM ? it.face->units_per_EM : 1000);
  const float spacing = finite(sty.LetterSpacing, 0);
  const FT_UInt space = FT_Get_Char_Index(it.face, ' ');
  for (unsigned g = 0; g < count; ++g) {
    shapedGlyph sg;
    sg.id = info[g].codepoint;
    sg.cluster = info[g].cluster;
    sg.advance = static_cast<float>(pos[g].x_advance) * k;
    sg.dx = static_cast<float>(pos[g].x_offset) * k;
    sg.dy = static_cast<float>(pos[g].y_offset) * k;
    sg.joined = (hb_glyph_info_get_glyph_flags(&info[g]) &
                 (HB_GLYPH_FLAG_UNSAFE_TO_BREAK | HB_GLYPH_FLAG_UNSAFE_TO_CONCAT)) != 0;
    // Letter spacing follows each cluster.
    if (spacing != 0 && (g + 1 == count || info[g + 1].cluster != info[g].cluster)) {
      sg.advance += spacing;
    }
    // A tab's own glyph comes first in its cluster, in the text's order (last
    // as HarfBuzz puts a right-to-left run); marks after it keep their glyphs.
    // It is drawn as a space whose advance each line sets, so it adds nothing
    // to its cluster's width here.
    const bool first = it.level & 1 ? g + 1 == count || info[g + 1].cluster != info[g].cluster
                                    : g == 0 || info[g - 1].cluster != info[g].cluster;
    if (first && runes[static_cast<size_t>(sg.cluster)] == '\t') {
      sg.tab = true;
      sg.id = space;
      sg.hidden = space == 0;
      sg.advance = sg.dx = sg.dy = 0;
    }
    out.push_back(sg);
  }
}

bool ftEngine::reshape(const shapedPara& from, shapedPara& to, std::span<const int32_t> runes,
                       int64_t p, int64_t q) {
  shaping& s = *sh_;
  const auto n0 = static_cast<int64_t>(from.text.size());
  const auto n = static_cast<int64_t>(runes.size());
  const int64_t e = n - q;  // The new runes are [p, e); the old ones [p, n0 - q).
  const int64_t delta = n - n0;
  // The style must still resolve as it did when |from| was shaped.
  const textFormat* f = format(from.base);
  if (!f || from.formats.size() != 1 || f->primary.face != from.formats[0].primary.face ||
      f->chain != from.formats[0].chain || f->lang != from.formats[0].lang)
    return false;

  // Graphemes are found again between two boundaries that stand whatever
  // surrounds them, one in the shared start and one in the shared end; the
  // runes between get their language, script and face again.
  auto fixed = [&](int64_t i) {
    return i <= 0 || i >= n ||
           (plainGrapheme(runes[static_cast<size_t>(i - 1)]) && plainGrapheme(runes[static_cast<size_t>(i)]));
  };
  int64_t lo = std::max<int64_t>(p - 1, 0);
  while (!fixed(lo)) --lo;
  int64_t hi = std::min(e + 1, n);
  while (!fixed(hi)) ++hi;
  const int64_t hi0 = hi - delta;

  to.text.assign(runes.begin(), runes.end());
  to.base = from.base;
  to.rtl = from.rtl;
  to.breaksMade = false;
  to.styles = from.styles;
  to.formats = from.formats;
  to.langs = from.langs;
  to.hbLangs = from.hbLangs;
  const auto un = static_cast<size_t>(n);
  to.styleOf.assign(un, 0);
  to.object.assign(un, false);
  auto splice = [&](auto& dst, const auto& src) {
    dst.clear();
    dst.reserve(un);
    dst.insert(dst.end(), src.begin(), src.begin() + lo);
    dst.resize(static_cast<size_t>(hi));
    dst.insert(dst.end(), src.begin() + hi0, src.end());
  };
  splice(to.langOf, from.langOf);
  splice(to.ownScripts, from.ownScripts);
  splice(to.faceOf, from.faceOf);

  const std::string& baseLang = to.base.Lang.empty() ? locale_ : to.base.Lang;
  const bool hanless = !writesHan(baseLang);
  for (int64_t i = lo; i < hi; ++i) {
    const int32_t r = runes[static_cast<size_t>(i)];
    uint32_t k = 0;
    if (hanless && isCJK(r)) {
      k = langIndex(to, "", locale_);
      if (const std::string& u = userHan(); !u.empty()) k = langIndex(to, u, locale_);
    }
    to.langOf[static_cast<size_t>(i)] = k;
    to.ownScripts[static_cast<size_t>(i)] = ownScript(r);
  }
  resolveScripts(to);

  to.bidiRunes = from.bidiRunes -
                 std::count_if(from.text.begin() + lo, from.text.begin() + hi0, liftsLevel) +
                 std::count_if(runes.begin() + lo, runes.begin() + hi, liftsLevel);
  findLevels(to, runes, s.bidi, s.units, s.unitRune);

  to.graphemes.clear();
  for (int64_t g : from.graphemes) {
    if (g >= lo) break;
    to.graphemes.push_back(g);
  }
  const size_t firstNew = to.graphemes.size();
  s.seg.graphemeStarts(runes.subspan(static_cast<size_t>(lo), static_cast<size_t>(hi - lo)),
                       s.starts);
  for (int64_t g : s.starts) to.graphemes.push_back(g + lo);
  const size_t lastNew = to.graphemes.size();
  for (auto it = std::lower_bound(from.graphemes.begin(), from.graphemes.end(), hi0);
       it != from.graphemes.end(); ++it)
    to.graphemes.push_back(*it + delta);
  for (size_t k = firstNew; k < lastNew; ++k) {
    const int64_t c0 = to.graphemes[k], c1 = to.graphemes[k + 1];
    const FT_Face chosen =
        clusterFace(to, runes.subspan(static_cast<size_t>(c0), static_cast<size_t>(c1 - c0)), 0,
                    to.langOf[static_cast<size_t>(c0)]);
    std::fill(to.faceOf.begin() + c0, to.faceOf.begin() + c1, chosen);
  }

  makeItems(to);

  // Glyphs: an item whose runes and context are unchanged is taken over; an
  // item the edit touched keeps the glyphs of the same item before it up to a
  // free cluster start at or before the edit, and those after it from one at
  // or after its end; HarfBuzz shapes only what lies between.
  auto same = [](const shapeItem& x, const shapeItem& y) {
    return x.face == y.face && x.style == y.style && x.lang == y.lang && x.script == y.script &&
           x.level == y.level && x.object == y.object;
  };
  auto oldAt = [&](int64_t r) -> const shapeItem* {  // The old item holding rune r.
    auto it = std::upper_bound(from.items.begin(), from.items.end(), r,
                               [](int64_t v, const shapeItem& i) { return v < i.start; });
    return it == from.items.begin() ? nullptr : &*(it - 1);
  };
  auto ordered = [](const shapeItem& o) { return o.level & 1 ? o.falling : o.rising; };
  to.glyphs.clear();
  to.glyphs.reserve(from.glyphs.size() + static_cast<size_t>(hi - lo) * 2);
  for (auto& it : to.items) {
    it.g0 = to.glyphs.size();
    if (!it.face || it.object) {
      it.g1 = it.g0;
      continue;
    }
    const bool rtl = it.level & 1;
    {
      const int64_t c0 = std::max<int64_t>(it.start - kContext, 0);
      const int64_t c1 = std::min(it.end + kContext, n);
      const bool before = c1 <= p, after = c0 >= e;
      const int64_t off = after ? delta : 0;
      const shapeItem* o = before || after ? oldAt(it.start - off) : nullptr;
      if (o && o->start == it.start - off && o->end == it.end - off && same(*o, it) &&
          std::max<int64_t>(o->start - kContext, 0) == c0 - off &&
          std::min(o->end + kContext, n0) == c1 - off) {
        glyphsOf(from, *o).copy(o->start, o->end, off, to.glyphs);
        it.g1 = to.glyphs.size();
        continue;
      }
    }
    // HarfBuzz shapes a script against its own direction by turning the
    // text around, and the clusters at a stretch's edges do not always come
    // back as they do in the whole item: such items are shaped whole.
    const hb_direction_t native = hb_script_get_horizontal_direction(
        it.script == HB_SCRIPT_COMMON ? HB_SCRIPT_LATIN : it.script);
    const bool cuttable =
        native == HB_DIRECTION_INVALID || native == (rtl ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
    const shapeItem* left = nullptr;
    const shapeItem* right = nullptr;
    if (cuttable && it.start < p) {
      const shapeItem* o = oldAt(it.start);
      if (o && o->start == it.start && same(*o, it) && ordered(*o)) left = o;
    }
    if (cuttable && it.end > e) {
      const shapeItem* o = oldAt(it.end - delta - 1);
      if (o && o->end == it.end - delta && same(*o, it) && ordered(*o)) right = o;
    }
    const logicalGlyphs lg = left ? glyphsOf(from, *left) : logicalGlyphs{};
    const logicalGlyphs rg = right ? glyphsOf(from, *right) : logicalGlyphs{};
    // HarfBuzz reports what joins within the text it shapes, not that the
    // first rune of a stretch would join a cluster before it (a mark, a
    // modifier, the second of a flag's pair): a cut stands only where the
    // runes on either side are clusters of their own in any text, so that
    // no cluster at the edge of a stretch is regrouped in it.
    auto cutLeft = [&](int64_t c) { return fixed(c - 1) && fixed(c) && fixed(c + 1); };
    auto cutRight = [&](int64_t c) { return cutLeft(c + delta); };
    int64_t L = it.start, R = it.end;
    if (left) {
      const int64_t c =
          lg.lastFree(it.start + 1, std::min({p, it.end - 1, left->end - 1}), cutLeft);
      if (c > 0) L = c;
    }
    if (right) {
      const int64_t c = rg.firstFree(std::max({e, L + 1, right->start + delta + 1}) - delta,
                                     right->end - 1, cutRight);
      if (c >= 0) R = c + delta;
    }
    // The stretch [L, R) is shaped to the next free start past R, so that the
    // new glyphs show whether R is free in the new text too; a cut that is not
    // free moves out, and after a few tries the item is shaped whole.
    for (int attempt = 0;; ++attempt) {
      if (attempt == 4) {
        L = it.start;
        R = it.end;
      }
      int64_t R2 = it.end;
      if (R < it.end) {
        const int64_t c = rg.firstFree(R - delta + 1, right->end - 1, cutRight);
        if (c >= 0) R2 = c + delta;
      }
      s.piece.clear();
      shapeRange(to, runes, it, L, R2, s.piece);
      if (L == it.start && R == it.end) break;
      if (!inOrder(s.piece, rtl)) {
        L = it.start;
        R = it.end;
        continue;
      }
      const logicalGlyphs pg{s.piece.data(), s.piece.size(), rtl};
      const bool startFree = L == it.start || pg.free(L);
      const bool endFree = R == it.end || pg.free(R);
      if (startFree && endFree) break;
      if (!startFree) {
        const int64_t c = lg.lastFree(it.start + 1, L - 1, cutLeft);
        L = c > 0 ? c : it.start;
      }
      if (!endFree) R = R2;
    }
    const logicalGlyphs pg{s.piece.data(), s.piece.size(), rtl};
    auto leftPart = [&] {
      if (L > it.start) lg.copy(it.start, L, 0, to.glyphs);
    };
    auto rightPart = [&] {
      if (R < it.end) rg.copy(R - delta, it.end - delta, delta, to.glyphs);
    };
    if (rtl) rightPart(); else leftPart();
    pg.copy(L, R, 0, to.glyphs);
    if (rtl) leftPart(); else rightPart();
    it.g1 = to.glyphs.size();
  }
  finishGlyphs(to);
  return true;
}

std::span<shapedLine> ftEngine::lay(shapedPara& a, std::span<const int32_t> runes,
                                    std::span<const Span> spans, float width,
                                    bool no_break_words) {
  shaping& s = *sh_;
  const Style& base = a.base;
  const bool rtl = a.rtl;
  const auto n = static_cast<int64_t>(runes.size());
  const auto un = static_cast<size_t>(n);
  // Greedy breaking over the clusters. Tabs reach the next stop from the line
  // start, so their widths are set here.
  const float tabStop = base.tabStop > 0 && std::isfinite(base.tabStop)
                            ? base.tabStop
                            : 4 * finite(base.FontSize(), 14);
  auto tabWidth = [&](float at) {
    if (!(tabStop > 0)) return 0.f;
    const float next = (std::floor(at / tabStop) + 1) * tabStop;
    const float w = next - at;
    return std::isfinite(w) && w > 0 ? w : 0.f;
  };
  const bool wrap = width > 0 && std::isfinite(width);
  const float maxWidth = wrap ? width + 0.001f : 0;
  if (wrap && !a.breaksMade) {
    lineBreaks(s.seg, a.breaks, runes);
    a.breaks.resize(un + 1, false);
    if (keepsAnyWords(base.Lang, spans)) keepWordsWhole(a.breaks, runes, base.Lang, spans);
    a.breaksMade = true;
  }
  s.lines.clear();
  s.tabs.clear();
  const size_t nc = a.clusters.size() - 1;
  auto graphemeStart = [&](size_t c) {
    return std::binary_search(a.graphemes.begin(), a.graphemes.end(), a.clusters[c]);
  };
  for (size_t idx = 0; idx < nc;) {
    size_t end = nc;  // Cluster index the line stops before.
    size_t candidate = 0;
    bool hasCandidate = false;
    float sum = 0;
    size_t reached = idx;  // Clusters measured on this line.
    auto measure = [&](size_t j) {
      const int64_t r = a.clusters[j];
      if (runes[static_cast<size_t>(r)] == '\t' && !a.object[static_cast<size_t>(r)]) {
        const float t = tabWidth(sum);
        s.tabs.emplace_back(r, t);
        sum += t;
      }
      sum += a.width[static_cast<size_t>(r)];
      reached = j + 1;
    };
    for (size_t j = idx; j < nc; ++j) {
      const int64_t r = a.clusters[j];
      const int32_t c = runes[static_cast<size_t>(r)];
      measure(j);
      if (wrap && j > idx && !isSpace(c) && !isNewline(c) && sum > maxWidth) {
        if (hasCandidate) {
          end = candidate;
        } else {
          end = j;
          // A word cut for want of room is cut between grapheme clusters: a
          // shaping cluster may be less (a half form before its consonant).
          // Back first, to stay within the width, else on.
          while (end > idx + 1 && !graphemeStart(end)) --end;
          while (end < nc && !graphemeStart(end)) ++end;
          if (no_break_words) {
            while (end < nc && !isNewline(runes[static_cast<size_t>(a.clusters[end - 1])]) &&
                   !a.breaks[static_cast<size_t>(a.clusters[end])]) {
              ++end;
            }
          }
        }
        break;
      }
      if (isNewline(c)) {
        end = j + 1;
        break;
      }
      if (wrap && (j + 1 == nc || a.breaks[static_cast<size_t>(a.clusters[j + 1])])) {
        candidate = j + 1;
        hasCandidate = true;
      }
    }
    // A word kept whole runs the line on past where measuring stopped: its
    // tabs still reach their stops from this line's start.
    while (reached < end) measure(reached);
    // Tabs measured past the line's end are measured again from the next one.
    while (!s.tabs.empty() && s.tabs.back().first >= a.clusters[end]) s.tabs.pop_back();
    s.lines.emplace_back(a.clusters[idx], a.clusters[end]);
    idx = end;
  }

  // Lines: the items cut to each line, placed left to right in visual order.
  // A piece's glyphs: found by bisection where the clusters are ordered, so
  // that a long paragraph's lines do not each walk all of its glyphs.
  auto glyphRange = [&](const shapeItem& p) -> std::pair<size_t, size_t> {
    const auto first = a.glyphs.cbegin() + static_cast<std::ptrdiff_t>(p.g0);
    const auto last = a.glyphs.cbegin() + static_cast<std::ptrdiff_t>(p.g1);
    std::vector<shapedGlyph>::const_iterator i, j;
    if (p.rising) {
      i = std::partition_point(first, last,
                               [&](const shapedGlyph& g) { return g.cluster < p.start; });
      j = std::partition_point(i, last, [&](const shapedGlyph& g) { return g.cluster < p.end; });
    } else if (p.falling) {
      i = std::partition_point(first, last,
                               [&](const shapedGlyph& g) { return g.cluster >= p.end; });
      j = std::partition_point(i, last,
                               [&](const shapedGlyph& g) { return g.cluster >= p.start; });
    } else {
      return {p.g0, p.g1};
    }
    return {static_cast<size_t>(i - a.glyphs.cbegin()), static_cast<size_t>(j - a.glyphs.cbegin())};
  };
  // The advance a tab takes on its line, from the tabs in text order.
  auto tabAdvance = [&](int64_t r) {
    auto t = std::partition_point(s.tabs.begin(), s.tabs.end(),
                                  [&](const std::pair<int64_t, float>& x) { return x.first < r; });
    return t != s.tabs.end() && t->first == r ? t->second : 0.f;
  };
  auto out = scratch_.lines.take(s.lines.size());
  size_t firstItem = 0;  // Lines come in text order, and so do items.
  for (size_t li = 0; li < s.lines.size(); ++li) {
    const auto [A, C] = s.lines[li];
    s.pieces.clear();
    s.pieceLevels.clear();
    // A line broken before the text's end keeps its trailing white space in
    // runs of their own, at the paragraph's level.
    int64_t T = C;
    if (C < n) {
      while (T > A && isSpace(runes[static_cast<size_t>(T - 1)])) --T;
      if (T == A) T = C;
    }
    while (firstItem < a.items.size() && a.items[firstItem].end <= A) ++firstItem;
    for (size_t ii = firstItem; ii < a.items.size() && a.items[ii].start < C; ++ii) {
      const shapeItem& it = a.items[ii];
      if (it.end <= A) continue;
      for (int part = 0; part < 2; ++part) {
        shapeItem p = it;
        p.start = std::max(it.start, part == 0 ? A : T);
        p.end = std::min(it.end, part == 0 ? T : C);
        if (p.start >= p.end) continue;
        if (part == 1) p.level = rtl ? 1 : 0;
        s.pieces.push_back(p);
        s.pieceLevels.push_back(p.level);
      }
    }
    s.order.resize(s.pieces.size());
    ubidi_reorderVisual(s.pieceLevels.data(), static_cast<int32_t>(s.pieces.size()), s.order.data());
    s.runs.clear();
    double pen = 0;  // Long lines would lose the thousandths in float.
    for (size_t v = 0; v < s.pieces.size(); ++v) {
      const shapeItem& p = s.pieces[static_cast<size_t>(s.order[v])];
      const Style& sty = a.styles[p.style];
      const float size = finite(sty.FontSize(), 14);
      const std::pair<size_t, size_t> span = glyphRange(p);
      size_t count = 0;
      for (size_t g = span.first; g < span.second; ++g) {
        const shapedGlyph& sg = a.glyphs[g];
        if (sg.cluster >= p.start && sg.cluster < p.end && !sg.hidden) ++count;
      }
      shapedRun run;
      run.start = p.start;
      run.end = p.end;
      run.font = p.face ? fontOf(p.face, false, false, size) : nullptr;
      run.glyphs = scratch_.glyphs.take(count);
      s.glyphFonts.assign(count, nullptr);
      bool mixed = false;
      size_t o = 0;
      // A cluster's glyphs are judged once for all of them: a chain of joined
      // emoji is one cluster of as many glyphs as it has emoji.
      int64_t judged = -1;
      bool judged_emoji = false;
      for (size_t g = span.first; g < span.second; ++g) {
        const shapedGlyph& sg = a.glyphs[g];
        if (sg.cluster < p.start || sg.cluster >= p.end) continue;
        const float adv = sg.tab ? tabAdvance(sg.cluster) : sg.advance;
        if (sg.hidden) {
          pen += adv;
          continue;
        }
        Glyph& out_g = run.glyphs[o];
        out_g = Glyph{};
        out_g.Font = run.font.get();
        out_g.ID = sg.id;
        out_g.Cluster = sg.cluster;
        out_g.Advance = adv;
        out_g.X = static_cast<float>(pen + sg.dx);
        out_g.Y = -sg.dy;
        out_g.RTL = (p.level & 1) != 0;
        out_g.Object = p.object;
        pen += adv;
        // Colour fonts show emoji only where the cluster asks for them.
        if (run.font && run.font->color) {
          int64_t next = p.end;
          auto at = std::upper_bound(a.clusters.begin(), a.clusters.end(), sg.cluster);
          if (at != a.clusters.end()) next = std::min(next, *at);
          const auto cl = runes.subspan(static_cast<size_t>(sg.cluster),
                                        static_cast<size_t>(next - sg.cluster));
          if (sg.cluster != judged) {
            s.cluster16.clear();
            s.clusterIndex.clear();
            appendUTF16(s.cluster16, s.clusterIndex, cl);
            judged = sg.cluster;
            judged_emoji = emojiCluster(s.cluster16);
          }
          if (!judged_emoji) {
            const bool alone = (g == p.g0 || a.glyphs[g - 1].cluster != sg.cluster) &&
                               (g + 1 == p.g1 || a.glyphs[g + 1].cluster != sg.cluster);
            auto [f, id] = textGlyph(cl, sg.id, alone, adv, run);
            if (f) {
              out_g.Font = f.get();
              out_g.ID = id;
              mixed = mixed || f != run.font;
              s.glyphFonts[o] = std::move(f);
            }
          }
        }
        ++o;
      }
      if (!mixed) {
        s.runs.push_back(std::move(run));
        continue;
      }
      // Glyphs drawn from another font form runs of their own, so that the
      // layout keeps that font alive.
      for (size_t i0 = 0; i0 < count;) {
        size_t i1 = i0 + 1;
        while (i1 < count && run.glyphs[i1].Font == run.glyphs[i0].Font) ++i1;
        shapedRun part;
        part.font = s.glyphFonts[i0] ? s.glyphFonts[i0] : run.font;
        part.glyphs = run.glyphs.subspan(i0, i1 - i0);
        int64_t lo = p.end, hi = p.start;
        for (const Glyph& g : part.glyphs) {
          lo = std::min(lo, g.Cluster);
          hi = std::max(hi, g.Cluster);
        }
        auto at = std::upper_bound(a.clusters.begin(), a.clusters.end(), hi);
        part.start = lo;
        part.end = at != a.clusters.end() ? std::min(*at, p.end) : p.end;
        s.runs.push_back(std::move(part));
        i0 = i1;
      }
    }
    auto runs = scratch_.runs.take(s.runs.size());
    for (size_t v = 0; v < s.runs.size(); ++v) runs[v] = std::move(s.runs[v]);
    out[li] = shapedLine{A, C, runs, 0};
  }
  return out;
}

}  // namespace vesk::text
