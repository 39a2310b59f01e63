/*
 * Answers the application-level requests of the platform layer with Win32 calls. Package finds the
 * executable's path and lets packageOf read its version resource; PreferredLanguages and Region go
 * through multiString and localeInfo. Lengths reported by the system are clipped to the buffer
 * before the text is parsed. Hide and SetLanguages work on the window map and language list held
 * by the backend.
 */
#include "framework/internal/windows/app_controller_win.h"

#include "framework/internal/windows/backend_win.h"
#include "framework/internal/windows/com_win.h"
#include "framework/internal/windows/locale_text.h"
#include "framework/internal/windows/procs_win.h"
#include "framework/internal/windows/wide.h"
#include "framework/internal/windows/window_win.h"

namespace vesk::windows {

namespace {
// Asks for languages by name, such as "en-US", instead of by numeric identifier.
constexpr DWORD kMuiLanguageName = 8;
}  // namespace

void appController::AllowForeground() { AllowSetForegroundWindowFn()(ASFW_ANY); }

// The token is unused here; fn runs at once, on the caller's thread.
void appController::WithActivationToken(const std::string&, const std::function<void()>& fn) { fn(); }

void appController::Hide() {
  // Hiding the active window tells it and others about the focus, and their
  // handlers may close windows: walk the handles as they were, skipping the
  // windows gone by their turn.
  std::vector<HWND> handles;
  handles.reserve(b_->windows.size());
  for (const auto& entry : b_->windows) handles.push_back(entry.first);
  for (HWND hwnd : handles) {
    if (!b_->windows.contains(hwnd)) continue;
    if (IsWindowVisibleFn()(hwnd)) ShowWindowFn()(hwnd, SW_HIDE);
  }
}

platform::PackageInfo appController::packageOf(const std::wstring& path) {
  platform::PackageInfo info;
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeWFn()(path.c_str(), &ignored);
  // No version resource: the caller gets empty fields, not an error.
  if (size == 0) return info;
  std::vector<uint8_t> block(size);
  if (!GetFileVersionInfoWFn()(path.c_str(), 0, size, block.data())) return info;
  const auto query = VerQueryValueWFn();
  void* value = nullptr;
  UINT len = 0;
  // US English with the Unicode code page, used when the resource lists no translation.
  std::string key = "040904b0";
  if (query(block.data(), L"\\VarFileInfo\\Translation", &value, &len) && value != nullptr) {
    // The reported length may not be trusted past the block.
    const auto* p = static_cast<const uint8_t*>(value);
    const size_t room = block.data() + block.size() > p ? static_cast<size_t>(block.data() + block.size() - p) : 0;
    key = translationKey({p, std::min<size_t>(len, room)});
  }
  // Reads one string of the chosen translation, or "" when it is missing. The length counts UTF-16
  // units, so the bytes left in the block are halved before the two are compared: 7 bytes left
  // allow 3 units.
  auto string = [&](const char* name) -> std::string {
    const std::u16string sub = u16(std::string("\\StringFileInfo\\") + key + "\\" + name);
    void* v = nullptr;
    UINT units = 0;
    if (!query(block.data(), wptr(sub), &v, &units) || v == nullptr || units == 0) return "";
    const auto* p = static_cast<const uint8_t*>(v);
    const uint8_t* end = block.data() + block.size();
    if (p < block.data() || p >= end) return "";
    const size_t room = static_cast<size_t>(end - p) / sizeof(char16_t);
    return versionValue(static_cast<const char16_t*>(v), std::min<size_t>(units, room));
  };
  info.Name = string("ProductName");
  info.Version = string("ProductVersion");
  info.Identifier = string("VeskIdentifier");
  return info;
}

std::optional<platform::PackageInfo> appController::Package() {
  std::wstring path(32768, L'\0');
  const DWORD n = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  // A path that does not fit is cut and reported as the full buffer size, so n equal to the size
  // means truncated.
  if (n == 0 || n >= path.size()) return std::nullopt;
  path.resize(n);
  auto info = packageOf(path);
  // The identifier decides: an executable with only a product name and version does not count as a
  // package.
  if (info.Identifier.empty()) return std::nullopt;
  return info;
}

// Calls fn twice, first without a buffer to learn the size in UTF-16 units, then to fill it. A
// failure of either call gives an empty list.
std::vector<std::string> multiString(multiStringProc* fn) {
  ULONG count = 0, size = 0;
  if (!fn(kMuiLanguageName, &count, nullptr, &size) || size == 0) return {};
  std::u16string buf(size, u'\0');
  if (!fn(kMuiLanguageName, &count, reinterpret_cast<PZZWSTR>(buf.data()), &size)) return {};
  // The second call updates size; taking the smaller value only ever shortens the buffer.
  buf.resize(std::min<size_t>(size, buf.size()));
  return splitMultiString(buf);
}

std::vector<std::string> appController::PreferredLanguages() {
  auto list = multiString(GetUserPreferredUILanguagesFn());
  if (!list.empty()) return list;
  // Falls back to the single default UI language, whose identifier also serves as a locale
  // identifier with the default sort order.
  if (LANGID id = GetUserDefaultUILanguageFn()()) {
    wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
    if (LCIDToLocaleNameFn()(id, name, LOCALE_NAME_MAX_LENGTH, 0) > 0) return {wstrW(name)};
  }
  return {};
}

std::string localeInfo(LCTYPE type) {
  wchar_t buf[128] = {};
  // A null locale name means the user's default locale, so the user's own regional changes are
  // included.
  const int n = GetLocaleInfoExFn()(nullptr, type, buf, 128);
  if (n <= 0) return "";
  return wstrBounded(reinterpret_cast<const char16_t*>(buf), 128);
}

platform::Region appController::Region() {
  platform::Region r;
  r.Locale = localeInfo(LOCALE_SNAME);
  r.FirstWeekday = firstWeekday(localeInfo(LOCALE_IFIRSTDAYOFWEEK));
  // The hour cycle is derived from the user's time pattern.
  r.HourCycle = hourCycle(localeInfo(LOCALE_STIMEFORMAT));
  return r;
}

void appController::SetLanguages(const std::vector<std::string>& languages, bool) {
  // An unchanged list ends here, so language_calls_ counts only the calls that reach the system.
  if (sameLanguages(b_->languages, languages)) return;
  b_->languages = languages;
  const std::u16string buf = joinMultiString(languages);
  ULONG count = 0;
  ++language_calls_;
  SetProcessPreferredUILanguagesFn()(kMuiLanguageName, reinterpret_cast<PCZZWSTR>(buf.c_str()), &count);
}

}  // namespace vesk::windows
