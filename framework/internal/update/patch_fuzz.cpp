#include <cstddef>
#include <cstdint>
#include <string>

#include "framework/internal/update/delta.h"

// Runs the input as a patch over a fixed old file; the output is capped so a
// patch claiming a huge result cannot exhaust memory.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string old = "0123456789abcdefghijklmnopqrstuvwxyz";
  auto at = [](const char* src, size_t len) {
    return [src, len](char* buf, size_t n, int64_t off) -> vesk::Result<size_t> {
      if (off < 0 || static_cast<uint64_t>(off) >= len) return size_t{0};
      size_t k = std::min(n, len - static_cast<size_t>(off));
      std::copy_n(src + off, k, buf);
      return k;
    };
  };
  size_t written = 0;
  vesk::update::WriteFunc sink = [&](std::string_view b) -> vesk::Status {
    written += b.size();
    return vesk::Ok();
  };
  (void)vesk::update::Patch(sink, 1 << 20, at(old.data(), old.size()), static_cast<int64_t>(old.size()),
                            at(reinterpret_cast<const char*>(data), size), static_cast<int64_t>(size));
  return 0;
}
