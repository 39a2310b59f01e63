/*
 * Runs three server functions on each fuzzer input and drops their results, so only a crash, hang
 * or sanitizer report counts.
 */
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "app/internal/remote/server.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The bytes carry no terminating null and may be empty.
  std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)orvan::remote::internal::decodeCommand(text);
  (void)orvan::remote::internal::queryInt(text);
  (void)orvan::remote::internal::sniffContentType(text);
  return 0;
}
