#include <winsock2.h>

#include "app/internal/remote/cut_socket.h"

namespace orvan::remote::internal {

void CutSocket(NativeSocket handle) { ::shutdown(static_cast<SOCKET>(handle), SD_BOTH); }

}  // namespace orvan::remote::internal
