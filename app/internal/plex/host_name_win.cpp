/*
 * Reads the Windows DNS host name, empty on failure.
 */
#include <windows.h>

#include <string>

#include "app/internal/plex/backend.h"
#include "framework/base/utf16_win.h"

namespace orvan::plex {

std::string HostName() {
  wchar_t buf[256] = {};
  DWORD n = static_cast<DWORD>(sizeof(buf) / sizeof(buf[0]));
  if (!GetComputerNameExW(ComputerNamePhysicalDnsHostname, buf, &n) || n == 0) return "";
  // On success n leaves out the terminator, so the view holds only the name.
  return vesk::Narrow(std::wstring_view(buf, n));
}

}  // namespace orvan::plex
