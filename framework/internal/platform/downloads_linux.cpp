#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "framework/internal/platform/downloads.h"

namespace vesk::platform::internal {

Result<bool> createExclusive(const std::string& path) {
  // O_EXCL also refuses a link, dangling or not, at the path.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) {
    if (errno == EEXIST) return false;
    return Fail(Error::FromErrno(errno, "create " + path));
  }
  ::close(fd);
  return true;
}

}  // namespace vesk::platform::internal

namespace vesk::platform {

std::string localFileName(std::string_view name) {
  // A file name ends at its first NUL here: a name from a server that holds
  // one would be saved under its first part while the full text is reported.
  std::string out(name);
  for (char& c : out) {
    if (c == '\0') c = '_';
  }
  return out;
}

}  // namespace vesk::platform
