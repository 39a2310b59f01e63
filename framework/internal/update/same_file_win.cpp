/*
 * Tells whether two paths lead to one file or folder by opening each and comparing volume serial
 * number and file index; a path that cannot be opened matches nothing.
 */
#include <windows.h>

#include <string>

#include "framework/internal/update/archive.h"

namespace vesk::update {
namespace {

std::wstring Wide(const std::string& s) {
  // The first call only measures; the length is passed explicitly, so no terminating zero is
  // counted.
  int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

bool Identity(const std::string& path, BY_HANDLE_FILE_INFORMATION& info) {
  // Backup semantics open folders too; links are followed.
  HANDLE h = CreateFileW(Wide(path).c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  // The result is kept so that the handle is closed on failure too.
  BOOL ok = GetFileInformationByHandle(h, &info);
  CloseHandle(h);
  return ok != 0;
}

}  // namespace

bool sameFile(const std::string& a, const std::string& b) {
  BY_HANDLE_FILE_INFORMATION ia{}, ib{};
  if (!Identity(a, ia) || !Identity(b, ib)) return false;
  return ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber && ia.nFileIndexHigh == ib.nFileIndexHigh &&
         ia.nFileIndexLow == ib.nFileIndexLow;
}

}  // namespace vesk::update
