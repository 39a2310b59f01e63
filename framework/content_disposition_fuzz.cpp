// Content-Disposition values come from whatever answers a download.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "framework/content_disposition.h"

// Checks that a returned file name is never empty and that no parameter has an empty name; the
// abort makes the fuzzer report the input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  const auto name = vesk::dispositionFileName(in);
  if (name && name->empty()) std::abort();
  if (auto m = vesk::parseMediaType(in)) {
    for (const auto& [key, value] : m->params) {
      if (key.empty()) std::abort();
    }
  }
  return 0;
}
