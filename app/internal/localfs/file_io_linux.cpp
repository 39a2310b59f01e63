/*
 * Wraps the POSIX calls the driver needs to stat, list, open and resolve local paths. StatFile,
 * ListNames and OpenFile report a failed step with its errno and name, while WeaklyCanonical
 * signals failure with an empty string. OpenFile hands its descriptor to a FileStream, which
 * travels out inside the OpenedRange and closes the descriptor when closed or destroyed.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "app/internal/localfs/file_io.h"
#include "fmt/format.h"
#include "framework/base/wall_time.h"

namespace orvan::localfs::internal {
namespace {

filesource::TimePoint ToModTime(const struct timespec& ts) {
  return vesk::UnixTime(ts.tv_sec, ts.tv_nsec);
}

FileInfo FromStat(const struct stat& st) {
  FileInfo info;
  info.is_dir = S_ISDIR(st.st_mode);
  info.is_link = S_ISLNK(st.st_mode);
  info.size = static_cast<int64_t>(st.st_size);
  info.mod_time = ToModTime(st.st_mtim);
  return info;
}

class FileStream final : public filesource::ReadStream {
 public:
  explicit FileStream(int fd) : fd_(fd) {}
  ~FileStream() override { (void)Close(); }

  vesk::Result<size_t> Read(std::span<char> buf) override {
    if (fd_ < 0) return vesk::Fail(filesource::ClosedError());
    for (;;) {
      // A signal that arrives before any data makes read fail with EINTR, so the call is retried.
      // A result of 0 is the end of the file, and a short count is passed on as it is.
      ssize_t n = ::read(fd_, buf.data(), buf.size());
      if (n >= 0) return static_cast<size_t>(n);
      if (errno != EINTR) return vesk::Fail(vesk::Error::FromErrno(errno, "read"));
    }
  }

  vesk::Status Close() override {
    if (fd_ < 0) return vesk::Ok();
    // The member is cleared first, so that a second Close, or the destructor after it, cannot
    // close a number the process has since reused.
    int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) return vesk::Fail(vesk::Error::FromErrno(errno, "close"));
    return vesk::Ok();
  }

 private:
  int fd_;
};

}  // namespace

vesk::Result<FileInfo> StatFile(const std::string& path, bool follow) {
  struct stat st {};
  int rc = follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
  if (rc != 0) return vesk::Fail(vesk::Error::FromErrno(errno, fmt::format("{} {}", follow ? "stat" : "lstat", path)));
  return FromStat(st);
}

vesk::Result<std::vector<std::string>> ListNames(const std::string& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return vesk::Fail(vesk::Error::FromErrno(errno, fmt::format("open {}", dir)));
  std::vector<std::string> names;
  for (;;) {
    // readdir returns null both at the end and on failure; only errno tells the two apart.
    errno = 0;
    struct dirent* ent = ::readdir(d);
    if (ent == nullptr) break;
    std::string_view name = ent->d_name;
    if (name == "." || name == "..") continue;
    names.emplace_back(name);
  }
  // Saved before closedir, which may overwrite errno.
  int err = errno;
  ::closedir(d);
  if (err != 0) return vesk::Fail(vesk::Error::FromErrno(err, fmt::format("readdirent {}", dir)));
  return names;
}

vesk::Result<filesource::OpenedRange> OpenFile(const std::string& path, int64_t offset) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return vesk::Fail(vesk::Error::FromErrno(errno, fmt::format("open {}", path)));
  // Owned from here on, so every failure below closes it.
  auto stream = std::make_unique<FileStream>(fd);
  struct stat st {};
  // Asked of the descriptor, so type and size belong to the file opened even if the path is
  // replaced meanwhile.
  if (::fstat(fd, &st) != 0) return vesk::Fail(vesk::Error::FromErrno(errno, fmt::format("stat {}", path)));
  if (S_ISDIR(st.st_mode)) return vesk::Fail(vesk::Error("cannot open directory as media stream"));
  // Zero and negative offsets read from the start. Seeking past the end succeeds, and the first
  // read then returns 0.
  if (offset > 0 && ::lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0)
    return vesk::Fail(vesk::Error::FromErrno(errno, fmt::format("seek {}", path)));
  return filesource::OpenedRange{std::move(stream), static_cast<int64_t>(st.st_size)};
}

std::string WeaklyCanonical(const std::string& path) {
  std::error_code ec;
  auto p = std::filesystem::weakly_canonical(path, ec);
  if (ec) return "";
  return p.string();
}

}  // namespace orvan::localfs::internal
