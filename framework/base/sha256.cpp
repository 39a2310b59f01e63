#include "framework/base/sha256.h"

namespace vesk {

std::string Sha256Hex(std::string_view data) {
  static constexpr char kHex[] = "0123456789abcdef";
  const std::array<uint8_t, 32> sum = Sha256(data);
  std::string out;
  out.reserve(64);
  for (uint8_t b : sum) {
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 15]);
  }
  return out;
}

}  // namespace vesk
