// Windows side of files.h.
#include <windows.h>

#include <random>

#include "framework/base/files.h"
#include "framework/base/utf16_win.h"

namespace vesk::files {

namespace {

ErrorCode CodeOf(DWORD err) {
  switch (err) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return ErrorCode::kNotFound;
    case ERROR_ACCESS_DENIED: return ErrorCode::kPermissionDenied;
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS: return ErrorCode::kExists;
    default: return ErrorCode::kOther;
  }
}

Error WinError(DWORD err, std::string_view what) {
  char buf[512];
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, err, 0, buf,
                           sizeof buf, nullptr);
  std::string text(buf, n);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == '.')) text.pop_back();
  if (text.empty()) text = fmt::format("error {}", err);
  return Error(CodeOf(err), fmt::format("{}: {}", what, text));
}

}  // namespace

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
    static thread_local std::mt19937_64 rng(std::random_device{}());
    for (int i = 0; i < 16 && h == INVALID_HANDLE_VALUE; ++i) {
      temp = fmt::format("{}.tmp-{:016x}", path, rng());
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

Status MakeDirs(const std::string& path) {
  if (path.empty()) return Ok();
  for (size_t i = 1; i <= path.size(); ++i) {
    if (i != path.size() && path[i] != '/' && path[i] != '\\') continue;
    std::string part = path.substr(0, i);
    if (part.size() == 2 && part[1] == ':') continue;  // A drive.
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
