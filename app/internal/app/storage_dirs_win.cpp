// The temporary-folder walks on Windows. Every folder on the way down is held
// open without FILE_SHARE_DELETE, so no other process can rename it or swap
// it for a junction while we are inside; each one is opened as itself
// (FILE_FLAG_OPEN_REPARSE_POINT) and refused unless it is a plain directory,
// so no reparse point is ever followed. The walk keeps its own stack, and the
// handles it holds are bounded by kMaxDepth: a deeper tree counts as
// incomplete and is left alone.
#include <windows.h>

#include <aclapi.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app/internal/app/storage.h"
#include "framework/base/error.h"
#include "framework/base/paths.h"
#include "framework/base/utf16_win.h"
#include "framework/base/wall_time.h"

namespace orvan::app {

namespace {

using clock = std::chrono::system_clock;

constexpr size_t kMaxDepth = 4096;

int64_t fileTimeTicks(const FILETIME& ft) {
  return static_cast<int64_t>((static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
}

class handleGuard {
 public:
  explicit handleGuard(HANDLE h = INVALID_HANDLE_VALUE) : h_(h) {}
  ~handleGuard() { reset(); }
  handleGuard(handleGuard&& o) noexcept : h_(o.h_) { o.h_ = INVALID_HANDLE_VALUE; }
  handleGuard& operator=(handleGuard&& o) noexcept {
    if (this != &o) {
      reset(o.h_);
      o.h_ = INVALID_HANDLE_VALUE;
    }
    return *this;
  }
  handleGuard(const handleGuard&) = delete;
  handleGuard& operator=(const handleGuard&) = delete;
  HANDLE get() const { return h_; }
  bool valid() const { return h_ != INVALID_HANDLE_VALUE; }
  void reset(HANDLE h = INVALID_HANDLE_VALUE) {
    if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
    h_ = h;
  }

 private:
  HANDLE h_;
};

// |path| in the form that lifts MAX_PATH, with backslashes only.
std::wstring longPath(std::wstring path) {
  std::replace(path.begin(), path.end(), L'/', L'\\');
  if (path.starts_with(L"\\\\?\\")) return path;
  if (path.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + path.substr(2);
  if (path.size() >= 3 && path[1] == L':' && path[2] == L'\\') return L"\\\\?\\" + path;
  return path;
}

std::wstring join(const std::wstring& dir, const std::wstring& name) {
  if (!dir.empty() && dir.back() == L'\\') return dir + name;
  return dir + L'\\' + name;
}

bool isPlainDir(DWORD attrs) {
  return (attrs & FILE_ATTRIBUTE_DIRECTORY) && !(attrs & FILE_ATTRIBUTE_REPARSE_POINT);
}

constexpr DWORD kDirAccess = FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE;

// The folder at |path| itself, or an invalid handle when it is gone or is not
// a plain directory (a junction or link at the name is opened, seen and
// refused, never followed).
handleGuard openDir(const std::wstring& path, DWORD extra_access, FILETIME* written) {
  handleGuard h(CreateFileW(path.c_str(), kDirAccess | extra_access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!h.valid()) return h;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(h.get(), &info) || !isPlainDir(info.dwFileAttributes)) return handleGuard();
  if (written) *written = info.ftLastWriteTime;
  return h;
}

// The system temporary folder itself, which may be a junction or a link (to
// another drive, say): unlike anything inside it, it is followed. Invalid,
// with the last error set, when it is gone or is not a folder.
handleGuard openTempDir(const std::wstring& path) {
  handleGuard h(CreateFileW(path.c_str(), kDirAccess, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!h.valid()) return h;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(h.get(), &info)) return handleGuard();
  if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    SetLastError(ERROR_DIRECTORY);
    return handleGuard();
  }
  return h;
}

struct entry {
  std::wstring name;
  DWORD attrs = 0;
  int64_t size = 0;
  int64_t written = 0;
};

// The entries of the folder |dir| ("." and ".." left out), read through its
// handle; false when reading failed part-way.
bool listEntries(HANDLE dir, std::vector<entry>* out) {
  // DWORD-aligned, as the records are.
  std::vector<uint64_t> buf(64 * 1024 / sizeof(uint64_t));
  const DWORD bytes = static_cast<DWORD>(buf.size() * sizeof(uint64_t));
  for (bool first = true;; first = false) {
    const FILE_INFO_BY_HANDLE_CLASS cls = first ? FileIdBothDirectoryRestartInfo : FileIdBothDirectoryInfo;
    if (!GetFileInformationByHandleEx(dir, cls, buf.data(), bytes)) {
      return GetLastError() == ERROR_NO_MORE_FILES;
    }
    const auto* base = reinterpret_cast<const unsigned char*>(buf.data());
    for (size_t off = 0;;) {
      const auto* rec = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(base + off);
      std::wstring name(rec->FileName, rec->FileNameLength / sizeof(WCHAR));
      if (name != L"." && name != L"..") {
        out->push_back({std::move(name), rec->FileAttributes, rec->EndOfFile.QuadPart, rec->LastWriteTime.QuadPart});
      }
      if (rec->NextEntryOffset == 0) break;
      off += rec->NextEntryOffset;
      if (off >= bytes) return false;
    }
  }
}

// Marks the file or folder behind |h| for deletion; it goes when |h| closes.
bool deleteOnClose(HANDLE h) {
  FILE_DISPOSITION_INFO del{};
  del.DeleteFile = TRUE;
  return SetFileInformationByHandle(h, FileDispositionInfo, &del, sizeof del) != 0;
}

// Removes the entry at |path| that is not a plain folder: a file, or a link
// or junction itself (never what it points at). A read-only file loses the
// flag first, as removal on POSIX ignores file modes.
bool removeEntry(const std::wstring& path, DWORD attrs) {
  handleGuard h(CreateFileW(path.c_str(), DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                            FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!h.valid()) return false;
  if (attrs & FILE_ATTRIBUTE_READONLY) {
    FILE_BASIC_INFO basic{};
    if (GetFileInformationByHandleEx(h.get(), FileBasicInfo, &basic, sizeof basic)) {
      basic.FileAttributes &= ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
      if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
      SetFileInformationByHandle(h.get(), FileBasicInfo, &basic, sizeof basic);
    }
  }
  return deleteOnClose(h.get());
}

struct frame {
  HANDLE dir = INVALID_HANDLE_VALUE;
  handleGuard owned;  // empty for the walk's root, which the caller holds
  std::wstring path;
  std::vector<std::wstring> subdirs;
  bool failed = false;  // removal: something inside could not be removed
};

// Walks the folder |root| (open as |root_dir|, modified at |written|) depth
// first, holding the folders on the way down. With |remove| every entry and
// folder is removed after it was measured; a folder is only marked for
// removal once everything in it went, and the root goes when the caller
// closes |root_dir|, which then needs delete access. Returns false when a
// folder could not be opened or read.
bool walk(HANDLE root_dir, const std::wstring& root, const FILETIME& written, bool remove, treeStats* stats) {
  const DWORD extra = remove ? DELETE : 0;
  bool complete = true;
  std::vector<frame> stack;
  auto enter = [&](HANDLE dir, handleGuard owned, std::wstring path, const FILETIME& dir_written) {
    stats->Newest = std::max(stats->Newest, vesk::ClampedFileTime(fileTimeTicks(dir_written)));
    frame f{dir, std::move(owned), std::move(path), {}, false};
    std::vector<entry> entries;
    if (!listEntries(f.dir, &entries)) complete = false;
    for (entry& e : entries) {
      if (isPlainDir(e.attrs)) {
        f.subdirs.push_back(std::move(e.name));
        continue;
      }
      stats->Newest = std::max(stats->Newest, vesk::ClampedFileTime(e.written));
      stats->Bytes += e.size;
      if (remove && !removeEntry(join(f.path, e.name), e.attrs)) f.failed = true;
    }
    // Depth first in listing order.
    std::reverse(f.subdirs.begin(), f.subdirs.end());
    stack.push_back(std::move(f));
  };
  enter(root_dir, handleGuard(), root, written);
  bool root_failed = false;
  while (!stack.empty()) {
    frame& top = stack.back();
    if (top.subdirs.empty()) {
      const bool gone = remove && !top.failed && deleteOnClose(top.dir);
      const bool failed = remove && !gone;
      stack.pop_back();  // closes the folder, which goes now when marked
      if (failed) (stack.empty() ? root_failed : stack.back().failed) = true;
      continue;
    }
    std::wstring child = join(top.path, top.subdirs.back());
    top.subdirs.pop_back();
    if (stack.size() >= kMaxDepth) {
      complete = false;
      top.failed = true;
      continue;
    }
    FILETIME child_written{};
    handleGuard cdir = openDir(child, extra, &child_written);
    if (!cdir.valid()) {
      // Vanished, or swapped for something that is not a plain folder.
      complete = false;
      top.failed = true;
      continue;
    }
    const HANDLE raw = cdir.get();
    enter(raw, std::move(cdir), std::move(child), child_written);
  }
  return complete && !root_failed;
}

treeStats statsOf(HANDLE dir, const std::wstring& path, const FILETIME& written) {
  treeStats stats;
  stats.Complete = walk(dir, path, written, false, &stats);
  return stats;
}

// The security identifiers a folder made by this process may carry as its
// owner: the user, and the token's default owner (an administrators group
// for an elevated process).
class ownerCheck {
 public:
  ownerCheck() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return;
    user_ = query(token, TokenUser);
    owner_ = query(token, TokenOwner);
    CloseHandle(token);
  }

  bool owns(HANDLE h) const {
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (GetSecurityInfo(h, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr, &sd) !=
        ERROR_SUCCESS) {
      return false;
    }
    bool mine = false;
    if (owner && IsValidSid(owner)) {
      if (!user_.empty()) mine = EqualSid(owner, reinterpret_cast<const TOKEN_USER*>(user_.data())->User.Sid);
      if (!mine && !owner_.empty()) {
        mine = EqualSid(owner, reinterpret_cast<const TOKEN_OWNER*>(owner_.data())->Owner);
      }
    }
    LocalFree(sd);
    return mine;
  }

 private:
  static std::vector<uint64_t> query(HANDLE token, TOKEN_INFORMATION_CLASS cls) {
    DWORD need = 0;
    GetTokenInformation(token, cls, nullptr, 0, &need);
    if (need == 0) return {};
    std::vector<uint64_t> buf((need + sizeof(uint64_t) - 1) / sizeof(uint64_t));
    if (!GetTokenInformation(token, cls, buf.data(), need, &need)) return {};
    return buf;
  }

  std::vector<uint64_t> user_;
  std::vector<uint64_t> owner_;
};

// One of ours: a name of ours on a plain folder this user owns. Its handle is
// kept in |held| so the folder stays what was checked.
bool isCandidate(const ownerCheck& owners, const std::wstring& tmp, const entry& e, DWORD access,
                 handleGuard* held, FILETIME* written) {
  if (!isTempDirName(vesk::Narrow(e.name)) || !isPlainDir(e.attrs)) return false;
  handleGuard h = openDir(join(tmp, e.name), READ_CONTROL | access, written);
  if (!h.valid() || !owners.owns(h.get())) return false;
  *held = std::move(h);
  return true;
}

std::string systemError(std::string_view what, DWORD code) {
  return fmt::format("{}: system error {}", what, static_cast<unsigned long>(code));
}

}  // namespace

treeStats dirTreeStats(const std::string& path) {
  const std::wstring p = longPath(vesk::Widen(path));
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(p.c_str(), GetFileExInfoStandard, &data)) return treeStats{0, {}, false};
  if (!isPlainDir(data.dwFileAttributes)) {
    const int64_t size = static_cast<int64_t>((static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
    return treeStats{size, vesk::ClampedFileTime(fileTimeTicks(data.ftLastWriteTime)), true};
  }
  FILETIME written{};
  handleGuard dir = openDir(p, 0, &written);
  if (!dir.valid()) return treeStats{0, {}, false};
  return statsOf(dir.get(), p, written);
}

namespace internal {

std::pair<int64_t, int> scanTempDirsIn(const std::string& tmp) {
  const std::wstring dir = longPath(vesk::Widen(tmp));
  handleGuard h = openTempDir(dir);
  std::vector<entry> entries;
  if (!h.valid() || !listEntries(h.get(), &entries)) return {0, 0};
  const ownerCheck owners;
  int64_t bytes = 0;
  int count = 0;
  for (const entry& e : entries) {
    handleGuard held;
    FILETIME written{};
    if (!isCandidate(owners, dir, e, 0, &held, &written)) continue;
    bytes += statsOf(held.get(), join(dir, e.name), written).Bytes;
    ++count;
  }
  return {bytes, count};
}

imgcache::CleanResult cleanTempDirsIn(const std::string& tmp, std::chrono::system_clock::time_point now) {
  imgcache::CleanResult r;
  const std::wstring dir = longPath(vesk::Widen(tmp));
  handleGuard h = openTempDir(dir);
  if (!h.valid()) {
    r.Err = vesk::Error(systemError("list " + tmp, GetLastError()));
    return r;
  }
  std::vector<entry> entries;
  if (!listEntries(h.get(), &entries)) {
    r.Err = vesk::Error(systemError("list " + tmp, GetLastError()));
    return r;
  }
  const ownerCheck owners;
  const auto cutoff = now - kTempDirActiveWindow;
  for (const entry& e : entries) {
    if (!isTempDirName(vesk::Narrow(e.name)) || !isPlainDir(e.attrs)) continue;
    handleGuard held;
    FILETIME written{};
    // A folder another program holds open without delete sharing, or one we
    // may not delete, opens only for reading: it is still ours, and the scan
    // goes on counting it, so once it is old it is a failed removal.
    const bool deletable = isCandidate(owners, dir, e, DELETE, &held, &written);
    if (!deletable && !isCandidate(owners, dir, e, 0, &held, &written)) {
      // Gone since the listing, or not ours.
      if (GetFileAttributesW(join(dir, e.name).c_str()) == INVALID_FILE_ATTRIBUTES) ++r.Skipped;
      continue;
    }
    const std::wstring path = join(dir, e.name);
    const treeStats ts = statsOf(held.get(), path, written);
    if (!ts.Complete) {
      ++r.Skipped;
      continue;
    }
    if (std::max(ts.Newest, vesk::ClampedFileTime(fileTimeTicks(written))) > cutoff) {
      ++r.Skipped;
      continue;
    }
    if (!deletable) {
      ++r.Failed;
      continue;
    }
    // The folder measured is the folder removed: |held| has kept it in place.
    treeStats ignored;
    const bool removed = walk(held.get(), path, written, true, &ignored);
    held.reset();  // the folder goes here when it was marked
    if (removed) {
      ++r.Removed;
      r.Freed += ts.Bytes;
    } else {
      ++r.Failed;
    }
  }
  return r;
}

}  // namespace internal

std::pair<int64_t, int> scanOrvanTempDirs() { return internal::scanTempDirsIn(vesk::TempDirPath()); }

imgcache::CleanResult cleanOrvanTempDirs() {
  return internal::cleanTempDirsIn(vesk::TempDirPath(), std::chrono::system_clock::now());
}

}  // namespace orvan::app
