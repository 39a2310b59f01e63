#include <winsock2.h>

#include "app/internal/remote/cut_socket.h"

namespace orvan::remote::internal {

void CutSocket(NativeSocket handle) { ::shutdown(static_cast<SOCKET>(handle), SD_BOTH); }

// No watch here: a phone that leaves is seen at the next read or write, and an
// event stream's check between frames.
struct PeerWatch::State {};

PeerWatch::PeerWatch(NativeSocket, std::function<void()>) {}

PeerWatch::~PeerWatch() = default;

}  // namespace orvan::remote::internal
