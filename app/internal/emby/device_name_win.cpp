#include <windows.h>

#include <string>

#include "app/internal/emby/client.h"

namespace orvan::emby {

std::string DefaultDeviceName() {
  wchar_t buf[256] = {};
  DWORD n = static_cast<DWORD>(sizeof(buf) / sizeof(buf[0]));
  if (!GetComputerNameExW(ComputerNamePhysicalDnsHostname, buf, &n) || n == 0) return "Desktop";
  int len = WideCharToMultiByte(CP_UTF8, 0, buf, static_cast<int>(n), nullptr, 0, nullptr, nullptr);
  if (len <= 0) return "Desktop";
  std::string out(static_cast<size_t>(len), '\0');
  WideCharToMultiByte(CP_UTF8, 0, buf, static_cast<int>(n), out.data(), len, nullptr, nullptr);
  return out;
}

}  // namespace orvan::emby
