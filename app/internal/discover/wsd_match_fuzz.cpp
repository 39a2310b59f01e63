#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/internal/discover/wsd.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string name, addr;
  (void)orvan::discover::internal::parseWSDProbeMatch(std::string_view(reinterpret_cast<const char*>(data), size),
                                                      0xC0A80128u, &name, &addr);
  return 0;
}
