// A manifest's date comes from the update server.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "framework/updater.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  (void)vesk::parseRFC3339(in);
  return 0;
}
