// Range headers come from any page that loads a frontend file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "framework/protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8) return 0;
  int64_t file_size = 0;
  std::memcpy(&file_size, data, 8);
  if (file_size < 0) file_size = -(file_size + 1);
  std::string_view in(reinterpret_cast<const char*>(data + 8), size - 8);
  bool bad = false;
  const auto ranges = vesk::internal::parseRanges(in, file_size, bad);
  if (ranges.size() > vesk::internal::kMaxRanges || (bad && !ranges.empty())) std::abort();
  int64_t sent = 0;
  for (const auto& r : ranges) {
    if (r.start < 0 || r.length <= 0 || r.start > file_size - r.length) std::abort();
    sent += r.length;
  }
  // Merging keeps every byte at most once.
  if (sent > file_size) std::abort();
  return 0;
}
