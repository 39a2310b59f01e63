// Internal to the HTTP client: the few socket calls that differ between
// systems (http_sockets_linux.cpp, http_sockets_win.cpp).
#ifndef FRAMEWORK_BASE_HTTP_SOCKETS_H_
#define FRAMEWORK_BASE_HTTP_SOCKETS_H_

#include <cstdint>

namespace vesk::internal {

// Sockets travel as intptr_t, wide enough for a descriptor and a Windows
// SOCKET, with -1 for none on both (as curl_socket_t's CURL_SOCKET_BAD).
//
// A socket not inherited by child processes, or -1.
std::intptr_t OpenSocket(int family, int socktype, int protocol);
int CloseSocket(std::intptr_t fd);
// Whether the socket's connect has completed (it has a peer).
bool SocketHasPeer(std::intptr_t fd);
// Whether bytes, or the peer's close, wait to be read; never waits.
bool SocketReadable(std::intptr_t fd);

}  // namespace vesk::internal

#endif  // FRAMEWORK_BASE_HTTP_SOCKETS_H_
