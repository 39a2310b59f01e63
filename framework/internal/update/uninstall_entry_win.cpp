/*
 * Brings the DisplayVersion of the current user's uninstall entry up to date, provided the entry
 * belongs to this installation. RefreshUninstallEntry opens the key, reads the stored location
 * through regString, lets sameDir compare it and writes through regSetString only if the version
 * differs. Text is UTF-8 outside and UTF-16 in the registry, so both helpers convert on the way.
 * An entry that is absent or belongs elsewhere counts as success.
 */
#include <windows.h>

#include <string>

#include "framework/internal/update/uninstall_entry.h"

namespace vesk::update {

namespace {

std::wstring Wide(const std::string& s) {
  int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

std::string Narrow(const std::wstring& w) {
  int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  std::string s(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
  return s;
}

Error SystemError(LONG code, const std::string& what) {
  return Error(what + ": system error " + std::to_string(static_cast<unsigned long>(code)));
}

}  // namespace

// Reads one REG_SZ value. Other types are absent; a value without its
// terminating zero, of odd size or changed between the two queries stays within
// the buffer read.
std::pair<std::string, bool> regString(HKEY key, const std::wstring& name) {
  DWORD type = 0, size = 0;
  if (RegQueryValueExW(key, name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS || type != REG_SZ) {
    return {"", false};
  }
  // Less than one UTF-16 unit: the value exists but is empty.
  if (size < 2) return {"", true};
  // Rounds up, so an odd size of 5 bytes gets 3 units, or 6 bytes of room.
  std::wstring buf((size + 1) / 2, L'\0');
  DWORD got = static_cast<DWORD>(buf.size() * sizeof(wchar_t));
  // The type is checked again since the value may have changed; one that has outgrown the buffer
  // fails here and counts as absent.
  if (RegQueryValueExW(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buf.data()), &got) !=
          ERROR_SUCCESS ||
      type != REG_SZ) {
    return {"", false};
  }
  // Rounding down drops half a unit at the end, and the minimum keeps the length within the
  // buffer.
  const size_t units = std::min<size_t>(buf.size(), got / 2);
  buf.resize(units);
  // Cuts at the first zero, so the terminator and anything after it stay out of the comparison.
  const size_t zero = buf.find(L'\0');
  if (zero != std::wstring::npos) buf.resize(zero);
  return {Narrow(buf), true};
}

Status regSetString(HKEY key, const std::wstring& name, const std::string& value) {
  const std::wstring w = Wide(value);
  // One unit more than the text, for the terminating zero that c_str supplies.
  const DWORD bytes = static_cast<DWORD>((w.size() + 1) * sizeof(wchar_t));
  LONG rc = RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(w.c_str()), bytes);
  if (rc != ERROR_SUCCESS) return Fail(SystemError(rc, "set DisplayVersion"));
  return Ok();
}

Status RefreshUninstallEntry(const std::string& install, const std::string& identifier, const std::string& version) {
  // A separator in the identifier would reach a key below or beside the intended one, so such
  // names are left alone.
  if (identifier.empty() || identifier.find_first_of("\\/") != std::string::npos || version.empty()) return Ok();
  const std::wstring path = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + Wide(identifier);
  HKEY key = nullptr;
  LONG rc = RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &key);
  if (rc == ERROR_FILE_NOT_FOUND) return Ok();
  if (rc != ERROR_SUCCESS) return Fail(SystemError(rc, "open the uninstall entry"));
  // Closes the key on each of the returns below.
  struct closer {
    HKEY k;
    ~closer() { RegCloseKey(k); }
  } close_key{key};
  auto [location, has_location] = regString(key, L"InstallLocation");
  if (!has_location || !sameDir(location, install)) return Ok();
  auto [shown, has_shown] = regString(key, L"DisplayVersion");
  // Skips a needless write; a missing DisplayVersion goes on and is created.
  if (has_shown && shown == version) return Ok();
  return regSetString(key, L"DisplayVersion", version);
}

}  // namespace vesk::update
