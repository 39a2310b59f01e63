// A later instance's hand-off message arrives on the single-instance socket; its
// file arguments are then checked against the file system.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "framework/single_instance.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  auto msg = vesk::internal::decodeHandOff(in);
  if (msg) {
    (void)vesk::internal::encodeHandOff(*msg);
    (void)vesk::internal::urlArgs(msg->args);
  }
  return 0;
}
