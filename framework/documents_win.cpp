// The file helpers of framework files on Windows: C runtime descriptors over
// handles opened with the sharing the framework's readers and replacers need.
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>

#include "framework/app_files.h"
#include "framework/base/paths.h"
#include "framework/base/utf16_win.h"
#include "framework/documents.h"
#include "framework/window.h"

namespace vesk {
namespace {

Error PathError(const std::string& op, const std::string& path, int err) {
  return Error::FromErrno(err, op + " " + path);
}

// The errno closest to a Win32 error, for the messages and categories the
// callers share with Linux.
int ErrnoOf(DWORD err) {
  // Errors without a case here end up as EIO, so a caller that tells categories apart needs a case
  // added.
  switch (err) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
      return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_LOCK_VIOLATION:
      // The same number a refused non-blocking lock gives on Linux.
      return EAGAIN;
    default:
      return EIO;
  }
}

}  // namespace

Result<siblingFile> createSibling(const std::string& path) {
  std::string dir = DirName(path);
  std::string name = BaseName(path);
  for (int attempt = 0; attempt < 10; ++attempt) {
    std::string tmp_name(1, '.');
    tmp_name.append(name).push_back('.');
    tmp_name.append(randomToken().substr(0, 8)).append(".tmp");
    std::string tmp = JoinPath(dir, tmp_name);
    // _O_BINARY keeps "\n" from being written as "\r\n", and _O_NOINHERIT keeps the descriptor out
    // of child processes. As on Linux, only EEXIST leads to another name.
    int fd = _wopen(Widen(tmp).c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                    _S_IREAD | _S_IWRITE);
    if (fd >= 0) return siblingFile{fd, tmp};
    if (errno != EEXIST) return Fail(PathError("open", tmp, errno));
  }
  return Failf("vesk: cannot create a temporary file next to {}", path);
}

Status writeAndSync(int fd, const std::function<Status(int fd)>& writer) {
  RETURN_IF_ERROR(writer(fd));
  if (_commit(fd) != 0) return Fail(Error::FromErrno(errno, "sync"));
  return Ok();
}

Status writeAppFile(const std::string& path, const std::function<Status(int fd)>& writer) {
  ASSIGN_OR_RETURN(siblingFile tmp, createSibling(path));
  Status written = writeAndSync(tmp.fd, writer);
  // Closed before the replace and the unlink: a file opened by _wopen does not share deletion, so
  // an open descriptor would block both.
  Status closed = _close(tmp.fd) == 0 ? Ok() : Fail(PathError("close", tmp.path, errno));
  // The first failure is the one reported, and any failure skips the replace.
  Status result = !written ? written : closed;
  if (result) result = replaceAppFile(tmp.path, path);
  if (!result) _wunlink(Widen(tmp.path).c_str());
  return result;
}

Result<int> openShared(const std::string& path) {
  if (path.find('\0') != std::string::npos) return Fail(PathError("open", path, EINVAL));
  // FILE_SHARE_DELETE lets others rename or delete the file while this reader holds it open.
  HANDLE h = CreateFileW(Widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return Fail(PathError("open", path, ErrnoOf(GetLastError())));
  // On success the descriptor owns the handle, and closing the descriptor closes both.
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDONLY | _O_BINARY);
  if (fd < 0) {
    // No descriptor took the handle over, so it is still ours to close.
    CloseHandle(h);
    return Fail(PathError("open", path, EMFILE));
  }
  return fd;
}

Status lockFile(int fd) {
  int err = internal::lockFirstByte(fd);
  if (err != 0) return Fail(Error::FromErrno(err, "lock"));
  return Ok();
}

namespace internal {

// LockFileEx locks belong to the handle: they hold until it closes, whatever
// other handles of the file this process opens.
int lockFirstByte(int fd) {
  HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  if (h == INVALID_HANDLE_VALUE) return EBADF;
  // The zeroed offset makes the range start at byte 0; the call's 1 and 0 are the low and high
  // halves of its length.
  OVERLAPPED ov{};
  if (LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &ov)) return 0;
  return ErrnoOf(GetLastError());
}

Status writeAll(int fd, std::string_view bytes, const std::string& path) {
  while (!bytes.empty()) {
    // _write takes an unsigned count but returns an int, so pieces are capped at 1 GiB to keep the
    // result positive. 2.5 GiB goes out as 1, 1 and 0.5 GiB.
    const unsigned chunk = bytes.size() > (1u << 30) ? (1u << 30) : static_cast<unsigned>(bytes.size());
    int n = _write(fd, bytes.data(), chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Fail(PathError("write", path, errno));
    // Advances by what was really written, which may be less than the chunk.
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return Ok();
}

}  // namespace internal
}  // namespace vesk
