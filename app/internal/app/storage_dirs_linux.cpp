// The temporary-folder walks on POSIX systems. Both walks keep one directory
// handle open at a time and go back up through "..", checking that it is the
// folder they came from, so neither depth nor the handle limit stops them and
// no link is ever followed.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "app/internal/app/storage.h"
#include "framework/base/error.h"
#include "framework/base/own_entry_linux.h"
#include "framework/base/paths.h"
#include "framework/base/wall_time.h"

namespace orvan::app {

namespace {

using clock = std::chrono::system_clock;

constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// A file may carry a year the clock cannot hold; it still counts as the newest.
clock::time_point modified(const struct stat& st) {
  return vesk::ClampedUnixTime(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
}

class fdGuard {
 public:
  explicit fdGuard(int fd = -1) : fd_(fd) {}
  ~fdGuard() { reset(); }
  fdGuard(const fdGuard&) = delete;
  fdGuard& operator=(const fdGuard&) = delete;
  int get() const { return fd_; }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

// The names in the folder |fd| ("." and ".." left out); false when reading
// failed part-way.
bool listNames(int fd, std::vector<std::string>* names) {
  int copy = ::dup(fd);
  if (copy < 0) return false;
  DIR* d = ::fdopendir(copy);
  if (!d) {
    ::close(copy);
    return false;
  }
  bool ok = true;
  for (;;) {
    errno = 0;
    dirent* e = ::readdir(d);
    if (!e) {
      ok = errno == 0;
      break;
    }
    std::string_view n = e->d_name;
    if (n == "." || n == "..") continue;
    names->emplace_back(n);
  }
  ::closedir(d);
  return ok;
}

struct frame {
  dev_t dev = 0;
  ino_t ino = 0;
  std::string name;  // in the parent folder
  std::vector<std::string> subdirs;
  bool failed = false;  // removal: something inside could not be removed
};

// Moves |fd| from the folder on top of |stack| to its parent, which must be
// the folder now second from the top.
bool climb(fdGuard* fd, const std::vector<frame>& stack) {
  const frame& parent = stack[stack.size() - 2];
  int up = ::openat(fd->get(), "..", kDirFlags);
  if (up < 0) return false;
  struct stat st{};
  if (::fstat(up, &st) != 0 || st.st_dev != parent.dev || st.st_ino != parent.ino) {
    ::close(up);
    return false;
  }
  fd->reset(up);
  return true;
}

// Walks the folder |name| of |parent_fd| depth first. |visit| sees each entry
// that is not a folder (by its folder's handle) and returns false to mark it
// failed; |leave| runs after a folder's contents, with its parent's handle.
// Only folders on the file system |dev| are walked: one mounted inside (a
// share, a disk, another program's tmpfs) is neither measured nor emptied,
// and the walk counts as incomplete. Returns false when a folder could not be
// opened or read.
template <typename Visit, typename Leave>
bool walkAt(int parent_fd, const std::string& name, dev_t dev, treeStats* stats, Visit visit, Leave leave) {
  fdGuard fd(::openat(parent_fd, name.c_str(), kDirFlags));
  if (fd.get() < 0) return false;
  bool complete = true;
  auto enter = [&](std::vector<frame>* stack, std::string entry_name) {
    struct stat st{};
    if (::fstat(fd.get(), &st) != 0 || st.st_dev != dev) return false;
    stats->Newest = std::max(stats->Newest, modified(st));
    frame f{st.st_dev, st.st_ino, std::move(entry_name), {}, false};
    std::vector<std::string> names;
    if (!listNames(fd.get(), &names)) complete = false;
    for (std::string& n : names) {
      struct stat es{};
      if (::fstatat(fd.get(), n.c_str(), &es, AT_SYMLINK_NOFOLLOW) != 0) {
        complete = false;  // vanished while we looked
        continue;
      }
      if (S_ISDIR(es.st_mode)) {
        if (es.st_dev != dev) {
          complete = false;
          f.failed = true;
          continue;
        }
        f.subdirs.push_back(std::move(n));
        continue;
      }
      stats->Newest = std::max(stats->Newest, modified(es));
      stats->Bytes += es.st_size;
      if (!visit(fd.get(), n)) f.failed = true;
    }
    // Depth first in listing order.
    std::reverse(f.subdirs.begin(), f.subdirs.end());
    stack->push_back(std::move(f));
    return true;
  };
  std::vector<frame> stack;
  if (!enter(&stack, name)) return false;
  while (!stack.empty()) {
    frame& top = stack.back();
    if (top.subdirs.empty()) {
      if (stack.size() == 1) {
        const bool failed = top.failed;
        fd.reset();
        if (!leave(parent_fd, name, failed)) stack.front().failed = true;
        const bool root_failed = stack.front().failed;
        stack.clear();
        return complete && !root_failed;
      }
      if (!climb(&fd, stack)) return false;
      const frame done = std::move(stack.back());
      stack.pop_back();
      if (!leave(fd.get(), done.name, done.failed)) stack.back().failed = true;
      continue;
    }
    std::string child = std::move(top.subdirs.back());
    top.subdirs.pop_back();
    int cfd = ::openat(fd.get(), child.c_str(), kDirFlags);
    if (cfd < 0) {
      complete = false;
      top.failed = true;
      continue;
    }
    fd.reset(cfd);
    if (!enter(&stack, child)) {
      complete = false;
      // Back to the parent, whose handle we just gave up.
      int up = ::openat(cfd, "..", kDirFlags);
      if (up < 0) return false;
      fd.reset(up);
      stack.back().failed = true;
    }
  }
  return complete;
}

treeStats statsAt(int parent_fd, const std::string& name, dev_t dev) {
  treeStats stats;
  const bool ok = walkAt(
      parent_fd, name, dev, &stats, [](int, const std::string&) { return true; },
      [](int, const std::string&, bool) { return true; });
  stats.Complete = ok;
  return stats;
}

// Removes the folder |name| of |parent_fd| with everything in it.
bool removeAt(int parent_fd, const std::string& name, dev_t dev) {
  treeStats ignored;
  return walkAt(
      parent_fd, name, dev, &ignored, [](int dir, const std::string& n) { return ::unlinkat(dir, n.c_str(), 0) == 0; },
      [](int dir, const std::string& n, bool failed) {
        return !failed && ::unlinkat(dir, n.c_str(), AT_REMOVEDIR) == 0;
      });
}

// One of ours: a real folder owned by this user with a name of ours.
bool isCandidate(int tmp_fd, const std::string& name, struct stat* st) {
  return isTempDirName(name) && vesk::files::IsOwnEntryAt(tmp_fd, name.c_str(), S_IFDIR, st);
}

}  // namespace

treeStats dirTreeStats(const std::string& path) {
  struct stat st{};
  if (::lstat(path.c_str(), &st) != 0) return treeStats{0, {}, false};
  if (!S_ISDIR(st.st_mode)) return treeStats{st.st_size, modified(st), true};
  return statsAt(AT_FDCWD, path, st.st_dev);
}

namespace internal {

std::pair<int64_t, int> scanTempDirsIn(const std::string& tmp) {
  fdGuard dir(::open(tmp.c_str(), kDirFlags & ~O_NOFOLLOW));
  std::vector<std::string> names;
  struct stat tmp_st{};
  if (dir.get() < 0 || ::fstat(dir.get(), &tmp_st) != 0 || !listNames(dir.get(), &names)) return {0, 0};
  int64_t bytes = 0;
  int count = 0;
  for (const std::string& n : names) {
    struct stat st{};
    if (!isCandidate(dir.get(), n, &st)) continue;
    bytes += statsAt(dir.get(), n, tmp_st.st_dev).Bytes;
    ++count;
  }
  return {bytes, count};
}

imgcache::CleanResult cleanTempDirsIn(const std::string& tmp, std::chrono::system_clock::time_point now) {
  imgcache::CleanResult r;
  fdGuard dir(::open(tmp.c_str(), kDirFlags & ~O_NOFOLLOW));
  std::vector<std::string> names;
  struct stat tmp_st{};
  if (dir.get() < 0 || ::fstat(dir.get(), &tmp_st) != 0) {
    r.Err = vesk::Error::FromErrno(errno, "list " + tmp);
    return r;
  }
  if (!listNames(dir.get(), &names)) {
    r.Err = vesk::Error::FromErrno(errno ? errno : EIO, "list " + tmp);
    return r;
  }
  const auto cutoff = now - kTempDirActiveWindow;
  for (const std::string& n : names) {
    if (!isTempDirName(n)) continue;
    struct stat st{};
    if (::fstatat(dir.get(), n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      ++r.Skipped;
      continue;
    }
    if (!vesk::files::IsOwnEntry(st, S_IFDIR)) continue;
    const treeStats ts = statsAt(dir.get(), n, tmp_st.st_dev);
    if (!ts.Complete) {
      ++r.Skipped;
      continue;
    }
    if (std::max(ts.Newest, modified(st)) > cutoff) {
      ++r.Skipped;
      continue;
    }
    if (removeAt(dir.get(), n, tmp_st.st_dev)) {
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
