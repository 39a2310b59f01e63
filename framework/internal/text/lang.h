// Which text carries which language: Han-writing languages, CJK characters,
// the ranges whose language differs from the text's own, and the user's
// preferred Han-writing language, which CJK text without a language of its
// own is shown in (Chinese, Japanese and Korean Han glyphs differ).
#ifndef FRAMEWORK_INTERNAL_TEXT_LANG_H_
#define FRAMEWORK_INTERNAL_TEXT_LANG_H_

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "framework/i18n/posix_locale.h"
#include "framework/internal/text/layout.h"

namespace vesk::text {

// A range of runes [start, end) and its language; empty: none.
struct langRun {
  int64_t start = 0;
  int64_t end = 0;
  std::string lang;
  bool operator==(const langRun&) const = default;
};

// The tag lower-cased and cut at its first "-", then at its first "_".
std::string primarySubtag(std::string_view tag);
bool writesHan(std::string_view tag);
// U+3000..U+303F, U+FF00..U+FFEF and the Han script.
bool isCJK(int32_t rune);
// Whether |tag| may shape |runes| differently from language-neutral shaping.
bool languageShapes(std::span<const int32_t> runes, std::string_view tag);

// Calls |f| with every rune index in order and that rune's language: its
// span's Lang, else |base|; a CJK rune in a language that does not write Han
// has none.
void eachLang(std::span<const int32_t> runes, std::string_view base, std::span<const Span> spans,
              const std::function<void(int64_t, const std::string&)>& f);
// The ranges whose language differs from |base|.
std::vector<langRun> langRuns(std::span<const int32_t> runes, std::string_view base,
                              std::span<const Span> spans);
// The ranges of CJK runes that have no language.
std::vector<langRun> userHanRuns(std::span<const int32_t> runes, std::string_view base,
                                 std::span<const Span> spans);

// The user's Han language: none when |base| (the default locale) writes Han,
// else the first Han-writing entry of the first source that has one.
std::string resolveUserHanLanguage(std::string_view base,
                                   std::span<const std::vector<std::string>> sources);

using i18n::posixLocaleTag;

// From the environment: the default locale (LC_ALL, LC_MESSAGES, then LANG;
// "en-US" when unset or C/POSIX), the preferred languages (LANGUAGE, a colon
// list) and the locale variables as a second source.
std::string userLocale();
std::vector<std::string> preferredLanguages();
std::vector<std::string> localeLanguages();
// A list of NUL-separated UTF-16 strings as UTF-8, empty pieces skipped (the
// closing double NUL among them) and a last piece without its NUL kept; an
// unpaired surrogate becomes U+FFFD.
std::vector<std::string> splitMultiString(std::u16string_view units);
// resolveUserHanLanguage over the two environment sources.
std::string userHanLanguage();

}  // namespace vesk::text

#endif  // FRAMEWORK_INTERNAL_TEXT_LANG_H_
