#include <windows.h>

#include <algorithm>
#include <functional>

#include "app/internal/imgcache/disk.h"
#include "framework/base/files.h"
#include "framework/base/random.h"
#include "framework/base/utf16_win.h"
#include "framework/base/wall_time.h"
#include "framework/base/win_error_win.h"

namespace orvan::imgcache::internal {
namespace {

int64_t Ticks(const FILETIME& ft) {
  return static_cast<int64_t>((static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
}

int64_t SizeOf(DWORD high, DWORD low) {
  return static_cast<int64_t>((static_cast<uint64_t>(high) << 32) | low);
}

// Retries what a virus scanner or the indexer holding a cache file for a
// moment makes fail; 0 or the last error.
DWORD Retried(const std::function<bool()>& op) {
  return static_cast<DWORD>(vesk::files::RetryTransient([&] { return op() ? 0 : static_cast<int>(GetLastError()); }));
}

}  // namespace

vesk::Result<std::string> ReadCacheFile(const std::string& path, int64_t max, FileTime* mtime) {
  const std::wstring wpath = vesk::Widen(path);
  HANDLE h = INVALID_HANDLE_VALUE;
  // A link is opened as itself and then refused below, as on Linux; a file
  // being replaced or removed by another load may be read all the same.
  const DWORD err = Retried([&] {
    h = CreateFileW(wpath.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    return h != INVALID_HANDLE_VALUE;
  });
  if (err != 0) return std::unexpected(vesk::WinError(err, "open " + path));
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(h, &info)) {
    const DWORD e = GetLastError();
    CloseHandle(h);
    return std::unexpected(vesk::WinError(e, "stat " + path));
  }
  const int64_t size = SizeOf(info.nFileSizeHigh, info.nFileSizeLow);
  if ((info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0 ||
      GetFileType(h) != FILE_TYPE_DISK || size > max) {
    CloseHandle(h);
    return vesk::Failf("{} is not a cache file", path);
  }
  if (mtime) *mtime = vesk::ClampedFileTime(Ticks(info.ftLastWriteTime));
  std::string out(static_cast<size_t>(size), '\0');
  size_t got = 0;
  while (got < out.size()) {
    DWORD n = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(out.size() - got, 1 << 30));
    if (!::ReadFile(h, out.data() + got, chunk, &n, nullptr)) {
      const DWORD e = GetLastError();
      CloseHandle(h);
      return std::unexpected(vesk::WinError(e, "read " + path));
    }
    if (n == 0) break;
    got += n;
  }
  CloseHandle(h);
  out.resize(got);
  return out;
}

void TouchFile(const std::string& path) {
  const std::wstring wpath = vesk::Widen(path);
  HANDLE h = CreateFileW(wpath.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return;
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  SetFileTime(h, nullptr, &now, &now);
  CloseHandle(h);
}

vesk::Result<std::string> WriteTempFile(const std::string& dir, const std::string& bytes) {
  // A name of its own, made only if it does not exist: loads of two images, or
  // two processes, never write into one file.
  std::string path;
  std::wstring wpath;
  HANDLE h = INVALID_HANDLE_VALUE;
  DWORD err = 0;
  for (int i = 0; i < 16 && h == INVALID_HANDLE_VALUE; ++i) {
    path = dir + "/.dl-" + vesk::RandomHex(6) + ".tmp";
    wpath = vesk::Widen(path);
    err = Retried([&] {
      h = CreateFileW(wpath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
      return h != INVALID_HANDLE_VALUE;
    });
    if (err != 0 && err != ERROR_FILE_EXISTS) break;
  }
  if (h == INVALID_HANDLE_VALUE) return std::unexpected(vesk::WinError(err, "create temporary file"));
  bool ok = true;
  for (size_t put = 0; put < bytes.size();) {
    DWORD n = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - put, 1 << 30));
    if (!WriteFile(h, bytes.data() + put, chunk, &n, nullptr) || n == 0) {
      ok = false;
      break;
    }
    put += n;
  }
  if (!CloseHandle(h)) ok = false;
  if (!ok) {
    DeleteFileW(wpath.c_str());
    return vesk::Failf("write temporary file failed");
  }
  return path;
}

vesk::Status RenameFile(const std::string& from, const std::string& to) {
  const std::wstring wfrom = vesk::Widen(from), wto = vesk::Widen(to);
  // Readers open cache files with FILE_SHARE_DELETE, so an entry being read can
  // still be replaced.
  const DWORD err = Retried([&] { return MoveFileExW(wfrom.c_str(), wto.c_str(), MOVEFILE_REPLACE_EXISTING) != 0; });
  if (err != 0) return std::unexpected(vesk::WinError(err, "rename"));
  return {};
}

vesk::Status RemoveFile(const std::string& path) {
  const std::wstring wpath = vesk::Widen(path);
  const DWORD err = Retried([&] { return DeleteFileW(wpath.c_str()) != 0; });
  if (err != 0) return std::unexpected(vesk::WinError(err, "remove " + path));
  return {};
}

vesk::Result<std::vector<DirEntry>> ListDir(const std::string& dir) {
  const std::wstring pattern = vesk::Widen(dir + "/*");
  WIN32_FIND_DATAW data{};
  HANDLE find = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr,
                                 FIND_FIRST_EX_LARGE_FETCH);
  if (find == INVALID_HANDLE_VALUE) {
    const DWORD e = GetLastError();
    return std::unexpected(vesk::WinError(e, "open folder " + dir));
  }
  std::vector<DirEntry> out;
  DWORD err = 0;
  for (;;) {
    std::string name = vesk::Narrow(data.cFileName);
    if (name != "." && name != "..") {
      DirEntry de;
      de.name = name;
      de.path = dir + "/" + name;
      // The entry itself, as lstat sees it: a link to a folder counts as a
      // folder and is never followed; a link to a file is left to
      // ReadCacheFile to refuse.
      de.is_dir = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
      de.has_info = true;
      de.size = SizeOf(data.nFileSizeHigh, data.nFileSizeLow);
      de.mtime = vesk::ClampedFileTime(Ticks(data.ftLastWriteTime));
      out.push_back(std::move(de));
    }
    if (!FindNextFileW(find, &data)) {
      err = GetLastError();
      break;
    }
  }
  FindClose(find);
  // A listing cut short by a read error would let a clean-up pass for complete.
  if (err != ERROR_NO_MORE_FILES) return std::unexpected(vesk::WinError(err, "read folder " + dir));
  std::sort(out.begin(), out.end(), [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  return out;
}

}  // namespace orvan::imgcache::internal
