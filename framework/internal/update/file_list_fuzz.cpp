/*
 * Feeds arbitrary bytes to ParseFileList and aborts if it returns a name that fileListName
 * refuses, so the two must agree.
 */
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "framework/internal/update/archive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  for (const auto& name : vesk::update::ParseFileList(in)) {
    if (!vesk::update::internal::fileListName(name)) std::abort();
  }
  return 0;
}
