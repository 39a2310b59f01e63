#include <sys/socket.h>

#include "app/internal/remote/cut_socket.h"

namespace orvan::remote::internal {

void CutSocket(NativeSocket handle) { ::shutdown(handle, SHUT_RDWR); }

}  // namespace orvan::remote::internal
