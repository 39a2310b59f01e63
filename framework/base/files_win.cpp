// Windows side of files.h.
#include <windows.h>

#include <algorithm>

#include "framework/base/files.h"
#include "framework/base/random.h"
#include "framework/base/utf16_win.h"
#include "framework/base/win_error_win.h"

namespace vesk::files {

bool IsTransientError(int err) {
  return err == ERROR_SHARING_VIOLATION || err == ERROR_LOCK_VIOLATION || err == ERROR_ACCESS_DENIED;
}

Status WriteFileAtomic(const std::string& path, std::string_view data, const WriteOptions& opts) {
  // Permissions follow the folder's inherited access list; the per-user folders
  // the program writes to are private already.
  std::string temp = opts.temp_path;
  std::wstring wtemp;
  HANDLE h = INVALID_HANDLE_VALUE;
  int err = 0;
  if (temp.empty()) {
    // A name of its own for every save, created only if it does not exist, so
    // two processes saving at once never write into one temporary file.
    for (int i = 0; i < 16 && h == INVALID_HANDLE_VALUE; ++i) {
      temp = fmt::format("{}.tmp-{}", path, RandomHex(8));
      wtemp = Widen(temp);
      err = RetryTransient([&] {
        h = CreateFileW(wtemp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        return h == INVALID_HANDLE_VALUE ? static_cast<int>(GetLastError()) : 0;
      });
      if (err != 0 && err != ERROR_FILE_EXISTS) break;
    }
  } else {
    wtemp = Widen(temp);
    err = RetryTransient([&] {
      h = CreateFileW(wtemp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
      return h == INVALID_HANDLE_VALUE ? static_cast<int>(GetLastError()) : 0;
    });
  }
  if (err != 0) return Fail(WinError(static_cast<DWORD>(err), "open " + temp));
  auto fail = [&](std::string_view what) {
    DWORD e = GetLastError();
    CloseHandle(h);
    DeleteFileW(wtemp.c_str());
    return Fail(WinError(e, fmt::format("{} {}", what, temp)));
  };
  while (!data.empty()) {
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(data.size(), 1 << 30));
    DWORD wrote = 0;
    if (!WriteFile(h, data.data(), chunk, &wrote, nullptr)) return fail("write");
    data.remove_prefix(wrote);
  }
  if (!FlushFileBuffers(h)) return fail("sync");
  CloseHandle(h);
  const std::wstring wpath = Widen(path);
  err = RetryTransient([&] {
    return MoveFileExW(wtemp.c_str(), wpath.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
               ? 0
               : static_cast<int>(GetLastError());
  });
  if (err != 0) {
    DeleteFileW(wtemp.c_str());
    return Fail(WinError(static_cast<DWORD>(err), fmt::format("rename {} {}", temp, path)));
  }
  // MOVEFILE_WRITE_THROUGH flushes the rename itself; Windows cannot sync a folder.
  return Ok();
}

Result<std::string> ReadFile(const std::string& path) {
  const std::wstring wpath = Widen(path);
  HANDLE h = INVALID_HANDLE_VALUE;
  int err = RetryTransient([&] {
    h = CreateFileW(wpath.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    return h == INVALID_HANDLE_VALUE ? static_cast<int>(GetLastError()) : 0;
  });
  if (err != 0) return Fail(WinError(static_cast<DWORD>(err), "open " + path));
  std::string out;
  char buf[65536];
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(h, buf, sizeof buf, &got, nullptr)) {
      DWORD e = GetLastError();
      CloseHandle(h);
      return Fail(WinError(e, "read " + path));
    }
    if (got == 0) break;
    out.append(buf, got);
  }
  CloseHandle(h);
  return out;
}

namespace {

// The length of |path|'s root, which is there or not but never made: "C:",
// "\\server\share", "\\?\C:", "\\?\UNC\server\share", "\\?\Volume{...}"; 0
// for a relative path or one from the current drive's root. A folder redirected
// to a share, or a long path in its "\\?\" form, would otherwise fail at once:
// a server or the "?" is no folder to create.
size_t RootLength(std::string_view path) {
  auto is_sep = [](char c) { return c == '/' || c == '\\'; };
  // The end of the element that starts at |from|.
  auto element_end = [&](size_t from) {
    size_t i = std::min(from, path.size());
    while (i < path.size() && !is_sep(path[i])) ++i;
    return i;
  };
  if (path.size() >= 2 && path[1] == ':') return 2;
  if (path.size() < 2 || !is_sep(path[0]) || !is_sep(path[1])) return 0;
  if (path.size() >= 4 && (path[2] == '?' || path[2] == '.') && is_sep(path[3])) {
    const size_t first = element_end(4);
    const std::string_view name = path.substr(4, first - 4);
    const bool unc = name.size() == 3 && (name[0] | 0x20) == 'u' && (name[1] | 0x20) == 'n' && (name[2] | 0x20) == 'c';
    return unc ? element_end(element_end(first + 1) + 1) : first;
  }
  return element_end(element_end(2) + 1);
}

}  // namespace

Status MakeDirs(const std::string& path) {
  if (path.empty()) return Ok();
  const size_t root = RootLength(path);
  for (size_t i = 1; i <= path.size(); ++i) {
    if (i != path.size() && path[i] != '/' && path[i] != '\\') continue;
    if (i <= root) continue;
    std::string part = path.substr(0, i);
    if (!CreateDirectoryW(Widen(part).c_str(), nullptr)) {
      DWORD e = GetLastError();
      if (e != ERROR_ALREADY_EXISTS && e != ERROR_ACCESS_DENIED) return Fail(WinError(e, "mkdir " + part));
    }
  }
  DWORD attrs = GetFileAttributesW(Widen(path).c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES) return Fail(WinError(GetLastError(), "mkdir " + path));
  if (!(attrs & FILE_ATTRIBUTE_DIRECTORY)) return Fail(Error(ErrorCode::kNotFound, "mkdir " + path + ": not a folder"));
  return Ok();
}

}  // namespace vesk::files
