/*
 * Names this device by its physical DNS host name, converted from UTF-16, or Desktop when the
 * lookup or the conversion yields nothing.
 */
#include <windows.h>

#include <string>

#include "app/internal/emby/client.h"
#include "framework/base/utf16_win.h"

namespace orvan::emby {

std::string DefaultDeviceName() {
  wchar_t buf[256] = {};
  DWORD n = static_cast<DWORD>(sizeof(buf) / sizeof(buf[0]));
  if (!GetComputerNameExW(ComputerNamePhysicalDnsHostname, buf, &n) || n == 0) return "Desktop";
  std::string out = vesk::Narrow(std::wstring_view(buf, n));
  return out.empty() ? "Desktop" : out;
}

}  // namespace orvan::emby
