// The single instance on Windows: the same Unix-domain socket (Windows 10
// speaks AF_UNIX) and a LockFileEx lock on byte 0 of the lock file. Windows
// cannot report the user of a socket's peer, so connections are not checked by
// user; the socket and the lock lie in the user's own temporary folder, and
// nowhere else.
#include <winsock2.h>
#include <windows.h>
#include <afunix.h>

#include <fcntl.h>
#include <io.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "framework/application.h"
#include "framework/base/error.h"
#include "framework/base/log.h"
#include "framework/base/paths.h"
#include "framework/base/utf16_win.h"
#include "framework/documents.h"
#include "framework/main_loop.h"
#include "framework/process.h"
#include "framework/single_instance.h"
#include "framework/single_instance_sys.h"

namespace vesk::internal {
namespace {

using Clock = std::chrono::steady_clock;
constexpr size_t kMaxMessage = 1 << 20;
constexpr auto kExchange = std::chrono::seconds(2);

bool Winsock() {
  static const bool ok = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return ok;
}

class Sock {
 public:
  explicit Sock(SOCKET s = INVALID_SOCKET) : s_(s) {}
  ~Sock() { reset(); }
  Sock(const Sock&) = delete;
  Sock& operator=(const Sock&) = delete;
  SOCKET get() const { return s_; }
  void reset(SOCKET s = INVALID_SOCKET) {
    if (s_ != INVALID_SOCKET) closesocket(s_);
    s_ = s;
  }

 private:
  SOCKET s_;
};

long MsLeft(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left <= 0 ? 0 : static_cast<long>(left);
}

// Waits until |s| can be read (or written) before |deadline|.
bool WaitFor(SOCKET s, bool write, Clock::time_point deadline) {
  fd_set set;
  FD_ZERO(&set);
  FD_SET(s, &set);
  const long ms = MsLeft(deadline);
  timeval tv{ms / 1000, (ms % 1000) * 1000};
  const int n = select(0, write ? nullptr : &set, write ? &set : nullptr, nullptr, &tv);
  return n > 0;
}

bool FillAddress(const std::string& path, sockaddr_un* addr) {
  std::memset(addr, 0, sizeof *addr);
  addr->sun_family = AF_UNIX;
  if (path.size() >= sizeof addr->sun_path) return false;
  std::memcpy(addr->sun_path, path.data(), path.size());
  return true;
}

bool SetBlocking(SOCKET s, bool blocking) {
  u_long mode = blocking ? 0 : 1;
  return ioctlsocket(s, FIONBIO, &mode) == 0;
}

bool WriteAll(SOCKET s, std::string_view data, Clock::time_point deadline) {
  while (!data.empty()) {
    const int chunk = data.size() > (1u << 20) ? (1 << 20) : static_cast<int>(data.size());
    const int n = send(s, data.data(), chunk, 0);
    if (n > 0) {
      data.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    if (n == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK && WaitFor(s, true, deadline)) continue;
    return false;
  }
  return true;
}

// The socket file's identity: its creation time, which a newer instance's
// socket at the same path does not share.
bool FileStamp(const std::string& path, FILETIME* out) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(Widen(path).c_str(), GetFileExInfoStandard, &data)) return false;
  *out = data.ftCreationTime;
  return true;
}

struct listener {
  SOCKET s = INVALID_SOCKET;
  std::string path;
  FILETIME made{};
  bool stamped = false;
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

void Serve(SOCKET raw) {
  Sock s(raw);
  SetBlocking(s.get(), false);
  auto deadline = Clock::now() + kExchange;
  std::string in;
  bool too_long = false;
  char buf[16384];
  for (;;) {
    if (!WaitFor(s.get(), false, deadline)) return;
    const int n = recv(s.get(), buf, sizeof buf, 0);
    if (n == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK) continue;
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
  WriteAll(s.get(), std::string_view(&ack, 1), deadline);
}

void Accept(listener* l) {
  for (;;) {
    // stopListeners wakes a blocked accept by closing the socket, which fails
    // it with WSAEINTR. The handle is gone then, and its value may already
    // name a socket opened since by another part of the program: a stopped
    // listener is never accepted on again.
    if (l->stopping.load(std::memory_order_acquire)) return;
    SOCKET c = accept(l->s, nullptr, nullptr);
    if (c == INVALID_SOCKET) {
      const int err = WSAGetLastError();
      if (l->stopping.load(std::memory_order_acquire)) return;
      if (err == WSAEINTR || err == WSAECONNRESET) continue;
      // Out of sockets or buffers for now: the connection waits in the backlog.
      if (err == WSAEMFILE || err == WSAENOBUFS) {
        Sleep(50);
        continue;
      }
      return;  // the listener was closed
    }
    std::lock_guard lock(Listeners().mu);
    Listeners().serving.start([c] { Serve(c); });
  }
}

// Every user's socket has the same name here (there is no user id in it), so
// one outside the user's own temporary folder could be another user's: the
// "/tmp" taken when that folder's name is too long is a folder at the root of
// the current drive, which any user may make and listen in.
bool InOwnFolder(const std::string& path) {
  std::string own = systemTempDir();
  // A temporary folder at a drive's root keeps its separator ("C:\").
  while (!own.empty() && (own.back() == '\\' || own.back() == '/')) own.pop_back();
  return DirName(path) == own;
}

}  // namespace

// Windows reports no numeric user id.
int64_t processUserId() { return -1; }

void closeLock(int fd) { _close(fd); }

lockOutcome takeLock(const std::string& path, int* out) {
  if (!InOwnFolder(path)) return lockOutcome::kFailed;
  // FILE_FLAG_OPEN_REPARSE_POINT: a link planted at the name is opened itself,
  // and then refused below as not a plain file.
  HANDLE h = CreateFileW(Widen(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return lockOutcome::kFailed;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(h, &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0 ||
      GetFileType(h) != FILE_TYPE_DISK) {
    CloseHandle(h);
    return lockOutcome::kFailed;
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDWR | _O_BINARY);
  if (fd < 0) {
    CloseHandle(h);
    return lockOutcome::kFailed;
  }
  if (int err = lockFirstByte(fd); err != 0) {
    _close(fd);
    // ERROR_LOCK_VIOLATION (33) comes back as EAGAIN: another process holds it.
    return err == EAGAIN ? lockOutcome::kHeld : lockOutcome::kFailed;
  }
  *out = fd;
  return lockOutcome::kTaken;
}

bool forwardToFirstInstance(const std::string& path, const std::string& message) {
  if (!InOwnFolder(path) || !Winsock()) return false;
  sockaddr_un addr;
  if (!FillAddress(path, &addr)) return false;
  Sock s(socket(AF_UNIX, SOCK_STREAM, 0));
  if (s.get() == INVALID_SOCKET || !SetBlocking(s.get(), false)) return false;
  auto connect_deadline = Clock::now() + std::chrono::seconds(1);
  if (connect(s.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    if (WSAGetLastError() != WSAEWOULDBLOCK) return false;
    if (!WaitFor(s.get(), true, connect_deadline)) return false;
    int err = 0;
    int len = sizeof err;
    if (getsockopt(s.get(), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&err), &len) != 0 || err != 0) {
      return false;
    }
  }
  if (App.initialized()) onMain([] { backend().App()->AllowForeground(); });
  auto deadline = Clock::now() + kExchange;
  if (!WriteAll(s.get(), message, deadline)) return false;
  shutdown(s.get(), SD_SEND);
  for (;;) {
    if (!WaitFor(s.get(), false, deadline)) return false;
    char b;
    const int n = recv(s.get(), &b, 1, 0);
    if (n >= 0) return true;  // the byte, or the end of the stream
    if (WSAGetLastError() != WSAEWOULDBLOCK) return false;
  }
}

void startListeners(const std::vector<std::string>& paths) {
  if (!Winsock()) return;
  listenerSet& set = Listeners();
  std::lock_guard lock(set.mu);
  for (const auto& path : paths) {
    bool running = false;
    for (const auto& l : set.live) running = running || l->path == path;
    if (running) continue;
    sockaddr_un addr;
    DeleteFileW(Widen(path).c_str());
    SOCKET s = socket(AF_UNIX, SOCK_STREAM, 0);
    Status failed = Ok();
    if (s == INVALID_SOCKET) {
      failed = Failf("socket: error {}", WSAGetLastError());
    } else if (!FillAddress(path, &addr)) {
      failed = Failf("listen unix {}: path too long", path);
    } else if (bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(s, 16) != 0) {
      failed = Failf("listen unix {}: error {}", path, WSAGetLastError());
    }
    if (!failed) {
      if (s != INVALID_SOCKET) closesocket(s);
      log::Printf("vesk: later instances cannot hand their command line over: {} (RequestSingleInstanceLock)",
                  failed.error().Message());
      continue;
    }
    auto l = std::make_unique<listener>();
    l->s = s;
    l->path = path;
    l->stamped = FileStamp(path, &l->made);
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
    closesocket(l->s);  // ends the blocked accept
    if (l->accepter.joinable()) l->accepter.join();
    FILETIME now{};
    // A newer instance may have made its own socket at this path meanwhile.
    if (l->stamped && FileStamp(l->path, &now) && CompareFileTime(&now, &l->made) == 0) {
      DeleteFileW(Widen(l->path).c_str());
    }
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
