/*
 * Fills the buffer from the system's preferred generator, one piece at a time.
 */
#include <windows.h>
#include <bcrypt.h>

#include "framework/base/random.h"

namespace vesk {

bool TryRandomBytes(std::span<unsigned char> out) {
  while (!out.empty()) {
    // BCryptGenRandom takes a 32-bit length, so larger buffers go in pieces of 1 GiB.
    const ULONG n = out.size() > 0x40000000u ? 0x40000000u : static_cast<ULONG>(out.size());
    if (BCryptGenRandom(nullptr, out.data(), n, BCRYPT_USE_SYSTEM_PREFERRED_RNG) < 0) return false;
    out = out.subspan(n);
  }
  return true;
}

}  // namespace vesk
