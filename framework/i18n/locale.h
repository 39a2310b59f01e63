// The process-wide current locale: the hook through which the framework tells the
// library which locale the user sees, and the counter of locale reads that the
// reactive layer samples to learn whether a computation read the locale.
//
// THREAD-SAFETY: every function may be called from any thread.
#ifndef FRAMEWORK_I18N_LOCALE_H_
#define FRAMEWORK_I18N_LOCALE_H_

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace vesk::i18n {

using LocaleFunc = std::string (*)();
using TextFunc = std::string (*)(const std::string& locale);
// Called by Say with its text, LocaleReads after the read, and the text function.
using SayObserverFunc = void (*)(const std::string& text, uint64_t reads, TextFunc fn);

// Raised by one on every Locale() call, and by the framework core's own accessor.
extern std::atomic<uint64_t> LocaleReads;

// Installs the locale function; nullptr removes it.
void SetLocaleFunc(LocaleFunc fn);
// The current locale ("" with no function installed). Raises LocaleReads.
std::string Locale();
// Installs the observer of Say; nullptr removes it.
void SetSayObserver(SayObserverFunc fn);
// The text of |fn| for the current locale.
std::string Say(TextFunc fn);
// The application language list (always empty: nothing in the system fills it).
std::vector<std::string> Languages();

}  // namespace vesk::i18n

#endif  // FRAMEWORK_I18N_LOCALE_H_
