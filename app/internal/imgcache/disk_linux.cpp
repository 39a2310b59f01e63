/*
 * Does the image cache's file work with POSIX calls; the functions share no state and pass only
 * paths and bytes. A new entry takes two steps: WriteTempFile stores the bytes under a temporary
 * name and returns that path, then RenameFile moves it over the final name, so a reader of the
 * final name meets the old file or the new one, not a half-written one. ReadCacheFile and ListDir
 * look at an entry itself and not at what a link points to.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "app/internal/imgcache/disk.h"
#include "framework/base/wall_time.h"

namespace orvan::imgcache::internal {
namespace {

// A file may carry a year the clock cannot hold; it still sorts last.
FileTime ToTime(const struct timespec& ts) { return vesk::ClampedUnixTime(ts.tv_sec, ts.tv_nsec); }

}  // namespace

vesk::Result<std::string> ReadCacheFile(const std::string& path, int64_t max, FileTime* mtime) {
  // O_NOFOLLOW guards only the last part of the path; links among the parent folders are still
  // followed. A FIFO gets past open and is turned away by the S_ISREG check.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::unexpected(vesk::Error::FromErrno(errno, "open " + path));
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    // Saved first because close may overwrite errno.
    const int err = errno;
    ::close(fd);
    return std::unexpected(vesk::Error::FromErrno(err, "stat " + path));
  }
  // Checked on the open descriptor, so the file tested is the file read even if the path is
  // renamed over meanwhile. The size test also bounds the allocation below.
  if (!S_ISREG(st.st_mode) || st.st_size > max) {
    ::close(fd);
    return vesk::Failf("{} is not a cache file", path);
  }
  if (mtime) *mtime = ToTime(st.st_mtim);
  std::string out(static_cast<size_t>(st.st_size), '\0');
  size_t got = 0;
  while (got < out.size()) {
    const ssize_t n = ::read(fd, out.data() + got, out.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int err = errno;
      ::close(fd);
      return std::unexpected(vesk::Error::FromErrno(err, "read " + path));
    }
    // The file shrank after fstat. With 100 bytes expected and 60 read, the resize below cuts the
    // zero fill and 60 bytes are returned.
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  out.resize(got);
  return out;
}

void TouchFile(const std::string& path) { ::utimensat(AT_FDCWD, path.c_str(), nullptr, AT_SYMLINK_NOFOLLOW); }

vesk::Result<std::string> WriteTempFile(const std::string& dir, const std::string& bytes) {
  std::string tmpl = dir + "/.dl-XXXXXX.tmp";
  // The 4 is the length of ".tmp", which mkostemps leaves alone while it replaces the X's inside
  // tmpl; tmpl then holds the real path.
  const int fd = ::mkostemps(tmpl.data(), 4, O_CLOEXEC);
  if (fd < 0) return std::unexpected(vesk::Error::FromErrno(errno, "create temporary file"));
  size_t put = 0;
  bool ok = true;
  while (put < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + put, bytes.size() - put);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    put += static_cast<size_t>(n);
  }
  // close can be the first to report a failed write, so its error also discards the file.
  if (::close(fd) != 0) ok = false;
  if (!ok) {
    ::unlink(tmpl.c_str());
    return vesk::Failf("write temporary file failed");
  }
  return tmpl;
}

vesk::Status RenameFile(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return std::unexpected(vesk::Error::FromErrno(errno, "rename"));
  return {};
}

vesk::Status RemoveFile(const std::string& path) {
  if (::unlink(path.c_str()) != 0) return std::unexpected(vesk::Error::FromErrno(errno, "remove " + path));
  return {};
}

vesk::Result<std::vector<DirEntry>> ListDir(const std::string& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) return std::unexpected(vesk::Error::FromErrno(errno, "open folder " + dir));
  std::vector<DirEntry> out;
  for (;;) {
    // readdir returns null both at the end and on an error, and only errno tells them apart. It is
    // cleared each round because fstatat may have left a value there.
    errno = 0;
    struct dirent* e = ::readdir(d);
    if (e == nullptr) break;
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    DirEntry de;
    de.name = name;
    de.path = dir + "/" + name;
    struct stat st {};
    // An entry that vanishes before this call is still listed, with has_info false and size 0.
    if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
      de.is_dir = S_ISDIR(st.st_mode);
      de.has_info = true;
      de.size = st.st_size;
      de.mtime = ToTime(st.st_mtim);
    }
    out.push_back(std::move(de));
  }
  // A listing cut short by a read error would let a clean-up pass for complete.
  const int err = errno;
  ::closedir(d);
  if (err != 0) return std::unexpected(vesk::Error::FromErrno(err, "read folder " + dir));
  std::sort(out.begin(), out.end(), [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  return out;
}

}  // namespace orvan::imgcache::internal
