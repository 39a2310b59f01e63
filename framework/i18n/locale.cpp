/*
 * Holds the locale function, the Say observer and the read counter as atomics, so they can be
 * swapped and read without a lock. Say reads the locale, builds its text, then reports to the
 * observer.
 */
#include "framework/i18n/locale.h"

#include <mutex>

namespace vesk::i18n {

std::atomic<uint64_t> LocaleReads{0};

namespace {
std::atomic<LocaleFunc> g_locale_func{nullptr};
std::atomic<SayObserverFunc> g_say_observer{nullptr};
std::mutex g_languages_mu;
std::vector<std::string> g_languages;  // Guarded by g_languages_mu.
}  // namespace

void SetLocaleFunc(LocaleFunc fn) { g_locale_func.store(fn, std::memory_order_release); }

std::string Locale() {
  LocaleReads.fetch_add(1, std::memory_order_relaxed);
  LocaleFunc fn = g_locale_func.load(std::memory_order_acquire);
  return fn ? fn() : std::string();
}

void SetSayObserver(SayObserverFunc fn) { g_say_observer.store(fn, std::memory_order_release); }

std::string Say(TextFunc fn) {
  std::string text = fn(Locale());
  // Runs after fn, so the reported count includes locale reads made inside it.
  if (SayObserverFunc obs = g_say_observer.load(std::memory_order_acquire))
    obs(text, LocaleReads.load(std::memory_order_relaxed), fn);
  return text;
}

std::vector<std::string> Languages() {
  std::lock_guard lock(g_languages_mu);
  return g_languages;
}

}  // namespace vesk::i18n
