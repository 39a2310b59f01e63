// The first bytes of a video handed over in memory come from servers and shares.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "framework/ui/video/sniff/container.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string name = vesk::ui::video::sniff::containerName(std::span<const uint8_t>(data, size));
  if (name != "data.mov" && name != "data.webm" && name != "data.mp4") std::abort();
  return 0;
}
