/*
 * Parses arbitrary bytes as a manifest and builds notes from an accepted one; results are dropped,
 * so only crashes show.
 */
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "framework/internal/update/manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto m = vesk::update::ParseManifest(text);
  if (m) (void)m->NotesSince("1.0.0");
  return 0;
}
