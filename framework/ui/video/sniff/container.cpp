/*
 * Compares the leading bytes with two signatures and falls back to MP4.
 */
#include "framework/ui/video/sniff/container.h"

#include <cstring>

namespace vesk::ui::video::sniff {

std::string containerName(std::span<const uint8_t> head) {
  // Twelve bytes are the least that hold both compares, which end at byte 11.
  if (head.size() > 11 && std::memcmp(head.data() + 4, "ftyp", 4) == 0 &&
      std::memcmp(head.data() + 8, "qt  ", 4) == 0) {
    return "data.mov";
  }
  static constexpr uint8_t kEBML[4] = {0x1A, 0x45, 0xDF, 0xA3};
  if (head.size() > 3 && std::memcmp(head.data(), kEBML, 4) == 0) return "data.webm";
  return "data.mp4";
}

}  // namespace vesk::ui::video::sniff
