#include <sys/random.h>

#include <cerrno>

#include "framework/base/random.h"

namespace vesk {

bool TryRandomBytes(std::span<unsigned char> out) {
  while (!out.empty()) {
    // getrandom hands out at most 32 MiB per call and may be cut short by a signal.
    const ssize_t n = ::getrandom(out.data(), out.size(), 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    out = out.subspan(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace vesk
