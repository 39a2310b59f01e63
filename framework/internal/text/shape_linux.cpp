// The full shaping path of the Linux engine. Every paragraph goes through the
// same steps: the style of each rune, bidi levels, script runs, a face per
// grapheme cluster, items shaped once each with HarfBuzz, greedy breaking over
// the cluster widths, and per line the items cut to it in visual order.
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
  // shaping: each script code is translated once.
  static const std::vector<hb_script_t> scripts = [] {
    std::vector<hb_script_t> t(static_cast<size_t>(u_getIntPropertyMaxValue(UCHAR_SCRIPT)) + 1);
    for (size_t c = 0; c < t.size(); ++c) t[c] = hbScriptOf(static_cast<UScriptCode>(c));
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
}

void ftEngine::releaseShaping() { wholes_.clear(); }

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
  const auto n = static_cast<int64_t>(runes.size());
  if (n == 0) return {};
  shaping& s = shaper();
  const auto un = static_cast<size_t>(n);

  // Styles per rune; span ends past the text stop at it.
  s.styles.resize(spans.size() + 1);
  s.styles[0] = base;
  for (size_t i = 0; i < spans.size(); ++i) s.styles[i + 1] = spans[i].style(base);
  s.formats.resize(s.styles.size());
  for (size_t i = 0; i < s.styles.size(); ++i) {
    const textFormat* f = format(s.styles[i]);
    if (!f) return {};
    s.formats[i] = *f;
  }
  s.styleOf.assign(un, 0);
  s.object.assign(un, false);
  {
    int64_t prev = 0;
    for (size_t i = 0; i < spans.size() && prev < n; ++i) {
      const int64_t end = std::clamp<int64_t>(spans[i].End, prev, n);
      for (int64_t r = prev; r < end; ++r) {
        s.styleOf[static_cast<size_t>(r)] = static_cast<uint32_t>(i + 1);
        s.object[static_cast<size_t>(r)] = spans[i].ObjectWidth > 0;
      }
      prev = end;
    }
  }

  // Languages: the span's, else the base style's, else the user's; CJK text
  // in no Han-writing language takes the user's Han language.
  s.langs.clear();
  s.hbLangs.clear();
  s.langOf.assign(un, 0);
  auto langIndex = [&](const std::string& l) -> uint32_t {
    for (size_t i = 0; i < s.langs.size(); ++i) {
      if (s.langs[i] == l) return static_cast<uint32_t>(i);
    }
    s.langs.push_back(l);
    s.hbLangs.push_back(l.empty() ? HB_LANGUAGE_INVALID
                                  : hb_language_from_string(l.c_str(), -1));
    return static_cast<uint32_t>(s.langs.size() - 1);
  };
  const std::string& baseLang = base.Lang.empty() ? locale_ : base.Lang;
  langIndex(baseLang);
  eachLang(runes, baseLang, spans, [&](int64_t i, const std::string& l) {
    s.langOf[static_cast<size_t>(i)] = langIndex(l);
  });
  if (const auto han = userHanRuns(runes, baseLang, spans); !han.empty()) {
    if (const std::string& u = userHan(); !u.empty()) {
      const uint32_t k = langIndex(u);
      for (const auto& run : han) {
        for (int64_t r = run.start; r < std::min(run.end, n); ++r) s.langOf[static_cast<size_t>(r)] = k;
      }
    }
  }

  // Bidi levels, found on the UTF-16 text and carried back to runes.
  utf16Text(runes, s.units, s.unitRune);
  s.levels.assign(un, rtl ? 1 : 0);
  if (!s.bidi) s.bidi = ubidi_open();
  {
    UErrorCode err = U_ZERO_ERROR;
    ubidi_setPara(s.bidi, reinterpret_cast<const UChar*>(s.units.data()),
                  static_cast<int32_t>(s.units.size()), rtl ? 1 : 0, nullptr, &err);
    const UBiDiLevel* lv = U_SUCCESS(err) ? ubidi_getLevels(s.bidi, &err) : nullptr;
    if (lv && U_SUCCESS(err)) {
      for (size_t u = s.units.size(); u-- > 0;) s.levels[static_cast<size_t>(s.unitRune[u])] = lv[u];
    }
  }

  // Scripts: common and inherited characters join the run before them, or the
  // one after at the start.
  s.scripts.resize(un);
  hb_script_t last = HB_SCRIPT_COMMON;
  for (size_t i = 0; i < un; ++i) {
    const hb_script_t sc = hbScript(runes[i]);
    if (sc == HB_SCRIPT_COMMON || sc == HB_SCRIPT_INHERITED) {
      s.scripts[i] = HB_SCRIPT_INVALID;
    } else {
      s.scripts[i] = sc;
      if (last == HB_SCRIPT_COMMON) last = sc;
    }
  }
  for (size_t i = 0; i < un; ++i) {
    if (s.scripts[i] == HB_SCRIPT_INVALID) s.scripts[i] = last;
    last = s.scripts[i];
  }

  // A face per grapheme cluster: colour emoji first for emoji clusters, then
  // the style's primary, its chain and the system's fallback.
  s.seg.graphemeStarts(runes, s.graphemes);
  s.graphemes.push_back(n);
  s.faceOf.assign(un, nullptr);
  FT_Face emoji = nullptr;
  bool emojiLooked = false;
  for (size_t k = 0; k + 1 < s.graphemes.size(); ++k) {
    const int64_t a = s.graphemes[k], b = s.graphemes[k + 1];
    if (s.object[static_cast<size_t>(a)]) continue;
    const auto cl = runes.subspan(static_cast<size_t>(a), static_cast<size_t>(b - a));
    const uint32_t st = s.styleOf[static_cast<size_t>(a)];
    const textFormat& f = s.formats[st];
    FT_Face chosen = nullptr;
    s.cluster16.clear();
    for (int32_t r : cl.first(std::min<size_t>(cl.size(), 8))) {
      if (r >= 0x10000 && r <= 0x10FFFF) {
        s.cluster16.push_back(static_cast<char16_t>(0xD7C0 + (r >> 10)));
        s.cluster16.push_back(static_cast<char16_t>(0xDC00 + (r & 0x3FF)));
      } else {
        s.cluster16.push_back(static_cast<char16_t>(r >= 0 && r < 0x10000 ? r : 0xFFFD));
      }
    }
    if (emojiCluster(s.cluster16)) {
      if (!emojiLooked) {
        emojiLooked = true;
        if (hasSystem("Noto Color Emoji")) emoji = face("Noto Color Emoji", false, 400, false).face;
      }
      if (emoji && std::all_of(cl.begin(), cl.end(), [&](int32_t r) {
            return r >= 0 && (FT_Get_Char_Index(emoji, static_cast<FT_ULong>(r)) != 0 ||
                              u_hasBinaryProperty(r, UCHAR_DEFAULT_IGNORABLE_CODE_POINT) ||
                              u_hasBinaryProperty(r, UCHAR_EMOJI_COMPONENT));
          })) {
        chosen = emoji;
      }
    }
    if (!chosen) {
      const Style& sty = s.styles[st];
      chosen = fallbackFace(f, s.langs[s.langOf[static_cast<size_t>(a)]], cl, sty.weight(),
                          sty.Italic);
    }
    if (!chosen) chosen = f.primary.face;  // Notdef boxes rather than nothing.
    for (int64_t r = a; r < b; ++r) s.faceOf[static_cast<size_t>(r)] = chosen;
  }

  // Items: runs of equal level, script, style, language and face.
  s.items.clear();
  for (int64_t i = 0; i < n; ++i) {
    const auto u = static_cast<size_t>(i);
    shapeItem it{i, i + 1, s.faceOf[u], s.styleOf[u], s.langOf[u], s.scripts[u], s.levels[u],
                 s.object[u]};
    if (!s.items.empty()) {
      shapeItem& p = s.items.back();
      if (!it.object && !p.object && p.face == it.face && p.style == it.style &&
          p.lang == it.lang && p.script == it.script && p.level == it.level) {
        p.end = i + 1;
        continue;
      }
    }
    s.items.push_back(it);
  }

  // Shape each item once, in its own direction, with the whole paragraph as
  // context, so that clusters are paragraph rune indices.
  s.glyphs.clear();
  s.width.assign(un, 0);
  s.clusterStart.assign(un, false);
  for (auto& it : s.items) {
    it.g0 = s.glyphs.size();
    const Style& sty = s.styles[it.style];
    const float size = finite(sty.FontSize(), 14);
    if (it.object) {
      const float w = finite(spans[it.style - 1].ObjectWidth, 0);
      for (int64_t r = it.start; r < it.end; ++r) {
        s.glyphs.push_back({0, r, w, 0, 0, false, false});
        s.width[static_cast<size_t>(r)] = w;
        s.clusterStart[static_cast<size_t>(r)] = true;
      }
      it.g1 = s.glyphs.size();
      continue;
    }
    s.clusterStart[static_cast<size_t>(it.start)] = true;
    if (!it.face) {
      it.g1 = s.glyphs.size();
      continue;
    }
    hb_font_t* font = hbFontOf(s.fonts, it.face);
    hb_buffer_clear_contents(s.buf);
    hb_buffer_add_utf32(s.buf, reinterpret_cast<const uint32_t*>(runes.data()),
                        static_cast<int>(n), static_cast<unsigned>(it.start),
                        static_cast<int>(it.end - it.start));
    hb_buffer_set_direction(s.buf, it.level & 1 ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
    hb_buffer_set_script(s.buf, it.script == HB_SCRIPT_COMMON ? HB_SCRIPT_LATIN : it.script);
    if (s.hbLangs[it.lang] != HB_LANGUAGE_INVALID) hb_buffer_set_language(s.buf, s.hbLangs[it.lang]);
    s.features.clear();
    for (const feature& f : features(sty.Features)) {
      s.features.push_back({HB_TAG(f.tag[0], f.tag[1], f.tag[2], f.tag[3]), f.value,
                            HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END});
    }
    hb_shape(font, s.buf, s.features.data(), static_cast<unsigned>(s.features.size()));
    unsigned count = 0;
    const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(s.buf, &count);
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
      if (runes[static_cast<size_t>(sg.cluster)] == '\t') {
        sg.tab = true;
        sg.id = space;
        sg.hidden = space == 0;
        sg.dx = sg.dy = 0;
      }
      // Letter spacing follows each cluster.
      if (spacing != 0 && (g + 1 == count || info[g + 1].cluster != info[g].cluster)) {
        sg.advance += spacing;
      }
      s.clusterStart[static_cast<size_t>(sg.cluster)] = true;
      s.width[static_cast<size_t>(sg.cluster)] += sg.advance;
      s.glyphs.push_back(sg);
    }
    it.g1 = s.glyphs.size();
  }
  for (auto& it : s.items) {
    it.rising = it.falling = true;
    for (size_t g = it.g0; g + 1 < it.g1; ++g) {
      it.rising = it.rising && s.glyphs[g].cluster <= s.glyphs[g + 1].cluster;
      it.falling = it.falling && s.glyphs[g].cluster >= s.glyphs[g + 1].cluster;
    }
  }
  s.clusters.clear();
  for (int64_t i = 0; i < n; ++i) {
    if (s.clusterStart[static_cast<size_t>(i)]) s.clusters.push_back(i);
  }
  s.clusters.push_back(n);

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
  if (wrap) {
    lineBreaks(s.seg, s.breaks, runes);
    s.breaks.resize(un + 1, false);
    if (keepsAnyWords(base.Lang, spans)) keepWordsWhole(s.breaks, runes, base.Lang, spans);
  }
  s.lines.clear();
  const size_t nc = s.clusters.size() - 1;
  for (size_t idx = 0; idx < nc;) {
    size_t end = nc;  // Cluster index the line stops before.
    size_t candidate = 0;
    bool hasCandidate = false;
    float sum = 0;
    for (size_t j = idx; j < nc; ++j) {
      const int64_t r = s.clusters[j];
      const int32_t c = runes[static_cast<size_t>(r)];
      if (c == '\t' && !s.object[static_cast<size_t>(r)]) s.width[static_cast<size_t>(r)] = tabWidth(sum);
      sum += s.width[static_cast<size_t>(r)];
      if (wrap && j > idx && !isSpace(c) && !isNewline(c) && sum > maxWidth) {
        if (hasCandidate) {
          end = candidate;
        } else {
          end = j;
          if (no_break_words) {
            while (end < nc && !isNewline(runes[static_cast<size_t>(s.clusters[end - 1])]) &&
                   !s.breaks[static_cast<size_t>(s.clusters[end])]) {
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
      if (wrap && (j + 1 == nc || s.breaks[static_cast<size_t>(s.clusters[j + 1])])) {
        candidate = j + 1;
        hasCandidate = true;
      }
    }
    s.lines.emplace_back(s.clusters[idx], s.clusters[end]);
    idx = end;
  }

  // Lines: the items cut to each line, placed left to right in visual order.
  // A piece's glyphs: found by bisection where the clusters are ordered, so
  // that a long paragraph's lines do not each walk all of its glyphs.
  auto glyphRange = [&](const shapeItem& p) -> std::pair<size_t, size_t> {
    const auto first = s.glyphs.cbegin() + static_cast<std::ptrdiff_t>(p.g0);
    const auto last = s.glyphs.cbegin() + static_cast<std::ptrdiff_t>(p.g1);
    std::vector<shapedGlyph>::const_iterator a, b;
    if (p.rising) {
      a = std::partition_point(first, last,
                               [&](const shapedGlyph& g) { return g.cluster < p.start; });
      b = std::partition_point(a, last, [&](const shapedGlyph& g) { return g.cluster < p.end; });
    } else if (p.falling) {
      a = std::partition_point(first, last,
                               [&](const shapedGlyph& g) { return g.cluster >= p.end; });
      b = std::partition_point(a, last,
                               [&](const shapedGlyph& g) { return g.cluster >= p.start; });
    } else {
      return {p.g0, p.g1};
    }
    return {static_cast<size_t>(a - s.glyphs.cbegin()), static_cast<size_t>(b - s.glyphs.cbegin())};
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
    while (firstItem < s.items.size() && s.items[firstItem].end <= A) ++firstItem;
    for (size_t ii = firstItem; ii < s.items.size() && s.items[ii].start < C; ++ii) {
      const shapeItem& it = s.items[ii];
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
      const Style& sty = s.styles[p.style];
      const float size = finite(sty.FontSize(), 14);
      const std::pair<size_t, size_t> span = glyphRange(p);
      size_t count = 0;
      for (size_t g = span.first; g < span.second; ++g) {
        const shapedGlyph& sg = s.glyphs[g];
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
      for (size_t g = span.first; g < span.second; ++g) {
        const shapedGlyph& sg = s.glyphs[g];
        if (sg.cluster < p.start || sg.cluster >= p.end) continue;
        const float adv = sg.tab ? s.width[static_cast<size_t>(sg.cluster)] : sg.advance;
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
          auto at = std::upper_bound(s.clusters.begin(), s.clusters.end(), sg.cluster);
          if (at != s.clusters.end()) next = std::min(next, *at);
          const auto cl = runes.subspan(static_cast<size_t>(sg.cluster),
                                        static_cast<size_t>(next - sg.cluster));
          s.cluster16.clear();
          s.clusterIndex.clear();
          appendUTF16(s.cluster16, s.clusterIndex, cl);
          if (!emojiCluster(s.cluster16)) {
            const bool alone = (g == p.g0 || s.glyphs[g - 1].cluster != sg.cluster) &&
                               (g + 1 == p.g1 || s.glyphs[g + 1].cluster != sg.cluster);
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
      for (size_t a = 0; a < count;) {
        size_t b = a + 1;
        while (b < count && run.glyphs[b].Font == run.glyphs[a].Font) ++b;
        shapedRun part;
        part.font = s.glyphFonts[a] ? s.glyphFonts[a] : run.font;
        part.glyphs = run.glyphs.subspan(a, b - a);
        int64_t lo = p.end, hi = p.start;
        for (const Glyph& g : part.glyphs) {
          lo = std::min(lo, g.Cluster);
          hi = std::max(hi, g.Cluster);
        }
        auto at = std::upper_bound(s.clusters.begin(), s.clusters.end(), hi);
        part.start = lo;
        part.end = at != s.clusters.end() ? std::min(*at, p.end) : p.end;
        s.runs.push_back(std::move(part));
        a = b;
      }
    }
    auto runs = scratch_.runs.take(s.runs.size());
    for (size_t v = 0; v < s.runs.size(); ++v) runs[v] = std::move(s.runs[v]);
    out[li] = shapedLine{A, C, runs, 0};
  }
  return out;
}

}  // namespace vesk::text
