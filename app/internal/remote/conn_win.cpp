#include <winsock2.h>
#include <windows.h>

#include "app/internal/remote/cut_socket.h"

namespace orvan::remote::internal {

// A shutdown alone leaves an overlapped receive already waiting in place (the
// connection's reads are overlapped), so a cut connection would sit until its
// own timer; cancelling the handle's I/O ends that receive at once.
void CutSocket(NativeSocket handle) {
  const SOCKET s = static_cast<SOCKET>(handle);
  ::shutdown(s, SD_BOTH);
  ::CancelIoEx(reinterpret_cast<HANDLE>(s), nullptr);
}

// No watch here: a phone that leaves is seen at the next read or write, and an
// event stream's check between frames.
struct PeerWatch::State {};

PeerWatch::PeerWatch(NativeSocket, std::function<void()>) {}

PeerWatch::~PeerWatch() = default;

}  // namespace orvan::remote::internal
