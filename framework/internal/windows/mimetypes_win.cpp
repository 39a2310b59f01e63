/*
 * Walks the subkeys of HKEY_CLASSES_ROOT by index and gathers the two type values of those whose
 * names start with a dot. A value that cannot be read or is no plain string arrives empty, and add
 * drops a key left with neither.
 */
#include <windows.h>

#include "framework/internal/windows/menu_procs_win.h"
#include "framework/internal/windows/mimetypes.h"
#include "framework/internal/windows/wide.h"

namespace vesk::windows {

std::string regValue(HKEY key, const wchar_t* name) {
  char16_t buf[kRegValueBytes / 2] = {};
  DWORD size = sizeof buf, type = 0;
  // A longer value fails with ERROR_MORE_DATA and counts as missing.
  if (RegQueryValueExWFn()(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buf), &size) != ERROR_SUCCESS) return {};
  // The size comes back in bytes: 20 bytes give 10 units, and an odd last byte is dropped.
  return regText({buf, std::min<size_t>(size / 2, std::size(buf))}, type);
}

mimeTypes readMIMETypes() {
  mimeTypes db;
  for (DWORD i = 0;; ++i) {
    wchar_t name[256] = {};
    DWORD len = 256;
    const LSTATUS st = RegEnumKeyExWFn()(HKEY_CLASSES_ROOT, i, name, &len, nullptr, nullptr, nullptr, nullptr);
    // An oversized name skips one key; other errors, including the end of the keys, finish the
    // walk.
    if (st == ERROR_MORE_DATA) continue;
    if (st != ERROR_SUCCESS) break;
    if (len <= 1 || name[0] != L'.') continue;
    HKEY k = nullptr;
    if (RegOpenKeyExWFn()(HKEY_CLASSES_ROOT, name, 0, KEY_QUERY_VALUE, &k) != ERROR_SUCCESS) continue;
    const std::string content = regValue(k, L"Content Type");
    const std::string perceived = regValue(k, L"PerceivedType");
    RegCloseKeyFn()(k);
    db.add(fromUnits(std::u16string_view(reinterpret_cast<const char16_t*>(name), std::min<DWORD>(len, 255))), content,
           perceived);
  }
  return db;
}

}  // namespace vesk::windows
