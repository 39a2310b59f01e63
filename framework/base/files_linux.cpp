// POSIX side of files.h.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "framework/base/files.h"
#include "framework/base/random.h"

namespace vesk::files {

namespace {

// The result is never empty for a non-empty path, so it can be opened and joined as a folder:
// "a.txt" gives ".", "/a.txt" gives "/", "/x/a.txt" gives "/x".
std::string DirOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Returns 0 or an errno value. One write may accept only part of the data, so the view moves on by
// n and the rest is sent again: of 100000 bytes with 4096 accepted, 95904 remain.
int WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return 0;
}

// Flushes a folder so that a rename inside it survives a crash. File systems that
// cannot sync folders say EINVAL; there is nothing more to do on them.
int SyncDir(const std::string& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  int err = ::fsync(fd) == 0 ? 0 : errno;
  ::close(fd);
  return err == EINVAL ? 0 : err;
}

}  // namespace

bool IsTransientError(int err) { return err == EBUSY || err == ETXTBSY; }

Status WriteFileAtomic(const std::string& path, std::string_view data, const WriteOptions& opts) {
  const mode_t mode = opts.owner_only ? 0600 : 0644;
  std::string temp = opts.temp_path;
  int fd = -1;
  if (temp.empty()) {
    std::string dir = DirOf(path);
    // For "/x/app.json" the sibling is "/x/.app.json.tmp-" plus random hex. It must lie in the
    // target's own folder, because rename cannot cross file systems.
    std::string base = path.substr(path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/') + 1);
    for (int i = 0; i < 16 && fd < 0; ++i) {
      temp = fmt::format("{}/.{}.tmp-{}", dir, base, RandomHex(8));
      fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
      // Only a name already taken justifies another random one; an error such as a missing folder
      // would come back for each name.
      if (fd < 0 && errno != EEXIST) break;
    }
  } else {
    int err = RetryTransient([&] {
      fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode);
      return fd < 0 ? errno : 0;
    });
    if (err != 0) return Fail(Error::FromErrno(err, "open " + temp));
  }
  if (fd < 0) return Fail(Error::FromErrno(errno, "open " + temp));

  auto fail = [&](int err, std::string_view what) {
    if (fd >= 0) ::close(fd);
    ::unlink(temp.c_str());
    return Fail(Error::FromErrno(err, fmt::format("{} {}", what, temp)));
  };
  // A reused sibling keeps its old permissions through O_TRUNC; set them.
  if (opts.owner_only && ::fchmod(fd, mode) != 0) return fail(errno, "chmod");
  if (int err = WriteAll(fd, data); err != 0) return fail(err, "write");
  if (::fsync(fd) != 0) return fail(errno, "sync");
  int rc = ::close(fd);
  // From here the descriptor is gone, even if close reported an error, so the fail lambda must not
  // close it a second time.
  fd = -1;
  if (rc != 0) return fail(errno, "close");

  // The data was synced before this step, so after a crash the target name does not lead to
  // content that never reached the disk.
  int err = RetryTransient([&] { return ::rename(temp.c_str(), path.c_str()) == 0 ? 0 : errno; });
  if (err != 0) {
    ::unlink(temp.c_str());
    return Fail(Error::FromErrno(err, fmt::format("rename {} {}", temp, path)));
  }
  // A failure here is reported although the target already holds the new data; only the durability
  // of the rename is in doubt.
  if (int serr = SyncDir(DirOf(path)); serr != 0) return Fail(Error::FromErrno(serr, "sync " + DirOf(path)));
  return Ok();
}

Result<std::string> ReadFile(const std::string& path) {
  int fd = -1;
  int err = RetryTransient([&] {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    return fd < 0 ? errno : 0;
  });
  if (err != 0) return Fail(Error::FromErrno(err, "open " + path));
  std::string out;
  struct stat st {};
  // The size is just a hint to avoid regrowth. The loop below reads until read returns 0, so a
  // file that reports size 0 or grows meanwhile is still read.
  if (::fstat(fd, &st) == 0 && st.st_size > 0) out.reserve(static_cast<size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved first, since close may overwrite errno.
      int e = errno;
      ::close(fd);
      return Fail(Error::FromErrno(e, "read " + path));
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}

Status MakeDirs(const std::string& path) {
  if (path.empty()) return Ok();
  for (size_t i = 1; i <= path.size(); ++i) {
    // Stops at each separator and at the end: "/a/b" makes "/a" at i = 2 and "/a/b" at i = 4.
    // Starting at 1 keeps the root slash from becoming an empty name.
    if (i != path.size() && path[i] != '/') continue;
    std::string part = path.substr(0, i);
    if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return Fail(Error::FromErrno(errno, "mkdir " + part));
  }
  // EEXIST was accepted above for anything of that name, including a regular file, so the full
  // path is checked to be a folder.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return Fail(Error::FromErrno(errno, "mkdir " + path));
  if (!S_ISDIR(st.st_mode)) return Fail(Error::FromErrno(ENOTDIR, "mkdir " + path));
  return Ok();
}

}  // namespace vesk::files
