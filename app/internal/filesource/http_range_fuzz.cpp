// Range headers come from any local process; none may crash the parser or give
// a range outside the file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/internal/filesource/http_range.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view header(reinterpret_cast<const char*>(data), size);
  for (int64_t file_size : {int64_t{0}, int64_t{1}, int64_t{1000}, INT64_MAX}) {
    auto r = orvan::filesource::internal::parseSingleRange(header, file_size);
    if (r.ok && file_size > 0 && (r.start < 0 || r.end >= file_size || r.start > r.end)) std::abort();
  }
  return 0;
}
