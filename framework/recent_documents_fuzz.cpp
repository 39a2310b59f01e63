// "recent-documents.json" is read back from the user's folder, where other
// programs may have written it.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "framework/documents.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  (void)vesk::internal::decodeRecentDocuments(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
