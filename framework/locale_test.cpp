#include "framework/locale.h"

#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

#include "framework/application.h"
#include "framework/base/paths.h"
#include "framework/i18n/locale.h"
#include "framework/in_app_test.h"
#include "framework/internal/platform/headless/headless.h"
#include "framework/main_loop.h"

namespace vesk {
namespace {

TEST(LocaleTest, Resolution) {
  struct Case {
    std::string requested;
    std::vector<std::string> preferred, languages;
    std::string want;
  };
  const Case cases[] = {
      {"en-XA", {"ja-JP"}, {"en"}, "en-XA"},  // a pseudo-locale is shown as it is
      {"", {"fr-FR", "ja-JP"}, {"en", "ja"}, "ja"},
      {"de", {}, {"en"}, "en"},
      {"ja", {"en-US"}, {"en", "ja"}, "ja"},  // the request comes before the preferences
      {"", {}, {"fr", "en"}, "fr"},           // nothing to match: the first language
      {"", {"en-GB"}, {"en", "ja"}, "en"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(resolveLocale(c.requested, c.preferred, c.languages), c.want) << c.requested;
  }
}

TEST(LocaleTest, LanguagesAndPreferences) {
  EXPECT_EQ(appLanguages({}), std::vector<std::string>{"en"});
  EXPECT_EQ(appLanguages({"de", "fr"}), (std::vector<std::string>{"de", "fr"}));
  EXPECT_EQ(normalizeTags({"en_US", "", "en-US", "not a tag!", "ja"}), (std::vector<std::string>{"en-US", "ja"}));
  shownLocale s{"en-GB", {"EN-gb", "fr-FR", "en-GB", "ja"}, {}};
  EXPECT_EQ(webLanguages(s), (std::vector<std::string>{"en-GB", "fr-FR", "ja"}));
}

TEST(LocaleTest, RegionTags) {
  struct Case {
    std::string tag, locale, code;
  };
  const Case cases[] = {
      {"en-US@rg=gbzzzz", "en-GB", "GB"},
      {"en-US@rg=g", "en-US", "US"},
      {"de@rg=atzzzz", "de-AT", "AT"},                 // no region of its own to replace
      {"en-US@x=1;RG=gbzzzz;rg=aUzzzz", "en-AU", "AU"},  // the last setting wins, any case
      {"en-US@;;=;rg", "en-US", "US"},                  // empty keys and a bare key
      {"es-419", "es-419", "419"},
      {"sr-Latn-RS", "sr-Latn-RS", "RS"},
      {"@rg=gbzzzz", "", ""},
      {"not a tag@rg=gbzzzz", "", ""},
      {"en-US@rg=gb@rg=fr", "en-GB", "GB"},  // settings end at the first "@"
      {"", "", ""},
  };
  for (const Case& c : cases) {
    std::string locale = regionLocale(c.tag);
    EXPECT_EQ(locale, c.locale) << c.tag;
    EXPECT_EQ(regionCode(locale), c.code) << c.tag;
  }
}

TEST(LocaleTest, RegionFallsBackToTheLocaleData) {
  // An empty region locale with no preferences: Monday and 24 hours.
  i18n::Region r = regionOf({"", -1, 0}, {});
  EXPECT_EQ(r.Locale, "");
  EXPECT_EQ(r.FirstWeekday, 1);
  EXPECT_EQ(r.HourCycle, 24);
  // Without a platform locale the first preferred language decides.
  r = regionOf({"", 9, 13}, {"en-US"});
  EXPECT_EQ(r.Locale, "en-US");
  EXPECT_EQ(r.FirstWeekday, i18n::FirstWeekday("en-US"));
  EXPECT_EQ(r.HourCycle, i18n::HourCycle("en-US"));
  // Valid platform values are kept.
  r = regionOf({"de-DE", 3, 12}, {"en-US"});
  EXPECT_EQ(r.Locale, "de-DE");
  EXPECT_EQ(r.FirstWeekday, 3);
  EXPECT_EQ(r.HourCycle, 12);
}

TEST(LocaleTest, PlatformTextsComeFromTheFrameworkCatalog) {
  platform::Texts t = platformTexts("en");
  EXPECT_EQ(t.OK, "OK");
  EXPECT_EQ(t.Cancel, "Cancel");
  EXPECT_EQ(t.SelectFolder, "Select Folder");
  EXPECT_EQ(t.About, std::string("About ") + '\0');
}

// In a running application.

platform::headless::Backend& Headless() { return dynamic_cast<platform::headless::Backend&>(backend()); }

// Resolves afresh on the UI thread, as Run does.
void Restart() {
  onMain([] {
    internal::resetLocaleForTesting();
    startLocale();
  });
}

IN_APP_TEST(LocaleApp, RequestSources) {
  std::string dir = *App.Path("userData");
  setDeclaredLanguages({"en", "ja", "de"});
  struct Case {
    const char* env;        // VESK_LOCALE, null for unset
    const char* file;       // content of the locale file, null for none
    const char* saved;      // the back end's saved locale
    const char* want;
  };
  const Case cases[] = {
      {"de", "ja", nullptr, "de"},
      {"  ", " ja\n", nullptr, "ja"},            // blank variable: the trimmed file
      {nullptr, "not a tag", nullptr, "en"},     // invalid: falls through to the preferences
      {nullptr, nullptr, nullptr, "en"},
      {nullptr, "ja", "de", "de"},               // a platform that keeps the choice wins
      {"en-XA", nullptr, nullptr, "en-XA"},
  };
  for (const Case& c : cases) {
    if (c.env) {
      ::setenv("VESK_LOCALE", c.env, 1);
    } else {
      ::unsetenv("VESK_LOCALE");
    }
    std::string path = JoinPath(dir, "locale");
    std::remove(path.c_str());
    if (c.file) std::ofstream(path) << c.file;
    onMain([&] { Headless().saved_locale = c.saved ? std::optional<std::string>(c.saved) : std::nullopt; });
    Restart();
    EXPECT_EQ(App.Locale(), c.want) << (c.env ? c.env : "-") << " / " << (c.file ? c.file : "-");
    EXPECT_EQ(i18n::Locale(), c.want);
  }
  ::unsetenv("VESK_LOCALE");
  onMain([] { Headless().saved_locale.reset(); });
  setDeclaredLanguages({});
  Restart();
}

IN_APP_TEST(LocaleApp, ReadingCountsAsALocaleRead) {
  uint64_t before = i18n::LocaleReads.load();
  (void)App.Locale();
  EXPECT_GT(i18n::LocaleReads.load(), before);
}

IN_APP_TEST(LocaleApp, PublishingTellsWhatChanged) {
  setDeclaredLanguages({"en", "ja"});
  onMain([] {
    Headless().preferred_languages = {"en-US"};
    Headless().region = {"en-US", 0, 12};
  });
  Restart();
  std::vector<std::string> events;
  auto off1 = App.OnLocaleChanged([&](const std::string& l) { events.push_back("locale " + l); });
  auto off2 = App.OnRegionChanged([&](const i18n::Region& r) { events.push_back("region " + r.Locale); });
  int relabels = 0;
  onMain([&] { hooks().relabelMenus = [&] { relabels++; }; });
  size_t calls = onMainValue<size_t>([] { return Headless().set_languages.size(); });

  // Only the preferred list changes: the native side hears of it, nobody else.
  onMain([] {
    Headless().preferred_languages = {"en-US", "fr-FR"};
    updateLocale(true);
  });
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(relabels, 0);
  onMain([&] {
    ASSERT_EQ(Headless().set_languages.size(), calls + 1);
    EXPECT_EQ(Headless().set_languages.back().first, (std::vector<std::string>{"en", "en-US", "fr-FR"}));
  });

  // The language changes.
  onMain([] {
    Headless().preferred_languages = {"ja-JP"};
    updateLocale(true);
  });
  EXPECT_EQ(events, std::vector<std::string>{"locale ja"});
  EXPECT_EQ(relabels, 1);
  EXPECT_EQ(App.Locale(), "ja");

  // Only the region changes.
  events.clear();
  onMain([] {
    Headless().region = {"en-US@rg=gbzzzz", 1, 24};
    updateLocale(true);
  });
  EXPECT_EQ(events, std::vector<std::string>{"region en-GB"});
  EXPECT_EQ(localeNow()->region.FirstWeekday, 1);

  // Without notification nothing fires.
  events.clear();
  onMain([] {
    Headless().preferred_languages = {"en-US"};
    updateLocale(false);
  });
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(App.Locale(), "en");
  ASSERT_NE(platformTextsNow(), nullptr);
  EXPECT_EQ(platformTextsNow()->OK, "OK");

  off1();
  off2();
  onMain([] {
    hooks().relabelMenus = nullptr;
    Headless().region = {"en-US", 0, 24};
  });
  setDeclaredLanguages({});
  Restart();
}

IN_APP_TEST(LocaleApp, DirectionVariable) {
  struct Case {
    const char* value;
    const char* locale;
    bool rtl;
  };
  const Case cases[] = {
      {"rtl", "en", true}, {"ltr", "ar", false}, {"RTL", "en", false}, {"RTL", "ar", true}, {nullptr, "ar", true},
  };
  setDeclaredLanguages({"en", "ar"});
  for (const Case& c : cases) {
    if (c.value) {
      ::setenv("VESK_DIRECTION", c.value, 1);
    } else {
      ::unsetenv("VESK_DIRECTION");
    }
    ::setenv("VESK_LOCALE", c.locale, 1);
    Restart();
    EXPECT_EQ(appRightToLeft(), c.rtl) << (c.value ? c.value : "-") << " " << c.locale;
  }
  ::unsetenv("VESK_DIRECTION");
  ::unsetenv("VESK_LOCALE");
  setDeclaredLanguages({});
  Restart();
}

}  // namespace
}  // namespace vesk
