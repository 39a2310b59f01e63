// Any PEM text a certificate object can hand over.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "framework/internal/platform/web_cert.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  if (vesk::platform::pemCertificate(in).size() > size) std::abort();
  return 0;
}
