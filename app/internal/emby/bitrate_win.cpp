/*
 * Parses IPv4 and IPv6 text into network-order bytes with Winsock's inet_pton, where only a result
 * of 1 means success.
 */
#include <ws2tcpip.h>

#include "app/internal/emby/bitrate.h"

namespace orvan::emby::internal {

bool ParseIPv4(const std::string& text, unsigned char out[4]) { return inet_pton(AF_INET, text.c_str(), out) == 1; }

bool ParseIPv6(const std::string& text, unsigned char out[16]) { return inet_pton(AF_INET6, text.c_str(), out) == 1; }

}  // namespace orvan::emby::internal
