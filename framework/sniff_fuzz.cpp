// Sniffing reads the first bytes of whatever a scheme handler serves.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "framework/sniff.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  const std::string type = vesk::sniffContentType(in);
  if (type.empty()) std::abort();
  // Only the first bytes decide.
  if (size > vesk::kSniffLength && vesk::sniffContentType(in.substr(0, vesk::kSniffLength)) != type) std::abort();
  return 0;
}
