// The application's one locale: the language the framework's and the
// application's texts are shown in, the text direction and the regional formats.
// It is decided from an explicit request (VESK_LOCALE, else the saved choice),
// the user's preferred languages and the languages the application has
// translations for, and published as an immutable snapshot.
//
// THREAD-SAFETY: the snapshot is swapped atomically and read lock-free from any
// thread. startLocale and updateLocale run on the UI thread. The locale mutex
// guards only the request and the declared languages.
#ifndef FRAMEWORK_LOCALE_H_
#define FRAMEWORK_LOCALE_H_

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "framework/i18n/locale_data.h"
#include "framework/internal/platform/types.h"

namespace vesk {

struct shownLocale {
  std::string locale;
  std::vector<std::string> preferred;
  i18n::Region region;
};

// The locale to show: a pseudo-locale request as it is, else the best match of
// the request and the preferred languages among |languages|, else the first of
// |languages|.
std::string resolveLocale(const std::string& requested, const std::vector<std::string>& preferred,
                          const std::vector<std::string>& languages);
// The languages to match against: |declared|, else the loaded catalogs'
// languages, else "en". Never empty.
std::vector<std::string> appLanguages(const std::vector<std::string>& declared);
// Each tag normalised; empty results and repeats dropped, order kept.
std::vector<std::string> normalizeTags(const std::vector<std::string>& tags);
// The first region-like subtag after the language ("US", "419"), or empty.
std::string regionCode(std::string_view tag);
// The locale of a platform region tag, honouring an "@rg=" override.
std::string regionLocale(std::string_view tag);
i18n::Region regionOf(const platform::Region& r, const std::vector<std::string>& preferred);
// The locale first, then the preferred languages not yet listed (without case).
std::vector<std::string> webLanguages(const shownLocale& s);
// VESK_DIRECTION "ltr"/"rtl", else the shown locale's direction.
bool appRightToLeft();
// The seven native dialog texts of the framework catalog for |locale|.
platform::Texts platformTexts(const std::string& locale);

// Installed as the internationalisation library's locale function.
std::string currentLocale();
// The snapshot, resolving it on first use (see Application::Locale).
std::shared_ptr<const shownLocale> localeNow();
// The native dialog texts for the back end; null before the first resolution.
std::shared_ptr<const platform::Texts> platformTextsNow();
// From Run, on the UI thread: reads the request afresh and publishes.
void startLocale();
// Recomputes and publishes; with |notify| tells contents, pages, menus and the
// listeners what changed.
void updateLocale(bool notify);
// The application's declared languages (none in this program).
void setDeclaredLanguages(std::vector<std::string> languages);

namespace internal {
// Forgets the snapshot and the request, for tests that resolve afresh.
void resetLocaleForTesting();
}  // namespace internal

}  // namespace vesk

#endif  // FRAMEWORK_LOCALE_H_
