/*
 * Asks Windows for the user's UI language through a function looked up at run time, and gives no
 * answer when the module, the function or the language id can't be had.
 */
#include <windows.h>

#include "app/internal/app/lang.h"

namespace orvan::app::internal {

std::optional<bool> systemUIChinese() {
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  if (kernel == nullptr) kernel = LoadLibraryW(L"kernel32.dll");
  if (kernel == nullptr) return std::nullopt;
  using Fn = LANGID(WINAPI*)();
  auto fn = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(kernel, "GetUserDefaultUILanguage")));
  if (fn == nullptr) return std::nullopt;
  // For example 0x0804 and 0x0404 both leave 0x004 under the mask below, which is LANG_CHINESE,
  // while 0x0409 leaves 0x009.
  LANGID id = fn();
  if (id == 0) return std::nullopt;
  // The primary language, whatever the sub-language: Simplified and Traditional alike.
  return (id & 0x3ff) == LANG_CHINESE;
}

}  // namespace orvan::app::internal
