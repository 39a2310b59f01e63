// DROPFILES blocks from other programs.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "framework/internal/windows/clipboard_formats.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vesk::windows;
  const auto paths = dropFilesPaths(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!paths) return 0;
  for (const auto& p : *paths)
    if (p.empty()) std::abort();
  // A list read back writes and reads again unchanged.
  const auto again = dropFilesPaths(dropFiles(*paths));
  if (!again || *again != *paths) std::abort();
  return 0;
}
