#include <windows.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "framework/base/paths.h"
#include "framework/base/random.h"
#include "framework/updater.h"

namespace vesk {

Result<std::string> makeWorkDir(const std::string& parent, const std::string& prefix) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::filesystem::path made = PathFromUtf8(parent) / PathFromUtf8(prefix + RandomHex(8));
    const std::string path = Utf8FromPath(made);
    std::error_code ec;
    if (std::filesystem::create_directory(made, ec)) return path;
    if (ec) return Fail(Error::FromErrno(ec.value(), "mkdir " + path));
  }
  return Fail(Error("mkdir " + parent + ": no free name"));
}

namespace {

// Clears the read-only attribute of |path| itself, a link and not what it
// names: Windows refuses to delete a read-only file or folder.
void clearReadOnly(const std::wstring& path) {
  HANDLE h = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                         FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return;
  FILE_BASIC_INFO info{};
  if (GetFileInformationByHandleEx(h, FileBasicInfo, &info, sizeof info) &&
      (info.FileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
    // Zero times leave the times as they are.
    FILE_BASIC_INFO change{};
    change.FileAttributes = info.FileAttributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
    if (change.FileAttributes == 0) change.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    SetFileInformationByHandle(h, FileBasicInfo, &change, sizeof change);
  }
  CloseHandle(h);
}

// Every entry of the tree at |root|, |root| too, made deletable; the walk
// enters no link and keeps its own list, so a deep tree needs no deep stack.
void makeTreeDeletable(const std::wstring& root) {
  std::vector<std::wstring> folders;
  auto visit = [&folders](const std::wstring& path, DWORD attrs) {
    if ((attrs & FILE_ATTRIBUTE_READONLY) != 0) clearReadOnly(path);
    if ((attrs & FILE_ATTRIBUTE_DIRECTORY) != 0 && (attrs & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
      folders.push_back(path);
    }
  };
  const DWORD attrs = GetFileAttributesW(root.c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES) return;
  visit(root, attrs);
  while (!folders.empty()) {
    const std::wstring folder = std::move(folders.back());
    folders.pop_back();
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileExW((folder + L"\\*").c_str(), FindExInfoBasic, &found, FindExSearchNameMatch,
                                   nullptr, 0);
    if (find == INVALID_HANDLE_VALUE) continue;
    do {
      const std::wstring_view name = found.cFileName;
      if (name == L"." || name == L"..") continue;
      visit(folder + L"\\" + found.cFileName, found.dwFileAttributes);
    } while (FindNextFileW(find, &found));
    FindClose(find);
  }
}

}  // namespace

Status removeTree(const std::string& path) {
  const std::filesystem::path at = PathFromUtf8(path);
  std::error_code ec;
  std::filesystem::remove_all(at, ec);
  if (!ec) return Ok();
  // An update archive's read-only files come out read-only here, and the C++
  // library's removal stops at them.
  makeTreeDeletable(at.wstring());
  ec.clear();
  std::filesystem::remove_all(at, ec);
  if (ec) return Fail(Error::FromErrno(ec.value(), "remove " + path));
  return Ok();
}

}  // namespace vesk
