// Linux side of the framework file primitives.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "framework/app_files_sys.h"
#include "framework/base/paths.h"

namespace vesk::internal {

// Non-blocking, so a FIFO under the file's name cannot stall the UI thread;
// anything but a regular file reads as an error.
int readRegular(const std::string& path, std::string& out) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno;
  struct stat st;
  int err = ::fstat(fd, &st) != 0 ? errno : S_ISREG(st.st_mode) ? 0 : S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
  if (err != 0) {
    ::close(fd);
    return err;
  }
  out.clear();
  char buf[16384];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int err = errno;
      ::close(fd);
      return err;
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return 0;
}

bool replaceInProgress(const std::string& path) {
  std::string dir = DirName(path);
  std::string prefix(1, '.');
  prefix.append(BaseName(path)).push_back('.');
  DIR* d = ::opendir(dir.c_str());
  if (!d) return false;
  bool found = false;
  while (dirent* e = ::readdir(d)) {
    std::string_view name = e->d_name;
    if (name.size() > prefix.size() + 3 && name.starts_with(prefix) && name.ends_with(".tmp")) {
      found = true;
      break;
    }
  }
  ::closedir(d);
  return found;
}

int renameOverRaw(const std::string& from, const std::string& to) {
  std::string dir = DirName(from);
  if (dir != DirName(to)) return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) return errno;
  int err = ::renameat(dfd, BaseName(from).c_str(), dfd, BaseName(to).c_str()) == 0 ? 0 : errno;
  ::close(dfd);
  return err;
}

int plainRename(const std::string& from, const std::string& to) {
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

bool isMissing(int err) { return err == ENOENT; }

Error sysError(int err, const std::string& what) { return Error::FromErrno(err, what); }

}  // namespace vesk::internal
