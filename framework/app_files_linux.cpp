#include "framework/app_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <thread>

#include "framework/base/files.h"
#include "framework/base/paths.h"

namespace vesk {

namespace {

constexpr int kInUseAttempts = 10;
constexpr int kReadAttempts = 5;

// 0 with |out| filled, or an error number. Non-blocking, so a FIFO under the
// file's name cannot stall the UI thread; anything but a regular file reads as
// EINVAL.
int ReadRegular(const std::string& path, std::string& out) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    int err = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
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

bool ReplaceInProgress(const std::string& path) {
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

Error RenameError(const std::string& from, const std::string& to, int err) {
  return Error::FromErrno(err, "rename " + from + " " + to);
}

}  // namespace

void realSleep(std::chrono::milliseconds d) { std::this_thread::sleep_for(d); }

int retryInUse(const std::function<int()>& op, const sleepFunc& sleep) {
  int err = 0;
  for (int n = 1;; ++n) {
    err = op();
    if (err == 0 || n == kInUseAttempts || !files::IsTransientError(err)) return err;
    sleep(std::chrono::milliseconds(100 * n));
  }
}

Result<std::string> readAppFile(const std::string& path, const sleepFunc& sleep) {
  std::string data;
  for (int n = 1;; ++n) {
    int err = retryInUse([&] { return ReadRegular(path, data); }, sleep);
    if (err == 0) return data;
    if (err != ENOENT || n == kReadAttempts) return Fail(Error::FromErrno(err, "open " + path));
    if (!ReplaceInProgress(path)) {
      // The replace may have finished in between.
      err = retryInUse([&] { return ReadRegular(path, data); }, sleep);
      if (err == 0) return data;
      return Fail(Error::FromErrno(err, "open " + path));
    }
    sleep(std::chrono::milliseconds(10 * n));
  }
}

namespace {

int RenameOverRaw(const std::string& from, const std::string& to) {
  std::string dir = DirName(from);
  if (dir != DirName(to)) return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) return errno;
  int err = ::renameat(dfd, BaseName(from).c_str(), dfd, BaseName(to).c_str()) == 0 ? 0 : errno;
  ::close(dfd);
  return err;
}

}  // namespace

Status renameOver(const std::string& from, const std::string& to) {
  if (int err = RenameOverRaw(from, to)) return Fail(RenameError(from, to, err));
  return Ok();
}

Status replaceAppFile(const std::string& temp, const std::string& target) {
  if (int err = retryInUse([&] { return RenameOverRaw(temp, target); })) {
    return Fail(RenameError(temp, target, err));
  }
  return Ok();
}

Status renameFile(const std::string& from, const std::string& to) {
  int err = retryInUse([&] { return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno; });
  if (err != 0) return Fail(RenameError(from, to, err));
  return Ok();
}

namespace {
std::mutex g_watch_mu;
bool g_watch_closed = false;  // Guarded by g_watch_mu.
}  // namespace

void stopFileWatches() {
  std::lock_guard lock(g_watch_mu);
  g_watch_closed = true;
}

bool fileWatchesClosed() {
  std::lock_guard lock(g_watch_mu);
  return g_watch_closed;
}

}  // namespace vesk
