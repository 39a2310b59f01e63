// What a connection needs of the platform's sockets from another thread
// (platform files).
#ifndef APP_INTERNAL_REMOTE_CUT_SOCKET_H_
#define APP_INTERNAL_REMOTE_CUT_SOCKET_H_

#include <cstdint>
#include <functional>
#include <memory>

namespace orvan::remote::internal {

#ifdef _WIN32
using NativeSocket = std::uintptr_t;  // SOCKET
#else
using NativeSocket = int;
#endif

// Makes every operation pending on |handle| fail at once; safe beside another
// thread's operation on it.
void CutSocket(NativeSocket handle);

// Calls |gone| once, on a thread of its own, when the peer of the connected
// |handle| closes its end or resets the connection, or the socket is cut; the
// bytes the peer sent stay unread. Stops watching when destroyed, and
// |handle| must stay open until then. Where the platform gives no such watch,
// or no thread can start, |gone| is never called.
class PeerWatch {
 public:
  PeerWatch(NativeSocket handle, std::function<void()> gone);
  ~PeerWatch();
  PeerWatch(const PeerWatch&) = delete;
  PeerWatch& operator=(const PeerWatch&) = delete;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace orvan::remote::internal

#endif  // APP_INTERNAL_REMOTE_CUT_SOCKET_H_
