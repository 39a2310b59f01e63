// A stored install location is a registry value anyone with the user's rights
// may write.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "framework/internal/update/uninstall_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  (void)vesk::update::sameDir(in, "/opt/orvan");
  return 0;
}
