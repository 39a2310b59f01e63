// Decodes any bytes as a server's Items reply into the item model, then writes
// what was read and reads it back: a value the model accepted must survive its
// own encoding.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/internal/emby/types.h"
#include "framework/base/json_fields.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  auto resp = vesk::json::FromText<orvan::emby::ItemsResponse>(in);
  if (!resp) {
    (void)resp.error().Message();
    return 0;
  }
  const std::string text = vesk::json::ToText(*resp);
  auto again = vesk::json::FromText<orvan::emby::ItemsResponse>(text);
  if (!again || vesk::json::ToText(*again) != text) std::abort();
  return 0;
}
