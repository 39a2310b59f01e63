/*
 * Holds closures for the UI thread under a lock and turns a settings change into the actions it
 * needs. settingsChange relies on preferencesChanged for the font reset and for the theme notice
 * of changes without a branch of their own.
 */
#include "framework/internal/windows/app_messages.h"

#include "framework/internal/windows/win_values.h"

namespace vesk::windows {

bool postedQueue::push(std::function<void()> fn) {
  std::lock_guard lock(mu_);
  posted_.push_back(std::move(fn));
  // Only the push into an empty queue reports true, so one message serves a whole batch.
  return posted_.size() == 1;
}

std::vector<std::function<void()>> postedQueue::take() {
  std::vector<std::function<void()>> out;
  std::lock_guard lock(mu_);
  // The closures leave the lock with the caller, so running them may push again.
  out.swap(posted_);
  return out;
}

bool postedQueue::pending() {
  std::lock_guard lock(mu_);
  return !posted_.empty();
}

bool preferencesChanged(uint64_t wparam, std::optional<std::u16string_view> text) {
  if (wparam == wv::kSpiSetHighContrast || wparam == wv::kSpiSetClientAreaAnimation) return true;
  if (!text) return false;
  return *text == u"WindowMetrics" || *text == u"TextScaleFactor" || *text == u"ImmersiveColorSet" ||
         *text == u"ConvertibleSlateMode";
}

settingsActions settingsChange(uint64_t wparam, std::optional<std::u16string_view> text) {
  settingsActions a;
  const bool prefs = preferencesChanged(wparam, text);
  a.dropMenuFonts = prefs;
  // Tested before prefs, which is also true for this text but would set themeChanged alone.
  if (text && *text == u"ImmersiveColorSet") {
    a.applyTheme = a.themeChanged = a.traysAppearance = true;
  } else if (text && *text == u"intl") {
    a.localeChanged = true;
  } else if (prefs) {
    a.themeChanged = true;
  }
  return a;
}

}  // namespace vesk::windows
