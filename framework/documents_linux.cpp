// The file helpers of framework files on Linux.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "framework/app_files.h"
#include "framework/base/paths.h"
#include "framework/documents.h"
#include "framework/window.h"

namespace vesk {
namespace {

Error PathError(const std::string& op, const std::string& path, int err) {
  return Error::FromErrno(err, op + " " + path);
}

}  // namespace

Result<siblingFile> createSibling(const std::string& path) {
  // The name keeps the target's directory and base name: "/d/state.json" gives "/d/.state.json."
  // plus 8 random characters plus ".tmp".
  std::string dir = DirName(path);
  std::string name = BaseName(path);
  for (int attempt = 0; attempt < 10; ++attempt) {
    std::string tmp_name(1, '.');
    tmp_name.append(name).push_back('.');
    tmp_name.append(randomToken().substr(0, 8)).append(".tmp");
    std::string tmp = JoinPath(dir, tmp_name);
    // O_EXCL makes an existing name fail with EEXIST instead of opening it, and only that error
    // earns another attempt with a new name.
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) return siblingFile{fd, tmp};
    if (errno != EEXIST) return Fail(PathError("open", tmp, errno));
  }
  return Failf("vesk: cannot create a temporary file next to {}", path);
}

Status writeAndSync(int fd, const std::function<Status(int fd)>& writer) {
  RETURN_IF_ERROR(writer(fd));
  if (::fsync(fd) != 0) return Fail(Error::FromErrno(errno, "sync"));
  return Ok();
}

Status writeAppFile(const std::string& path, const std::function<Status(int fd)>& writer) {
  ASSIGN_OR_RETURN(siblingFile tmp, createSibling(path));
  Status written = writeAndSync(tmp.fd, writer);
  // Closed even when writing failed, so the descriptor never leaks. The write error, being the
  // earlier one, takes precedence over a close error.
  Status closed = ::close(tmp.fd) == 0 ? Ok() : Fail(PathError("close", tmp.path, errno));
  Status result = !written ? written : closed;
  // Replaced only once the data is synced and the descriptor closed; until then |path| keeps its
  // old content.
  if (result) result = replaceAppFile(tmp.path, path);
  if (!result) ::unlink(tmp.path.c_str());
  return result;
}

Result<int> openShared(const std::string& path) {
  // c_str() ends at the first NUL, so "/tmp/a\0b" would open "/tmp/a".
  if (path.find('\0') != std::string::npos) return Fail(PathError("open", path, EINVAL));
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Fail(PathError("open", path, errno));
  return fd;
}

Status lockFile(int fd) {
  int err = internal::lockFirstByte(fd);
  if (err != 0) return Fail(Error::FromErrno(err, "lock"));
  return Ok();
}

namespace internal {

// An open-file-description lock: a classic POSIX lock would go away when any
// descriptor of the file in this process closes.
int lockFirstByte(int fd) {
  // Zeroed because open-file-description locks require l_pid to be 0. The write lock also needs a
  // descriptor that is open for writing.
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 1;
  return ::fcntl(fd, F_OFD_SETLK, &fl) == 0 ? 0 : errno;
}

Status writeAll(int fd, std::string_view bytes, const std::string& path) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Fail(PathError("write", path, errno));
    // write may take fewer bytes than asked; the loop goes on with the rest.
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return Ok();
}

}  // namespace internal
}  // namespace vesk
