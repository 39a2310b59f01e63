// The subtitle cache's files on Linux. The temporary folder is shared by every
// user, so the cache folder must be this user's own and closed to others, and
// names inside it are never followed as links.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "app/internal/app/player_subtitles.h"
#include "framework/base/files.h"
#include "framework/base/paths.h"
#include "framework/base/quote.h"

namespace orvan::app::internal {

namespace {

// Keeps the cache folder private to the effective user and puts finished files into it in one
// step. The folder is judged with lstat, so a link to a proper folder fails, as does one that
// group or others may write; both the lookup and the preparation rest on this check. Data goes to
// a new temporary file first and reaches its final name by rename.
vesk::Status checkPrivate(const std::string& folder) {
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0) return vesk::Fail(vesk::Error::FromErrno(errno, "stat " + folder));
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    return vesk::Failf(vesk::ErrorCode::kPermissionDenied,
                       "subtitle cache folder {} is not a private folder of this user", vesk::Quote(folder));
  }
  return vesk::Ok();
}

}  // namespace

bool trustedCacheFolder(const std::string& folder) { return checkPrivate(folder).has_value(); }

cacheEntry inspectCacheEntry(const std::string& path) {
  struct stat st {};
  // Any lstat failure counts as absent, not only a missing name.
  if (::lstat(path.c_str(), &st) != 0) return cacheEntry::kAbsent;
  if (!S_ISREG(st.st_mode)) return cacheEntry::kNotRegular;
  return st.st_size > 0 ? cacheEntry::kUsable : cacheEntry::kEmpty;
}

vesk::Status prepareCacheFolder(const std::string& folder) {
  if (auto parents = vesk::files::MakeDirs(vesk::DirName(folder)); !parents) return parents;
  // An existing folder is no error here, but its mode is not changed either: checkPrivate then
  // accepts or refuses it.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    return vesk::Fail(vesk::Error::FromErrno(errno, "mkdir " + folder));
  }
  return checkPrivate(folder);
}

vesk::Result<std::string> writeTempSubtitle(const std::string& folder, std::string_view data) {
  std::string path = vesk::JoinPath(folder, "sub-XXXXXX.tmp");
  // mkstemps opens with O_CREAT | O_EXCL and mode 0600: never an existing name.
  const int fd = ::mkstemps(path.data(), 4);
  if (fd < 0) return vesk::Fail(vesk::Error::FromErrno(errno, "create temporary file in " + folder));
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    // A signal before any byte was written is retried, and a short write goes on from where it
    // stopped.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Saved first, because close and unlink may overwrite errno. A write of zero bytes sets no
      // errno, so EIO stands in.
      const int err = n < 0 ? errno : EIO;
      ::close(fd);
      ::unlink(path.c_str());
      return vesk::Fail(vesk::Error::FromErrno(err, "write " + path));
    }
    done += static_cast<size_t>(n);
  }
  if (::close(fd) != 0) {
    const int err = errno;
    ::unlink(path.c_str());
    return vesk::Fail(vesk::Error::FromErrno(err, "close " + path));
  }
  return path;
}

vesk::Status renameSubtitle(const std::string& temp, const std::string& target) {
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    return vesk::Fail(vesk::Error::FromErrno(errno, "rename " + temp + " " + target));
  }
  return vesk::Ok();
}

void removeFile(const std::string& path) { ::unlink(path.c_str()); }

}  // namespace orvan::app::internal
