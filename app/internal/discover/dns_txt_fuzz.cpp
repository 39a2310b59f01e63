/*
 * Runs the TXT parser and the DNS name reader on arbitrary bytes, ignoring results, so that memory
 * errors surface.
 */
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "app/internal/discover/mdns.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view d(reinterpret_cast<const char*>(data), size);
  (void)orvan::discover::internal::parseDNSTXT(d);
  std::string name;
  size_t next;
  (void)orvan::discover::internal::readDNSName(d, 0, &name, &next);
  return 0;
}
