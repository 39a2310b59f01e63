/*
 * Works out the language of each rune and, from that, the ranges that need a language other than
 * the text's own. eachLang is the core: it walks runes and spans together and hands each rune's
 * language to a callback, from which langRuns and userHanRuns build their merged ranges. Both
 * return early when no rune could qualify. The remaining functions pick the user's Han language
 * from lists of tags and split NUL-separated UTF-16 lists into UTF-8.
 */
#include "framework/internal/text/lang.h"

#include <unicode/uscript.h>

#include <algorithm>
#include <array>

#include "framework/base/str_util.h"
#include "framework/base/utf8.h"

namespace vesk::text {

namespace {

constexpr std::array<std::string_view, 17> kHan = {
    "ja", "ko", "zh", "cdo", "cjy", "cmn", "cpx", "czh", "czo",
    "gan", "hak", "hsn", "lzh", "mnp", "nan", "wuu", "yue"};
// Languages for which languageShapes answers true whatever the text holds, even plain ASCII or no
// runes.
constexpr std::array<std::string_view, 9> kLatinShaping = {"az", "ba", "ca", "crh", "kk",
                                                           "nl", "pl", "tr", "tt"};

template <size_t N>
bool in(const std::array<std::string_view, N>& list, std::string_view s) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

bool anyLang(std::span<const Span> spans) {
  return std::any_of(spans.begin(), spans.end(), [](const Span& s) { return !s.Lang.empty(); });
}

bool anyCJK(std::span<const int32_t> runes) {
  return std::any_of(runes.begin(), runes.end(), isCJK);
}

}  // namespace

// "ZH_cn" gives "zh", and "-zh" gives an empty string, which matches no list entry.
std::string primarySubtag(std::string_view tag) {
  std::string t = AsciiLower(tag);
  if (auto d = t.find('-'); d != std::string::npos) t.resize(d);
  if (auto u = t.find('_'); u != std::string::npos) t.resize(u);
  return t;
}

bool writesHan(std::string_view tag) { return in(kHan, primarySubtag(tag)); }

bool isCJK(int32_t r) {
  // Negative and out-of-range values stop here, before the script lookup. Kana and Hangul are not
  // counted, since only the Han script passes below.
  if (r < 0x2E80 || r > 0x10FFFF) return false;
  if ((r >= 0x3000 && r <= 0x303F) || (r >= 0xFF00 && r <= 0xFFEF)) return true;
  UErrorCode err = U_ZERO_ERROR;
  return uscript_getScript(r, &err) == USCRIPT_HAN && U_SUCCESS(err);
}

bool languageShapes(std::span<const int32_t> runes, std::string_view tag) {
  if (tag.empty()) return false;
  if (in(kLatinShaping, primarySubtag(tag))) return true;
  // In a Han-writing language anything past ASCII may shape differently, elsewhere only runes past
  // Latin-1: U+00E9 (233) counts for "ja" but not for "en".
  const int32_t limit = writesHan(tag) ? 0x7F : 0xFF;
  return std::any_of(runes.begin(), runes.end(), [&](int32_t r) { return r > limit; });
}

// Spans must be in text order, as the index into them only moves forward. The string passed to |f|
// is borrowed, so a callback that keeps it must copy it.
void eachLang(std::span<const int32_t> runes, std::string_view base, std::span<const Span> spans,
              const std::function<void(int64_t, const std::string&)>& f) {
  const std::string base_s(base);
  const std::string none;
  size_t j = 0;
  int64_t span_start = 0;
  for (size_t i = 0; i < runes.size(); ++i) {
    const auto at = static_cast<int64_t>(i);
    // Spans that end at or before this rune are behind us; an End smaller
    // than its start counts as equal to it.
    while (j < spans.size() && std::max(spans[j].End, span_start) <= at) {
      // With span ends 2, 1, 4 the second span is taken as ending at 2, so it covers nothing and
      // the third starts at 2.
      span_start = std::max(spans[j].End, span_start);
      ++j;
    }
    const std::string* lang = &base_s;
    if (j < spans.size() && !spans[j].Lang.empty()) lang = &spans[j].Lang;
    if (!lang->empty() && isCJK(runes[i]) && !writesHan(*lang)) lang = &none;
    f(at, *lang);
  }
}

std::vector<langRun> langRuns(std::span<const int32_t> runes, std::string_view base,
                              std::span<const Span> spans) {
  std::vector<langRun> out;
  // Without span languages each rune gets |base|, or none if |base| is empty, so nothing could
  // differ. A base that doesn't write Han can't take this exit, because its CJK runes lose their
  // language.
  if ((base.empty() || writesHan(base)) && !anyLang(spans)) return out;
  eachLang(runes, base, spans, [&](int64_t i, const std::string& lang) {
    if (lang == base) return;
    // Runes in the base language are skipped and leave a gap, so a run is extended only if it ends
    // exactly at this rune.
    if (!out.empty() && out.back().end == i && out.back().lang == lang) {
      out.back().end = i + 1;
    } else {
      out.push_back({i, i + 1, lang});
    }
  });
  return out;
}

std::vector<langRun> userHanRuns(std::span<const int32_t> runes, std::string_view base,
                                 std::span<const Span> spans) {
  std::vector<langRun> out;
  // A Han-writing base already gives its language to the CJK runes when no span names another.
  if (writesHan(base) && !anyLang(spans)) return out;
  if (!anyCJK(runes)) return out;
  eachLang(runes, base, spans, [&](int64_t i, const std::string& lang) {
    if (!lang.empty() || !isCJK(runes[static_cast<size_t>(i)])) return;
    if (!out.empty() && out.back().end == i) {
      out.back().end = i + 1;
    } else {
      out.push_back({i, i + 1, ""});
    }
  });
  return out;
}

std::string resolveUserHanLanguage(std::string_view base,
                                   std::span<const std::vector<std::string>> sources) {
  if (writesHan(base)) return "";
  for (const auto& list : sources) {
    for (const auto& tag : list) {
      if (writesHan(tag)) return tag;
    }
  }
  return "";
}

std::vector<std::string> splitMultiString(std::u16string_view units) {
  std::vector<std::string> out;
  std::string piece;
  for (size_t i = 0; i <= units.size(); ++i) {
    // The end of the input counts as a NUL, which keeps an unterminated last piece.
    if (i == units.size() || units[i] == u'\0') {
      if (!piece.empty()) out.push_back(std::move(piece));
      piece.clear();
      continue;
    }
    uint32_t c = units[i];
    // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600, and the low half is then skipped.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<uint32_t>(units[i + 1]) - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c < 0xE000) {
      c = 0xFFFD;
    }
    AppendUTF8(piece, c);
  }
  return out;
}

}  // namespace vesk::text
