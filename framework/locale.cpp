/*
 * Resolves the locale and region the application shows and publishes them as one snapshot that
 * readers load without a lock. updateLocale is the publishing path: it takes the request from
 * LoadLocale, matches it with the preferred languages against appLanguages, swaps the snapshot in
 * and then tells the rest of the program what differs. Application::Locale and localeNow read that
 * snapshot, resolving it on the UI thread if there is none yet, or answer from the environment
 * alone when the UI thread cannot be used. startLocale must run once the application is
 * initialized, because a request read earlier is cached without the saved choice.
 */
#include "framework/locale.h"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <optional>

#include "framework/app_files.h"
#include "framework/application.h"
#include "framework/base/log.h"
#include "framework/base/paths.h"
#include "framework/base/str_util.h"
#include "framework/i18n/locale.h"
#include "framework/i18n/pseudo.h"
#include "framework/i18n/tags.h"
#include "framework/internal/l10n/messages.h"
#include "framework/main_loop.h"
#include "framework/window.h"

namespace vesk {


namespace {

// The framework's own translations besides English; fixed.
const std::vector<std::string> kFrameworkTranslations = {"ja", "zh-Hans", "zh-Hant"};

// Null until the first resolution. A published snapshot is replaced whole and not edited, so a
// reader's shared_ptr stays consistent across a later update.
std::atomic<std::shared_ptr<const shownLocale>> g_shown;
std::atomic<std::shared_ptr<const platform::Texts>> g_texts;

// Not recursive: LoadLocale and Declared take it themselves, so neither may be called with it
// held.
std::mutex g_mu;
// Guarded by g_mu.
std::string g_requested;
// True once g_requested holds an answer, even an empty one.
bool g_loaded = false;
std::vector<std::string> g_declared;

// Keeps an unset variable (nullopt) apart from one set to nothing.
std::optional<std::string> Env(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
}

std::string EnvLocale() {
  auto v = Env("VESK_LOCALE");
  if (!v || TrimSpace(*v).empty()) return "";
  return i18n::Normalize(*v);
}

// The request: VESK_LOCALE, else the saved choice. Read once until reset.
std::string LoadLocale() {
  {
    // Held only to look at the cache; the back end and the file are read unlocked.
    std::lock_guard lock(g_mu);
    if (g_loaded) return g_requested;
  }
  std::string request;
  auto v = Env("VESK_LOCALE");
  if (v && !TrimSpace(*v).empty()) {
    request = *v;
  } else if (App.initialized()) {
    // The file in the user data directory is read only if the back end has no saved choice of its
    // own.
    if (auto saved = backend().App()->SavedLocale()) {
      request = *saved;
    } else if (auto dir = App.Path("userData")) {
      if (auto text = readAppFile(JoinPath(*dir, "locale"))) request = std::string(TrimSpace(*text));
    }
  }
  std::string normalized = i18n::Normalize(request);
  std::lock_guard lock(g_mu);
  g_requested = normalized;
  g_loaded = true;
  return g_requested;
}

std::vector<std::string> Declared() {
  std::lock_guard lock(g_mu);
  return g_declared;
}

bool Contains(const std::vector<std::string>& list, const std::string& s) {
  for (const auto& x : list) {
    if (x == s) return true;
  }
  return false;
}

bool SameRegion(const i18n::Region& a, const i18n::Region& b) {
  return a.Locale == b.Locale && a.FirstWeekday == b.FirstWeekday && a.HourCycle == b.HourCycle;
}

// Built afresh on each call and not stored in g_shown, so the real resolution can still publish
// later.
std::shared_ptr<const shownLocale> BeforeRunSnapshot(std::string locale) {
  auto s = std::make_shared<shownLocale>();
  s->locale = std::move(locale);
  s->preferred = normalizeTags(backend().App()->PreferredLanguages());
  s->region = regionOf(backend().App()->Region(), s->preferred);
  return s;
}

// Passes no preferred languages: without VESK_LOCALE the result is the first application language.
std::string BeforeRunLocale() { return resolveLocale(EnvLocale(), {}, appLanguages(Declared())); }

// Before Run has started, other threads get false and take the before-run answer rather than wait
// on the UI thread.
bool UseMainQueue() { return backend().IsMainThread() || App.runStarted(); }

}  // namespace

std::string resolveLocale(const std::string& requested, const std::vector<std::string>& preferred,
                          const std::vector<std::string>& languages) {
  // A pseudo-locale is not among the application's languages, so matching would lose it.
  if (!requested.empty() && i18n::IsPseudo(requested)) return requested;
  std::vector<std::string> candidates;
  if (!requested.empty()) candidates.push_back(requested);
  candidates.insert(candidates.end(), preferred.begin(), preferred.end());
  std::string match = i18n::Match(candidates, languages);
  if (!match.empty()) return match;
  return languages.empty() ? std::string() : languages.front();
}

std::vector<std::string> appLanguages(const std::vector<std::string>& declared) {
  if (!declared.empty()) return declared;
  auto loaded = i18n::Languages();
  if (!loaded.empty()) return loaded;
  return {"en"};
}

std::vector<std::string> normalizeTags(const std::vector<std::string>& tags) {
  std::vector<std::string> out;
  for (const auto& t : tags) {
    std::string n = i18n::Normalize(t);
    // Compares normalized forms, so two spellings of one tag count as a repeat and the first
    // position wins.
    if (n.empty() || Contains(out, n)) continue;
    out.push_back(std::move(n));
  }
  return out;
}

// Expects a normalized tag, as it tests for a capital or a digit. In "zh-Hant-TW", "zh" is skipped
// as the language, "Hant" has four characters and fits neither test, and "TW" is returned.
std::string regionCode(std::string_view tag) {
  bool first = true;
  while (!tag.empty()) {
    size_t dash = tag.find('-');
    std::string_view sub = tag.substr(0, dash);
    tag = dash == std::string_view::npos ? std::string_view() : tag.substr(dash + 1);
    if (first) {
      first = false;
      continue;
    }
    if (sub.size() == 2 && sub[0] >= 'A' && sub[0] <= 'Z') return std::string(sub);
    if (sub.size() == 3 && sub[0] >= '0' && sub[0] <= '9') return std::string(sub);
  }
  return "";
}

std::string regionLocale(std::string_view tag) {
  size_t at = tag.find('@');
  std::string_view base = tag.substr(0, at);
  if (at != std::string_view::npos) {
    std::string_view settings = tag.substr(at + 1);
    std::optional<std::string_view> rg;
    while (true) {
      size_t semi = settings.find(';');
      std::string_view kv = settings.substr(0, semi);
      size_t eq = kv.find('=');
      // A later "rg" overwrites an earlier one.
      if (eq != std::string_view::npos && EqualFoldAscii(kv.substr(0, eq), "rg")) rg = kv.substr(eq + 1);
      if (semi == std::string_view::npos) break;
      settings = settings.substr(semi + 1);
    }
    std::string normalized = i18n::Normalize(base);
    if (rg && rg->size() >= 2 && !normalized.empty()) {
      std::string code = regionCode(normalized);
      std::string stem = normalized;
      // With "en-US@rg=gbzzzz" the code is "US", the stem shrinks from 5 to 2 characters, "en",
      // and the first two letters of the override give "en-GB". Without removing the old region
      // the tag would carry two.
      if (!code.empty() && stem.size() > code.size() + 1 && stem.ends_with("-" + code)) {
        stem.resize(stem.size() - code.size() - 1);
      }
      std::string region = ToUpper(rg->substr(0, 2));
      std::string result = i18n::Normalize(stem + "-" + region);
      if (!result.empty()) return result;
    }
  }
  return i18n::Normalize(base);
}

i18n::Region regionOf(const platform::Region& r, const std::vector<std::string>& preferred) {
  i18n::Region out;
  out.Locale = regionLocale(r.Locale);
  if (out.Locale.empty() && !preferred.empty()) out.Locale = preferred.front();
  out.FirstWeekday = r.FirstWeekday;
  // A value outside 0 to 6 means the platform gave none, so the locale's own convention is used,
  // or 1 without a locale. The hour cycle below works alike, with 24 as the last resort.
  if (out.FirstWeekday < 0 || out.FirstWeekday > 6) {
    out.FirstWeekday = out.Locale.empty() ? 1 : i18n::FirstWeekday(out.Locale);
  }
  out.HourCycle = r.HourCycle;
  if (out.HourCycle != 12 && out.HourCycle != 24) {
    out.HourCycle = out.Locale.empty() ? 24 : i18n::HourCycle(out.Locale);
  }
  return out;
}

std::vector<std::string> webLanguages(const shownLocale& s) {
  std::vector<std::string> out = {s.locale};
  for (const auto& p : s.preferred) {
    bool seen = false;
    for (const auto& o : out) seen = seen || EqualFoldAscii(o, p);
    if (!seen) out.push_back(p);
  }
  return out;
}

// The override must match exactly in lower case; other values fall through to the locale.
bool appRightToLeft() {
  auto d = Env("VESK_DIRECTION");
  if (d && *d == "ltr") return false;
  if (d && *d == "rtl") return true;
  return i18n::Direction(App.Locale());
}

platform::Texts platformTexts(const std::string& locale) {
  l10n::Messages m = l10n::In(locale);
  platform::Texts t;
  t.OK = m.Ok();
  t.Cancel = m.Cancel();
  t.Open = m.Open();
  t.Save = m.Save();
  t.SelectFolder = m.SelectFolder();
  // The explicit length keeps the NUL character as the argument; a plain literal would convert to
  // an empty string.
  t.About = m.MenuAbout(i18n::Value(std::string(1, '\0')));
  t.NotAFolder = m.NotAFolder();
  return t;
}

std::string currentLocale() { return App.Locale(); }

std::shared_ptr<const platform::Texts> platformTextsNow() { return g_texts.load(); }

// Publishes nothing itself; a published snapshot changes at the next updateLocale.
void setDeclaredLanguages(std::vector<std::string> languages) {
  std::lock_guard lock(g_mu);
  g_declared = std::move(languages);
}

void updateLocale(bool notify) {
  std::string requested = LoadLocale();
  auto preferred = normalizeTags(backend().App()->PreferredLanguages());
  auto next = std::make_shared<shownLocale>();
  {
    std::lock_guard lock(g_mu);
    // Reads g_declared directly because Declared would lock the mutex a second time.
    next->locale = resolveLocale(requested, preferred, appLanguages(g_declared));
  }
  next->preferred = preferred;
  next->region = regionOf(backend().App()->Region(), preferred);
  // Swapped before anything is notified, so appRightToLeft and listeners that ask for the locale
  // already see the new one.
  std::shared_ptr<const shownLocale> prev = g_shown.exchange(next);
  bool locale_changed = !prev || prev->locale != next->locale;
  if (locale_changed) g_texts.store(std::make_shared<const platform::Texts>(platformTexts(next->locale)));
  // The first publication has nothing to compare with; startLocale sends the languages and
  // relabels the menus itself.
  if (!prev) return;
  bool preferred_changed = prev->preferred != next->preferred;
  if ((locale_changed || preferred_changed) && App.initialized()) {
    backend().App()->SetLanguages(webLanguages(*next), appRightToLeft());
  }
  bool region_changed = !SameRegion(prev->region, next->region);
  // A change in the preferred languages alone reaches the back end above but raises no event.
  if (!notify || (!locale_changed && !region_changed)) return;
  contentLocaleChanged();
  if (locale_changed) {
    if (hooks().pagesLocaleChanged) hooks().pagesLocaleChanged();
    if (hooks().relabelMenus) hooks().relabelMenus();
    App.onLocaleChanged.fire(next->locale);
  }
  if (region_changed) App.onRegionChanged.fire(next->region);
}

void startLocale() {
  i18n::SetLocaleFunc(&currentLocale);
  {
    std::lock_guard lock(g_mu);
    // Drops a request cached before initialization, when the saved choice could not be read.
    g_loaded = false;
  }
  updateLocale(false);
  auto s = g_shown.load();
  backend().App()->SetLanguages(webLanguages(*s), appRightToLeft());
  if (hooks().relabelMenus) hooks().relabelMenus();
  auto framework_langs = l10n::FrameworkCatalog().Languages();
  for (const std::string& lang : appLanguages(Declared())) {
    std::string match = i18n::Match({lang}, kFrameworkTranslations);
    // Warns only where a framework translation exists but is not loaded: an app in "ja" without
    // the "ja" catalog is reported, while a language matching no translation is passed over.
    if (match.empty() || Contains(framework_langs, match)) continue;
    log::Printf(
        "vesk: the app is written in {}, but Vesk's own strings are in English there; import the framework's "
        "translation module for {}, or translate the framework's keys (\"vesk.\" followed by the key) in the "
        "app's own catalog",
        lang, match);
  }
}

std::shared_ptr<const shownLocale> localeNow() {
  if (auto s = g_shown.load()) return s;
  if (UseMainQueue()) {
    auto s = onMainValue<std::shared_ptr<const shownLocale>>([] {
      // Checked again on the UI thread, since another caller may have published while this one
      // waited.
      if (!g_shown.load()) updateLocale(false);
      return g_shown.load();
    });
    if (s) return s;
  }
  return BeforeRunSnapshot(BeforeRunLocale());
}

std::string Application::Locale() {
  // Counts every read, also those through currentLocale; relaxed suffices for a bare counter that
  // orders no other data.
  i18n::LocaleReads.fetch_add(1, std::memory_order_relaxed);
  if (auto s = g_shown.load()) return s->locale;
  if (UseMainQueue()) {
    auto s = onMainValue<std::shared_ptr<const shownLocale>>([] {
      if (!g_shown.load()) updateLocale(false);
      return g_shown.load();
    });
    if (s) return s->locale;
  }
  return BeforeRunLocale();
}

namespace internal {
// Leaves the declared languages in place.
void resetLocaleForTesting() {
  g_shown.store(nullptr);
  g_texts.store(nullptr);
  std::lock_guard lock(g_mu);
  g_loaded = false;
  g_requested.clear();
}
}  // namespace internal

}  // namespace vesk
