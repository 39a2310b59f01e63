/*
 * Turns the language mode into a choice between Chinese and English text. The modes "en" and "zh"
 * force a language, and any other value follows the system, whose answer is asked for once and
 * then kept under a mutex. App reads the mode from the langMode signal: isZH with a tracked read,
 * isZHPeek and tr with an untracked one.
 */
#include "app/internal/app/lang.h"

#include <cstdlib>
#include <mutex>
#include <optional>

#include "app/internal/app/app.h"
#include "app/internal/app/state.h"
#include "framework/base/str_util.h"
#include "framework/internal/reactive/runtime.h"

namespace orvan::app {

int langToIndex(std::string_view mode) {
  if (mode == "en") return 2;
  if (mode == "zh") return 1;
  return 0;
}

// An index out of range becomes "auto", so passing an unknown mode such as "fr" through
// langToIndex and back normalises it.
std::string indexToLang(int index) {
  switch (index) {
    case 1:
      return "zh";
    case 2:
      return "en";
    default:
      return "auto";
  }
}

bool detectEnvChineseWith(const std::function<const char*(const char*)>& getenv_fn) {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG", "LANGUAGE"}) {
    const char* raw = getenv_fn(name);
    if (raw == nullptr) continue;
    const std::string_view v = vesk::TrimSpace(raw);
    if (v.empty()) continue;
    // The first non-blank value ends the search whichever way it decides: LANG=C gives false even
    // when LANGUAGE=zh follows.
    return vesk::HasPrefixFoldAscii(v, "zh");
  }
  return false;
}

bool detectEnvChinese() {
  return detectEnvChineseWith([](const char* name) { return std::getenv(name); });
}

namespace {

std::mutex& systemAnswerMu() {
  static std::mutex mu;
  return mu;
}

// Hold systemAnswerMu for as long as the returned reference is in use.
std::optional<bool>& systemAnswer() {
  static std::optional<bool> answer;
  return answer;
}

}  // namespace

bool detectSystemChinese() {
  // The lock is held while the system is asked, so threads that arrive together wait for the first
  // one's answer and don't ask again.
  std::lock_guard lock(systemAnswerMu());
  std::optional<bool>& answer = systemAnswer();
  if (!answer) {
    std::optional<bool> sys = internal::systemUIChinese();
    answer = sys.has_value() ? *sys : detectEnvChinese();
  }
  return *answer;
}

namespace internal {
void forgetSystemChineseForTesting() {
  std::lock_guard lock(systemAnswerMu());
  systemAnswer().reset();
}
}  // namespace internal

namespace {

bool chineseFor(const std::string& mode) {
  if (mode == "en") return false;
  if (mode == "zh") return true;
  return detectSystemChinese();
}

}  // namespace

bool App::isZH() { return chineseFor(langMode.Get()); }

bool App::isZHPeek() { return chineseFor(langMode.Peek()); }

std::string App::tr(std::string_view en, std::string_view zh) {
  return std::string(isZHPeek() ? zh : en);
}

void App::SetLanguageMode(const std::string& mode) {
  // Must be read before the mode is set. The genre cards are sorted again only if the language
  // really changes: going from "auto" to "zh" on a Chinese system leaves them alone.
  const bool was_zh = isZHPeek();
  vesk::reactive::Batch([&] {
    langMode.Set(mode);
    // The genres page sorted by name orders by the names it shows, so the page
    // the change rebuilds comes with the order of the new language.
    if (isZHPeek() != was_zh) genresList.Set(sortGenreCards(genresList.Peek(), genresSortMode.Peek(), !was_zh));
  });
  // The signal keeps the new mode even when the settings file can't be written.
  if (store) (void)store->SetLanguage(mode);
}

}  // namespace orvan::app
