#include <windows.h>

#include <algorithm>

#include <fmt/format.h>

#include "app/internal/localfs/file_io.h"
#include "framework/base/final_path_win.h"
#include "framework/base/utf16_win.h"
#include "framework/base/wall_time.h"

namespace orvan::localfs::internal {
namespace {

vesk::Error WinError(DWORD code, std::string_view what) {
  vesk::ErrorCode category = vesk::ErrorCode::kOther;
  const char* text = nullptr;
  switch (code) {
    case ERROR_FILE_NOT_FOUND: case ERROR_PATH_NOT_FOUND: case ERROR_INVALID_NAME: case ERROR_BAD_NETPATH:
      category = vesk::ErrorCode::kNotFound;
      text = "The system cannot find the file specified.";
      break;
    case ERROR_ACCESS_DENIED: case ERROR_SHARING_VIOLATION:
      category = vesk::ErrorCode::kPermissionDenied;
      text = "Access is denied.";
      break;
    case ERROR_DIRECTORY:
      category = vesk::ErrorCode::kNotFound;
      text = "The directory name is invalid.";
      break;
    default:
      break;
  }
  std::string message = text ? fmt::format("{}: {}", what, text) : fmt::format("{}: Windows error {}", what, code);
  return vesk::Error(category, std::move(message));
}

filesource::TimePoint FromFileTime(const FILETIME& ft) {
  // 100-ns intervals since 1601-01-01.
  int64_t ticks = (static_cast<int64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  if (ticks == 0) return std::nullopt;
  // Divided first: the difference of two tick counts can overflow.
  constexpr int64_t kTicksPerSecond = 10000000, kUnixEpochSeconds = 11644473600LL;
  return vesk::UnixTime(ticks / kTicksPerSecond - kUnixEpochSeconds, ticks % kTicksPerSecond * 100);
}

// The path |h| was opened by with every link resolved, in the ordinary form
// ("D:\x", "\\server\share\x"); empty on failure.
std::wstring FinalPath(HANDLE h) {
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetFinalPathNameByHandleW(h, buf.data(), static_cast<DWORD>(buf.size()),
                                              FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0) return L"";
    // Too small: |n| is the size needed, with the terminating NUL.
    const bool fits = n < buf.size();
    buf.resize(fits ? n : n + 1);
    if (fits) break;
  }
  return vesk::OrdinaryPath(buf);
}

int64_t SizeOf(DWORD high, DWORD low) { return (static_cast<int64_t>(high) << 32) | low; }

HANDLE OpenForRead(const std::string& path) {
  return CreateFileW(vesk::Widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

class FileStream final : public filesource::ReadStream {
 public:
  explicit FileStream(HANDLE h) : h_(h) {}
  ~FileStream() override { (void)Close(); }

  vesk::Result<size_t> Read(std::span<char> buf) override {
    if (h_ == INVALID_HANDLE_VALUE) return vesk::Fail(filesource::ClosedError());
    DWORD want = static_cast<DWORD>(std::min<size_t>(buf.size(), 1u << 30));
    DWORD got = 0;
    if (!ReadFile(h_, buf.data(), want, &got, nullptr)) return vesk::Fail(WinError(GetLastError(), "read"));
    return static_cast<size_t>(got);
  }

  vesk::Status Close() override {
    if (h_ == INVALID_HANDLE_VALUE) return vesk::Ok();
    HANDLE h = h_;
    h_ = INVALID_HANDLE_VALUE;
    if (!CloseHandle(h)) return vesk::Fail(WinError(GetLastError(), "close"));
    return vesk::Ok();
  }

 private:
  HANDLE h_;
};

}  // namespace

vesk::Result<FileInfo> StatFile(const std::string& path, bool follow) {
  if (!follow) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(vesk::Widen(path).c_str(), GetFileExInfoStandard, &data))
      return vesk::Fail(WinError(GetLastError(), "lstat " + path));
    FileInfo info;
    info.is_dir = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    info.is_link = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    info.size = info.is_dir ? 0 : SizeOf(data.nFileSizeHigh, data.nFileSizeLow);
    info.mod_time = FromFileTime(data.ftLastWriteTime);
    return info;
  }
  HANDLE h = OpenForRead(path);
  if (h == INVALID_HANDLE_VALUE) return vesk::Fail(WinError(GetLastError(), "stat " + path));
  BY_HANDLE_FILE_INFORMATION data{};
  BOOL ok = GetFileInformationByHandle(h, &data);
  DWORD err = GetLastError();
  CloseHandle(h);
  if (!ok) return vesk::Fail(WinError(err, "stat " + path));
  FileInfo info;
  info.is_dir = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  info.size = info.is_dir ? 0 : SizeOf(data.nFileSizeHigh, data.nFileSizeLow);
  info.mod_time = FromFileTime(data.ftLastWriteTime);
  return info;
}

vesk::Result<std::vector<std::string>> ListNames(const std::string& dir) {
  WIN32_FIND_DATAW data{};
  std::wstring pattern = vesk::Widen(dir);
  if (!pattern.empty() && pattern.back() != L'\\' && pattern.back() != L'/') pattern += L'\\';
  pattern += L'*';
  HANDLE find = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0);
  std::vector<std::string> names;
  if (find == INVALID_HANDLE_VALUE) {
    const DWORD err = GetLastError();
    // A drive or share root has no "." or "..", so an empty one matches nothing.
    if (err == ERROR_FILE_NOT_FOUND) {
      const DWORD attrs = GetFileAttributesW(vesk::Widen(dir).c_str());
      if (attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY) != 0) return names;
    }
    return vesk::Fail(WinError(err, "open " + dir));
  }
  do {
    std::string name = vesk::Narrow(data.cFileName);
    if (name != "." && name != "..") names.push_back(std::move(name));
  } while (FindNextFileW(find, &data));
  DWORD err = GetLastError();
  FindClose(find);
  if (err != ERROR_NO_MORE_FILES) return vesk::Fail(WinError(err, "readdirent " + dir));
  return names;
}

vesk::Result<filesource::OpenedRange> OpenFile(const std::string& path, int64_t offset) {
  HANDLE h = OpenForRead(path);
  if (h == INVALID_HANDLE_VALUE) return vesk::Fail(WinError(GetLastError(), "open " + path));
  // Owned from here on, so every failure below closes it.
  auto stream = std::make_unique<FileStream>(h);
  BY_HANDLE_FILE_INFORMATION data{};
  if (!GetFileInformationByHandle(h, &data)) return vesk::Fail(WinError(GetLastError(), "stat " + path));
  if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
    return vesk::Fail(vesk::Error("cannot open directory as media stream"));
  if (offset > 0) {
    LARGE_INTEGER to;
    to.QuadPart = offset;
    if (!SetFilePointerEx(h, to, nullptr, FILE_BEGIN)) return vesk::Fail(WinError(GetLastError(), "seek " + path));
  }
  return filesource::OpenedRange{std::move(stream), SizeOf(data.nFileSizeHigh, data.nFileSizeLow)};
}

// libstdc++ resolves no links on Windows (its lstat is stat and it has no
// readlink), so its weakly_canonical is only lexical and would let a junction or
// a symbolic link lead out of the root unseen. The system's final path of the
// deepest element that exists is where the links lead.
std::string WeaklyCanonical(const std::string& path) {
  std::wstring existing = vesk::Widen(path);
  std::wstring missing;  // The trailing elements that do not exist, each after a separator.
  for (;;) {
    HANDLE h = CreateFileW(existing.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      std::wstring real = FinalPath(h);
      CloseHandle(h);
      if (real.empty()) return "";
      if (!missing.empty() && real.back() == L'\\') real.pop_back();  // A drive root, "D:\".
      return vesk::Narrow(real + missing);
    }
    const DWORD err = GetLastError();
    if (err != ERROR_FILE_NOT_FOUND && err != ERROR_PATH_NOT_FOUND) return "";
    const size_t cut = existing.find_last_of(L"\\/");
    // Nothing left to stand on: a missing drive or share.
    if (cut == std::wstring::npos || cut < 2 || cut + 1 == existing.size()) return "";
    missing.insert(0, L"\\" + existing.substr(cut + 1));
    existing.resize(cut);
    if (existing.size() == 2 && existing[1] == L':') existing += L'\\';
  }
}

}  // namespace orvan::localfs::internal
