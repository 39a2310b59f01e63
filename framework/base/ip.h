// IP address literals: the one reading and printing of them that the framework
// and the program share.
#ifndef FRAMEWORK_BASE_IP_H_
#define FRAMEWORK_BASE_IP_H_

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace vesk {

// Dotted-quad IPv4 text (exactly four decimal parts of one to three digits, each
// at most 255) as a number, the first part in the high byte; false otherwise.
bool ParseIPv4(std::string_view text, uint32_t* out);
// The dotted-quad text of an address in that form.
std::string IPv4Text(uint32_t ip);
// An IPv4 or IPv6 literal, as the system reads them, into 16 bytes (IPv4
// mapped); false when |s| is no address. No brackets, port or zone.
bool ParseIp(const std::string& s, std::array<unsigned char, 16>* out, bool* v4);

namespace internal {
// The system's readers of the two literals (ip_linux.cpp, ip_win.cpp).
bool Pton4(const std::string& s, unsigned char out[4]);
bool Pton6(const std::string& s, unsigned char out[16]);
}  // namespace internal

}  // namespace vesk

#endif  // FRAMEWORK_BASE_IP_H_
