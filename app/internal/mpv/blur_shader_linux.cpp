#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "app/internal/mpv/blur_shader.h"
#include "app/internal/mpv/platform.h"
#include "framework/base/files.h"
#include "framework/base/paths.h"

namespace orvan::mpv {
namespace {

// Creates |dir| and its parents; the last level is made 0700. An existing folder
// must be a real folder (not a link) owned by us; it is then narrowed to 0700.
vesk::Status MakePrivateDir(const std::string& dir) {
  std::string parent = vesk::DirName(dir);
  if (parent != dir) RETURN_IF_ERROR(vesk::files::MakeDirs(parent));
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return Fail(vesk::Error::FromErrno(errno, "mkdir " + dir));
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return Fail(vesk::Error::FromErrno(errno, "open " + dir));
  struct stat st;
  int rc = ::fstat(fd, &st);
  if (rc == 0 && st.st_uid == ::geteuid() && (st.st_mode & 077) != 0) rc = ::fchmod(fd, 0700);
  int err = errno;
  ::close(fd);
  if (rc != 0) return Fail(vesk::Error::FromErrno(err, "chmod " + dir));
  if (st.st_uid != ::geteuid()) return vesk::Failf("mpv: shader folder {} belongs to another user", dir);
  return vesk::Ok();
}

}  // namespace

Result<std::string> WriteBlurShaderFile(const std::string& dir) {
  RETURN_IF_ERROR(MakePrivateDir(dir));
  std::string path = vesk::JoinPath(dir, std::string(kBlurShaderFileName));
  // A fresh sibling renamed over the target: a link planted under the name is
  // replaced, never written through.
  RETURN_IF_ERROR(vesk::files::WriteFileAtomic(path, BlurShaderText()));
  ::chmod(path.c_str(), 0644);
  // Read back without following links: libmpv runs what the file holds.
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return Fail(vesk::Error::FromErrno(errno, "open " + path));
  std::string got;
  char buf[16384];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof(buf));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  if (got != BlurShaderText()) return vesk::Failf("mpv: shader file {} does not hold the shader", path);
  return path;
}

}  // namespace orvan::mpv
