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
  const auto r = vesk::internal::parseRange(in, file_size, bad);
  if (r && (bad || r->start < 0 || r->length <= 0 || r->start > file_size - r->length)) std::abort();
  return 0;
}
