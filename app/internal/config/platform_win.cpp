#include "app/internal/config/platform.h"

#include <windows.h>

#include "app/internal/config/servertype.h"
#include "framework/base/utf16_win.h"

namespace orvan::config {

PathStyle NativePathStyle() { return PathStyle::kWindows; }

namespace internal {
namespace {

// The C runtime's getenv answers in the ANSI code page, which turns a user
// folder such as C:\Users\José or C:\Users\用户 into bytes that are no UTF-8,
// or into question marks: the settings would then be read and written
// somewhere else, or nowhere. The wide call keeps every letter.
std::string EnvVar(const wchar_t* name) {
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetEnvironmentVariableW(name, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return std::string();
    if (n < buf.size()) return vesk::Narrow(std::wstring_view(buf.data(), n));
    // Too small: |n| is the size needed, with the terminating NUL.
    buf.resize(n);
  }
}

}  // namespace

bool LocalTime(std::time_t t, std::tm* out, int32_t* utc_offset) {
  std::tm local{}, utc{};
  if (localtime_s(&local, &t) != 0 || gmtime_s(&utc, &t) != 0) return false;
  *out = local;
  // The UTC fields read back as local time, with the same daylight-saving flag,
  // differ from the local ones by the offset.
  utc.tm_isdst = local.tm_isdst;
  std::tm local_copy = local;
  *utc_offset = static_cast<int32_t>(std::difftime(std::mktime(&local_copy), std::mktime(&utc)));
  return true;
}

std::string UserConfigDir() { return EnvVar(L"APPDATA"); }

std::string HomeFolder() { return EnvVar(L"USERPROFILE"); }

}  // namespace internal
}  // namespace orvan::config
