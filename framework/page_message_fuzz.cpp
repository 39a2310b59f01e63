// Page messages are written by whatever document a window shows.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "framework/base/utf8.h"
#include "framework/page_messages.h"
#include "framework/services.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  auto m = vesk::decodePageMessage(in);
  // What is read is valid UTF-8, so replies and logs that quote it stay valid.
  if (m && vesk::RepairUTF8(m->T) != m->T) std::abort();
  if (m && vesk::RepairUTF8(m->K) != m->K) std::abort();
  return 0;
}
