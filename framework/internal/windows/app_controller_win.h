// The application-level services of the Windows back end: the product name,
// version and identifier from the executable's version resource, the user's UI
// languages and regional settings, the process's own UI languages, foreground
// hand-over and hiding every window.
//
// THREAD-SAFETY: Package, PreferredLanguages, Region, SavedLocale,
// AllowForeground and WithActivationToken touch no shared state and run on any
// thread; SetLanguages and Hide run on the UI thread.
#ifndef FRAMEWORK_INTERNAL_WINDOWS_APP_CONTROLLER_WIN_H_
#define FRAMEWORK_INTERNAL_WINDOWS_APP_CONTROLLER_WIN_H_

#include <windows.h>

#include <string>
#include <vector>

#include "framework/internal/platform/platform.h"

namespace vesk::windows {

class Backend;

class appController final : public platform::AppController {
 public:
  explicit appController(Backend* b) : b_(b) {}

  void AllowForeground() override;
  void WithActivationToken(const std::string& token, const std::function<void()>& fn) override;
  void Hide() override;
  void SetDockMenu(const platform::Menu*) override {}
  // Empties the jump list's recent destinations (jumplist_win.cpp).
  Status ClearRecentDocuments() override;
  std::optional<platform::PackageInfo> Package() override;
  std::vector<std::string> PreferredLanguages() override;
  platform::Region Region() override;
  std::optional<std::string> SavedLocale() override { return std::nullopt; }
  void SetLanguages(const std::vector<std::string>& languages, bool right_to_left) override;

  // The version resource of |path|: name, version, identifier; empty values when
  // it has none.
  static platform::PackageInfo packageOf(const std::wstring& path);
  // SetProcessPreferredUILanguages calls made, for tests.
  int languageCalls() const { return language_calls_; }

 private:
  Backend* b_;
  int language_calls_ = 0;
};

using multiStringProc = BOOL WINAPI(DWORD, PULONG, PZZWSTR, PULONG);
std::vector<std::string> multiString(multiStringProc* fn);
std::string localeInfo(LCTYPE type);

}  // namespace vesk::windows

#endif  // FRAMEWORK_INTERNAL_WINDOWS_APP_CONTROLLER_WIN_H_
