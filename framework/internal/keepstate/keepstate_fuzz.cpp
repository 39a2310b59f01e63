// window-state.json and the development placements file are read back from disk.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "framework/internal/keepstate/keepstate.h"

// Runs the same bytes through both decoders, then pushes whatever decodes through the placement
// arithmetic, and a table through the encoder too. Results are not compared: only a crash or a
// sanitizer report counts as a failure.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  using namespace vesk;
  auto table = keepstate::DecodeTable(in);
  // Side by side, with different origins and sizes, so Restore has a choice to make.
  std::vector<platform::Display> displays(2);
  displays[0].WorkArea = {0, 0, 1920, 1040};
  displays[1].WorkArea = {1920, 0, 1280, 1024};
  displays[1].ScaleFactor = 2;
  if (table) {
    (void)keepstate::EncodeTable(*table);
    for (const auto& [key, state] : *table) {
      platform::WindowOptions opts;
      keepstate::Restore(state, opts, displays, nullptr);
    }
  }
  for (const auto& rec : keepstate::DecodeDevRecords(in)) {
    platform::WindowOptions opts;
    keepstate::Restore(rec.state, opts, displays, nullptr);
  }
  return 0;
}
