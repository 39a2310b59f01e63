#include "app/internal/smb/smb_client.h"

#include <libsmbclient.h>
#include <netdb.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <mutex>

#include <fmt/format.h>

#include "framework/base/wall_time.h"

namespace orvan::smb::internal {
namespace {

constexpr int kTimeoutMs = 8000;
constexpr int kTeardownTimeoutMs = 1500;
constexpr uint16_t kDirectoryAttribute = 0x10;

std::timed_mutex& LibraryMutex() {
  static std::timed_mutex mu;
  return mu;
}

// Held for one library call.
class LibraryLock {
 public:
  static vesk::Result<LibraryLock> Acquire(const vesk::Context& ctx) {
    auto& mu = LibraryMutex();
    while (!mu.try_lock_for(std::chrono::milliseconds(20))) {
      if (ctx.Done()) return vesk::Fail(*ctx.Err());
    }
    return LibraryLock();
  }
  static LibraryLock AcquireAlways() {
    LibraryMutex().lock();
    return LibraryLock();
  }
  LibraryLock(LibraryLock&& other) noexcept : held_(std::exchange(other.held_, false)) {}
  ~LibraryLock() {
    if (held_) LibraryMutex().unlock();
  }

 private:
  LibraryLock() = default;
  bool held_ = true;
};

// The library reports through errno; after a server-side reset a failed call
// can leave errno at 0, which still is a failure.
vesk::Error LibraryError(std::string_view what) {
  int err = errno;
  return vesk::Error::FromErrno(err == 0 ? EIO : err, what);
}

filesource::TimePoint ToTime(const struct timespec& ts) {
  if (ts.tv_sec == 0 && ts.tv_nsec == 0) return std::nullopt;
  return vesk::UnixTime(ts.tv_sec, ts.tv_nsec);
}

StatInfo FromStat(const struct stat& st) {
  return StatInfo{S_ISDIR(st.st_mode), static_cast<int64_t>(st.st_size), ToTime(st.st_mtim)};
}

const char* ProtocolName(uint16_t dialect) {
  switch (dialect) {
    case 0x0311: return "SMB3_11";
    case 0x0302: return "SMB3_02";
    case 0x0300: return "SMB3_00";
    case 0x0210: return "SMB2_10";
    default: return "SMB2_02";
  }
}

// The path part of a URL, for error texts: no host, no escapes to puzzle over.
std::string PathOf(const std::string& url) {
  size_t host = url.find("//");
  size_t slash = url.find('/', host == std::string::npos ? 0 : host + 2);
  return slash == std::string::npos ? "/" : url.substr(slash);
}

}  // namespace

vesk::Status LookupHost(const std::string& host) {
  struct addrinfo hints {};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  struct addrinfo* found = nullptr;
  const int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
  if (rc == 0) {
    ::freeaddrinfo(found);
    return vesk::Ok();
  }
  if (rc == EAI_SYSTEM) return vesk::Fail(vesk::Error::FromErrno(errno, "lookup " + host));
  return vesk::Failf("lookup {}: {}", host, ::gai_strerror(rc));
}

std::string EscapePath(std::string_view path) {
  std::string out;
  for (unsigned char c : path) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                 c == '.' || c == '_' || c == '~' || c == '/';
    if (plain) {
      out.push_back(static_cast<char>(c));
    } else {
      out += fmt::format("%{:02X}", c);
    }
  }
  return out;
}

void Session::AuthCallback(_SMBCCTX* c, const char*, const char*, char* wg, int wglen, char* un, int unlen, char* pw,
                           int pwlen) {
  auto* self = static_cast<Session*>(smbc_getOptionUserData(c));
  auto put = [](char* dst, int len, const std::string& v) {
    if (len <= 0) return;
    size_t n = std::min(v.size(), static_cast<size_t>(len - 1));
    std::memcpy(dst, v.data(), n);
    dst[n] = '\0';
  };
  put(wg, wglen, self->identity_.domain);
  put(un, unlen, self->identity_.user);
  put(pw, pwlen, self->identity_.password);
}

vesk::Result<std::shared_ptr<Session>> Session::New(const vesk::Context& ctx, uint16_t port, uint16_t dialect,
                                                     Identity identity) {
  std::shared_ptr<Session> s(new Session(std::move(identity)));
  ASSIGN_OR_RETURN(auto lock, LibraryLock::Acquire(ctx));
  SMBCCTX* c = smbc_new_context();
  if (c == nullptr) return vesk::Fail(LibraryError("smb: new context"));
  smbc_setDebug(c, 0);
  smbc_setOptionUserData(c, s.get());
  smbc_setFunctionAuthDataWithContext(c, &Session::AuthCallback);
  smbc_setPort(c, port);
  smbc_setTimeout(c, kTimeoutMs);
  smbc_setOptionUseKerberos(c, false);
  smbc_setOptionUseCCache(c, false);
  // A failed logon must fail, not fall back to an anonymous one.
  smbc_setOptionNoAutoAnonymousLogin(c, true);
  if (dialect == 0) {
    smbc_setOptionProtocols(c, "SMB2_02", "SMB3_11");
  } else {
    smbc_setOptionProtocols(c, ProtocolName(dialect), ProtocolName(dialect));
  }
  if (smbc_init_context(c) == nullptr) {
    vesk::Error e = LibraryError("smb: init context");
    smbc_free_context(c, 1);
    return vesk::Fail(e);
  }
  s->ctx_ = c;
  return s;
}

Session::~Session() {
  if (ctx_ == nullptr) return;
  auto lock = LibraryLock::AcquireAlways();
  smbc_setTimeout(ctx_, kTeardownTimeoutMs);
  smbc_free_context(ctx_, 1);
}

vesk::Result<StatInfo> Session::Stat(const vesk::Context& ctx, const std::string& url) {
  RETURN_IF_ERROR(ctx.Check());
  ASSIGN_OR_RETURN(auto lock, LibraryLock::Acquire(ctx));
  struct stat st {};
  errno = 0;
  if (smbc_getFunctionStat(ctx_)(ctx_, url.c_str(), &st) < 0) return vesk::Fail(LibraryError("smb stat " + PathOf(url)));
  return FromStat(st);
}

vesk::Status Session::Probe(const vesk::Context& ctx, const std::string& url) {
  RETURN_IF_ERROR(ctx.Check());
  ASSIGN_OR_RETURN(auto lock, LibraryLock::Acquire(ctx));
  errno = 0;
  SMBCFILE* dir = smbc_getFunctionOpendir(ctx_)(ctx_, url.c_str());
  if (dir == nullptr) return vesk::Fail(LibraryError("smb open " + PathOf(url)));
  smbc_getFunctionClosedir(ctx_)(ctx_, dir);
  return vesk::Ok();
}

vesk::Result<std::vector<DirItem>> Session::ReadDir(const vesk::Context& ctx, const std::string& url) {
  RETURN_IF_ERROR(ctx.Check());
  ASSIGN_OR_RETURN(auto lock, LibraryLock::Acquire(ctx));
  errno = 0;
  SMBCFILE* dir = smbc_getFunctionOpendir(ctx_)(ctx_, url.c_str());
  if (dir == nullptr) return vesk::Fail(LibraryError("smb open " + PathOf(url)));
  std::vector<DirItem> out;
  auto next = smbc_getFunctionReaddirPlus(ctx_);
  for (;;) {
    errno = 0;
    const struct libsmb_file_info* info = next(ctx_, dir);
    if (info == nullptr) break;
    std::string_view name = info->name ? info->name : "";
    if (name.empty() || name == "." || name == "..") continue;
    out.push_back(DirItem{std::string(name), (info->attrs & kDirectoryAttribute) != 0,
                          static_cast<int64_t>(info->size), ToTime(info->mtime_ts)});
  }
  int err = errno;
  smbc_getFunctionClosedir(ctx_)(ctx_, dir);
  if (err != 0 && err != ENOENT) return vesk::Fail(vesk::Error::FromErrno(err, "smb readdir " + PathOf(url)));
  return out;
}

vesk::Result<std::vector<std::string>> Session::ListShares(const vesk::Context& ctx, const std::string& url) {
  RETURN_IF_ERROR(ctx.Check());
  ASSIGN_OR_RETURN(auto lock, LibraryLock::Acquire(ctx));
  errno = 0;
  SMBCFILE* dir = smbc_getFunctionOpendir(ctx_)(ctx_, url.c_str());
  if (dir == nullptr) return vesk::Fail(LibraryError("smb open /"));
  std::vector<std::string> out;
  auto next = smbc_getFunctionReaddir(ctx_);
  while (struct smbc_dirent* d = next(ctx_, dir)) {
    if (d->smbc_type == SMBC_FILE_SHARE) out.emplace_back(d->name);
  }
  smbc_getFunctionClosedir(ctx_)(ctx_, dir);
  return out;
}

vesk::Result<std::unique_ptr<File>> Session::Open(const vesk::Context& ctx, const std::string& url) {
  RETURN_IF_ERROR(ctx.Check());
  ASSIGN_OR_RETURN(auto lock, LibraryLock::Acquire(ctx));
  errno = 0;
  SMBCFILE* f = smbc_getFunctionOpen(ctx_)(ctx_, url.c_str(), O_RDONLY, 0);
  if (f == nullptr) return vesk::Fail(LibraryError("smb open " + PathOf(url)));
  return std::unique_ptr<File>(new File(shared_from_this(), f, PathOf(url)));
}

File::~File() { (void)Close(vesk::Context()); }

vesk::Result<StatInfo> File::Fstat(const vesk::Context& ctx) {
  ASSIGN_OR_RETURN(auto lock, LibraryLock::Acquire(ctx));
  struct stat st {};
  errno = 0;
  if (smbc_getFunctionFstat(session_->ctx_)(session_->ctx_, file_, &st) < 0)
    return vesk::Fail(LibraryError("smb stat " + what_));
  return FromStat(st);
}

vesk::Status File::Seek(const vesk::Context& ctx, int64_t offset) {
  ASSIGN_OR_RETURN(auto lock, LibraryLock::Acquire(ctx));
  errno = 0;
  if (smbc_getFunctionLseek(session_->ctx_)(session_->ctx_, file_, static_cast<off_t>(offset), SEEK_SET) < 0)
    return vesk::Fail(LibraryError("smb seek " + what_));
  return vesk::Ok();
}

vesk::Result<size_t> File::Read(const vesk::Context& ctx, char* buf, size_t size) {
  if (file_ == nullptr) return vesk::Fail(filesource::ClosedError());
  ASSIGN_OR_RETURN(auto lock, LibraryLock::Acquire(ctx));
  errno = 0;
  ssize_t n = smbc_getFunctionRead(session_->ctx_)(session_->ctx_, file_, buf, size);
  if (n < 0) return vesk::Fail(LibraryError("smb read " + what_));
  return static_cast<size_t>(n);
}

vesk::Status File::Close(const vesk::Context&) {
  if (file_ == nullptr) return vesk::Ok();
  auto lock = LibraryLock::AcquireAlways();
  smbc_setTimeout(session_->ctx_, kTeardownTimeoutMs);
  errno = 0;
  int rc = smbc_getFunctionClose(session_->ctx_)(session_->ctx_, file_);
  file_ = nullptr;
  if (rc < 0) return vesk::Fail(LibraryError("smb close " + what_));
  return vesk::Ok();
}

}  // namespace orvan::smb::internal
