/*
 * Fuzzes the pairing body decoder; a parse error is a normal outcome, so results are dropped.
 */
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "app/internal/remote/server.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  (void)orvan::remote::internal::decodePIN(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
