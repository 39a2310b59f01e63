#include "framework/base/random.h"

#include <cstdlib>

namespace vesk {

void RandomBytes(std::span<unsigned char> out) {
  if (!TryRandomBytes(out)) std::abort();
}

std::optional<std::string> TryRandomHex(size_t n) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out(2 * n, '\0');
  // The bytes are drawn into the second half and read from the front, each
  // before its two digits overwrite it.
  auto* raw = reinterpret_cast<unsigned char*>(out.data() + n);
  if (!TryRandomBytes(std::span<unsigned char>(raw, n))) return std::nullopt;
  for (size_t i = 0; i < n; ++i) {
    const unsigned char b = raw[i];
    out[2 * i] = kHex[b >> 4];
    out[2 * i + 1] = kHex[b & 15];
  }
  return out;
}

std::string RandomHex(size_t n) {
  std::optional<std::string> hex = TryRandomHex(n);
  if (!hex) std::abort();
  return std::move(*hex);
}

std::optional<uint32_t> RandomBelow(uint32_t bound) {
  if (bound < 2) return 0;
  // Draws at or above the largest multiple of |bound| are thrown back, so that
  // every remainder is equally likely.
  const uint32_t limit = UINT32_MAX - UINT32_MAX % bound;
  for (;;) {
    uint32_t v = 0;
    if (!TryRandomBytes(std::span<unsigned char>(reinterpret_cast<unsigned char*>(&v), sizeof v))) return std::nullopt;
    if (v < limit) return v % bound;
  }
}

}  // namespace vesk
