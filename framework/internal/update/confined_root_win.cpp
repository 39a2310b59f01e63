// Windows has no kernel walk that stays beneath a folder, so the walk is made
// here, one element at a time over handles: each element is opened relative to
// its parent's handle (NtCreateFile with a root directory) without following a
// link, ".." goes back to the parent's handle and never above the root, and a
// link's stored target is walked the same way. A chain of links thus ends
// beneath the root or is refused, however its targets look on their own.
#include <windows.h>
#include <winioctl.h>
#include <winternl.h>

#include <cstddef>
#include <cstring>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "framework/base/utf16_win.h"
#include "framework/base/win_error_win.h"
#include "framework/internal/update/confined_root.h"

#ifndef STATUS_OBJECT_NAME_COLLISION
#define STATUS_OBJECT_NAME_COLLISION static_cast<NTSTATUS>(0xC0000035L)
#endif

namespace vesk::update {
namespace {

// The same bound as the kernel's on Linux (ELOOP).
constexpr int kMaxLinks = 40;

class UniqueHandle {
 public:
  UniqueHandle() = default;
  explicit UniqueHandle(HANDLE h) : h_(h) {}
  ~UniqueHandle() { Reset(); }
  UniqueHandle(UniqueHandle&& o) noexcept : h_(std::exchange(o.h_, INVALID_HANDLE_VALUE)) {}
  UniqueHandle& operator=(UniqueHandle&& o) noexcept {
    if (this != &o) {
      Reset();
      h_ = std::exchange(o.h_, INVALID_HANDLE_VALUE);
    }
    return *this;
  }
  HANDLE get() const { return h_; }
  bool valid() const { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }
  HANDLE release() { return std::exchange(h_, INVALID_HANDLE_VALUE); }
  void Reset() {
    if (valid()) CloseHandle(h_);
    h_ = INVALID_HANDLE_VALUE;
  }

 private:
  HANDLE h_ = INVALID_HANDLE_VALUE;
};

Error NtError(NTSTATUS st, std::string_view what) { return WinError(RtlNtStatusToDosError(st), what); }

Error Escapes(std::string_view what) {
  return Error(ErrorCode::kPermissionDenied, fmt::format("{}: path escapes from the folder", what));
}

// The stored form of a symbolic link's reparse data (the documented layout of
// its symbolic-link member); user-mode headers do not declare it.
struct SymlinkReparse {
  ULONG tag;
  USHORT data_length;
  USHORT reserved;
  USHORT substitute_offset;
  USHORT substitute_length;
  USHORT print_offset;
  USHORT print_length;
  ULONG flags;
  // WCHAR path_buffer[] follows.
};
constexpr size_t kSymlinkHeader = sizeof(SymlinkReparse);
constexpr size_t kReparseHeader = 8;  // tag, data length, reserved

struct Opened {
  UniqueHandle handle;
  NTSTATUS status = 0;
};

// Opens |name| (one element) relative to |dir| without following a link in it.
Opened OpenRelative(HANDLE dir, const std::wstring& name, ACCESS_MASK access, ULONG disposition, ULONG options) {
  UNICODE_STRING us;
  us.Buffer = const_cast<PWSTR>(name.c_str());
  us.Length = static_cast<USHORT>(name.size() * sizeof(wchar_t));
  us.MaximumLength = us.Length;
  OBJECT_ATTRIBUTES oa;
  InitializeObjectAttributes(&oa, &us, OBJ_CASE_INSENSITIVE, dir, nullptr);
  IO_STATUS_BLOCK io{};
  HANDLE h = INVALID_HANDLE_VALUE;
  NTSTATUS st = NtCreateFile(&h, access | SYNCHRONIZE | FILE_READ_ATTRIBUTES, &oa, &io, nullptr, FILE_ATTRIBUTE_NORMAL,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, disposition,
                             options | FILE_OPEN_REPARSE_POINT | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
  Opened out;
  out.status = st;
  if (NT_SUCCESS(st)) out.handle = UniqueHandle(h);
  return out;
}

Result<DWORD> Attributes(HANDLE h, std::string_view what) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(h, &info)) return Fail(WinError(GetLastError(), fmt::format("stat {}", what)));
  return info.dwFileAttributes;
}

// The target of the symbolic link open at |h|; only relative targets are taken,
// since an absolute one names something outside the folder by definition.
Result<std::wstring> ReadLink(HANDLE h, std::string_view what) {
  std::vector<unsigned char> buf(MAXIMUM_REPARSE_DATA_BUFFER_SIZE);
  DWORD got = 0;
  if (!DeviceIoControl(h, FSCTL_GET_REPARSE_POINT, nullptr, 0, buf.data(), static_cast<DWORD>(buf.size()), &got,
                       nullptr))
    return Fail(WinError(GetLastError(), fmt::format("readlink {}", what)));
  SymlinkReparse head{};
  if (got < kSymlinkHeader) return Fail(Escapes(what));
  std::memcpy(&head, buf.data(), kSymlinkHeader);
  // Junctions and other reparse kinds lead wherever the system says: refused.
  if (head.tag != static_cast<ULONG>(IO_REPARSE_TAG_SYMLINK) || (head.flags & SYMLINK_FLAG_RELATIVE) == 0)
    return Fail(Escapes(what));
  const size_t start = kSymlinkHeader + head.substitute_offset;
  if (start + head.substitute_length > got || head.substitute_length % sizeof(wchar_t) != 0)
    return Fail(Error(fmt::format("readlink {}: malformed link", what)));
  std::wstring target(head.substitute_length / sizeof(wchar_t), L'\0');
  std::memcpy(target.data(), buf.data() + start, head.substitute_length);
  return target;
}

std::deque<std::wstring> SplitElements(std::wstring_view p) {
  std::deque<std::wstring> out;
  size_t i = 0;
  while (i <= p.size()) {
    size_t j = p.find_first_of(L"/\\", i);
    if (j == std::wstring_view::npos) j = p.size();
    if (j > i) out.emplace_back(p.substr(i, j - i));
    i = j + 1;
  }
  return out;
}

Result<UniqueHandle> Duplicate(HANDLE h, std::string_view what) {
  HANDLE dup = INVALID_HANDLE_VALUE;
  if (!DuplicateHandle(GetCurrentProcess(), h, GetCurrentProcess(), &dup, 0, FALSE, DUPLICATE_SAME_ACCESS))
    return Fail(WinError(GetLastError(), fmt::format("open {}", what)));
  return UniqueHandle(dup);
}

constexpr ACCESS_MASK kDirAccess = FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY;

// Walks |rel| beneath |root|, following links, and opens what it names: a folder
// (|want_dir|) or a file with |access|.
Result<UniqueHandle> Resolve(HANDLE root, std::string_view rel, bool want_dir, ACCESS_MASK access,
                             const std::string& what) {
  std::vector<UniqueHandle> stack;
  ASSIGN_OR_RETURN(UniqueHandle top, Duplicate(root, what));
  stack.push_back(std::move(top));
  std::deque<std::wstring> todo = SplitElements(Widen(rel));
  int links = 0;
  while (!todo.empty()) {
    std::wstring name = std::move(todo.front());
    todo.pop_front();
    if (name == L".") continue;
    if (name == L"..") {
      if (stack.size() == 1) return Fail(Escapes(what));
      stack.pop_back();
      continue;
    }
    const bool last = todo.empty();
    const ACCESS_MASK want = last && !want_dir ? access : kDirAccess;
    Opened o = OpenRelative(stack.back().get(), name, want, FILE_OPEN, 0);
    if (!NT_SUCCESS(o.status)) return Fail(NtError(o.status, fmt::format("open {}", what)));
    ASSIGN_OR_RETURN(DWORD attrs, Attributes(o.handle.get(), what));
    if (attrs & FILE_ATTRIBUTE_REPARSE_POINT) {
      if (++links > kMaxLinks) return Fail(WinError(ERROR_CANT_RESOLVE_FILENAME, fmt::format("open {}", what)));
      ASSIGN_OR_RETURN(std::wstring target, ReadLink(o.handle.get(), what));
      std::deque<std::wstring> parts = SplitElements(target);
      todo.insert(todo.begin(), parts.begin(), parts.end());
      continue;
    }
    if ((!last || want_dir) && (attrs & FILE_ATTRIBUTE_DIRECTORY) == 0)
      return Fail(WinError(ERROR_DIRECTORY, fmt::format("open {}", what)));
    if (last) return std::move(o.handle);
    stack.push_back(std::move(o.handle));
  }
  // Empty, or ended in ".." or ".": the folder reached.
  if (!want_dir) return Fail(WinError(ERROR_ACCESS_DENIED, fmt::format("open {}", what)));
  return std::move(stack.back());
}

// The parent folder of |rel|, opened beneath |root|, and its last element.
Result<UniqueHandle> OpenParent(HANDLE root, std::string_view rel, std::wstring& last, const std::string& what) {
  std::string_view dir = internal::SlashDir(rel);
  std::string_view base = dir.empty() && rel.find('/') == std::string_view::npos ? rel : rel.substr(dir.size() + 1);
  last = Widen(base);
  if (last.empty() || last == L"." || last == L".." || last.find(L'\\') != std::wstring::npos)
    return Fail(Error(ErrorCode::kInvalidArgument, fmt::format("open {}: invalid name", what)));
  return Resolve(root, dir, true, 0, what);
}

}  // namespace

struct ConfinedRoot::Handle {
  UniqueHandle h;
};

struct ConfinedFile::Handle {
  UniqueHandle h;
};

ConfinedFile::ConfinedFile(std::unique_ptr<Handle> h) : h_(std::move(h)) {}
ConfinedFile::~ConfinedFile() = default;

Status ConfinedFile::Write(std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD chunk = bytes.size() > (1u << 30) ? (1u << 30) : static_cast<DWORD>(bytes.size());
    DWORD wrote = 0;
    if (!WriteFile(h_->h.get(), bytes.data(), chunk, &wrote, nullptr))
      return Fail(WinError(GetLastError(), fmt::format("write {}", name_)));
    bytes.remove_prefix(wrote);
  }
  return Ok();
}

Result<size_t> ConfinedFile::ReadAt(char* buf, size_t n, int64_t offset) {
  OVERLAPPED ov{};
  ov.Offset = static_cast<DWORD>(static_cast<uint64_t>(offset) & 0xffffffffu);
  ov.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(offset) >> 32);
  DWORD want = n > (1u << 30) ? (1u << 30) : static_cast<DWORD>(n);
  DWORD got = 0;
  if (!ReadFile(h_->h.get(), buf, want, &got, &ov)) {
    DWORD err = GetLastError();
    if (err == ERROR_HANDLE_EOF) return size_t{0};
    return Fail(WinError(err, fmt::format("read {}", name_)));
  }
  return static_cast<size_t>(got);
}

Status ConfinedFile::SetMode(uint32_t mode) {
  // Only the owner's write bit has a counterpart here: the read-only attribute.
  FILE_BASIC_INFO info{};
  if (!GetFileInformationByHandleEx(h_->h.get(), FileBasicInfo, &info, sizeof info))
    return Fail(WinError(GetLastError(), fmt::format("chmod {}", name_)));
  DWORD attrs = info.FileAttributes;
  attrs = (mode & 0200) ? (attrs & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY)) : (attrs | FILE_ATTRIBUTE_READONLY);
  if (attrs == 0) attrs = FILE_ATTRIBUTE_NORMAL;
  info.FileAttributes = attrs;
  if (!SetFileInformationByHandle(h_->h.get(), FileBasicInfo, &info, sizeof info))
    return Fail(WinError(GetLastError(), fmt::format("chmod {}", name_)));
  return Ok();
}

Result<bool> ConfinedFile::IsRegular() {
  ASSIGN_OR_RETURN(DWORD attrs, Attributes(h_->h.get(), name_));
  if (GetFileType(h_->h.get()) != FILE_TYPE_DISK) return false;
  return (attrs & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) == 0;
}

Result<int64_t> ConfinedFile::Size() {
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(h_->h.get(), &size)) return Fail(WinError(GetLastError(), fmt::format("stat {}", name_)));
  return static_cast<int64_t>(size.QuadPart);
}

Status ConfinedFile::Close() {
  HANDLE h = h_->h.release();
  if (h != INVALID_HANDLE_VALUE && h != nullptr && !CloseHandle(h))
    return Fail(WinError(GetLastError(), fmt::format("close {}", name_)));
  return Ok();
}

ConfinedRoot::ConfinedRoot(std::unique_ptr<Handle> h, std::string path) : h_(std::move(h)), path_(std::move(path)) {}
ConfinedRoot::~ConfinedRoot() = default;

Status ConfinedRoot::MakeNewDir(const std::string& path, uint32_t /*mode*/) {
  // The folder takes its parent's inherited access list.
  if (!CreateDirectoryW(Widen(path).c_str(), nullptr)) return Fail(WinError(GetLastError(), "mkdir " + path));
  return Ok();
}

Result<std::unique_ptr<ConfinedRoot>> ConfinedRoot::Open(const std::string& path) {
  HANDLE h = CreateFileW(Widen(path).c_str(), kDirAccess | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return Fail(WinError(GetLastError(), "open " + path));
  auto handle = std::make_unique<Handle>();
  handle->h = UniqueHandle(h);
  ASSIGN_OR_RETURN(DWORD attrs, Attributes(handle->h.get(), path));
  if ((attrs & FILE_ATTRIBUTE_DIRECTORY) == 0) return Fail(WinError(ERROR_DIRECTORY, "open " + path));
  return std::unique_ptr<ConfinedRoot>(new ConfinedRoot(std::move(handle), path));
}

Status ConfinedRoot::MakeDirs(std::string_view rel, uint32_t /*mode*/) {
  // Each element is made inside the handle of the one before it, which was
  // reached by a walk that stays beneath the root.
  size_t i = 0;
  while (i < rel.size()) {
    size_t j = rel.find('/', i);
    if (j == std::string_view::npos) j = rel.size();
    const std::string done(rel.substr(0, j));
    const std::string what = fmt::format("{}/{}", path_, done);
    i = j + 1;
    std::wstring last;
    ASSIGN_OR_RETURN(UniqueHandle parent, OpenParent(h_->h.get(), done, last, what));
    Opened made = OpenRelative(parent.get(), last, kDirAccess, FILE_CREATE, FILE_DIRECTORY_FILE);
    if (!NT_SUCCESS(made.status) && made.status != STATUS_OBJECT_NAME_COLLISION)
      return Fail(NtError(made.status, "mkdir " + what));
    // What is there now must be a folder beneath the root (a link to one is).
    ASSIGN_OR_RETURN(UniqueHandle check, Resolve(h_->h.get(), done, true, 0, what));
  }
  return Ok();
}

Result<std::unique_ptr<ConfinedFile>> ConfinedRoot::Create(std::string_view rel, uint32_t mode, bool exclusive) {
  const std::string what = fmt::format("{}/{}", path_, rel);
  std::wstring last;
  ASSIGN_OR_RETURN(UniqueHandle parent, OpenParent(h_->h.get(), rel, last, what));
  const ACCESS_MASK access = GENERIC_WRITE | GENERIC_READ | FILE_WRITE_ATTRIBUTES;
  Opened o = OpenRelative(parent.get(), last, access, FILE_CREATE, FILE_NON_DIRECTORY_FILE);
  if (!NT_SUCCESS(o.status) && o.status == STATUS_OBJECT_NAME_COLLISION && !exclusive) {
    // An existing entry is emptied only when it is a plain file: a link in the
    // last element is never followed, nor replaced by writing through it.
    o = OpenRelative(parent.get(), last, access, FILE_OPEN, FILE_NON_DIRECTORY_FILE);
    if (NT_SUCCESS(o.status)) {
      ASSIGN_OR_RETURN(DWORD attrs, Attributes(o.handle.get(), what));
      if (attrs & FILE_ATTRIBUTE_REPARSE_POINT) return Fail(WinError(ERROR_CANT_ACCESS_FILE, "create " + what));
      FILE_END_OF_FILE_INFO eof{};
      if (!SetFileInformationByHandle(o.handle.get(), FileEndOfFileInfo, &eof, sizeof eof))
        return Fail(WinError(GetLastError(), "create " + what));
    }
  }
  if (!NT_SUCCESS(o.status)) return Fail(NtError(o.status, "create " + what));
  auto h = std::make_unique<ConfinedFile::Handle>();
  h->h = std::move(o.handle);
  std::unique_ptr<ConfinedFile> f(new ConfinedFile(std::move(h)));
  f->name_ = what;
  if ((mode & 0200) == 0) RETURN_IF_ERROR(f->SetMode(mode));
  return f;
}

Result<std::unique_ptr<ConfinedFile>> ConfinedRoot::OpenRead(std::string_view rel) {
  const std::string what = fmt::format("{}/{}", path_, rel);
  ASSIGN_OR_RETURN(UniqueHandle opened, Resolve(h_->h.get(), rel, false, GENERIC_READ, what));
  auto h = std::make_unique<ConfinedFile::Handle>();
  h->h = std::move(opened);
  std::unique_ptr<ConfinedFile> f(new ConfinedFile(std::move(h)));
  f->name_ = what;
  return f;
}

Status ConfinedRoot::Symlink(std::string_view target, std::string_view rel) {
  const std::string what = fmt::format("{}/{}", path_, rel);
  std::wstring last;
  ASSIGN_OR_RETURN(UniqueHandle parent, OpenParent(h_->h.get(), rel, last, what));
  std::wstring wtarget = Widen(target);
  for (auto& c : wtarget)
    if (c == L'/') c = L'\\';
  const bool relative = !wtarget.empty() && wtarget[0] != L'\\' && !(wtarget.size() >= 2 && wtarget[1] == L':');
  // The link is made where the parent's handle is, not at a path looked up
  // again: an empty file stamped with the link's reparse data.
  Opened o = OpenRelative(parent.get(), last, GENERIC_WRITE | FILE_WRITE_ATTRIBUTES | DELETE, FILE_CREATE,
                          FILE_NON_DIRECTORY_FILE);
  if (!NT_SUCCESS(o.status)) return Fail(NtError(o.status, "symlink " + what));
  const size_t bytes = wtarget.size() * sizeof(wchar_t);
  std::vector<unsigned char> buf(kSymlinkHeader + 2 * bytes);
  SymlinkReparse head{};
  head.tag = static_cast<ULONG>(IO_REPARSE_TAG_SYMLINK);
  head.data_length = static_cast<USHORT>(buf.size() - kReparseHeader);
  head.substitute_offset = 0;
  head.substitute_length = static_cast<USHORT>(bytes);
  head.print_offset = static_cast<USHORT>(bytes);
  head.print_length = static_cast<USHORT>(bytes);
  head.flags = relative ? SYMLINK_FLAG_RELATIVE : 0;
  std::memcpy(buf.data(), &head, kSymlinkHeader);
  std::memcpy(buf.data() + kSymlinkHeader, wtarget.data(), bytes);
  std::memcpy(buf.data() + kSymlinkHeader + bytes, wtarget.data(), bytes);
  DWORD unused = 0;
  if (buf.size() > MAXIMUM_REPARSE_DATA_BUFFER_SIZE ||
      !DeviceIoControl(o.handle.get(), FSCTL_SET_REPARSE_POINT, buf.data(), static_cast<DWORD>(buf.size()), nullptr,
                       0, &unused, nullptr)) {
    DWORD err = buf.size() > MAXIMUM_REPARSE_DATA_BUFFER_SIZE ? ERROR_FILENAME_EXCED_RANGE : GetLastError();
    // The empty file made for the link goes again.
    FILE_DISPOSITION_INFO gone{};
    gone.DeleteFile = TRUE;
    SetFileInformationByHandle(o.handle.get(), FileDispositionInfo, &gone, sizeof gone);
    return Fail(WinError(err, "symlink " + what));
  }
  return Ok();
}

}  // namespace vesk::update
