// The uninstall entry under Wine's registry: only an entry whose stored
// location names the installation takes the new version.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/internal/update/uninstall_entry.h"

namespace vesk::update {
namespace {

const wchar_t kUninstall[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

// |id| is appended as it stands, as kUninstall already ends in a separator.
std::wstring key(const wchar_t* id) { return std::wstring(kUninstall) + id; }

void setString(HKEY k, const wchar_t* name, const std::wstring& v) {
  // The byte count includes the terminating zero, which REG_SZ data is expected to store.
  ASSERT_EQ(RegSetValueExW(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(v.c_str()),
                           static_cast<DWORD>((v.size() + 1) * sizeof(wchar_t))),
            ERROR_SUCCESS);
}

// The entry's DisplayVersion, "<absent>" when there is none.
std::wstring shown(const wchar_t* id) {
  wchar_t buf[64] = {};
  DWORD size = sizeof buf;
  // RegGetValueW ensures a terminated string, so |buf| can be returned directly. Any failure reads
  // as absent, including a value too long for 64 units.
  if (RegGetValueW(HKEY_CURRENT_USER, key(id).c_str(), L"DisplayVersion", RRF_RT_REG_SZ, nullptr, buf, &size) !=
      ERROR_SUCCESS) {
    return L"<absent>";
  }
  return buf;
}

TEST(UninstallEntry, VersionFollowsOnlyTheEntryOfThisInstall) {
  wchar_t tmp[MAX_PATH] = {};
  ASSERT_GT(GetTempPathW(MAX_PATH, tmp), 0u);
  const std::wstring dir = std::wstring(tmp) + L"vesk-uninstall-entry";
  CreateDirectoryW(dir.c_str(), nullptr);
  // With -1 as the length, the count covers the terminating zero, so the string is made one longer
  // and pop_back removes it after the conversion.
  std::string install(static_cast<size_t>(WideCharToMultiByte(CP_UTF8, 0, dir.c_str(), -1, nullptr, 0, nullptr,
                                                              nullptr)),
                      '\0');
  WideCharToMultiByte(CP_UTF8, 0, dir.c_str(), -1, install.data(), static_cast<int>(install.size()), nullptr, nullptr);
  install.pop_back();

  struct Case {
    const wchar_t* id;
    std::wstring location;  // empty: no InstallLocation value
    const wchar_t* before;  // nullptr: no DisplayVersion value
    const wchar_t* want;
  };
  std::wstring upper = dir;
  // An upper-case copy of the same path, to show that case does not matter.
  for (wchar_t& c : upper) c = static_cast<wchar_t>(towupper(c));
  // The quoted case wraps the path in blanks and quotes and ends it with a backslash, so trimming
  // and cleaning must both work. A missing version is created, whereas another folder or no stored
  // location leaves "1.0.0" alone.
  const std::vector<Case> cases = {
      {L"org.example.same", dir, L"1.0.0", L"2.0.0"},
      {L"org.example.quoted", L" \"" + dir + L"\\\" ", L"1.0.0", L"2.0.0"},
      {L"org.example.case", upper, L"1.0.0", L"2.0.0"},
      {L"org.example.noversion", dir, nullptr, L"2.0.0"},
      {L"org.example.elsewhere", L"C:\\Program Files\\Other", L"1.0.0", L"1.0.0"},
      {L"org.example.nolocation", L"", L"1.0.0", L"1.0.0"},
  };
  for (const Case& c : cases) {
    HKEY k = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, key(c.id).c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &k, nullptr),
              ERROR_SUCCESS);
    // Empty and null stand for values that are not written at all, which differs from writing an
    // empty string.
    if (!c.location.empty()) setString(k, L"InstallLocation", c.location);
    if (c.before) setString(k, L"DisplayVersion", c.before);
    // Closed before the refresh, which opens the key for itself.
    RegCloseKey(k);
    int n = WideCharToMultiByte(CP_UTF8, 0, c.id, -1, nullptr, 0, nullptr, nullptr);
    std::string id(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, c.id, -1, id.data(), n, nullptr, nullptr);
    id.pop_back();
    Status s = RefreshUninstallEntry(install, id, "2.0.0");
    // Success is expected in the untouched cases too: an entry that belongs to another install is
    // not an error.
    EXPECT_TRUE(s) << id << ": " << (s ? "" : s.error().Message());
    EXPECT_EQ(shown(c.id), c.want) << id;
    // Removes the entry so that neither a later case nor a later run finds it.
    RegDeleteTreeW(HKEY_CURRENT_USER, key(c.id).c_str());
  }
  // No entry at all, and identifiers that would name another key, change nothing.
  for (const char* id : {"org.example.missing", "..\\Run", "a/b", ""}) {
    // The last three return before the registry is opened, being empty or holding a separator; the
    // first finds no key, which also counts as success.
    EXPECT_TRUE(RefreshUninstallEntry(install, id, "2.0.0")) << id;
  }
  HKEY run = nullptr;
  // The refresh must only open keys: had it created the missing one, this would succeed.
  EXPECT_NE(RegOpenKeyExW(HKEY_CURRENT_USER, key(L"org.example.missing").c_str(), 0, KEY_READ, &run), ERROR_SUCCESS);
  RemoveDirectoryW(dir.c_str());
}

}  // namespace
}  // namespace vesk::update
