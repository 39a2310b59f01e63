// The single instance on Linux: a Unix-domain socket and an open-file-description
// lock on byte 0 of the lock file (a classic POSIX lock would go away when any
// descriptor of the file in this process closes). Both directions check the
// peer's user: the names are computable by anyone, and in "/tmp" anyone may
// make them.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "framework/application.h"
#include "framework/base/error.h"
#include "framework/base/log.h"
#include "framework/base/own_entry_linux.h"
#include "framework/documents.h"
#include "framework/main_loop.h"
#include "framework/single_instance.h"
#include "framework/single_instance_sys.h"

namespace vesk::internal {
namespace {

using Clock = std::chrono::steady_clock;
constexpr size_t kMaxMessage = 1 << 20;
constexpr auto kExchange = std::chrono::seconds(2);

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

int MsLeft(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(left);
}

// Waits for |events| on |fd| until |deadline|; false on timeout or error.
bool WaitFor(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    pollfd p{fd, events, 0};
    int n = ::poll(&p, 1, MsLeft(deadline));
    if (n > 0) return true;
    if (n == 0) return false;
    if (errno != EINTR) return false;
  }
}

bool FillAddress(const std::string& path, sockaddr_un* addr) {
  std::memset(addr, 0, sizeof *addr);
  addr->sun_family = AF_UNIX;
  if (path.size() >= sizeof addr->sun_path) return false;
  std::memcpy(addr->sun_path, path.data(), path.size());
  return true;
}

// The user of the peer's process, or an error when it cannot be told.
Result<int64_t> PeerUser(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0)
    return Fail(Error::FromErrno(errno, "getsockopt SO_PEERCRED"));
  return static_cast<int64_t>(cred.uid);
}

Status CheckPeer(int fd) {
  auto uid = PeerUser(fd);
  if (!uid) return Fail(Error::Wrap(uid.error(), "the user of its process is unknown"));
  if (*uid != processUserId()) return Failf("its process runs as user {}", *uid);
  return Ok();
}

bool WriteAll(int fd, std::string_view data, Clock::time_point deadline) {
  while (!data.empty()) {
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n > 0) {
      data.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && WaitFor(fd, POLLOUT, deadline)) continue;
    return false;
  }
  return true;
}

struct listener {
  int fd = -1;
  std::string path;
  dev_t dev = 0;
  ino_t ino = 0;
  std::atomic<bool> stopping{false};
  std::thread accepter;
};

struct listenerSet {
  std::mutex mu;
  // Guarded by mu.
  std::vector<std::unique_ptr<listener>> live;
  servingThreads serving;
};
listenerSet& Listeners() {
  static auto* s = new listenerSet;
  return *s;
}

void Serve(int raw_fd) {
  Fd fd(raw_fd);
  auto deadline = Clock::now() + kExchange;
  std::string in;
  bool too_long = false;
  char buf[16384];
  for (;;) {
    if (!WaitFor(fd.get(), POLLIN, deadline)) return;
    ssize_t n = ::recv(fd.get(), buf, sizeof buf, 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n < 0) return;
    if (n == 0) break;
    // The rest of a message over the limit is read and dropped: closed with
    // bytes unread, the connection would be reset, and the sender would take
    // that for a failed hand-off and try again for as long as we run.
    if (too_long) continue;
    in.append(buf, static_cast<size_t>(n));
    if (in.size() > kMaxMessage) {
      too_long = true;
      std::string().swap(in);
    }
  }
  if (too_long) return;
  // Only a well-formed hand-off is acknowledged; the sender then ends.
  if (!receiveHandOff(in)) return;
  const char ack = 1;
  WriteAll(fd.get(), std::string_view(&ack, 1), deadline);
}

void Accept(listener* l) {
  for (;;) {
    int c = ::accept4(l->fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (c < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      // Out of descriptors or memory for now: the connection waits in the
      // backlog until some are free again. A shut-down listener can keep giving
      // these (the descriptor is taken before the socket is looked at), hence
      // the flag.
      if ((errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) &&
          !l->stopping.load(std::memory_order_acquire)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        continue;
      }
      return;  // the listener was shut down
    }
    if (processUserId() >= 0) {
      if (Status ok = CheckPeer(c); !ok) {
        log::Printf("vesk: refused a command line: {} (RequestSingleInstanceLock)", ok.error().Message());
        ::close(c);
        continue;
      }
    }
    std::lock_guard lock(Listeners().mu);
    Listeners().serving.start([c] { Serve(c); });
  }
}

}  // namespace

int64_t processUserId() { return static_cast<int64_t>(::getuid()); }

void closeLock(int fd) { ::close(fd); }

lockOutcome takeLock(const std::string& path, int* out) {
  // O_NOFOLLOW: a link planted at the computable name must not make us create or
  // lock another file.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return lockOutcome::kFailed;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !files::IsOwnEntry(st, S_IFREG)) {
    ::close(fd);
    return lockOutcome::kFailed;
  }
  if (int err = lockFirstByte(fd); err != 0) {
    ::close(fd);
    return (err == EAGAIN || err == EACCES) ? lockOutcome::kHeld : lockOutcome::kFailed;
  }
  *out = fd;
  return lockOutcome::kTaken;
}

bool forwardToFirstInstance(const std::string& path, const std::string& message) {
  sockaddr_un addr;
  if (!FillAddress(path, &addr)) return false;
  Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (fd.get() < 0) return false;
  auto connect_deadline = Clock::now() + std::chrono::seconds(1);
  if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    if (errno != EAGAIN && errno != EINPROGRESS) return false;
    if (!WaitFor(fd.get(), POLLOUT, connect_deadline)) return false;
    int err = 0;
    socklen_t len = sizeof err;
    if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) return false;
  }
  // The command line, working folder and token go only to our own user.
  if (!CheckPeer(fd.get())) return false;
  if (App.initialized()) onMain([] { backend().App()->AllowForeground(); });
  auto deadline = Clock::now() + kExchange;
  if (!WriteAll(fd.get(), message, deadline)) return false;
  ::shutdown(fd.get(), SHUT_WR);
  for (;;) {
    if (!WaitFor(fd.get(), POLLIN, deadline)) return false;
    char b;
    ssize_t n = ::recv(fd.get(), &b, 1, 0);
    if (n >= 0) return true;  // the byte, or the end of the stream
    if (errno != EINTR && errno != EAGAIN) return false;
  }
}

void startListeners(const std::vector<std::string>& paths) {
  listenerSet& set = Listeners();
  std::lock_guard lock(set.mu);
  for (const auto& path : paths) {
    bool running = false;
    for (const auto& l : set.live) running = running || l->path == path;
    if (running) continue;
    sockaddr_un addr;
    ::unlink(path.c_str());
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    Status failed = Ok();
    if (fd < 0) {
      failed = Fail(Error::FromErrno(errno, "socket"));
    } else if (!FillAddress(path, &addr)) {
      failed = Failf("listen unix {}: path too long", path);
    } else if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      failed = Fail(Error::FromErrno(errno, "listen unix " + path));
    } else if (::listen(fd, 16) != 0) {
      failed = Fail(Error::FromErrno(errno, "listen unix " + path));
    }
    struct stat st {};
    if (failed && ::stat(path.c_str(), &st) != 0) failed = Fail(Error::FromErrno(errno, "stat " + path));
    if (!failed) {
      if (fd >= 0) ::close(fd);
      log::Printf("vesk: later instances cannot hand their command line over: {} (RequestSingleInstanceLock)",
                  failed.error().Message());
      continue;
    }
    auto l = std::make_unique<listener>();
    l->fd = fd;
    l->path = path;
    l->dev = st.st_dev;
    l->ino = st.st_ino;
    listener* raw = l.get();
    l->accepter = std::thread(Accept, raw);
    set.live.push_back(std::move(l));
  }
}

void stopListeners() {
  listenerSet& set = Listeners();
  std::vector<std::unique_ptr<listener>> live;
  {
    std::lock_guard lock(set.mu);
    live.swap(set.live);
  }
  for (auto& l : live) {
    l->stopping.store(true, std::memory_order_release);
    ::shutdown(l->fd, SHUT_RDWR);
    if (l->accepter.joinable()) l->accepter.join();
    ::close(l->fd);
    struct stat st {};
    // A newer instance may have made its own socket at this path meanwhile.
    if (::lstat(l->path.c_str(), &st) == 0 && st.st_dev == l->dev && st.st_ino == l->ino)
      ::unlink(l->path.c_str());
  }
  servingThreads serving;
  {
    std::lock_guard lock(set.mu);
    serving = set.serving.take();
  }
  serving.joinAll();
}

size_t servingThreadsForTesting() {
  std::lock_guard lock(Listeners().mu);
  return Listeners().serving.size();
}

}  // namespace vesk::internal
