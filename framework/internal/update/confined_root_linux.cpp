/*
 * Carries out file operations beneath one folder on Linux by letting the kernel enforce the
 * boundary. The root is held as an open descriptor, and paths are resolved from it with openat2,
 * which refuses a path that leaves it. New files and links are made in two steps: the parent is
 * opened beneath the root, then the last element is created relative to that parent. Opened files
 * share nothing with the root but a name kept for error messages, so they may outlive it.
 */
#include <errno.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "framework/internal/update/confined_root.h"

namespace vesk::update {
namespace {

// Sole owner of a descriptor; -1 means none. Declaring the moves removes the copies, so a
// descriptor is not closed twice.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(Fd&& o) noexcept : fd_(o.release()) {}
  Fd& operator=(Fd&& o) noexcept {
    // Without this check a self-move would close the descriptor and then keep its stale number.
    if (this != &o) {
      if (fd_ >= 0) ::close(fd_);
      fd_ = o.release();
    }
    return *this;
  }
  int get() const { return fd_; }
  // The caller takes over closing the descriptor.
  int release() {
    int f = fd_;
    fd_ = -1;
    return f;
  }

 private:
  int fd_;
};

// glibc 2.36 has no wrapper for openat2 (kernel 5.6 and later).
int OpenBeneath(int dirfd, const std::string& rel, uint64_t flags) {
  // Fields not set below must be zero, or the kernel refuses the call. The mode stays zero as
  // well, so this helper is for opening what exists, not for creating.
  struct open_how how {};
  how.flags = flags | O_CLOEXEC;
  // A ".." or link that leads out of |dirfd| makes the open fail, as does an absolute link. Magic
  // links, such as those under /proc, are refused because they jump without walking a path.
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  int fd;
  // The kernel reports EAGAIN when a rename elsewhere kept it from proving that a ".." stayed
  // beneath, so the lookup is simply repeated.
  do {
    fd = static_cast<int>(::syscall(SYS_openat2, dirfd, rel.c_str(), &how, sizeof(how)));
  } while (fd < 0 && (errno == EINTR || errno == EAGAIN));
  return fd;
}

std::string Name(std::string_view rel) { return std::string(rel); }

}  // namespace

struct ConfinedRoot::Handle {
  Fd fd;
};

struct ConfinedFile::Handle {
  Fd fd;
};

// |name_| is still empty here; Create and OpenRead fill it in for the error messages.
ConfinedFile::ConfinedFile(std::unique_ptr<Handle> h) : h_(std::move(h)) {}
// Defined here because destroying the unique_ptr needs the complete Handle, which the header only
// declares.
ConfinedFile::~ConfinedFile() = default;

// write may take fewer bytes than offered: if 4 of 10 are taken, the loop goes on with the other
// 6. After a failure the part already written stays in the file.
Status ConfinedFile::Write(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(h_->fd.get(), bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail(Error::FromErrno(errno, fmt::format("write {}", name_)));
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return Ok();
}

// Makes one successful read, which may return fewer than |n| bytes before the end, so a caller
// needing all of them must loop. The file position is neither used nor moved.
Result<size_t> ConfinedFile::ReadAt(char* buf, size_t n, int64_t offset) {
  while (true) {
    ssize_t got = ::pread(h_->fd.get(), buf, n, static_cast<off_t>(offset));
    if (got >= 0) return static_cast<size_t>(got);
    if (errno != EINTR) return Fail(Error::FromErrno(errno, fmt::format("read {}", name_)));
  }
}

// Unlike the mode given to Create, this one is not reduced by the process umask.
Status ConfinedFile::SetMode(uint32_t mode) {
  if (::fchmod(h_->fd.get(), static_cast<mode_t>(mode)) != 0)
    return Fail(Error::FromErrno(errno, fmt::format("chmod {}", name_)));
  return Ok();
}

// Asks the open descriptor, so the answer holds for this very file even if its path has since come
// to name another.
Result<bool> ConfinedFile::IsRegular() {
  struct stat st {};
  if (::fstat(h_->fd.get(), &st) != 0) return Fail(Error::FromErrno(errno, fmt::format("stat {}", name_)));
  return S_ISREG(st.st_mode);
}

Result<int64_t> ConfinedFile::Size() {
  struct stat st {};
  if (::fstat(h_->fd.get(), &st) != 0) return Fail(Error::FromErrno(errno, fmt::format("stat {}", name_)));
  return static_cast<int64_t>(st.st_size);
}

// Reports a late write error that the destructor would drop. The descriptor is released first so
// that the destructor does not close it again, and a second call does nothing. Linux has freed the
// descriptor even when close reports EINTR, so that counts as success.
Status ConfinedFile::Close() {
  int fd = h_->fd.release();
  if (fd >= 0 && ::close(fd) != 0 && errno != EINTR)
    return Fail(Error::FromErrno(errno, fmt::format("close {}", name_)));
  return Ok();
}

ConfinedRoot::ConfinedRoot(std::unique_ptr<Handle> h, std::string path) : h_(std::move(h)), path_(std::move(path)) {}
ConfinedRoot::~ConfinedRoot() = default;

Status ConfinedRoot::MakeNewDir(const std::string& path, uint32_t mode) {
  if (::mkdir(path.c_str(), static_cast<mode_t>(mode)) != 0)
    return Fail(Error::FromErrno(errno, fmt::format("mkdir {}", path)));
  return Ok();
}

// |path| itself is resolved in the ordinary way, links included; confinement begins with the
// descriptor obtained here.
Result<std::unique_ptr<ConfinedRoot>> ConfinedRoot::Open(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Fail(Error::FromErrno(errno, fmt::format("open {}", path)));
  auto h = std::make_unique<Handle>();
  h->fd = Fd(fd);
  // The constructor is private, so make_unique cannot call it.
  return std::unique_ptr<ConfinedRoot>(new ConfinedRoot(std::move(h), path));
}

namespace {

// The parent folder of |rel| opened beneath |root|, and the last element.
Result<Fd> OpenParent(int root, std::string_view rel, std::string& last, const std::string& root_path) {
  // "a/b/c" gives the folder "a/b" and the last element "c"; a bare "c" has the root itself as its
  // parent.
  size_t slash = rel.rfind('/');
  last = std::string(slash == std::string_view::npos ? rel : rel.substr(slash + 1));
  if (slash == std::string_view::npos) {
    // A duplicate, because the returned Fd closes what it holds and must not close the root's own
    // descriptor.
    int fd = ::fcntl(root, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return Fail(Error::FromErrno(errno, fmt::format("open {}", root_path)));
    return Fd(fd);
  }
  std::string dir(rel.substr(0, slash));
  int fd = OpenBeneath(root, dir, O_RDONLY | O_DIRECTORY);
  if (fd < 0) return Fail(Error::FromErrno(errno, fmt::format("open {}/{}", root_path, dir)));
  return Fd(fd);
}

}  // namespace

Status ConfinedRoot::MakeDirs(std::string_view rel, uint32_t mode) {
  // Each element is made inside the descriptor of the one before it, so a link
  // met on the way is resolved beneath the root or refused.
  Fd cur(::fcntl(h_->fd.get(), F_DUPFD_CLOEXEC, 0));
  if (cur.get() < 0) return Fail(Error::FromErrno(errno, fmt::format("open {}", path_)));
  size_t i = 0;
  // For "a/b" the first round makes "a" and the second makes "b" inside it, with |done| growing
  // from "a" to "a/b". An empty |rel| succeeds without making anything.
  while (i < rel.size()) {
    size_t j = rel.find('/', i);
    if (j == std::string_view::npos) j = rel.size();
    std::string elem(rel.substr(i, j - i));
    std::string done(rel.substr(0, j));
    i = j + 1;
    // EEXIST does not tell what is there. The open below decides: a folder, or a link to one
    // inside the root, is accepted, and a file fails.
    if (::mkdirat(cur.get(), elem.c_str(), static_cast<mode_t>(mode)) != 0 && errno != EEXIST)
      return Fail(Error::FromErrno(errno, fmt::format("mkdir {}/{}", path_, done)));
    // Opened from the root rather than from |cur|: beneath |cur|, a link such as "../x" would be
    // refused even when it stays inside the root.
    int next = OpenBeneath(h_->fd.get(), done, O_RDONLY | O_DIRECTORY);
    if (next < 0) return Fail(Error::FromErrno(errno, fmt::format("mkdir {}/{}", path_, done)));
    cur = Fd(next);
  }
  return Ok();
}

Result<std::unique_ptr<ConfinedFile>> ConfinedRoot::Create(std::string_view rel, uint32_t mode, bool exclusive) {
  std::string last;
  ASSIGN_OR_RETURN(Fd parent, OpenParent(h_->fd.get(), rel, last, path_));
  // O_NOFOLLOW makes the open fail on a link in the last element, so a plain openat is enough once
  // the parent is confined. An emptied existing file keeps its old mode, since |mode| applies only
  // to a new one.
  int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | (exclusive ? O_EXCL : O_TRUNC);
  int fd;
  do {
    fd = ::openat(parent.get(), last.c_str(), flags, static_cast<mode_t>(mode));
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return Fail(Error::FromErrno(errno, fmt::format("create {}/{}", path_, Name(rel))));
  auto h = std::make_unique<ConfinedFile::Handle>();
  h->fd = Fd(fd);
  std::unique_ptr<ConfinedFile> f(new ConfinedFile(std::move(h)));
  f->name_ = fmt::format("{}/{}", path_, rel);
  return f;
}

// A folder or a special file can be opened this way too, so callers must ask IsRegular before
// relying on the content.
Result<std::unique_ptr<ConfinedFile>> ConfinedRoot::OpenRead(std::string_view rel) {
  // O_NONBLOCK keeps a FIFO from blocking the open; the caller refuses it anyway.
  int fd = OpenBeneath(h_->fd.get(), std::string(rel), O_RDONLY | O_NONBLOCK);
  if (fd < 0) return Fail(Error::FromErrno(errno, fmt::format("open {}/{}", path_, rel)));
  auto h = std::make_unique<ConfinedFile::Handle>();
  h->fd = Fd(fd);
  std::unique_ptr<ConfinedFile> f(new ConfinedFile(std::move(h)));
  f->name_ = fmt::format("{}/{}", path_, rel);
  return f;
}

// |target| is not judged here. A link leading outside can be stored, but the opens through this
// root will not follow it out. An existing |rel| is an error and is not replaced.
Status ConfinedRoot::Symlink(std::string_view target, std::string_view rel) {
  std::string last;
  ASSIGN_OR_RETURN(Fd parent, OpenParent(h_->fd.get(), rel, last, path_));
  if (::symlinkat(std::string(target).c_str(), parent.get(), last.c_str()) != 0)
    return Fail(Error::FromErrno(errno, fmt::format("symlink {}/{}", path_, rel)));
  return Ok();
}

}  // namespace vesk::update
