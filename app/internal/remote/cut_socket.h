// Cutting a socket from another thread (platform files).
#ifndef APP_INTERNAL_REMOTE_CUT_SOCKET_H_
#define APP_INTERNAL_REMOTE_CUT_SOCKET_H_

#include <cstdint>

namespace orvan::remote::internal {

#ifdef _WIN32
using NativeSocket = std::uintptr_t;  // SOCKET
#else
using NativeSocket = int;
#endif

// Makes every operation pending on |handle| fail at once; safe beside another
// thread's operation on it.
void CutSocket(NativeSocket handle);

}  // namespace orvan::remote::internal

#endif  // APP_INTERNAL_REMOTE_CUT_SOCKET_H_
