// Which of the two languages the application's own texts use. The pages write
// each text as an English and Simplified Chinese pair at its point of use; App
// picks one (App::tr, App::trf). These are the plain functions behind it.
#ifndef APP_INTERNAL_APP_LANG_H_
#define APP_INTERNAL_APP_LANG_H_

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace orvan::app {

// The settings dialog's three-way control: 0 "auto", 1 "zh", 2 "en".
int langToIndex(std::string_view mode);
std::string indexToLang(int index);

// Whether the system prefers Chinese. Asked once per process; a change of the
// display language takes effect at the next start. Any thread.
bool detectSystemChinese();

// The first of LC_ALL, LC_MESSAGES, LANG and LANGUAGE that is not blank
// decides: Chinese when it starts with "zh" in any case.
bool detectEnvChinese();
bool detectEnvChineseWith(const std::function<const char*(const char*)>& getenv_fn);

namespace internal {
// The system's UI language answer, or nullopt when the system gives none (then
// the environment decides). Platform files define it.
std::optional<bool> systemUIChinese();

// Makes the next detectSystemChinese ask the system again, as a fresh process
// would. Tests only: a running program keeps its first answer.
void forgetSystemChineseForTesting();
}  // namespace internal

}  // namespace orvan::app

#endif  // APP_INTERNAL_APP_LANG_H_
