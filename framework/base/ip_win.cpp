/*
 * Reads both literals with Winsock's inet_pton, where only a result of 1 means the text parsed.
 */
#include <winsock2.h>
#include <ws2tcpip.h>

#include "framework/base/ip.h"

namespace vesk::internal {

bool Pton4(const std::string& s, unsigned char out[4]) { return inet_pton(AF_INET, s.c_str(), out) == 1; }

bool Pton6(const std::string& s, unsigned char out[16]) { return inet_pton(AF_INET6, s.c_str(), out) == 1; }

}  // namespace vesk::internal
