// Following the window's language and reading direction.
//
// Language following is behind a process-wide switch that is off and that
// nothing turns on: while it is off constant texts are set once, and a window's
// view is rebuilt on a locale change only when it read the locale through
// Locale. The re-translation ring is left out: it matches a text by its storage,
// which has no meaning for copied strings.
#ifndef FRAMEWORK_UI_LANGUAGE_H_
#define FRAMEWORK_UI_LANGUAGE_H_

#include <atomic>
#include <functional>
#include <string>

#include "framework/ui/engine.h"

namespace vesk::ui {

// The language-following switch; off at start.
std::atomic<bool>& languageSwitch();
// The translation hook the text binders would consult; stays empty while the
// switch is off.
std::function<std::function<std::string()>(const std::string&)>& translationHook();
// Lists the engine as following the language (nothing while the switch is off).
void followLanguage(engine& e);
// The engines listed, for tests.
size_t followedEngines();

}  // namespace vesk::ui

#endif  // FRAMEWORK_UI_LANGUAGE_H_
