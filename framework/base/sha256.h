// SHA-256 digests of byte strings, from the platform's own crypto library
// (OpenSSL on Linux, CNG on Windows). Pure functions; any thread.
#ifndef FRAMEWORK_BASE_SHA256_H_
#define FRAMEWORK_BASE_SHA256_H_

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace vesk {

// The 32-byte SHA-256 digest of |data|.
std::array<uint8_t, 32> Sha256(std::string_view data);
// The digest as 64 lower-case hexadecimal digits.
std::string Sha256Hex(std::string_view data);

}  // namespace vesk

#endif  // FRAMEWORK_BASE_SHA256_H_
