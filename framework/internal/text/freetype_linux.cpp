#include "framework/internal/text/freetype_linux.h"

#include FT_ADVANCES_H
#include FT_COLOR_H
#include FT_LCD_FILTER_H
#include FT_OUTLINE_H
#include FT_MULTIPLE_MASTERS_H
#include FT_SFNT_NAMES_H
#include FT_TRUETYPE_IDS_H
#include FT_TRUETYPE_TAGS_H
#include FT_TRUETYPE_TABLES_H

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <random>

#include <hb-ft.h>
#include <hb-ot.h>
#include <unicode/uchar.h>

#include "framework/base/log.h"
#include "framework/base/quote.h"
#include "framework/base/str_util.h"
#include "framework/base/utf8.h"
#include "framework/base/numbers.h"
#include "framework/internal/text/glyphs.h"
#include "framework/internal/text/shaping_linux.h"
#include "framework/internal/text/rendering.h"
#include "framework/internal/text/stub.h"

namespace vesk::text {

const genericFonts& linuxGenericFonts() {
  // Never destroyed: the font preload thread can still be picking a family
  // while the process exits.
  static const genericFonts* g = new genericFonts{
      .systemUI = {"DejaVu Sans", "Noto Sans", "Liberation Sans"},
      .sansSerif = {"DejaVu Sans", "Liberation Sans"},
      .serif = {"DejaVu Serif", "Liberation Serif"},
      .monospace = {"DejaVu Sans Mono", "Liberation Mono"},
      .lastResort = "DejaVu Sans",
  };
  return *g;
}

namespace {

constexpr FT_ULong kWght = FT_MAKE_TAG('w', 'g', 'h', 't');

std::string fcString(FcPattern* p, const char* object, int n = 0) {
  FcChar8* s = nullptr;
  if (FcPatternGetString(p, object, n, &s) != FcResultMatch || !s) return {};
  return reinterpret_cast<const char*>(s);
}

// Calls |f| with every font fontconfig lists for |family|, whose family names
// include it exactly (letter case aside): FcFontList, unlike FcFontMatch, never
// substitutes another family.
template <typename F>
void eachListed(FcConfig* config, const std::string& family, F&& f) {
  FcPattern* pat = FcPatternCreate();
  FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  FcObjectSet* os = FcObjectSetBuild(FC_FAMILY, FC_FILE, FC_INDEX, nullptr);
  FcFontSet* set = FcFontList(config, pat, os);
  const std::string want = AsciiLower(family);
  for (int i = 0; set && i < set->nfont; ++i) {
    FcPattern* p = set->fonts[i];
    bool named = false;
    for (int n = 0;; ++n) {
      std::string name = fcString(p, FC_FAMILY, n);
      if (name.empty()) break;
      if (AsciiLower(name) == want) named = true;
    }
    if (named) f(p);
  }
  if (set) FcFontSetDestroy(set);
  FcObjectSetDestroy(os);
  FcPatternDestroy(pat);
}

faceTraits traitsOf(FT_Face face, FT_Library lib) {
  faceTraits t;
  const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  float w = (face->style_flags & FT_STYLE_FLAG_BOLD) ? 700 : 400;
  if (os2 && os2->version != 0xFFFF && os2->usWeightClass > 0) w = os2->usWeightClass;
  if (os2 && os2->version != 0xFFFF) t.width = os2->usWidthClass;
  t.minWeight = t.maxWeight = w;
  t.italic = (face->style_flags & FT_STYLE_FLAG_ITALIC) != 0;
  FT_MM_Var* mm = nullptr;
  if (FT_HAS_MULTIPLE_MASTERS(face) && FT_Get_MM_Var(face, &mm) == 0) {
    for (FT_UInt a = 0; a < mm->num_axis; ++a) {
      if (mm->axis[a].tag == kWght) {
        t.minWeight = static_cast<float>(mm->axis[a].minimum) / 65536.f;
        t.maxWeight = static_cast<float>(mm->axis[a].maximum) / 65536.f;
        break;
      }
    }
    FT_Done_MM_Var(lib, mm);
  }
  return t;
}

constexpr const char* kThin[] = {"Rod",
                                 "Courier New",
                                 "Miriam Fixed",
                                 "Rod Transparent",
                                 "Simplified Arabic Fixed",
                                 "Fixed Miriam Transparent"};

}  // namespace

Result<std::unique_ptr<ftEngine>> ftEngine::make(const std::string& fonts_conf) {
  std::unique_ptr<ftEngine> e(new ftEngine());
  if (FT_Init_FreeType(&e->lib_) != 0) {
    e->lib_ = nullptr;
    return Failf(ErrorCode::kOther, "FreeType cannot start");
  }
  FT_Library_SetLcdFilter(e->lib_, FT_LCD_FILTER_DEFAULT);
  if (fonts_conf.empty()) {
    // The process's configuration, loaded once: reading it again for every
    // engine costs more than laying out hundreds of labels. Engines only
    // query it, which fontconfig allows from any thread.
    e->config_ = FcConfigReference(nullptr);
  } else {
    e->config_ = FcConfigCreate();
    if (e->config_ &&
        (!FcConfigParseAndLoad(e->config_, reinterpret_cast<const FcChar8*>(fonts_conf.c_str()),
                               FcTrue) ||
         !FcConfigBuildFonts(e->config_))) {
      return Failf(ErrorCode::kOther, "cannot read the font configuration {}", Quote(fonts_conf));
    }
  }
  if (!e->config_) return Failf(ErrorCode::kOther, "fontconfig cannot start");
  FcFontSet* all = FcConfigGetFonts(e->config_, FcSetSystem);
  if (!all || all->nfont == 0) return Failf(ErrorCode::kOther, "fontconfig finds no fonts");
  e->locale_ = userLocale();
  std::random_device rd;
  do {
    e->textSeed_ = (static_cast<uint64_t>(rd()) << 32) | rd();
  } while (e->textSeed_ == 0);
  return e;
}

ftEngine::~ftEngine() {
  sh_.reset();  // Its HarfBuzz fonts hold references on faces.
  // Shaping results and what the fast paths learned hold Fonts too.
  ascii_.clear();
  wrapFonts_.clear();
  wholes_.clear();
  scratch_.runs.drop();
  fonts_.clear();
  releaseFonts();
  for (auto& [lang, list] : sorted_) {
    for (auto& f : list) FcCharSetDestroy(f.chars);
  }
  if (config_) FcConfigDestroy(config_);
  // A Font still held elsewhere keeps a reference on its face; closing the
  // library would pull the face from under it, so such faces are left open.
  const bool fonts_alive = native_.dead && [&] {
    std::lock_guard lock(native_.dead->mu);
    return native_.dead->live > 0;
  }();
  if (fonts_alive || !lib_) return;
  for (FT_Face f : owned_) FT_Done_Face(f);
  FT_Done_FreeType(lib_);
}

namespace {

struct mappedFile {
  const FT_Byte* data = nullptr;
  size_t size = 0;
};

// Font files stay mapped, read-only, for the life of the process: each new
// engine opening them afresh would map them, fault the same pages in again
// and unmap them when it goes, which costs more than its first labels'
// shaping. Bounded by the font files the process ever opens. An empty result
// leaves the opening to FreeType.
mappedFile mappedFont(const std::string& path) {
  static std::mutex mu;
  static auto* files = new std::map<std::string, mappedFile>();  // Never freed: faces point in.
  std::lock_guard lock(mu);
  if (auto it = files->find(path); it != files->end()) return it->second;
  mappedFile m;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return m;
  struct stat st {};
  if (fstat(fd, &st) == 0 && st.st_size > 0) {
    void* p = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    if (p != MAP_FAILED) m = {static_cast<const FT_Byte*>(p), static_cast<size_t>(st.st_size)};
  }
  ::close(fd);
  if (m.data) files->emplace(path, m);
  return m;
}

}  // namespace

FT_Face ftEngine::open(const faceSource& src) {
  auto key = std::pair{src.bytes ? std::to_string(reinterpret_cast<uintptr_t>(src.bytes.get()))
                                 : src.path,
                       src.index};
  if (auto it = files_.find(key); it != files_.end()) return it->second;
  FT_Face face = nullptr;
  const mappedFile file = src.bytes ? mappedFile{} : mappedFont(src.path);
  FT_Error err = src.bytes  ? FT_New_Memory_Face(lib_, src.bytes->data(),
                                                 static_cast<FT_Long>(src.bytes->size()),
                                                 static_cast<FT_Long>(src.index), &face)
                 : file.data ? FT_New_Memory_Face(lib_, file.data, static_cast<FT_Long>(file.size),
                                                  static_cast<FT_Long>(src.index), &face)
                             : FT_New_Face(lib_, src.path.c_str(), static_cast<FT_Long>(src.index),
                                           &face);
  if (err != 0) face = nullptr;
  files_[key] = face;
  if (face) {
    owned_.push_back(face);
    sources_[face] = src;
  }
  return face;
}

// ---- Families --------------------------------------------------------------

bool ftEngine::has(bool custom, const std::string& name) {
  if (custom) return custom_.count(AsciiLower(name)) > 0;
  bool found = false;
  eachListed(config_, name, [&](FcPattern*) { found = true; });
  return found;
}

bool ftEngine::hasSystem(const std::string& name) {
  const std::string key = AsciiLower(name);
  if (auto it = exists_.find(key); it != exists_.end()) return it->second;
  const bool found = has(false, name);
  exists_[key] = found;
  return found;
}

familyPick ftEngine::family(const std::string& list) {
  if (auto it = picks_.find(list); it != picks_.end()) return it->second;
  familyPick p = pickFamily(list, linuxGenericFonts(), aliases_,
                            [this](const std::string& n) { return hasSystem(n); });
  if (picks_.size() >= 256) picks_.clear();
  picks_[list] = p;
  return p;
}

// ---- Matching --------------------------------------------------------------

std::vector<ftEngine::faceSource> ftEngine::familyFaces(bool custom, const std::string& name) {
  if (custom) {
    auto it = custom_.find(AsciiLower(name));
    return it == custom_.end() ? std::vector<faceSource>{} : it->second;
  }
  std::vector<faceSource> out;
  eachListed(config_, name, [&](FcPattern* p) {
    int index = 0;
    FcPatternGetInteger(p, FC_INDEX, 0, &index);
    // Named instances of a variable font are reached through its wght axis.
    if (index >> 16 != 0) return;
    out.push_back({fcString(p, FC_FILE), nullptr, index});
  });
  std::sort(out.begin(), out.end(), [](const faceSource& a, const faceSource& b) {
    return std::tie(a.path, a.index) < std::tie(b.path, b.index);
  });
  return out;
}

FT_Face ftEngine::matchFace(bool custom, const std::string& family, int64_t weight, bool italic) {
  std::vector<FT_Face> faces;
  std::vector<faceTraits> traits;
  for (const auto& src : familyFaces(custom, family)) {
    FT_Face f = open(src);
    if (!f) continue;
    faces.push_back(f);
    traits.push_back(traitsOf(f, lib_));
  }
  const int i = nearestFace(traits, weight, italic);
  return i < 0 ? nullptr : faces[static_cast<size_t>(i)];
}

FT_Face ftEngine::weightInstance(FT_Face face, int64_t weight) {
  if (!FT_HAS_MULTIPLE_MASTERS(face)) return nullptr;
  FT_MM_Var* mm = nullptr;
  if (FT_Get_MM_Var(face, &mm) != 0) return nullptr;
  FT_Face inst = nullptr;
  std::vector<FT_Fixed> coords(mm->num_axis);
  int axis = -1;
  for (FT_UInt a = 0; a < mm->num_axis; ++a) {
    if (mm->axis[a].tag == kWght) {
      axis = static_cast<int>(a);
      break;
    }
  }
  const FT_Fixed want = static_cast<FT_Fixed>(weight) * 65536;
  if (axis >= 0 && !coords.empty() &&
      FT_Get_Var_Design_Coordinates(face, mm->num_axis, coords.data()) == 0 &&
      want >= mm->axis[axis].minimum && want <= mm->axis[axis].maximum &&
      coords[static_cast<size_t>(axis)] != want) {
    coords[static_cast<size_t>(axis)] = want;
    const faceSource& src = sources_[face];
    FT_Error err = src.bytes ? FT_New_Memory_Face(lib_, src.bytes->data(),
                                                  static_cast<FT_Long>(src.bytes->size()),
                                                  static_cast<FT_Long>(src.index), &inst)
                             : FT_New_Face(lib_, src.path.c_str(),
                                           static_cast<FT_Long>(src.index), &inst);
    if (err != 0) {
      inst = nullptr;
    } else if (FT_Set_Var_Design_Coordinates(inst, mm->num_axis, coords.data()) != 0) {
      FT_Done_Face(inst);
      inst = nullptr;
    } else {
      owned_.push_back(inst);
      sources_[inst] = src;
    }
  }
  FT_Done_MM_Var(lib_, mm);
  return inst;
}

ftFace ftEngine::face(const std::string& family, bool custom, int64_t weight, bool italic) {
  faceKey key{family, custom, weight, italic};
  if (auto it = faces_.find(key); it != faces_.end()) return it->second;
  ftFace out;
  out.face = matchFace(custom, family, weight, italic);
  if (out.face) {
    if (FT_Face inst = weightInstance(out.face, weight)) out = {inst, true};
  }
  faces_[key] = out;
  return out;
}

const std::vector<familyPick>* ftEngine::fallback(const std::string& list) {
  if (auto it = fallbacks_.find(list); it != fallbacks_.end()) return it->second.get();
  auto chain = fallbackSecondaries(list, linuxGenericFonts(), aliases_,
                                   [this](const std::string& n) { return hasSystem(n); });
  auto& slot = fallbacks_[list];
  if (!chain.empty()) slot = std::make_unique<std::vector<familyPick>>(std::move(chain));
  return slot.get();
}

const textFormat* ftEngine::format(const Style& s) {
  const familyPick pick = family(s.Family);
  formatKey key{s.Family, pick.name, pick.custom, s.weight(), s.Italic, s.FontSize(), s.Lang};
  if (auto it = formats_.find(key); it != formats_.end()) return &it->second;
  if (formats_.size() >= 256) formats_.clear();
  textFormat f;
  f.family = pick;
  f.primary = face(pick.name, pick.custom, s.weight(), s.Italic);
  f.chain = fallback(s.Family);
  f.lang = s.Lang.empty() ? locale_ : s.Lang;  // An untagged style is in the user's locale.
  return &formats_.emplace(std::move(key), std::move(f)).first->second;
}

const std::vector<ftEngine::sortedFace>& ftEngine::sortedFor(std::string_view lang) {
  std::string key(lang);
  if (auto it = sorted_.find(key); it != sorted_.end()) return it->second;
  // Languages are the text's own tags, as many as a document names; each
  // list holds every system font. The faces opened and the picks made from
  // the lists stay.
  if (sorted_.size() >= 64) {
    for (auto& [l, list] : sorted_) {
      for (auto& f : list) FcCharSetDestroy(f.chars);
    }
    sorted_.clear();
  }
  auto& out = sorted_[key];
  FcPattern* pat = FcPatternCreate();
  if (!lang.empty()) {
    // fontconfig separates subtags by "-" only: a POSIX-style "zh_TW" would
    // match no language at all and lose the fonts made for it.
    std::string tag = key;
    std::replace(tag.begin(), tag.end(), '_', '-');
    FcPatternAddString(pat, FC_LANG, reinterpret_cast<const FcChar8*>(tag.c_str()));
  }
  FcConfigSubstitute(config_, pat, FcMatchPattern);
  FcDefaultSubstitute(pat);
  FcResult res;
  FcFontSet* set = FcFontSort(config_, pat, FcFalse, nullptr, &res);
  for (int i = 0; set && i < set->nfont; ++i) {
    FcPattern* p = set->fonts[i];
    FcCharSet* cs = nullptr;
    int index = 0;
    FcPatternGetInteger(p, FC_INDEX, 0, &index);
    if (FcPatternGetCharSet(p, FC_CHARSET, 0, &cs) != FcResultMatch || index >> 16 != 0) continue;
    out.push_back({{fcString(p, FC_FILE), nullptr, index}, FcCharSetCopy(cs)});
  }
  if (set) FcFontSetDestroy(set);
  FcPatternDestroy(pat);
  return out;
}

namespace {

// Joiners, variation selectors and the other default ignorables need no
// glyph: HarfBuzz hides them where a font lacks them, so a font with the rest
// of a cluster draws it.
bool needsGlyph(int32_t r) {
  return r < 0 || !u_hasBinaryProperty(r, UCHAR_DEFAULT_IGNORABLE_CODE_POINT);
}

bool covers(FT_Face f, std::span<const int32_t> cluster) {
  for (int32_t r : cluster) {
    if (!needsGlyph(r)) continue;
    if (r < 0 || FT_Get_Char_Index(f, static_cast<FT_ULong>(r)) == 0) return false;
  }
  return true;
}

}  // namespace

FT_Face ftEngine::fallbackFace(const textFormat& f, std::string_view lang,
                               std::span<const int32_t> cluster, int64_t weight, bool italic) {
  if (f.primary.face && covers(f.primary.face, cluster)) return f.primary.face;
  if (f.chain) {
    for (const auto& fam : *f.chain) {
      ftFace c = face(fam.name, fam.custom, weight, italic);
      if (c.face && covers(c.face, cluster)) return c.face;
    }
  }
  // The system's choice for one rune in one language and style never
  // changes (the sorted lists and opened files are kept for the engine's
  // life), so it is looked up once rather than through every font's
  // characters per label.
  systemPickKey key;
  if (cluster.size() == 1) {
    key = {std::string(lang), cluster[0], weight, italic};
    if (auto it = systemPicks_.find(key); it != systemPicks_.end()) return it->second;
  }
  FT_Face picked = nullptr;
  for (const auto& sorted : sortedFor(lang)) {
    const bool all = std::all_of(cluster.begin(), cluster.end(), [&](int32_t r) {
      return !needsGlyph(r) || (r >= 0 && FcCharSetHasChar(sorted.chars, static_cast<FcChar32>(r)));
    });
    if (!all) continue;
    if (FT_Face face = open(sorted.src)) {
      picked = face;
      break;
    }
  }
  // The lists are sorted for the language alone: the family put first shows
  // the cluster in its face nearest to the style's weight and slant, as the
  // style's own families do, when that face covers the cluster too.
  if (picked && picked->family_name) {
    const ftFace styled = face(picked->family_name, false, weight, italic);
    if (styled.face && covers(styled.face, cluster)) picked = styled.face;
  }
  if (cluster.size() == 1) {
    if (systemPicks_.size() >= 65536) systemPicks_.clear();
    systemPicks_.emplace(std::move(key), picked);
  }
  return picked;
}

// ---- Fonts -----------------------------------------------------------------

bool ftEngine::isThin(FT_Face face) {
  if (auto it = thin_.find(face); it != thin_.end()) return it->second;
  bool thin = false;
  if (!sources_[face].bytes && face->family_name) {
    const std::string_view name = face->family_name;
    thin = std::find(std::begin(kThin), std::end(kThin), name) != std::end(kThin);
  }
  thin_[face] = thin;
  return thin;
}

std::shared_ptr<Font> ftEngine::font(const Style& s) {
  const familyPick pick = family(s.Family);
  ftFace f = face(pick.name, pick.custom, s.weight(), s.Italic);
  if (!f.face) return nullptr;
  return fontOf(f.face, false, false, s.FontSize());
}

namespace {

// A line the font does not give (its table is missing, or the line is 0
// units thick) would be drawn 0 pixels thick on the baseline, which shows
// nothing: it is taken from HarfBuzz instead, which derives what the font
// lacks from its em and ascender and keeps a position the font has.
void fallbackLines(FT_Face face, float size, bool under, bool strike, Font& f) {
  hb_font_t* hb = hb_ft_font_create_referenced(face);
  hb_ot_font_set_funcs(hb);  // Extents from the font's tables, not FreeType's current size.
  const unsigned upem = hb_face_get_upem(hb_font_get_face(hb));
  hb_font_set_scale(hb, static_cast<int>(upem), static_cast<int>(upem));
  const float k = size / static_cast<float>(upem ? upem : 1000);
  auto get = [&](hb_ot_metrics_tag_t tag) {
    hb_position_t v = 0;
    hb_ot_metrics_get_position_with_fallback(hb, tag, &v);
    return static_cast<float>(v) * k;
  };
  if (!under) {
    f.underlineTop = get(HB_OT_METRICS_TAG_UNDERLINE_OFFSET);
    f.underlineThick = get(HB_OT_METRICS_TAG_UNDERLINE_SIZE);
  }
  if (!strike) {
    f.strikeTop = get(HB_OT_METRICS_TAG_STRIKEOUT_OFFSET);
    f.strikeThick = get(HB_OT_METRICS_TAG_STRIKEOUT_SIZE);
  }
  hb_font_destroy(hb);
}

}  // namespace

std::shared_ptr<Font> ftEngine::fontOf(FT_Face face, bool text, bool cell, float size) {
  fontKey key{face, size, text, cell};
  if (auto it = fonts_.find(key); it != fonts_.end()) return it->second;
  FT_Reference_Face(face);
  auto f = std::make_unique<Font>();
  const float k = face->units_per_EM ? size / static_cast<float>(face->units_per_EM) : 1.f;
  f->Size = size;
  f->Ascent = static_cast<float>(face->ascender) * k;
  f->Descent = -static_cast<float>(face->descender) * k;
  f->LineGap = static_cast<float>(face->height - face->ascender + face->descender) * k;
  f->native = reinterpret_cast<uintptr_t>(face);
  if (cell) f->data = std::make_shared<std::map<uint16_t, float>>();
  f->thin = isThin(face);
  f->color = !text && FT_HAS_COLOR(face);
  // The post table gives the top of the underline; FreeType's own field is
  // its centre. FreeType hands out a post table of zeros for a font that has
  // none.
  bool under = false, strike = false;
  if (FT_IS_SFNT(face)) {
    const auto* post = static_cast<const TT_Postscript*>(FT_Get_Sfnt_Table(face, FT_SFNT_POST));
    if (post && post->underlineThickness > 0) {
      f->underlineTop = static_cast<float>(post->underlinePosition) * k;
      f->underlineThick = static_cast<float>(post->underlineThickness) * k;
      under = true;
    }
  } else if (face->underline_thickness > 0) {
    f->underlineTop =
        static_cast<float>(face->underline_position + face->underline_thickness / 2) * k;
    f->underlineThick = static_cast<float>(face->underline_thickness) * k;
    under = true;
  }
  if (const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
      os2 && os2->version != 0xFFFF && os2->yStrikeoutSize > 0) {
    f->strikeTop = static_cast<float>(os2->yStrikeoutPosition) * k;
    f->strikeThick = static_cast<float>(os2->yStrikeoutSize) * k;
    strike = true;
  }
  if (!under || !strike) fallbackLines(face, size, under, strike, *f);
  auto shared = own(native_, std::move(f));
  fonts_[key] = shared;
  return shared;
}

int64_t ftEngine::fontCount() { return static_cast<int64_t>(fonts_.size()); }

void ftEngine::forgetFonts() {
  fonts_.clear();
  dropKept();
  // What the fast paths learned points at the fonts.
  ascii_.clear();
  wrapFonts_.clear();
  wholes_.clear();
  text::resetScratch(scratch_);
  scratch_.glyphs.drop();
  scratch_.runs.drop();
  scratch_.lines.drop();
}

void ftEngine::releaseFonts() {
  releaseDead(native_, [](uintptr_t h) { FT_Done_Face(reinterpret_cast<FT_Face>(h)); });
}

// ---- Application fonts -----------------------------------------------------

namespace {

// A name-table string as UTF-8: UTF-16BE on the Unicode and Windows
// platforms (an unpaired surrogate becomes U+FFFD), one byte per character on
// the Macintosh platform (non-ASCII bytes become U+FFFD).
std::string nameText(const FT_SfntName& n) {
  std::string out;
  if (n.platform_id == TT_PLATFORM_MACINTOSH) {
    for (FT_UInt i = 0; i < n.string_len; ++i) AppendUTF8(out, n.string[i] < 0x80 ? n.string[i] : 0xFFFD);
    return out;
  }
  for (FT_UInt i = 0; i + 1 < n.string_len; i += 2) {
    uint32_t c = (uint32_t{n.string[i]} << 8) | n.string[i + 1];
    if (c >= 0xD800 && c < 0xDC00 && i + 3 < n.string_len) {
      const uint32_t d = (uint32_t{n.string[i + 2]} << 8) | n.string[i + 3];
      if (d >= 0xDC00 && d < 0xE000) {
        c = 0x10000 + ((c - 0xD800) << 10) + (d - 0xDC00);
        i += 2;
      } else {
        c = 0xFFFD;
      }
    } else if (c >= 0xD800 && c < 0xE000) {
      c = 0xFFFD;
    }
    AppendUTF8(out, c);
  }
  return out;
}

// The face's English family name: the typographic family when it has one,
// else the family; US English on Windows first, then Macintosh English, then
// the Unicode platform. A font without an English name is known by the first
// it gives in another language, typographic family first. Empty when the name
// table has neither.
std::string ownFamilyName(FT_Face face) {
  const FT_UInt n = FT_Get_Sfnt_Name_Count(face);
  const FT_UShort ids[] = {TT_NAME_ID_TYPOGRAPHIC_FAMILY, TT_NAME_ID_FONT_FAMILY};
  for (FT_UShort id : ids) {
    int best_rank = 0;
    std::string best;
    for (FT_UInt i = 0; i < n; ++i) {
      FT_SfntName name;
      if (FT_Get_Sfnt_Name(face, i, &name) != 0 || name.name_id != id) continue;
      int rank = 0;
      if (name.platform_id == TT_PLATFORM_MICROSOFT && name.language_id == TT_MS_LANGID_ENGLISH_UNITED_STATES) {
        rank = 3;
      } else if (name.platform_id == TT_PLATFORM_MACINTOSH && name.language_id == TT_MAC_LANGID_ENGLISH) {
        rank = 2;
      } else if (name.platform_id == TT_PLATFORM_APPLE_UNICODE) {
        rank = 1;
      }
      if (rank <= best_rank) continue;
      std::string text = nameText(name);
      if (text.empty()) continue;
      best_rank = rank;
      best = std::move(text);
    }
    if (!best.empty()) return best;
  }
  for (FT_UShort id : ids) {
    for (FT_UInt i = 0; i < n; ++i) {
      FT_SfntName name;
      if (FT_Get_Sfnt_Name(face, i, &name) != 0 || name.name_id != id) continue;
      if (std::string text = nameText(name); !text.empty()) return text;
    }
  }
  return "";
}

bool sameName(std::string_view a, std::string_view b) { return AsciiLower(a) == AsciiLower(b); }

}  // namespace

std::map<std::string, std::vector<ftEngine::faceSource>> ftEngine::customFamilies(
    const std::vector<appFont>& fonts) {
  std::map<std::string, std::vector<faceSource>> out;
  std::vector<std::string> claimed;
  for (const auto& f : fonts) {
    for (const auto& g : f.gave) claimed.push_back(AsciiLower(g));
  }
  auto isClaimed = [&](const std::string& n) {
    return std::find(claimed.begin(), claimed.end(), AsciiLower(n)) != claimed.end();
  };
  for (const auto& f : fonts) {
    // A name another registration claimed is not this font's to answer to,
    // unless it gave that name itself.
    std::vector<std::string> keep;
    for (const auto& n : f.names) {
      const bool gave = std::any_of(f.gave.begin(), f.gave.end(),
                                    [&](const std::string& g) { return sameName(g, n); });
      if (gave || !isClaimed(n)) keep.push_back(AsciiLower(n));
    }
    for (const auto& face : f.faces) {
      if (std::find(keep.begin(), keep.end(), AsciiLower(face.family)) != keep.end()) {
        out[AsciiLower(face.family)].push_back(face.src);
      }
    }
    if (!f.target.empty()) {
      for (const auto& face : f.faces) out[AsciiLower(f.target)].push_back(face.src);
    }
  }
  return out;
}

Status ftEngine::registerFont(std::span<const uint8_t> data, std::string_view given) {
  if (data.empty()) return Failf(ErrorCode::kInvalidArgument, "vesk: no font data");
  // The caller's buffer may go away after the call: faces read from a copy
  // the engine keeps, one per distinct font file.
  std::shared_ptr<const std::vector<uint8_t>> bytes;
  for (const auto& k : kept_) {
    if (k->size() == data.size() && std::equal(k->begin(), k->end(), data.begin())) bytes = k;
  }
  const bool fresh = !bytes;
  if (fresh) bytes = std::make_shared<const std::vector<uint8_t>>(data.begin(), data.end());

  auto openAt = [&](FT_Long index) -> FT_Face {
    FT_Face f = nullptr;
    if (FT_New_Memory_Face(lib_, bytes->data(), static_cast<FT_Long>(bytes->size()), index, &f) != 0) {
      return nullptr;
    }
    return f;
  };
  appFont a;
  if (FT_Face probe = openAt(-1)) {
    const FT_Long count = probe->num_faces;
    FT_Done_Face(probe);
    for (FT_Long i = 0; i < count; ++i) {
      FT_Face f = openAt(i);
      if (!f) continue;
      std::string name = ownFamilyName(f);
      FT_Done_Face(f);
      if (name.empty()) continue;
      if (std::none_of(a.names.begin(), a.names.end(), [&](const std::string& n) { return n == name; })) {
        a.names.push_back(name);
      }
      a.faces.push_back({{"", bytes, i}, std::move(name)});
    }
  }
  if (a.names.empty()) {
    return Failf(ErrorCode::kInvalidArgument, "vesk: cannot add font: not a font DirectWrite reads");
  }
  const std::string given_s(given);
  std::string alias_target;
  if (given_s.empty()) {
    a.gave = a.names;
  } else {
    a.gave = {given_s};
    if (sameName(given_s, a.names[0])) {
      alias_target = a.names[0];
    } else {
      // Faces join the application family already known by that name,
      // written as it was first registered.
      auto it = aliases_.find(AsciiLower(given_s));
      a.target = it != aliases_.end() ? it->second : given_s;
      alias_target = a.target;
      if (a.faces.empty()) {
        return Failf(ErrorCode::kInvalidArgument, "vesk: cannot add font under another family name");
      }
    }
  }

  std::vector<appFont> all = app_;
  all.push_back(a);
  custom_ = customFamilies(all);
  app_ = std::move(all);
  if (fresh) kept_.push_back(bytes);
  for (const auto& n : a.names) aliases_[AsciiLower(n)] = n;
  picks_.clear();
  if (!given_s.empty()) {
    aliases_[AsciiLower(given_s)] = alias_target;
    names_.push_back(given_s);
  } else {
    names_.insert(names_.end(), a.names.begin(), a.names.end());
  }
  // What was resolved against the old application collection is stale.
  std::erase_if(formats_, [](const auto& kv) { return kv.first.custom; });
  std::erase_if(faces_, [](const auto& kv) { return std::get<1>(kv.first); });
  // Kept paragraphs hold the faces their runes resolved to, and what the
  // fast paths learned holds the fonts of application families as they were,
  // whether a style names one first or is backed up by one.
  dropKept();
  ascii_.clear();
  wrapFonts_.clear();
  wholes_.clear();
  lastWhole_.reset();
  emoji_.reset();
  return Ok();
}

// ---- Languages -------------------------------------------------------------

const std::string& ftEngine::userHan() {
  if (!hanRead_) {
    hanRead_ = true;
    const std::vector<std::string> sources[] = {preferredLanguages(), localeLanguages()};
    han_ = resolveUserHanLanguage(locale_, sources);
  }
  return han_;
}

// ---- Glyph images ----------------------------------------------------------

namespace {

bool usesIntegerPPEM(const Font& font, FT_Face face) {
  // Settled once per Font, under the System's lock like every engine call;
  // the Font is the engine's own, so the flags may be written.
  auto& f = const_cast<Font&>(font);
  if (!f.checkedPPEM) {
    f.checkedPPEM = true;
    FT_ULong len = 0;
    if (FT_Load_Sfnt_Table(face, TTAG_head, 0, nullptr, &len) == 0 && len > 17) {
      std::vector<FT_Byte> head(len);
      if (FT_Load_Sfnt_Table(face, TTAG_head, 0, head.data(), &len) == 0) {
        f.integerPPEM = (head[17] & 0x08) != 0;
      }
    }
  }
  return f.integerPPEM;
}

// A rendered grey or mono slot bitmap, or an embedded strike of 2 or 4 bits
// a pixel (packed leftmost pixel first, like mono), as one byte per pixel.
bool greyOf(const FT_Bitmap& bm, std::vector<uint8_t>& out) {
  const auto w = static_cast<size_t>(bm.width), h = static_cast<size_t>(bm.rows);
  out.assign(w * h, 0);
  for (size_t y = 0; y < h; ++y) {
    const uint8_t* row = bm.buffer + static_cast<ptrdiff_t>(y) * bm.pitch;
    for (size_t x = 0; x < w; ++x) {
      if (bm.pixel_mode == FT_PIXEL_MODE_MONO) {
        out[y * w + x] = (row[x / 8] & (0x80 >> (x % 8))) ? 255 : 0;
      } else if (bm.pixel_mode == FT_PIXEL_MODE_GRAY2) {
        // Levels 0 to 3, spread over the whole coverage range.
        out[y * w + x] = static_cast<uint8_t>(((row[x / 4] >> (6 - 2 * (x % 4))) & 0x3) * 85);
      } else if (bm.pixel_mode == FT_PIXEL_MODE_GRAY4) {
        out[y * w + x] = static_cast<uint8_t>(((row[x / 2] >> (4 - 4 * (x % 2))) & 0xF) * 17);
      } else if (bm.pixel_mode == FT_PIXEL_MODE_GRAY) {
        out[y * w + x] = row[x];
      } else {
        return false;
      }
    }
  }
  return true;
}

bool sizeFace(FT_Face face, float em) {
  const long size = std::lround(em * 64);
  return size >= 1 && FT_Set_Char_Size(face, 0, size, 72, 72) == 0;
}

// A colour glyph whose layers have more outline points than this in all gives
// none: sixteen times the most one outline can hold, far past what real colour
// fonts put in a glyph, yet a bound on the work a glyph of 65535 layers costs.
constexpr int64_t kMaxLayersPoints = int64_t{1} << 20;

// The outline fits the bounds this engine renders.
bool boundedOutline(FT_GlyphSlot slot) {
  if (slot->format != FT_GLYPH_FORMAT_OUTLINE) return true;
  FT_BBox box;
  FT_Outline_Get_CBox(&slot->outline, &box);
  return (box.xMax - box.xMin) / 64 <= kMaxGlyphSide && (box.yMax - box.yMin) / 64 <= kMaxGlyphSide;
}

// A rectangle of device pixels, growing to hold each one added.
struct pixelBox {
  int64_t left = 0, top = 0, right = 0, bottom = 0;
  bool empty() const { return right <= left || bottom <= top; }
  int64_t w() const { return right - left; }
  int64_t h() const { return bottom - top; }
  void add(const pixelBox& b) {
    if (b.empty()) return;
    if (empty()) {
      *this = b;
      return;
    }
    left = std::min(left, b.left);
    top = std::min(top, b.top);
    right = std::max(right, b.right);
    bottom = std::max(bottom, b.bottom);
  }
};

// Where the image of the glyph loaded in |slot| goes: a bitmap's own place,
// an outline's control box rounded out to whole pixels.
pixelBox placeOf(FT_GlyphSlot slot) {
  if (slot->format != FT_GLYPH_FORMAT_OUTLINE) {
    const int64_t left = slot->bitmap_left, top = -slot->bitmap_top;
    return {left, top, left + slot->bitmap.width, top + slot->bitmap.rows};
  }
  FT_BBox box;
  FT_Outline_Get_CBox(&slot->outline, &box);
  auto floor64 = [](FT_Pos v) { return static_cast<int64_t>(std::floor(static_cast<double>(v) / 64)); };
  auto ceil64 = [](FT_Pos v) { return static_cast<int64_t>(std::ceil(static_cast<double>(v) / 64)); };
  return {floor64(box.xMin), -ceil64(box.yMax), ceil64(box.xMax), -floor64(box.yMin)};
}

}  // namespace

int32_t ftEngine::loadFlags(bool unhinted, bool lcd) const {
  // One-bit coverage is always grid-fitted: unfitted, stems come out
  // uneven and thin features drop out.
  if (antialias_ == "none") return FT_LOAD_TARGET_MONO;
  if (unhinted || hinting_ == "none") return FT_LOAD_NO_HINTING;
  if (hinting_ == "full") return lcd ? FT_LOAD_TARGET_LCD : FT_LOAD_TARGET_NORMAL;
  return FT_LOAD_TARGET_LIGHT;
}

std::optional<bitmap> ftEngine::colorLayers(FT_Face face, uint32_t id, float x, int32_t load) {
  FT_LayerIterator first{};
  FT_UInt layer_glyph = 0, color_index = 0;
  if (!FT_Get_Color_Glyph_Layer(face, id, &layer_glyph, &color_index, &first)) return std::nullopt;
  FT_Color* palette = nullptr;
  FT_Palette_Data pd{};
  if (FT_Palette_Data_Get(face, &pd) == 0 && pd.num_palettes > 0) FT_Palette_Select(face, 0, &palette);
  FT_Vector delta{std::lround(x * 64), 0};
  // A glyph may have 65535 layers, each up to the largest image, so they are
  // never all kept: their places are measured first, without rasterising,
  // and each is then drawn into one image as it comes. Layers that together
  // cover more than the largest image would cost that much rasterising
  // however small their union: such a glyph has none, known before any is drawn.
  // Loading and rasterising a layer costs its points whatever its size, so
  // tiny layers of many points each are bounded by their points in all.
  pixelBox reach;
  int64_t area = 0, points = 0;
  FT_LayerIterator it{};
  while (FT_Get_Color_Glyph_Layer(face, id, &layer_glyph, &color_index, &it)) {
    FT_Set_Transform(face, nullptr, &delta);
    const bool loaded = FT_Load_Glyph(face, layer_glyph, load) == 0;
    if (loaded && face->glyph->format == FT_GLYPH_FORMAT_OUTLINE) points += face->glyph->outline.n_points;
    const bool ok = loaded && boundedOutline(face->glyph);
    FT_Set_Transform(face, nullptr, nullptr);
    if (points > kMaxLayersPoints) return bitmap{};
    if (!ok) continue;
    const pixelBox at = placeOf(face->glyph);
    if (at.empty()) continue;
    area += at.w() * at.h();
    if (area > kMaxLayersArea) return bitmap{};
    reach.add(at);
  }
  // Rasterising moves an outline's rounded box by at most a pixel a side.
  if (reach.empty() || reach.w() > kMaxGlyphSide + 2 || reach.h() > kMaxGlyphSide + 2) return bitmap{};
  auto place = [](const pixelBox& at) {
    bitmap c;
    c.left = at.left;
    c.top = at.top;
    c.w = at.w();
    c.h = at.h();
    c.color = true;
    c.pix.assign(static_cast<size_t>(c.w * c.h * 4), 0);
    return c;
  };
  bitmap out = place({reach.left - 1, reach.top - 1, reach.right + 1, reach.bottom + 1});
  pixelBox drawn;  // The union of the layers drawn so far.
  layer l;
  it = {};
  while (FT_Get_Color_Glyph_Layer(face, id, &layer_glyph, &color_index, &it)) {
    FT_Set_Transform(face, nullptr, &delta);
    const bool ok = FT_Load_Glyph(face, layer_glyph, load) == 0 && boundedOutline(face->glyph) &&
                    FT_Render_Glyph(face->glyph, antialias_ == "none" ? FT_RENDER_MODE_MONO
                                                                      : FT_RENDER_MODE_NORMAL) == 0;
    FT_Set_Transform(face, nullptr, nullptr);
    if (!ok) continue;
    const FT_GlyphSlot slot = face->glyph;
    if (!greyOf(slot->bitmap, l.alpha) || l.alpha.empty()) continue;
    l.left = slot->bitmap_left;
    l.top = -slot->bitmap_top;
    l.right = l.left + slot->bitmap.width;
    l.bottom = l.top + slot->bitmap.rows;
    // Index 0xFFFF is the text's own colour, which a glyph image cannot know.
    if (color_index == 0xFFFF || !palette || color_index >= pd.num_palette_entries) {
      l.color = {0, 0, 0, 1};
    } else {
      const FT_Color& c = palette[color_index];
      l.color = {c.red / 255.f, c.green / 255.f, c.blue / 255.f, c.alpha / 255.f};
    }
    pixelBox grown = drawn;
    grown.add({l.left, l.top, l.right, l.bottom});
    // The union only grows: past the largest image, the glyph has none.
    if (grown.w() > kMaxGlyphSide || grown.h() > kMaxGlyphSide) return bitmap{};
    if (l.left < out.left || l.top < out.top || l.right > out.left + out.w || l.bottom > out.top + out.h) {
      // Outside the measured place: what was drawn moves to a new image.
      bitmap wider = place(grown);
      for (int64_t y = drawn.top; y < drawn.bottom; ++y) {
        const auto from = static_cast<size_t>(((y - out.top) * out.w + drawn.left - out.left) * 4);
        const auto to = static_cast<size_t>(((y - wider.top) * wider.w + drawn.left - wider.left) * 4);
        std::copy_n(&out.pix[from], drawn.w() * 4, &wider.pix[to]);
      }
      out = std::move(wider);
    }
    drawLayer(out, l);
    drawn = grown;
  }
  if (drawn.empty()) return bitmap{};
  // The image covers just the layers drawn: rows move up in place.
  const int64_t w = drawn.w(), h = drawn.h();
  for (int64_t y = 0; y < h; ++y) {
    const auto from = static_cast<size_t>(((drawn.top - out.top + y) * out.w + drawn.left - out.left) * 4);
    std::memmove(&out.pix[static_cast<size_t>(y * w * 4)], &out.pix[from], static_cast<size_t>(w * 4));
  }
  out.pix.resize(static_cast<size_t>(w * h * 4));
  out.left = drawn.left;
  out.top = drawn.top;
  out.w = w;
  out.h = h;
  return out;
}

std::optional<bitmap> ftEngine::colorBitmap(FT_Face face, uint32_t id, float em) {
  if (FT_IS_SCALABLE(face) || !FT_HAS_FIXED_SIZES(face) || face->num_fixed_sizes <= 0) {
    return std::nullopt;
  }
  // The smallest strike at least as large as the em, else the largest.
  int best = 0;
  for (int i = 0; i < face->num_fixed_sizes; ++i) {
    const float ppem = static_cast<float>(face->available_sizes[i].y_ppem) / 64.f;
    const float have = static_cast<float>(face->available_sizes[best].y_ppem) / 64.f;
    if ((have < em && ppem > have) || (ppem >= em && ppem < have)) best = i;
  }
  if (FT_Select_Size(face, best) != 0) return bitmap{};
  if (FT_Load_Glyph(face, id, FT_LOAD_COLOR) != 0) return bitmap{};
  const FT_Bitmap& bm = face->glyph->bitmap;
  const float ppem = static_cast<float>(face->available_sizes[best].y_ppem) / 64.f;
  if (bm.pixel_mode != FT_PIXEL_MODE_BGRA || bm.width == 0 || bm.rows == 0 || !(ppem > 0)) {
    return bitmap{};
  }
  bitmap b;
  b.left = face->glyph->bitmap_left;
  b.top = -face->glyph->bitmap_top;
  b.w = bm.width;
  b.h = bm.rows;
  // A strike's image may be of any size whatever its em: one that comes out
  // larger than any glyph image is refused before its pixels are copied.
  const float s = em / ppem;
  if (!scaledFits(b.left, b.top, b.w, b.h, s)) return bitmap{};
  b.color = true;
  b.pix.resize(static_cast<size_t>(b.w * b.h * 4));
  for (int64_t y = 0; y < b.h; ++y) {
    const uint8_t* row = bm.buffer + static_cast<ptrdiff_t>(y) * bm.pitch;
    for (int64_t x = 0; x < b.w; ++x) {
      // FreeType's BGRA is premultiplied already; only the order changes.
      uint8_t* o = &b.pix[static_cast<size_t>((y * b.w + x) * 4)];
      o[0] = row[x * 4 + 2];
      o[1] = row[x * 4 + 1];
      o[2] = row[x * 4 + 0];
      o[3] = row[x * 4 + 3];
    }
  }
  return scaleCoverage(b, s, true);
}

bitmap ftEngine::render(const Font& f, uint32_t id, float scale, float x, bool subpixel,
                        bool unhinted) {
  FT_Face face = reinterpret_cast<FT_Face>(f.native);
  float em = f.Size * scale;
  // NaN, negative and enormous sizes or offsets never reach 26.6 conversions.
  if (!face || !(em > 0) || em > kMaxGlyphEm || !std::isfinite(x) || std::abs(x) > kMaxGlyphEm) return {};
  if (id >= static_cast<uint32_t>(face->num_glyphs)) return {};
  if (f.data) {
    const auto& shifts = *static_cast<const std::map<uint16_t, float>*>(f.data.get());
    if (auto it = shifts.find(static_cast<uint16_t>(id)); it != shifts.end()) x += it->second * scale;
  }
  if (f.color) {
    if (auto b = colorBitmap(face, id, em)) return *b;
    if (sizeFace(face, em)) {
      if (auto b = colorLayers(face, id, x, loadFlags(false, false))) return *b;
    }
  }
  float s = 1;
  if (unhinted && antialias_ != "none") {
    s = supersampleFactor(em, usesIntegerPPEM(f, face));
    if (s != 1) {
      em /= s;
      x /= s;
    }
  }
  const bool lcd = subpixel && (antialias_ == "rgb" || antialias_ == "bgr");
  if (!sizeFace(face, em)) return {};
  FT_Vector delta{std::lround(x * 64), 0};
  FT_Set_Transform(face, nullptr, &delta);
  bool ok = FT_Load_Glyph(face, id, loadFlags(unhinted, lcd)) == 0 && boundedOutline(face->glyph);
  const FT_Render_Mode mode = antialias_ == "none" ? FT_RENDER_MODE_MONO
                              : lcd                ? FT_RENDER_MODE_LCD
                                                   : FT_RENDER_MODE_NORMAL;
  ok = ok && FT_Render_Glyph(face->glyph, mode) == 0;
  FT_Set_Transform(face, nullptr, nullptr);
  if (!ok) return {};
  const FT_GlyphSlot slot = face->glyph;
  const FT_Bitmap& bm = slot->bitmap;
  bitmap b;
  b.left = slot->bitmap_left;
  b.top = -slot->bitmap_top;
  b.h = bm.rows;
  if (lcd && bm.pixel_mode == FT_PIXEL_MODE_LCD) {
    b.w = bm.width / 3;
    b.subpixel = true;
    const auto n = static_cast<size_t>(b.w * b.h);
    if (scratchPix_.size() < 3 * n) scratchPix_.resize(3 * n);
    for (int64_t y = 0; y < b.h; ++y) {
      std::copy_n(bm.buffer + static_cast<ptrdiff_t>(y) * bm.pitch, b.w * 3,
                  &scratchPix_[static_cast<size_t>(y * b.w * 3)]);
    }
    b.pix.resize(4 * n);
    subpixelPixels(scratchPix_.data(), n, antialias_ == "bgr", level_, b.pix.data());
  } else {
    b.w = bm.width;
    if (!greyOf(bm, b.pix)) return {};
  }
  if (b.w <= 0 || b.h <= 0) return {};
  if (std::none_of(b.pix.begin(), b.pix.end(), [](uint8_t v) { return v != 0; })) return {};
  return scaleCoverage(b, s);
}

bitmap ftEngine::glyph(const Font& f, uint32_t id, float scale, float x, Shade, bool subpixel) {
  return render(f, id, scale, x, subpixel, false);
}

bitmap ftEngine::unhintedGlyph(const Font& f, uint32_t id, float scale, float x, Shade,
                               bool subpixel) {
  return render(f, id, scale, x, subpixel, true);
}

std::pair<std::shared_ptr<Font>, uint32_t> ftEngine::textGlyph(std::span<const int32_t> cluster,
                                                              uint32_t id, bool single,
                                                              float advance,
                                                              const shapedRun& run) {
  if (!run.font) return {nullptr, id};
  const float size = run.font->Size;
  // DejaVu Sans carries the symbols that have an emoji form.
  if (single && !cluster.empty() && cluster[0] >= 0 && hasSystem("DejaVu Sans")) {
    ftFace sym = face("DejaVu Sans", false, 400, false);
    const FT_UInt gid = sym.face ? FT_Get_Char_Index(sym.face, static_cast<FT_ULong>(cluster[0])) : 0;
    if (gid != 0) {
      auto cell = fontOf(sym.face, false, true, size);
      auto& shifts = *static_cast<std::map<uint16_t, float>*>(cell->data.get());
      const auto key = static_cast<uint16_t>(gid);
      if (!shifts.count(key)) {
        float shift = 0;
        FT_Fixed adv = 0;
        if (sym.face->units_per_EM &&
            FT_Get_Advance(sym.face, gid, FT_LOAD_NO_SCALE, &adv) == 0) {
          shift = (advance - static_cast<float>(adv) * size / sym.face->units_per_EM) / 2;
          if (shift < 0) shift = 0;
        }
        shifts[key] = shift;
      }
      return {cell, gid};
    }
  }
  FT_Face own = reinterpret_cast<FT_Face>(run.font->native);
  // A face of colour bitmaps alone has no outlines to draw plainly: its plain
  // form would show nothing, so the glyph keeps its colour image.
  if (own && !FT_IS_SCALABLE(own)) return {run.font, id};
  return {fontOf(own, true, false, size), id};
}

// ---- Rendering settings ----------------------------------------------------

void ftEngine::setFontRendering(const std::string& antialias, const std::string& hinting,
                                const std::string& level) {
  antialias_ = antialias == "none" || antialias == "rgb" || antialias == "bgr" ? antialias : "gray";
  hinting_ = hinting == "none" || hinting == "full" ? hinting : "slight";
  level_ = 1;
  if (auto v = ParseDouble(level); v && *v >= 0 && *v <= 1) level_ = static_cast<float>(*v);
}

std::pair<scene::TextParams, bool> ftEngine::textParams() {
  if (antialias_ == "none") return {scene::TextParams{}, false};
  scene::TextParams p;
  p.GammaRatios = scene::GammaRatios(1.8f);
  p.Contrast = 1;
  p.SubpixelContrast = 0.5f;
  return {p, antialias_ == "rgb" || antialias_ == "bgr"};
}

std::pair<int64_t, bool> ftEngine::positions(const Font&, float, bool subpixel) {
  // Aliased or fully hinted glyphs sit on whole pixels.
  if (antialias_ == "none" || hinting_ == "full") return {1, true};
  if (subpixel && (antialias_ == "rgb" || antialias_ == "bgr")) return {6, true};
  return {4, true};
}

float ftEngine::baseline(float y) { return snapBaseline(y); }

std::vector<Stroke> ftEngine::decorate(const decoRange& r) { return decorateStrokes(r); }

// ---- Shaping ---------------------------------------------------------------


void ftEngine::resetScratch() { text::resetScratch(scratch_); }


std::unique_ptr<engine> freetypeOrStub(const std::string& fonts_conf) {
  auto e = ftEngine::make(fonts_conf);
  if (e) return std::move(*e);
  log::Printf("vesk: {}: text will not show", e.error().Message());
  return std::make_unique<stubEngine>();
}

std::unique_ptr<engine> newPlatformEngine() { return freetypeOrStub(); }

}  // namespace vesk::text
